#include "tests/support/TestDb.h"
#include "tests/transfer/Fixture.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::readFile;
using testsupport::TestDb;
using testsupport::writeFile;

const std::string D = "|@#&*";
const std::string kHead = std::string(690, '-') + "\r\n";
const std::string kRuleB = std::string(687, '-') + "\r\n";
const db::RegionalFormats BR = db::RegionalFormats::brazilian();

// A table file with the given header names and data lines (each line's values get a delimiter).
std::string tableFile(std::initializer_list<std::string_view> header,
                      std::initializer_list<std::initializer_list<std::string_view>> rows) {
    std::string out = kHead;
    for (std::string_view h : header) out.append(h).append(D);
    out += "\r\n" + kRuleB;
    for (auto row : rows) {
        for (std::string_view v : row) out.append(v).append(D);
        out += "\r\n";
    }
    return out;
}

TEST(ImportRoundTrip, ExportImportExportGivesTheSameFile) {
    for (const auto& rf : {db::RegionalFormats::brazilian(), db::RegionalFormats::unitedStates()}) {
        TestDb db(fixture::kSchema);
        const fs::path file = db.dir().path() / "TIPOS.TXT";
        transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), rf);
        const std::string first = readFile(file);
        db.run("delete from TIPOS; insert into TIPOS (ID) values (99);");
        auto r = transfer::percorreArquivoTexto(db.connection(), file, rf);
        EXPECT_EQ(r.rows, 3u);
        EXPECT_EQ(r.notice, "Gerado Com Sucesso!");
        transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), rf);
        EXPECT_EQ(readFile(file), first);
    }
}

TEST(ImportRoundTrip, ValuesComeBackExactly) {
    constexpr std::string_view schema = R"(
create table V (ID integer not null primary key, D date, T time, TS timestamp, N numeric(18,4), F double precision,
                S smallint, C char(4), B boolean, X blob sub_type text);
insert into V values (1, '0001-01-01', '23:59:59.9999', '1899-12-30 12:00:00.0001', -12345678901234.5678,
                      0.30000000000000004, -1, 'ab  ', true, 'Último');
insert into V values (2, '2000-02-29', '00:00:00.0001', '2026-12-22 04:05:06', 0.0001, 4.9e-300, 32767, 'abcd', false,
                      'x|y');
insert into V values (3, null, null, null, null, -1.5e308, null, null, null, null);
)";
    const std::string query = "select * from V order by ID";
    for (const auto& rf : {db::RegionalFormats::brazilian(), db::RegionalFormats::unitedStates()}) {
        TestDb db(schema);
        const std::string before = db.dump(query);
        transfer::exportTable(db.connection(), "V", db.dir().folder(), rf);
        db.run("delete from V;");
        transfer::percorreArquivoTexto(db.connection(), db.dir().path() / "V.TXT", rf);
        EXPECT_EQ(db.dump(query), before);
    }
}

struct RefusedCase {
    const char* name;
    std::size_t row;          // 0-based data row made invalid
    const char* kind;         // how
    std::uint64_t line;       // the line the error must name
    bool beforeDelete;        // refused while converting, before any database work
};

class ImportRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImportRefused, KeepsTheOldRowsAndNamesTheLine) {
    const RefusedCase& c = GetParam();
    TestDb db("create table R (ID integer not null primary key, NOME varchar(5) not null,"
              " QTD integer check (QTD >= 0), DATA date);"
              "insert into R values (1, 'um', 1, '2001-01-01'); insert into R values (2, 'dois', 2, null);");
    const std::string old = db.dump("select * from R order by ID");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 5; ++i) rows.push_back({std::to_string(10 + i), "n" + std::to_string(i), "0", "03/02/2001"});
    std::vector<std::string>& bad = rows[c.row];
    std::string kind = c.kind;
    if (kind == "duplicate") bad[0] = rows[c.row == 0 ? 1 : 0][0];
    if (kind == "null") bad[1] = "";
    if (kind == "long") bad[1] = "abcdefgh";
    if (kind == "date") bad[3] = "31/02/2001";
    if (kind == "number") bad[2] = "1,5";
    if (kind == "check") bad[2] = "-1";
    std::string text = kHead + "ID" + D + "NOME" + D + "QTD" + D + "DATA" + D + "\r\n" + kRuleB;
    for (const auto& r : rows) text += r[0] + D + r[1] + D + r[2] + D + r[3] + D + "\r\n";
    writeFile(db.dir().path() / "R.TXT", text);

    try {
        transfer::percorreArquivoTexto(db.connection(), db.dir().path() / "R.TXT", BR);
        FAIL() << "loaded";
    } catch (const transfer::BadValue& e) {
        EXPECT_TRUE(c.beforeDelete) << e.what();
        EXPECT_EQ(e.line, c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find("linha " + std::to_string(c.line)), std::string::npos) << e.what();
    } catch (const transfer::RowRefused& e) {
        EXPECT_FALSE(c.beforeDelete) << e.what();
        EXPECT_EQ(e.line, c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find("linha " + std::to_string(c.line)), std::string::npos) << e.what();
        EXPECT_FALSE(e.reason.empty());
    }
    EXPECT_EQ(db.dump("select * from R order by ID"), old);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRefused,
    ::testing::Values(RefusedCase{"DuplicateFirst", 0, "duplicate", 5, false},
                      RefusedCase{"DuplicateMiddle", 2, "duplicate", 6, false},
                      RefusedCase{"DuplicateLast", 4, "duplicate", 8, false},
                      RefusedCase{"NullFirst", 0, "null", 4, false}, RefusedCase{"NullMiddle", 2, "null", 6, false},
                      RefusedCase{"NullLast", 4, "null", 8, false}, RefusedCase{"CheckFirst", 0, "check", 4, false},
                      RefusedCase{"CheckLast", 4, "check", 8, false}, RefusedCase{"LongFirst", 0, "long", 4, true},
                      RefusedCase{"LongMiddle", 2, "long", 6, true}, RefusedCase{"LongLast", 4, "long", 8, true},
                      RefusedCase{"DateFirst", 0, "date", 4, true}, RefusedCase{"DateMiddle", 2, "date", 6, true},
                      RefusedCase{"DateLast", 4, "date", 8, true}, RefusedCase{"NumberMiddle", 2, "number", 6, true}),
    [](const auto& info) { return info.param.name; });

class ImportFile : public ::testing::Test {
protected:
    ImportFile()
        : db_("create table CLIENTES (ID integer, NOME varchar(20), DATA date);"
              "insert into CLIENTES values (1, 'velho', '2001-02-03');") {}
    std::string rows() { return db_.dump("select ID, NOME, DATA from CLIENTES order by ID"); }
    fs::path write(const std::string& name, const std::string& text) {
        fs::path p = db_.dir().path() / name;
        writeFile(p, text);
        return p;
    }
    transfer::ImportResult load(const fs::path& p, transfer::ImportMode mode = transfer::ImportMode::Load) {
        return transfer::percorreArquivoTexto(db_.connection(), p, BR, {}, mode);
    }
    TestDb db_;
};

TEST_F(ImportFile, ThreeHeaderLinesOnlyEmptyTheTable) {
    auto r = load(write("CLIENTES.TXT", tableFile({"ID", "NOME", "DATA"}, {})));
    EXPECT_EQ(r.rows, 0u);
    EXPECT_EQ(r.notice, "Gerado Com Sucesso!");
    EXPECT_EQ(rows(), "");
}

TEST_F(ImportFile, FilesWithoutTheThreeHeaderLinesAreRefusedWithNothingDeleted) {
    const std::string old = rows();
    for (const std::string& text :
         {std::string(), kHead, kHead + "ID" + D + "\r\n", "\x1a" + kHead + "x\r\ny\r\n", kHead + "ID\x1a\r\n" + kRuleB}) {
        EXPECT_THROW(load(write("CLIENTES.TXT", text)), transfer::FileRefused) << text.size();
        EXPECT_EQ(rows(), old);
    }
    EXPECT_THROW(load(db_.dir().path() / "CLIENTES.NAOEXISTE.TXT"), transfer::FileError);
    EXPECT_EQ(rows(), old);
}

