// A refused row, anywhere in the file and for any reason, leaves the table exactly as it was;
// a file that is no table file is refused before any DELETE is sent.

#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

namespace {

namespace fs = std::filesystem;
using reliability::Row;
using reliability::TableState;
using testsupport::Engine;
using testsupport::TestDb;

// The files under test write dates as day/month/year, as date() does, so the import has to be
// given formats that read them that way.
const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// Each constraint on T is there for some way of refusing a row: the key, the two NOT NULLs and the
// CHECK on QTD, the 20 characters of NOME, the date type and the foreign key. CIDADES holds only 1
// and 2, so good rows must stay within those. A sequence is not undone by a rollback, which is
// what lets a count kept in one show a DELETE whose transaction was rolled back.
constexpr std::string_view kSchema = R"(
create table CIDADES (ID integer not null primary key, NOME varchar(20));
insert into CIDADES values (1, 'Recife');
insert into CIDADES values (2, 'Natal');
create table T (ID integer not null primary key, NOME varchar(20) not null, QTD integer not null check (QTD >= 0),
                DATA date, CIDADE integer references CIDADES (ID));
create sequence DELETES;
)";

// The old rows differ from the file's in every row, so a partly applied import cannot pass.
void prepare(TestDb& db, std::uint64_t oldRows) {
    // The order matters: the trigger and the rows both need T to exist, and the rows' CIDADE
    // values need the two cities.
    db.run(kSchema);
    db.runOne(reliability::deleteCounterTrigger("T"));
    // For i = 1 this gives 1, 'velho 1', 1, 2000-01-02 and city 2; for i = 2 the city is 1. The
    // values meet all of T's constraints, so only the import's rows can be at fault later.
    reliability::fillTable(
        db.connection(), "T", oldRows,
        ":i, 'velho ' || :i, mod(:i, 100), dateadd(:i day to date '2000-01-01'), 1 + mod(:i, 2)");
}

// The single fault put into an otherwise good file. A new value needs a case in name(), one in the
// test's row builder, an entry in cases() and, if the import reports a column for it, one in
// expectedColumn.
enum class Way { DuplicateKey, NullInNotNull, CheckViolation, TooLong, NotADate, ForeignKey };
enum class Where { First, Middle, Last };

// The text becomes part of a GoogleTest name, so it may hold only letters, digits and underscores.
const char* name(Way w) {
    switch (w) {
        case Way::DuplicateKey:
            return "DuplicateKey";
        case Way::NullInNotNull:
            return "NullInNotNull";
        case Way::CheckViolation:
            return "CheckViolation";
        case Way::TooLong:
            return "TooLong";
        case Way::NotADate:
            return "NotADate";
        case Way::ForeignKey:
            return "ForeignKey";
    }
    // Reached only by a value outside the enumerators; without it the function could end with no
    // return value.
    return "?";
}
const char* name(Where w) {
    return w == Where::First ? "First" : w == Where::Middle ? "Middle" : "Last";
}

// One combination for the parameterized test. oldRows sets the size of the table and also that of
// the file, which never has fewer than three rows.
struct Case {
    std::uint64_t oldRows;
    Where where;
    Way way;
    Engine engine;
};

// GoogleTest needs these names to be unique, so all four fields of the case go in, for example
// Rows1000_Middle_TooLong_Tcp. The test also calls this itself to label its recorded result.
std::string caseName(const testing::TestParamInfo<Case>& i) {
    return std::string("Rows") + std::to_string(i.param.oldRows) + "_" + name(i.param.where) + "_" +
           name(i.param.way) + (i.param.engine == Engine::Server ? "_Tcp" : "_Embedded");
}

// The day stays within 1 to 28, so the date exists in whatever month it is paired with. Row 1
// gives 02/02/1991 and row 60000 gives 25/01/1990; both are ten characters, which fit the buffer
// with the closing NUL.
std::string date(std::uint64_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", static_cast<int>(i % 28 + 1),
                  static_cast<int>(i % 12 + 1), static_cast<int>(1990 + i % 30));
    return b;
}

class RefusedRow : public testing::TestWithParam<Case> {};

