// A Firebird 4 server's types through the program, checked against that server's own isql;
// and the same data exported through Firebird 3 and Firebird 4. Only under ./test --firebird4,
// which points TARVOLO_TEST_SERVER at its Firebird 4 server and TARVOLO_TEST_FIREBIRD4 at the
// script that runs that server's isql.

#include "app/Uconect.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Engine;
using testsupport::TestDb;
namespace fs = std::filesystem;

std::string firebird4Script() {
    const char* s = std::getenv("TARVOLO_TEST_FIREBIRD4");
    return s ? s : "";
}

// One edge value of a Firebird 4 type: its column's type and the SQL that makes it.
struct EdgeValue {
    const char* name;
    const char* type;
    const char* literal;
};

const EdgeValue kEdges[] = {
    {"Int128Smallest", "INT128", "-170141183460469231731687303715884105728"},
    {"Int128Largest", "INT128", "170141183460469231731687303715884105727"},
    {"Numeric38Largest", "NUMERIC(38,0)", "99999999999999999999999999999999999999"},
    {"Numeric38Smallest", "NUMERIC(38,0)", "-99999999999999999999999999999999999999"},
    {"Numeric38Scaled", "NUMERIC(38,10)", "1234567890123456789012345678.9012345678"},
    {"Numeric38Tiny", "NUMERIC(38,10)", "-0.0000000001"},
    {"Decimal19", "DECIMAL(19,2)", "12345678901234567.89"},
    {"DecFloat16Digits", "DECFLOAT(16)", "1234567890123456"},
    {"DecFloat16Largest", "DECFLOAT(16)", "-9.999999999999999E+384"},
    {"DecFloat16Tiniest", "DECFLOAT(16)", "1E-398"},
    {"DecFloat16Infinity", "DECFLOAT(16)", "cast('-Infinity' as decfloat(16))"},
    {"DecFloat34Digits", "DECFLOAT(34)", "1234567890123456789012345678901234"},
    {"DecFloat34Exponent", "DECFLOAT(34)", "1.234567890123456789012345678901234E+6144"},
    {"DecFloat34Tiniest", "DECFLOAT(34)", "-1E-6176"},
    {"DecFloat34NegativeZero", "DECFLOAT(34)", "-0.000"},
    {"DecFloat34NaN", "DECFLOAT(34)", "cast('NaN' as decfloat(34))"},
    {"DecFloat34SignalingNaN", "DECFLOAT(34)", "cast('-sNaN' as decfloat(34))"},
    {"DecFloat34Infinity", "DECFLOAT(34)", "cast('Infinity' as decfloat(34))"},
    {"TimeRegion", "TIME WITH TIME ZONE", "'23:59:59.9999 America/Sao_Paulo'"},
    {"TimeOffset", "TIME WITH TIME ZONE", "'00:00:00 +14:00'"},
    {"TimeOffsetHalf", "TIME WITH TIME ZONE", "'12:30:00.5 -03:30'"},
    // New York leaves standard time at 02:00 on 10 March 2024 and goes back at 02:00 on 3
    // November; the hour before and after each change by region, the repeated one by offset.
    {"SpringBeforeChange", "TIMESTAMP WITH TIME ZONE",
     "'2024-03-10 01:59:59.9999 America/New_York'"},
    {"SpringAfterChange", "TIMESTAMP WITH TIME ZONE", "'2024-03-10 03:00:00 America/New_York'"},
    {"AutumnFirstHour", "TIMESTAMP WITH TIME ZONE", "'2024-11-03 01:30:00 America/New_York'"},
    {"AutumnRepeatedHourByOffset", "TIMESTAMP WITH TIME ZONE", "'2024-11-03 01:30:00 -05:00'"},
    {"AutumnAfterChange", "TIMESTAMP WITH TIME ZONE", "'2024-11-03 02:00:00 America/New_York'"},
    {"TimestampFirstDay", "TIMESTAMP WITH TIME ZONE", "'0001-01-01 00:00:00 UTC'"},
    {"TimestampLastDay", "TIMESTAMP WITH TIME ZONE", "'9999-12-31 23:59:59.9999 +05:45'"},
    {"Binary", "BINARY(8)", "x'41FF7F80003A7C42'"},
    // Every byte a table file carries inside a value: all but CR, LF and Ctrl-Z (the line's
    // and the file's ends), the ends not blank.
    {"VarbinaryEveryByte", "VARBINARY(300)", nullptr},
};