TEST_F(ImportFile, TheFileNameNamesTheTable) {
    const std::string text = tableFile({"ID", "NOME", "DATA"}, {{"7", "novo", "01/01/2020"}});
    for (const char* name : {"clientes.txt", "Clientes.Velho.TXT", " CLIENTES .TXT"}) {
        db_.run("delete from CLIENTES;");
        auto r = load(write(name, text));
        EXPECT_EQ(r.table, "CLIENTES") << name;
        EXPECT_EQ(rows(), "7|novo|01/01/2020\n") << name;
    }
    for (const char* name : {"CLIENTES", ".TXT", "OUTRA.TXT"}) {
        EXPECT_THROW(load(write(name, text)), transfer::TableNotFound) << name;
        EXPECT_EQ(rows(), "7|novo|01/01/2020\n") << name;
    }
}

TEST_F(ImportFile, ValuesByPositionAbsentAreNullExtraIgnoredBlankLineIsANullRow) {
    std::string text = tableFile({"", "", ""}, {{"1"}, {"2", "dois", "03/02/2001", "extra", "mais"}, {"3", "", "1/2/99"}});
    text += "\r\n";                                  // blank line: every column null
    text += "4" + D + "x" + D + "31/12/49" + D + "\r\n";  // two-digit years, as older files have them
    text += "5" + D + "sem fim" + D + "01/01/2000";      // last value without its delimiter is lost
    load(write("CLIENTES.TXT", text));
    EXPECT_EQ(rows(), "<null>|<null>|<null>\n1|<null>|<null>\n2|dois|03/02/2001\n3|<null>|01/02/1999\n"
                      "4|x|31/12/2049\n5|sem fim|<null>\n");
}

TEST_F(ImportFile, BlankLineRefusedByTheTableChangesNothing) {
    TestDb db("create table N (ID integer not null); insert into N values (1);");
    writeFile(db.dir().path() / "N.TXT", tableFile({"ID"}, {{"2"}}) + "\r\n" + "3" + D + "\r\n");
    try {
        transfer::percorreArquivoTexto(db.connection(), db.dir().path() / "N.TXT", BR);
        FAIL() << "loaded a null into a NOT NULL column";
    } catch (const transfer::RowRefused& e) {
        EXPECT_EQ(e.line, 5u);
        EXPECT_EQ(e.column, "ID") << e.what();
    }
    EXPECT_EQ(db.dump("select ID from N"), "1\n");
}

TEST_F(ImportFile, HeaderNamesPlaceTheValues) {
    // Another order, one column left out: loaded by name, the missing one null.
    load(write("CLIENTES.TXT", tableFile({"data", "ID"}, {{"05/06/2007", "8"}})));
    EXPECT_EQ(rows(), "8|<null>|05/06/2007\n");

    // Some names are columns, others are not: the table changed since; refused.
    const std::string old = rows();
    try {
        load(write("CLIENTES.TXT", tableFile({"ID", "NOME", "TELEFONE"}, {{"9", "x", "123"}})));
        FAIL() << "loaded a file naming an unknown column";
    } catch (const transfer::FileRefused& e) {
        EXPECT_NE(std::string(e.what()).find("TELEFONE"), std::string::npos) << e.what();
    }
    EXPECT_THROW(load(write("CLIENTES.TXT", tableFile({"ID", "id"}, {{"9", "9"}}))), transfer::FileRefused);
    EXPECT_EQ(rows(), old);

    // No name is a column (a hand-made file): by position.
    load(write("CLIENTES.TXT", tableFile({"A", "B", "C"}, {{"9", "nove", "01/01/2001"}})));
    EXPECT_EQ(rows(), "9|nove|01/01/2001\n");
}