// Takes the table's state and the delete count, imports a file with one bad row, then checks three
// things: the import threw, the error names the right line (and the column, where one is
// expected), and the table's state equals the one taken before.
TEST_P(RefusedRow, LeavesTheOldRowsAndNamesTheLine) {
    const Case c = GetParam();
    if (c.engine == Engine::Server) {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    TestDb db({}, c.engine);
    prepare(db, c.oldRows);
    const TableState before = reliability::stateOf(db.connection(), "T");
    const std::int64_t deletesBefore = reliability::deletesCounted(db.connection());

    // The file has as many rows as the table, at least three, so first, middle and last differ.
    const std::uint64_t rows = std::max<std::uint64_t>(c.oldRows, 3);
    // Rows count from 1. With 3 rows the middle is 2, with 1000 it is 500 and with 60000 it is
    // 30000.
    const std::uint64_t bad = c.where == Where::First    ? 1
                              : c.where == Where::Middle ? (rows + 1) / 2
                                                         : rows;
    // A duplicate repeats the key of the row before it; the first row's pair is rows 1 and 2,
    // and the database refuses the second of the pair.
    const std::uint64_t refusedRow = c.way == Way::DuplicateKey && bad == 1 ? 2 : bad;
    const std::string text = reliability::tableFile(
        {"ID", "NOME", "QTD", "DATA", "CIDADE"}, rows, [&](std::uint64_t i, Row& v) {
            v[0] = std::to_string(i);
            v[1] = "novo " + std::to_string(i);
            v[2] = std::to_string(i % 50);
            v[3] = date(i);
            // Alternates 1 and 2, the only cities there are, so good rows pass the foreign key.
            v[4] = std::to_string(2 - i % 2);
            if (i == bad) {
                switch (c.way) {
                    case Way::DuplicateKey:
                        // With the first row bad, row 1 takes key 2 and collides with row 2.
                        // Otherwise the bad row takes its predecessor's key, so row 500 gets 499.
                        v[0] = std::to_string(bad == 1 ? 2 : i - 1);
                        break;
                    case Way::NullInNotNull:
                        // QTD is declared NOT NULL, and expectedColumn below relies on this being
                        // the column left null.
                        v[2] = std::nullopt;
                        break;
                    case Way::CheckViolation:
                        v[2] = "-1";
                        break;
                    case Way::TooLong:
                        // One character more than NOME's varchar(20) holds.
                        v[1] = std::string(21, 'x');
                        break;
                    case Way::NotADate:
                        // Well formed as day/month/year, but February has no 31st, so only a check
                        // of the calendar refuses it.
                        v[3] = "31/02/2001";
                        break;
                    case Way::ForeignKey:
                        // No city has this ID, and the value is otherwise a good integer, so only
                        // the foreign key can refuse it.
                        v[4] = "999";
                        break;
                }
            }
        });
    const fs::path file = db.dir().path() / "t.txt";
    testsupport::writeFile(file, text);

    const std::uint64_t expectedLine = refusedRow + 3;
    // Stays 0 if the import throws nothing, which can never equal the expected line, as that is at
    // least 4.
    std::uint64_t line = 0;
    std::string column, message;
    bool loaded = false;
    // Only these three exception types count as refusing a row. Any other leaves the test body and
    // GoogleTest reports it as a failure.
    try {
        transfer::importTable(db.connection(), file, BR);
        loaded = true;
    } catch (const transfer::RowRefused& e) {
        line = e.line;
        column = e.column;
        message = e.what();
    } catch (const transfer::BadValue& e) {
        line = e.line;
        column = e.column;
        message = e.what();
    } catch (const transfer::KeyRepeated& e) {
        line = e.line;
        column = e.column;
        message = e.what();
    }
    EXPECT_FALSE(loaded) << "the bad row was loaded and the success notice given";
    EXPECT_EQ(line, expectedLine) << message;
    // A repeated key names both its lines.
    EXPECT_NE(message.find((c.way == Way::DuplicateKey ? " e " : "linha ") +
                           std::to_string(expectedLine)),
              std::string::npos)
        << message;
    // Empty for a CHECK or foreign key violation, and then the column is not compared at all.
    const std::string expectedColumn = c.way == Way::DuplicateKey    ? "ID"
                                       : c.way == Way::NullInNotNull ? "QTD"
                                       : c.way == Way::TooLong       ? "NOME"
                                       : c.way == Way::NotADate      ? "DATA"
                                                                     : "";
    if (!expectedColumn.empty()) {
        EXPECT_EQ(column, expectedColumn) << message;
    }

    const TableState after = reliability::stateOf(db.connection(), "T");
    EXPECT_EQ(after, before) << "before " << reliability::describe(before) << ", after "
                             << reliability::describe(after);
    // Only the difference counts, so whatever the counter showed after the setup does not matter.
    const std::int64_t deletes = reliability::deletesCounted(db.connection()) - deletesBefore;
    // A value that does not convert, or a key the file repeats, is found in the first pass,
    // before any database work.
    if (c.way == Way::TooLong || c.way == Way::NotADate || c.way == Way::DuplicateKey) {
        EXPECT_EQ(deletes, 0);
    }
    // The recorded verdict covers the table's state, the refusal and the line number. A wrong
    // column or message fails the test but is still recorded as held.
    reliability::record(
        "refused-rows",
        {caseName({c, 0}), after == before && !loaded && line == expectedLine ? "held" : "FAILED",
         std::to_string(c.oldRows), std::to_string(deletes)});
}

// The full product: 2 engines, 3 sizes, 3 positions and 6 faults give 108 cases.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (Engine e : {Engine::Embedded, Engine::Server})
        for (std::uint64_t n : {1u, 1000u, 60000u})
            for (Where w : {Where::First, Where::Middle, Where::Last})
                for (Way k : {Way::DuplicateKey, Way::NullInNotNull, Way::CheckViolation,
                              Way::TooLong, Way::NotADate, Way::ForeignKey})
                    out.push_back({n, w, k, e});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Import, RefusedRow, testing::ValuesIn(cases()), caseName);