std::string everyByteLiteral() {
    std::string hex = "x'41";
    const char* digits = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n' || b == 0x1A) continue;
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex + "41'";
}

std::string columnOf(std::size_t k) {
    return "C" + std::to_string(k);
}

// The rows of `query` as this server's isql lists them (SET LIST ON), by row and column name.
using Listed = std::vector<std::map<std::string, std::string>>;
Listed isqlRows(const TestDb& db, const std::string& query) {
    const fs::path script = db.dir().path() / "query.sql";
    testsupport::writeFile(script, "set list on;\n" + query + ";\n");
    const std::string location = db.location();
    auto r = reliability::run(
        {.args = {firebird4Script(), "isql", "-q", "-ch", "NONE", "-i", script.string(), location},
         .env = {"TARVOLO_SERVER_PASSWORD=" + testsupport::serverPassword()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Listed rows;
    std::map<std::string, std::string> row;
    std::size_t start = 0;
    const std::string& out = r.out;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            if (!row.empty()) rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        const std::size_t gap = line.find(' ');
        const std::size_t value = line.find_first_not_of(' ', gap);
        row[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

reliability::RunResult tool(const TestDb& db, std::vector<std::string> args) {
    args.insert(args.begin(), reliability::toolPath());
    return reliability::run(
        {.args = args, .env = {"ZEV_DIR=" + db.dir().folder(), "LANG=pt_BR.UTF-8", "LC_ALL="}});
}

class Firebird4 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
        if (firebird4Script().empty())
            GTEST_SKIP() << "TARVOLO_TEST_FIREBIRD4 is not set (./test --firebird4 sets it)";
    }
};

// Every value out through the program and back, the server's isql seeing the same before and
// after; the file holds what isql shows, in the host's formats.
TEST_F(Firebird4, TypesRoundTripAsTheServersIsqlShowsThem) {
    std::string schema = "create table T (K integer not null primary key";
    for (std::size_t k = 0; k < std::size(kEdges); ++k)
        schema += ", " + columnOf(k) + " " + kEdges[k].type;
    schema += ");";
    TestDb db(schema, Engine::Server);
    ASSERT_TRUE(db.connection().carriesText()) << "the test server is not a Firebird 4";
    for (std::size_t k = 0; k < std::size(kEdges); ++k) {
        const std::string literal = kEdges[k].literal ? kEdges[k].literal : everyByteLiteral();
        db.run("insert into T (K, " + columnOf(k) + ") values (" + std::to_string(k) + ", " +
               literal + ");");
    }
    const Listed before = isqlRows(db, "select * from T order by K");
    ASSERT_EQ(before.size(), std::size(kEdges));

    auto exported = tool(db, {"export", "-q", "T"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::string file = testsupport::readFile(db.dir().path() / "T.TXT");
    const std::string lines = testsupport::dataLines(file);
    std::vector<std::vector<std::string>> values;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find("\r\n", at);
        std::vector<std::string> row;
        const std::string line = lines.substr(at, end - at);
        for (std::size_t v = 0; v < line.size();) {
            const std::size_t d = line.find("|@#&*", v);
            row.push_back(line.substr(v, d - v));
            v = d + 5;
        }
        values.push_back(row);
        at = end + 2;
    }
    ASSERT_EQ(values.size(), std::size(kEdges));

    for (std::size_t k = 0; k < std::size(kEdges); ++k) {
        SCOPED_TRACE(kEdges[k].name);
        const std::string shown = before[k].at(columnOf(k));
        const std::string written = values[k].at(k + 1);
        const std::string type = kEdges[k].type;
        if (type.find("TIME") != std::string::npos) {
            // The zone as the engine writes it, after the time in the host's formats.
            const std::string zone = shown.substr(shown.rfind(' '));
            ASSERT_GE(written.size(), zone.size());
            EXPECT_EQ(written.substr(written.size() - zone.size()), zone) << written;
        } else if (type.find("BINARY") == std::string::npos) {
            // Every digit, the host's decimal comma for the point.
            std::string expected = shown;
            for (char& c : expected)
                if (c == '.') c = ',';
            EXPECT_EQ(written, expected);
        }
    }

    // Loaded back into an empty table: the server holds the same values.
    db.run("delete from T;");
    auto imported = tool(db, {"import", "-q", "T.TXT"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const Listed after = isqlRows(db, "select * from T order by K");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < std::size(kEdges); ++k)
        EXPECT_EQ(after[k], before[k]) << kEdges[k].name;
}

// The second 01:30 of New York's 3 November 2024 by region is the same text as the first: its
// export is refused naming the row and the column, and no file is left.
TEST_F(Firebird4, TheRepeatedHourByRegionIsRefusedNamingTheRowAndTheColumn) {
    TestDb db(
        "create table T (K integer not null primary key, TS timestamp with time zone);"
        "insert into T values (1, '2024-11-03 01:30:00 America/New_York');"
        "insert into T values (2, cast('2024-11-03 06:30:00 UTC' as timestamp with time zone)"
        " at time zone 'America/New_York');",
        Engine::Server);
    ASSERT_TRUE(db.connection().carriesText()) << "the test server is not a Firebird 4";
    auto r = tool(db, {"export", "-q", "T"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("registro 2, coluna TS"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT"));
}

// The program's start, from ZEV.INI, on a server that takes Srp256 alone and requires an
// encrypted link: the attachment is both.
TEST_F(Firebird4, TheStartLogsInWithSrp256OverAnEncryptedLink) {
    TestDb db("create table S (A integer);", Engine::Server);
    ASSERT_TRUE(db.connection().carriesText()) << "the test server is not a Firebird 4";
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    db::Transaction tra = c.SQLConnection1.startRead();
    const auto row = db::queryRow(tra,
                                  "select trim(mon$auth_method), mon$wire_encrypted from "
                                  "mon$attachments where mon$attachment_id = current_connection");
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], "Srp256");
    EXPECT_EQ(row[1], "True");
}

// A file's value the column cannot hold as written is refused, naming the line and the column,
// before the engine could round it; nothing is changed.
struct RefusedValue {
    const char* name;
    const char* type;
    const char* text;  // in the host's (Brazilian) formats
    const char* said;  // part of the message
};

class Firebird4Refused : public ::testing::TestWithParam<RefusedValue> {};

TEST_P(Firebird4Refused, NamesTheLineAndTheColumn) {
    const RefusedValue& c = GetParam();
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (firebird4Script().empty())
        GTEST_SKIP() << "TARVOLO_TEST_FIREBIRD4 is not set (./test --firebird4 sets it)";
    TestDb db("create table T (K integer not null primary key, V " + std::string(c.type) + ");" +
                  "insert into T values (1, null);",
              Engine::Server);
    if (!db.connection().carriesText()) GTEST_SKIP() << "the test server is not a Firebird 4";
    const std::string rule(690, '-');
    testsupport::writeFile(db.dir().path() / "T.TXT", rule + "\r\nK|@#&*V|@#&*\r\n" +
                                                          std::string(687, '-') + "\r\n2|@#&*" +
                                                          c.text + "|@#&*\r\n");
    auto r = tool(db, {"import", "-q", "T.TXT"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("linha 4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(db.dump("select K from T"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, Firebird4Refused,
    ::testing::Values(
        RefusedValue{"NumericTooManyDecimals", "NUMERIC(38,2)", "1,234", "coluna V"},
        RefusedValue{"NumericPointUnderComma", "NUMERIC(38,2)", "1.5", "coluna V"},
        RefusedValue{"Int128Overflow", "INT128", "170141183460469231731687303715884105728",
                     "fora do intervalo"},
        RefusedValue{"DecFloat16Rounded", "DECFLOAT(16)", "12345678901234567", "coluna V"},
        RefusedValue{"DecFloat34Rounded", "DECFLOAT(34)", "1,2345678901234567890123456789012345",
                     "coluna V"},
        RefusedValue{"TimeWithoutZone", "TIME WITH TIME ZONE", "10:00:00", "coluna V"},
        RefusedValue{"UnknownRegion", "TIMESTAMP WITH TIME ZONE",
                     "10/03/2024 10:00:00 Marte/Olimpo", "Marte/Olimpo"},
        RefusedValue{"OffsetBeyondFourteenHours", "TIME WITH TIME ZONE", "10:00:00 +15:00",
                     "+15:00"}),
    [](const auto& i) { return std::string(i.param.name); });

// The same rows of the types both servers have, exported through Firebird 3 and through
// Firebird 4: the same bytes.
TEST_F(Firebird4, ExportIsTheSameBytesAsThroughFirebird3) {
    const std::string schema =
        "create table T (K integer not null primary key, S smallint, I integer, B bigint,"
        " N numeric(18,4), D decimal(9,2), F float, P double precision, DT date, TM time,"
        " TS timestamp, L boolean, C char(5), V varchar(40), O char(4) character set octets,"
        " X blob sub_type text, Y blob sub_type binary);"
        "insert into T values (1, -32768, 2147483647, -9223372036854775808, 12345678901234.5678,"
        " -0.05, 3.25, 1.0e300, '0001-01-01', '23:59:59.9999', '9999-12-31 00:00:00.0001', true,"
        " 'ab', 'texto com acentuação', x'61FF0062', 'um texto longo', x'41FF0042');"
        "insert into T values (2, null, null, null, null, null, -1.5e-7, -0.0, null, null, null,"
        " false, null, '', null, null, null);";
    TestDb four(schema, Engine::Server);
    ASSERT_TRUE(four.connection().carriesText()) << "the test server is not a Firebird 4";
    // The machine's own Firebird 3 for the same rows.
    const std::string address = testsupport::serverAddress();
    ::setenv("TARVOLO_TEST_SERVER", "localhost", 1);
    std::optional<TestDb> three;
    try {
        three.emplace(schema, Engine::Server);
    } catch (...) {
        ::setenv("TARVOLO_TEST_SERVER", address.c_str(), 1);
        throw;
    }
    ::setenv("TARVOLO_TEST_SERVER", address.c_str(), 1);
    ASSERT_FALSE(three->connection().carriesText());

    auto a = tool(four, {"export", "-q", "T"});
    auto b = tool(*three, {"export", "-q", "T"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const std::string fromFour = testsupport::readFile(four.dir().path() / "T.TXT");
    EXPECT_EQ(fromFour, testsupport::readFile(three->dir().path() / "T.TXT"));
    EXPECT_EQ(std::count(fromFour.begin(), fromFour.end(), '\n'), 5);
}

}  // namespace

namespace {

// A server's version as it names itself, and the refusal of one this program does not talk to,
// which names it.
struct VersionCase {
    const char* name;
    const char* text;
    int major;
    const char* said;  // in the refusal, or nullptr: the version is one this program talks to
};

class ServerVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ServerVersions, AreReadAndTheUnknownOnesNamed) {
    const VersionCase& c = GetParam();
    const db::ServerVersion v = db::serverVersion(c.text);
    EXPECT_EQ(v.major, c.major);
    if (!c.said) return;
    const bool old = v.major > 0 && v.major < 3;
    const db::Error e(c.text, {db::StatusCode{old ? db::kServerTooOld : db::kServerVersionUnknown,
                                              {"servidor:/dados/Zev.gdb", c.text}}});
    const db::Refusal r = db::explain(e);
    EXPECT_TRUE(r.known);
    EXPECT_NE(r.reason.find(c.said), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find(std::string("(") + c.text + ")"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find("servidor:/dados/Zev.gdb"), std::string::npos) << r.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServerVersions,
    ::testing::Values(VersionCase{"Firebird3", "LI-V3.0.11.33703 Firebird 3.0", 3, nullptr},
                      VersionCase{"Firebird4", "LI-V4.0.5.3140 Firebird 4.0", 4, nullptr},
                      VersionCase{"Firebird5OnWindows", "WI-V5.0.1.1469 Firebird 5.0", 5, nullptr},
                      VersionCase{"Firebird25", "LI-V2.5.9.27139 Firebird 2.5", 2, "antigo demais"},
                      VersionCase{"InterBase", "WI-V6.0.1.6", 6, "não conhece"},
                      VersionCase{"Firebird6", "LI-T6.0.0.1 Firebird 6.0 Initial", 6,
                                  "não conhece"},
                      VersionCase{"NoVersionAtAll", "servidor de testes", 0, "não conhece"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