TEST_F(ImportFile, CheckReportsAndChangesNothing) {
    const std::string old = rows();
    auto r = load(write("CLIENTES.TXT", tableFile({"ID", "NOME", "DATA"}, {{"5", "a", ""}, {"6", "b", ""}})),
                  transfer::ImportMode::Check);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.notice, "2 registro(s) seriam carregados na tabela CLIENTES. Nada foi alterado.");
    EXPECT_EQ(rows(), old);
    EXPECT_THROW(load(write("CLIENTES.TXT", tableFile({"ID", "NOME", "DATA"}, {{"x", "a", ""}})),
                      transfer::ImportMode::Check),
                 transfer::BadValue);
    EXPECT_EQ(rows(), old);
}

TEST_F(ImportFile, CancelRollsBack) {
    std::string text = tableFile({"ID", "NOME", "DATA"}, {});
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + D + "n" + D + D + "\r\n";
    const std::string old = rows();
    EXPECT_THROW(transfer::percorreArquivoTexto(db_.connection(), write("CLIENTES.TXT", text), BR,
                                                [](transfer::Stage, std::uint64_t) { return false; }),
                 transfer::Cancelled);
    EXPECT_EQ(rows(), old);
}

TEST(ImportServer, LoadsAndRefusesOverTcp) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db(fixture::kSchema, Engine::Server);
    transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), BR);
    const fs::path file = db.dir().path() / "TIPOS.TXT";
    const std::string first = readFile(file);
    db.run("delete from TIPOS;");
    transfer::percorreArquivoTexto(db.connection(), file, BR);
    transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), BR);
    EXPECT_EQ(readFile(file), first);

    writeFile(file, first + "1" + D + "\r\n");  // duplicate key on the last line
    const std::string old = db.dump("select ID from TIPOS order by ID");
    try {
        transfer::percorreArquivoTexto(db.connection(), file, BR);
        FAIL() << "loaded a duplicate key";
    } catch (const transfer::RowRefused& e) {
        EXPECT_EQ(e.line, 7u) << e.what();
    }
    EXPECT_EQ(db.dump("select ID from TIPOS order by ID"), old);
}

// Rows go in blocks over the network, and in small ones in-process when the table has blobs.
class ImportBlocks : public testing::TestWithParam<Engine> {};

TEST_P(ImportBlocks, RowsGoInBlocksAndARefusedRowInsideOneIsNamed) {
    if (GetParam() == Engine::Server)
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table B (ID integer not null primary key, T varchar(10), X blob sub_type text);"
              "insert into B values (-1, 'velho', 'v');",
              GetParam());
    auto fileOf = [](int rows, int duplicateAt) {
        std::string text = tableFile({"ID", "T", "X"}, {});
        for (int i = 0; i < rows; ++i)
            text += std::to_string(i == duplicateAt ? 0 : i) + D + "t" + std::to_string(i % 7) + D +
                    (i % 3 ? "nota " + std::to_string(i) : std::string()) + D + "\r\n";
        return text;
    };
    const fs::path file = db.dir().path() / "B.TXT";
    // Lines 4 .. 1004: several full blocks and a tail.
    writeFile(file, fileOf(1001, -1));
    EXPECT_EQ(transfer::percorreArquivoTexto(db.connection(), file, BR).rows, 1001u);
    EXPECT_EQ(db.dump("select count(*), sum(ID), count(X), max(X) from B"), "1001|500500|667|nota 998\n");

    const std::string old = db.dump("select * from B order by ID");
    writeFile(file, fileOf(1001, 600));  // duplicate of row 0 on line 604
    try {
        transfer::percorreArquivoTexto(db.connection(), file, BR);
        FAIL() << "loaded a duplicate key";
    } catch (const transfer::RowRefused& e) {
        EXPECT_EQ(e.line, 604u) << e.what();
        EXPECT_EQ(e.column, "ID") << e.what();
    }
    EXPECT_EQ(db.dump("select * from B order by ID"), old);
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportBlocks, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) { return info.param == Engine::Server ? "Tcp" : "Embedded"; });

}  // namespace