// ---- Files that are no table files: refused, and not one DELETE sent.

enum class Bad {
    // The values describe what is on disk when the import starts; the switch in SendsNoDelete
    // turns each into a file, a folder or nothing.
    Directory,
    Deleted,
    CutInLine1,
    CutInLine2,
    CutAfterLine2,
    CtrlZFirst,
    Empty,
    OnlyLineEnds
};

// The name serves both as the test's suffix and as the label in the recorded results, so it must
// be unique and a valid GoogleTest name.
struct FileCase {
    const char* name;
    Bad bad;
};

class NotATableFile : public testing::TestWithParam<FileCase> {};

// Starts from a well-formed file, spoils it in one way and expects a refusal that names the file,
// with the delete counter and the table's state unchanged.
TEST_P(NotATableFile, SendsNoDelete) {
    TestDb db;
    prepare(db, 1000);
    const TableState before = reliability::stateOf(db.connection(), "T");
    const std::int64_t deletesBefore = reliability::deletesCounted(db.connection());
    const std::string good = reliability::tableFile({"ID", "NOME", "QTD", "DATA", "CIDADE"}, 10,
                                                    [](std::uint64_t i, Row& v) {
                                                        v[0] = std::to_string(i);
                                                        v[1] = "novo";
                                                    });
    // Each is the offset just past a line's CR LF, so substr(0, line2) keeps exactly the first two
    // lines with their line ends.
    const std::size_t line1 = good.find("\r\n") + 2, line2 = good.find("\r\n", line1) + 2;
    const fs::path file = db.dir().path() / "T.TXT";
    switch (GetParam().bad) {
        case Bad::Directory:
            // A folder cannot be read as a file even by root, whom permission bits would not stop.
            // The case therefore works whoever runs the tests.
            fs::create_directory(file);
            break;
        case Bad::Deleted:
            // Chosen, then gone before the import opens it.
            testsupport::writeFile(file, good);
            fs::remove(file);
            break;
        case Bad::CutInLine1:
            testsupport::writeFile(file, good.substr(0, 345));
            break;
        case Bad::CutInLine2:
            testsupport::writeFile(file, good.substr(0, line1 + 9));
            break;
        case Bad::CutAfterLine2:
            // Both lines are complete, but nothing follows them.
            testsupport::writeFile(file, good.substr(0, line2));
            break;
        case Bad::CtrlZFirst:
            // Only one byte is added in front; the rest is the good file, so the refusal must come
            // from that byte.
            testsupport::writeFile(file, "\x1a" + good);
            break;
        case Bad::Empty:
            testsupport::writeFile(file, "");
            break;
        case Bad::OnlyLineEnds:
            testsupport::writeFile(file, "\r\n\r\n");
            break;
    }
    bool refused = false;
    // Either type is accepted as a refusal, and both must name the file. Which of the two belongs
    // to which case is not checked.
    try {
        transfer::importTable(db.connection(), file, BR);
    } catch (const transfer::FileError& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("T.TXT"), std::string::npos) << e.what();
    } catch (const transfer::FileRefused& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("T.TXT"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(refused);
    const std::int64_t deletes = reliability::deletesCounted(db.connection()) - deletesBefore;
    // The state alone would not show a DELETE that was sent and then rolled back, hence the
    // separate count.
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(reliability::stateOf(db.connection(), "T"), before);
    reliability::record("file-errors",
                        {GetParam().name, refused && deletes == 0 ? "held" : "FAILED"});
}

INSTANTIATE_TEST_SUITE_P(Import, NotATableFile,
                         testing::Values(FileCase{"Unreadable", Bad::Directory},
                                         FileCase{"DeletedBeforeOpening", Bad::Deleted},
                                         FileCase{"CutInRuleLine", Bad::CutInLine1},
                                         FileCase{"CutInHeaderLine", Bad::CutInLine2},
                                         FileCase{"CutAfterHeaderLine", Bad::CutAfterLine2},
                                         FileCase{"CtrlZAtFirstByte", Bad::CtrlZFirst},
                                         FileCase{"Empty", Bad::Empty},
                                         FileCase{"TwoEmptyLines", Bad::OnlyLineEnds}),
                         [](const testing::TestParamInfo<FileCase>& i) {
                             return std::string(i.param.name);
                         });

// A file the user may not read, as an operator who is not root: the command line, over TCP.
TEST(NotATableFileCli, UnreadableForTheOperatorSendsNoDelete) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Only root may give a file to another user and start a process under another user's ID, and
    // both are done below.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as user nobody";
    TestDb db({}, Engine::Server);
    prepare(db, 1000);
    const TableState before = reliability::stateOf(db.connection(), "T");
    const std::int64_t deletesBefore = reliability::deletesCounted(db.connection());
    const fs::path file = db.dir().path() / "T.TXT";
    testsupport::writeFile(file,
                           reliability::tableFile({"ID", "NOME"}, 3, [](std::uint64_t i, Row& v) {
                               v[0] = std::to_string(i);
                               v[1] = "novo";
                           }));
    // The file stays root's and open to its owner only, so the process running as 65534 is denied
    // when it opens it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // The operator's own ZEV folder: settings readable by nobody alone.
    const fs::path zev = db.dir().path() / "operador";
    fs::create_directory(zev);
    fs::permissions(zev, fs::perms::all);
    testsupport::writeFile(
        zev / "ZEV.INI",
        "[conexao]\nDatabase=XX" + testsupport::serverPrefix() + db.dir().folder() +
            "\nUser_Name=SYSDBA\nPassword=" + testsupport::serverPassword() + "\n");
    // The settings must be readable by the operator, or the run would fail on them and not on
    // T.TXT. The owner is changed before the mode is narrowed to the owner alone.
    ASSERT_EQ(::chown((zev / "ZEV.INI").c_str(), 65534, 65534), 0);
    fs::permissions(zev / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write);
    // The import runs in a process of its own under the operator's IDs, since the test itself is
    // root and could read the file.
    auto r = reliability::run({.args = {reliability::toolPath(), "import", file.string()},
                               .env = {"ZEV_DIR=" + zev.string() + "/"},
                               .uid = 65534,
                               .gid = 65534});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // Exit code 1 alone could also come from a failed connection; the file's name in the error
    // ties the failure to the file.
    EXPECT_NE(r.err.find("T.TXT"), std::string::npos) << r.err;
    const std::int64_t deletes = reliability::deletesCounted(db.connection()) - deletesBefore;
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(reliability::stateOf(db.connection(), "T"), before);
    // Recorded under the same heading as the parameterized file cases, so the results stand
    // together.
    reliability::record("file-errors", {"UnreadableForTheOperator",
                                        r.exitCode == 1 && deletes == 0 ? "held" : "FAILED"});
}

}  // namespace
