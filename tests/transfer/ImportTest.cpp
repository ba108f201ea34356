#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "tests/transfer/Fixture.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::headLines;
using testsupport::readFile;
using testsupport::tableFile;
using testsupport::TestDb;
using testsupport::writeFile;

const std::string D = "|@#&*";
const values::RegionalFormats BR = values::RegionalFormats::brazilian();
const std::string kRuleA = std::string(690, '-') + "\r\n";
const std::string kRuleB = std::string(687, '-') + "\r\n";

TEST(ImportRoundTrip, ExportImportExportGivesTheSameFile) {
    for (const auto& rf :
         {values::RegionalFormats::brazilian(), values::RegionalFormats::unitedStates()}) {
        TestDb db(fixture::kSchema);
        const fs::path file = db.dir().path() / "TIPOS.TXT";
        transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), rf);
        const std::string first = readFile(file);
        db.run("delete from TIPOS; insert into TIPOS (ID) values (99);");
        auto r = transfer::importTable(db.connection(), file, rf);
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
    for (const auto& rf :
         {values::RegionalFormats::brazilian(), values::RegionalFormats::unitedStates()}) {
        TestDb db(schema);
        const std::string before = db.dump(query);
        transfer::exportTable(db.connection(), "V", db.dir().folder(), rf);
        db.run("delete from V;");
        transfer::importTable(db.connection(), db.dir().path() / "V.TXT", rf);
        EXPECT_EQ(db.dump(query), before);
    }
}

struct RefusedCase {
    const char* name;
    std::size_t row;     // 0-based data row made invalid
    const char* kind;    // how
    std::uint64_t line;  // the line the error must name
    bool beforeDelete;   // refused while converting, before any database work
    const char* says;    // the end of the message: the reason, in Portuguese, and what was kept
};

class ImportRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImportRefused, KeepsTheOldRowsAndNamesTheLine) {
    const RefusedCase& c = GetParam();
    TestDb db(
        "create table R (ID integer not null primary key, NOME varchar(5) not null,"
        " QTD integer not null check (QTD >= 0), DATA date);"
        "insert into R values (1, 'um', 1, '2001-01-01'); insert into R values (2, 'dois', 2, "
        "null);");
    const std::string old = db.dump("select * from R order by ID");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({std::to_string(10 + i), "n" + std::to_string(i), "0", "03/02/2001"});
    std::vector<std::string>& bad = rows[c.row];
    std::string kind = c.kind;
    if (kind == "duplicate") bad[0] = rows[c.row == 0 ? 1 : 0][0];
    if (kind == "null") bad[2] = "";
    if (kind == "long") bad[1] = "abcdefgh";
    if (kind == "date") bad[3] = "31/02/2001";
    if (kind == "number") bad[2] = "1,5";
    if (kind == "check") bad[2] = "-1";
    std::string text = headLines("ID" + D + "NOME" + D + "QTD" + D + "DATA" + D);
    for (const auto& r : rows) text += r[0] + D + r[1] + D + r[2] + D + r[3] + D + "\r\n";
    writeFile(db.dir().path() / "R.TXT", text);

    const auto endsWithTheReason = [&](const std::string& m) {
        const std::string says = c.says;
        EXPECT_TRUE(m.size() >= says.size() &&
                    m.compare(m.size() - says.size(), says.size(), says) == 0)
            << m;
    };
    try {
        transfer::importTable(db.connection(), db.dir().path() / "R.TXT", BR);
        FAIL() << "loaded";
    } catch (const transfer::BadValue& e) {
        EXPECT_TRUE(c.beforeDelete) << e.what();
        EXPECT_EQ(e.line, c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find("linha " + std::to_string(c.line)), std::string::npos)
            << e.what();
        endsWithTheReason(e.what());
    } catch (const transfer::FileRefused& e) {
        // A key the file holds twice: refused with both lines before anything changes.
        EXPECT_TRUE(c.beforeDelete) << e.what();
        EXPECT_NE(std::string(e.what()).find(" e " + std::to_string(c.line) + ":"),
                  std::string::npos)
            << e.what();
        endsWithTheReason(e.what());
    } catch (const transfer::RowRefused& e) {
        EXPECT_FALSE(c.beforeDelete) << e.what();
        EXPECT_EQ(e.line, c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find("linha " + std::to_string(c.line)), std::string::npos)
            << e.what();
        endsWithTheReason(e.what());
        // The engine's own text is the detail, not the message.
        EXPECT_FALSE(e.detail.empty());
        EXPECT_EQ(std::string(e.what()).find(e.detail), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.dump("select * from R order by ID"), old);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRefused,
    ::testing::Values(
        RefusedCase{"DuplicateFirst", 0, "duplicate", 5, true,
                    "a chave (ID = 11) aparece duas vezes. Nada foi alterado."},
        RefusedCase{"DuplicateMiddle", 2, "duplicate", 6, true,
                    "a chave (ID = 10) aparece duas vezes. Nada foi alterado."},
        RefusedCase{"DuplicateLast", 4, "duplicate", 8, true,
                    "a chave (ID = 10) aparece duas vezes. Nada foi alterado."},
        RefusedCase{"NullFirst", 0, "null", 4, false,
                    "a coluna QTD não aceita valor vazio (nulo). Nada foi alterado."},
        RefusedCase{"NullMiddle", 2, "null", 6, false,
                    "a coluna QTD não aceita valor vazio (nulo). Nada foi alterado."},
        RefusedCase{"NullLast", 4, "null", 8, false,
                    "a coluna QTD não aceita valor vazio (nulo). Nada foi alterado."},
        RefusedCase{"CheckFirst", 0, "check", 4, false,
                    "da tabela R: check (QTD >= 0). Nada foi alterado."},
        RefusedCase{"CheckLast", 4, "check", 8, false,
                    "da tabela R: check (QTD >= 0). Nada foi alterado."},
        RefusedCase{"LongFirst", 0, "long", 4, true,
                    "o valor tem 8 bytes e a coluna guarda no máximo 5. Nada foi alterado."},
        RefusedCase{"LongMiddle", 2, "long", 6, true,
                    "o valor tem 8 bytes e a coluna guarda no máximo 5. Nada foi alterado."},
        RefusedCase{"LongLast", 4, "long", 8, true,
                    "o valor tem 8 bytes e a coluna guarda no máximo 5. Nada foi alterado."},
        RefusedCase{"DateFirst", 0, "date", 4, true,
                    "\"31/02/2001\" não é uma data válida. Nada foi alterado."},
        RefusedCase{"DateMiddle", 2, "date", 6, true,
                    "\"31/02/2001\" não é uma data válida. Nada foi alterado."},
        RefusedCase{"DateLast", 4, "date", 8, true,
                    "\"31/02/2001\" não é uma data válida. Nada foi alterado."},
        RefusedCase{"NumberMiddle", 2, "number", 6, true,
                    "\"1,5\" tem mais casas decimais do que a coluna guarda. Nada foi alterado."}),
    [](const auto& info) { return info.param.name; });

// Values a file from another host, or a damaged one, holds: refused before anything changes,
// naming the line and the column, never loaded as something else.
struct ValueCase {
    const char* name;
    const char* column;
    std::string value;
    values::RegionalFormats formats;
    const char* says;  // a part of the message
};

class ImportValueRefused : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ImportValueRefused, NamesLineAndColumnAndKeepsTheRows) {
    const ValueCase& c = GetParam();
    TestDb db(
        "create table W (ID integer, QTD integer, VALOR numeric(9,2), DIA date, HORA time, MOMENTO "
        "timestamp,"
        " ATIVO boolean); insert into W (ID) values (1);");
    std::vector<std::string> names = {"ID", "QTD", "VALOR", "DIA", "HORA", "MOMENTO", "ATIVO"};
    std::string header;
    for (const std::string& n : names) header += n + D;
    std::string text = headLines(header) + "2" + D + D + D + D + D + D + D + "\r\n";
    for (const std::string& n : names) text += (n == c.column ? c.value : n == "ID" ? "3" : "") + D;
    text += "\r\n";
    writeFile(db.dir().path() / "W.TXT", text);
    try {
        transfer::importTable(db.connection(), db.dir().path() / "W.TXT", c.formats);
        FAIL() << "loaded";
    } catch (const transfer::BadValue& e) {
        EXPECT_EQ(e.line, 5u);
        EXPECT_EQ(e.column, c.column);
        const std::string m = e.what();
        EXPECT_NE(m.find("linha 5, coluna " + std::string(c.column)), std::string::npos) << m;
        EXPECT_NE(m.find(c.says), std::string::npos) << m;
        EXPECT_EQ(m.find('\0'), std::string::npos);
    }
    EXPECT_EQ(db.dump("select ID from W"), "1\n");
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Values, ImportValueRefused,
    ::testing::Values(
        ValueCase{"NulAfterANumber", "QTD", "12\0"s, BR,
                  "caractere de controle (código 0) na posição 3"},
        ValueCase{"NulBeforeADecimal", "VALOR",
                  "\0"s
                  "1,50",
                  BR, "(código 0) na posição 1"},
        ValueCase{"TabAfterADate", "DIA", "03/02/2001\t", BR, "(código 9) na posição 11"},
        ValueCase{"UnitSeparatorInsideATimestamp", "MOMENTO",
                  "03/02/2001\x1f"
                  "10:00",
                  BR, "(código 31)"},
        ValueCase{"EscapeInABoolean", "ATIVO", "\x1bTrue", BR, "(código 27)"},
        ValueCase{"TwelveHourTimeUnderA24HourHost", "HORA", "1:00:00 PM", BR,
                  "AM/PM, mas as horas"},
        ValueCase{"TwelveHourTimestampUnderA24HourHost", "MOMENTO", "1/12/2024 1:00:00 PM", BR,
                  "outras configurações regionais"},
        ValueCase{"TwentyFourHourTimestampUnderA12HourHost", "MOMENTO", "01/12/2024 13:00:00",
                  values::RegionalFormats::unitedStates(), "não traz o AM/PM"},
        ValueCase{"MonthName", "DIA", "12 jan 2024", BR, "não é uma data válida"},
        ValueCase{"TimeZoneName", "HORA", "10:00:00 BRT", BR, "não é uma hora válida"}),
    [](const auto& info) { return info.param.name; });

TEST(ImportRoundTrip, AFileOfA12HourHostIsRefusedUnderA24HourOne) {
    TestDb db(fixture::kSchema);
    transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(),
                          values::RegionalFormats::unitedStates());
    const std::string old = db.dump("select * from TIPOS order by ID");
    try {
        transfer::importTable(db.connection(), db.dir().path() / "TIPOS.TXT", BR);
        FAIL() << "loaded a file of other regional formats";
    } catch (const transfer::BadValue& e) {
        EXPECT_EQ(e.line, 4u) << e.what();
        EXPECT_EQ(e.column, "HORA") << e.what();
    }
    EXPECT_EQ(db.dump("select * from TIPOS order by ID"), old);
}

TEST(ImportRoundTrip, SpacesAroundAValueOfAHandEditedFileAreIgnored) {
    TestDb db("create table E (N numeric(9,2), D date, T time, B boolean);");
    writeFile(
        db.dir().path() / "E.TXT",
        tableFile({"N", "D", "T", "B"}, {{" 1,50 ", "  03/02/2001", "10:00:00,5 ", " True"}}));
    transfer::importTable(db.connection(), db.dir().path() / "E.TXT", BR);
    EXPECT_EQ(db.dump("select * from E"), "1,50|03/02/2001|10:00:00,500|True\n");
}

TEST(ImportRefusedByTheDatabase, AMissingReferenceIsNamedInPortuguese) {
    TestDb db(
        "create table PAI (ID integer not null primary key); create table FILHO (ID integer, PAI "
        "integer"
        " constraint FILHO_PAI references PAI (ID)); insert into PAI values (1); insert into FILHO "
        "values (1, 1);");
    writeFile(db.dir().path() / "FILHO.TXT", tableFile({"ID", "PAI"}, {{"2", "1"}, {"3", "99"}}));
    try {
        transfer::importTable(db.connection(), db.dir().path() / "FILHO.TXT", BR);
        FAIL() << "loaded a reference to no row";
    } catch (const transfer::RowRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Arquivo FILHO.TXT, linha 5, coluna PAI: o banco de dados recusou o registro: o "
                  "valor 99 da coluna PAI "
                  "não existe na tabela PAI, a que a coluna se refere. Nada foi alterado.");
        EXPECT_EQ(e.column, "PAI");
        EXPECT_NE(e.detail.find("FILHO_PAI"), std::string::npos) << e.detail;
    }
    EXPECT_EQ(db.dump("select ID, PAI from FILHO"), "1|1\n");
}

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
    transfer::ImportResult load(const fs::path& p,
                                transfer::ImportMode mode = transfer::ImportMode::Load) {
        return transfer::importTable(db_.connection(), p, BR, {}, mode);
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
         {std::string(), kRuleA, kRuleA + "ID" + D + "\r\n", "\x1a" + kRuleA + "x\r\ny\r\n",
          kRuleA + "ID\x1a\r\n" + kRuleB}) {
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

// The table a file name stands for: the spelling first, then its upper case, then the one
// table equal to it without regard to case; Unicode letters alike.
struct TableNameCase {
    const char* name;
    const char* schema;
    const char* fileName;
    const char* table;  // the table loaded; null: refused
    const char* says;   // a part of the refusal
};

class ImportTableName : public ::testing::TestWithParam<TableNameCase> {};

TEST_P(ImportTableName, LoadsTheTableTheNameStandsFor) {
    const TableNameCase& c = GetParam();
    TestDb db(c.schema);
    writeFile(db.dir().path() / c.fileName, tableFile({"ID"}, {{"7"}}));
    try {
        const auto r = transfer::importTable(db.connection(), db.dir().path() / c.fileName, BR);
        ASSERT_TRUE(c.table) << "loaded " << r.table;
        EXPECT_EQ(r.table, c.table);
        EXPECT_EQ(db.dump("select ID from " + db::quoteIdentifier(c.table)), "7\n");
    } catch (const transfer::TableNotFound& e) {
        ASSERT_FALSE(c.table) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    // Every other table keeps its rows.
    for (const std::string& t : db.connection().tableNames()) {
        if (!c.table || t != c.table) {
            EXPECT_EQ(db.dump("select ID from " + db::quoteIdentifier(t)), "1\n") << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImportTableName,
    ::testing::Values(
        TableNameCase{"ExactSpellingFirst",
                      "create table \"clientes\" (ID integer); create table CLIENTES (ID integer);"
                      "insert into \"clientes\" values (1); insert into CLIENTES values (1);",
                      "clientes.TXT", "clientes", ""},
        TableNameCase{"UpperCaseNext",
                      "create table \"clientes\" (ID integer); create table CLIENTES (ID integer);"
                      "insert into \"clientes\" values (1); insert into CLIENTES values (1);",
                      "Clientes.txt", "CLIENTES", ""},
        TableNameCase{"TheOneEqualWithoutRegardToCase",
                      "create table \"Pedidos\" (ID integer); insert into \"Pedidos\" values (1);",
                      "PEDIDOS.TXT", "Pedidos", ""},
        TableNameCase{
            "TwoThatTheSpellingCannotDecide",
            "create table \"Pedidos\" (ID integer); create table \"pedidos\" (ID integer);"
            "insert into \"Pedidos\" values (1); insert into \"pedidos\" values (1);",
            "pEDIDOS.TXT", nullptr, "tabelas Pedidos e pedidos"},
        TableNameCase{"UnicodeUpperCase",
                      "create table \"AÇÃO\" (ID integer); insert into \"AÇÃO\" values (1);",
                      "ação.txt", "AÇÃO", ""},
        TableNameCase{"UnicodeWithoutRegardToCase",
                      "create table \"Łódź\" (ID integer); insert into \"Łódź\" values (1);",
                      "ŁÓDŹ.TXT", "Łódź", ""},
        TableNameCase{"UnknownName", "create table T (ID integer); insert into T values (1);",
                      "ação.txt", nullptr, "Tabela \"ação\" não encontrada"}),
    [](const auto& info) { return info.param.name; });

TEST(ImportRoundTrip, TheExportOfOneOfTwoTablesThatDifferInCaseReloadsThatOne) {
    TestDb db(
        "create table \"clientes\" (ID integer); create table CLIENTES (ID integer);"
        "insert into \"clientes\" values (1); insert into CLIENTES values (2);");
    const auto written = transfer::exportTable(db.connection(), "clientes", db.dir().folder(), BR);
    EXPECT_EQ(written.file, db.dir().path() / "clientes.TXT");
    db.run("delete from \"clientes\"; insert into \"clientes\" values (3);");
    EXPECT_EQ(transfer::importTable(db.connection(), written.file, BR).table, "clientes");
    EXPECT_EQ(db.dump("select ID from \"clientes\""), "1\n");
    EXPECT_EQ(db.dump("select ID from CLIENTES"), "2\n");
}

TEST_F(ImportFile, ValuesByPositionAbsentAreNullAndEmptyLinesAtTheEndAreIgnored) {
    std::string text =
        tableFile({"", "", ""}, {{"1", "", ""}, {"2", "dois", "03/02/2001"}, {"3", "", "1/2/99"}});
    text +=
        "4" + D + "x" + D + "31/12/49" + D + "\r\n";  // two-digit years, as older files have them
    text += "\r\n\r\n";                               // an editor's empty lines at the end
    load(write("CLIENTES.TXT", text));
    EXPECT_EQ(rows(), "1|<null>|<null>\n2|dois|03/02/2001\n3|<null>|01/02/1999\n4|x|31/12/2049\n");
}

// A line that does not hold the header's delimiters is a cut, split or shifted row: the file
// is refused, naming the line and both counts, before anything is deleted.
struct StructureCase {
    const char* name;
    std::string text;
    std::uint64_t line;  // the line named, 2 for a header that is none
    std::string found;   // the delimiters the line holds
};

class ImportStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(ImportStructure, IsRefusedNamingTheLineWithNothingDeleted) {
    const StructureCase& c = GetParam();
    TestDb db(
        "create table CLIENTES (ID integer, NOME varchar(20), DATA date); create sequence DELETES;"
        "insert into CLIENTES values (1, 'velho', '2001-02-03');");
    db.runOne(
        "create trigger COUNT_DELETES for CLIENTES after delete as declare n bigint;"
        " begin n = gen_id(DELETES, 1); end");
    const std::string old = db.dump("select * from CLIENTES");
    writeFile(db.dir().path() / "CLIENTES.TXT", c.text);
    try {
        transfer::importTable(db.connection(), db.dir().path() / "CLIENTES.TXT", BR);
        FAIL() << "loaded";
    } catch (const transfer::FileRefused& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("linha " + std::to_string(c.line)), std::string::npos) << m;
        if (c.line > 2) {
            EXPECT_NE(m.find("tem " + c.found + " delimitador(es)"), std::string::npos) << m;
            EXPECT_NE(m.find("o cabeçalho tem 3"), std::string::npos) << m;
        }
        EXPECT_NE(m.find("Nada foi alterado."), std::string::npos) << m;
    }
    EXPECT_EQ(db.dump("select * from CLIENTES"), old);
    EXPECT_EQ(db.dump("select gen_id(DELETES, 0) from rdb$database"), "0\n");
}

std::string good(int id) {
    return std::to_string(id) + D + "n" + D + "01/01/2001" + D + "\r\n";
}
const std::string kThree = tableFile({"ID", "NOME", "DATA"}, {});

INSTANTIATE_TEST_SUITE_P(
    Files, ImportStructure,
    ::testing::Values(
        StructureCase{"CsvWithSemicolons",
                      "ID;NOME;DATA\r\nID;NOME;DATA\r\n---\r\n1;a;01/01/2001\r\n", 2, ""},
        StructureCase{"TextWithoutDelimiters",
                      "PRETTY_NAME=\"Debian\"\nNAME=\"Debian\"\nID=debian\nHOME=x\n", 2, ""},
        StructureCase{"FewerValues", kThree + "1" + D + "a" + D + "\r\n" + good(2), 4, "2"},
        StructureCase{"MoreValues", kThree + good(1) + "2" + D + "b" + D + D + D + "\r\n", 5, "4"},
        StructureCase{"EmptyLineInside", kThree + good(1) + "\r\n" + good(2), 5, "0"},
        StructureCase{"LineBreakInsideAValue", kThree + "1" + D + "a\nb" + D + D + "\r\n", 4, "1"},
        StructureCase{"LastLineCut", kThree + good(1) + "2" + D + "b" + D + "01/01/20", 5, "2"},
        StructureCase{"CtrlZCutsTheLastLine", kThree + "1" + D + "a\x1a" + D + D + "\r\n", 4, "1"},
        StructureCase{"ValueHoldingTheDelimiter", kThree + "1" + D + "a" + D + "b" + D + D + "\r\n",
                      4, "4"}),
    [](const auto& info) { return info.param.name; });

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
    EXPECT_THROW(load(write("CLIENTES.TXT", tableFile({"ID", "id"}, {{"9", "9"}}))),
                 transfer::FileRefused);
    EXPECT_EQ(rows(), old);

    // No name is a column: another table's file, or the table's of long ago; refused, naming them.
    try {
        load(write("CLIENTES.TXT", tableFile({"A", "B", "C"}, {{"9", "nove", "01/01/2001"}})));
        FAIL() << "loaded a file of unknown columns";
    } catch (const transfer::HeaderUnknown& e) {
        EXPECT_NE(std::string(e.what()).find("(traz A, B e C)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rows(), old);

    // A header that names nothing (a hand-made file): by position.
    load(write("CLIENTES.TXT", tableFile({"", "", ""}, {{"9", "nove", "01/01/2001"}})));
    EXPECT_EQ(rows(), "9|nove|01/01/2001\n");
}

TEST_F(ImportFile, CheckReportsAndChangesNothing) {
    const std::string old = rows();
    auto r = load(
        write("CLIENTES.TXT", tableFile({"ID", "NOME", "DATA"}, {{"5", "a", ""}, {"6", "b", ""}})),
        transfer::ImportMode::Check);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.notice,
              "2 registro(s) seriam carregados na tabela CLIENTES no lugar de 1 registro(s). Nada "
              "foi alterado.");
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
    EXPECT_THROW(transfer::importTable(db_.connection(), write("CLIENTES.TXT", text), BR,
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
    transfer::importTable(db.connection(), file, BR);
    transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), BR);
    EXPECT_EQ(readFile(file), first);

    std::string refused = "4";  // a new row the database refuses, on the last line
    for (int k = 0; k < 14; ++k) refused += D;
    db.run("alter table TIPOS add constraint COM_TEXTO check (ID < 4 or TEXTO is not null);");
    writeFile(file, first + refused + "\r\n");
    const std::string old = db.dump("select ID from TIPOS order by ID");
    try {
        transfer::importTable(db.connection(), file, BR);
        FAIL() << "loaded a refused row";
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
    TestDb db(
        "create table B (ID integer not null primary key, T varchar(10) check (T <> 'ruim'), X "
        "blob sub_type text);"
        "insert into B values (-1, 'velho', 'v');",
        GetParam());
    auto fileOf = [](int rows, int refusedAt) {
        std::string text = tableFile({"ID", "T", "X"}, {});
        for (int i = 0; i < rows; ++i)
            text += std::to_string(i) + D +
                    (i == refusedAt ? std::string("ruim")
                                    : (refusedAt < 0 ? "t" : "u") + std::to_string(i % 7)) +
                    D + (i % 3 ? "nota " + std::to_string(i) : std::string()) + D + "\r\n";
        return text;
    };
    const fs::path file = db.dir().path() / "B.TXT";
    // Lines 4 .. 1004: several full blocks and a tail.
    writeFile(file, fileOf(1001, -1));
    EXPECT_EQ(transfer::importTable(db.connection(), file, BR).rows, 1001u);
    EXPECT_EQ(db.dump("select count(*), sum(ID), count(X), max(X) from B"),
              "1001|500500|667|nota 998\n");

    // Every row changed, one of them refused: in a block of updates, then (the table emptied)
    // of inserts.
    for (const char* emptied : {"", "delete from B;"}) {
        if (*emptied) db.run(emptied);
        const std::string old = db.dump("select * from B order by ID");
        writeFile(file, fileOf(1001, 600));  // refused on line 604
        try {
            transfer::importTable(db.connection(), file, BR);
            FAIL() << "loaded a refused row";
        } catch (const transfer::RowRefused& e) {
            EXPECT_EQ(e.line, 604u) << e.what();
            EXPECT_NE(std::string(e.what()).find("T <> 'ruim'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(db.dump("select * from B order by ID"), old);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportBlocks, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

// A block over a server holds as many rows as its message's budget, counted in bytes: a text of
// WIN1252 takes a byte a character, as one of NONE does, so an accented WIN1252 table's import
// goes in blocks as large as the same table's in NONE. A block's rows are written at once, and
// the hook hears of them block by block.
TEST(ImportBlocksByCharacterSet, AWin1252TableGoesInBlocksAsLargeAsANoneOne) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    std::map<std::string, std::vector<std::uint64_t>> written;
    for (const std::string set : {"NONE", "WIN1252"}) {
        SCOPED_TRACE(set);
        TestDb db(
            "create table T (ID integer not null primary key, NOME varchar(60) character set " +
                set + ", NOTA blob sub_type text character set " + set + ");",
            Engine::Server);
        std::string text = tableFile({"ID", "NOME", "NOTA"}, {});
        for (int i = 1; i <= 1000; ++i) {
            // Accented letters, as WIN1252 holds them: a byte each.
            std::string nota = "Observa\xE7\xE3o " + std::to_string(i) + " ";
            nota.resize(200, '\xE9');
            text += std::to_string(i) + D + "Jo\xE3o Gon\xE7" + "alves" + D + nota + D + "\r\n";
        }
        const fs::path file = db.dir().path() / "T.TXT";
        writeFile(file, text);
        std::vector<std::uint64_t>& seen = written[set];
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Load,
                              [&](transfer::ImportPoint p, std::uint64_t rows) {
                                  if (p == transfer::ImportPoint::AfterInsert) seen.push_back(rows);
                              });
        EXPECT_EQ(
            db.dump("select count(*), min(octet_length(NOTA)), max(octet_length(NOTA)) from T"),
            "1000|200|200\n");
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.back(), 1000u);
    }
    // The first block is a full one; a NONE row of some 300 bytes leaves room for about 200.
    EXPECT_GT(written["NONE"].front(), 150u);
    EXPECT_EQ(written["WIN1252"].front(), written["NONE"].front());
}

}  // namespace

namespace {

// What the format writes alike (an empty value, a null) is read back as the column allows, and
// computed columns are written but take no value on loading.
TEST(ImportRoundTrip, NotNullTextIsEmptyAndComputedColumnsAreSkipped) {
    TestDb db(
        "create table T (ID integer not null primary key, V varchar(10) not null, C char(4) not "
        "null,"
        " TEXTO blob sub_type text not null, N varchar(10), QTD integer not null, PRECO "
        "numeric(9,2),"
        " TOTAL computed by (QTD * PRECO), \"  X\" varchar(5));"
        "insert into T (ID, V, C, TEXTO, N, QTD, PRECO) values (1, '', '', '', null, 2, 1.25);"
        "insert into T (ID, V, C, TEXTO, N, QTD, PRECO, \"  X\") values (2, '  ', 'ab', ' ', '', "
        "3, null, 'x');");
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    const fs::path file = db.dir().path() / "T.TXT";
    EXPECT_EQ(testsupport::dataLines(readFile(file)),
              "1" + D + D + D + D + D + "2" + D + "1,25" + D + "2,50" + D + D + "\r\n" +  //
                  "2" + D + D + "ab" + D + D + D + "3" + D + D + D + "x" + D + "\r\n");
    const std::string expected =
        "1||    ||<null>|2|1,25|2,50|<null>\n2||ab  ||<null>|3|<null>|<null>|x\n";
    db.run("delete from T;");
    transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(db.dump("select * from T order by ID"), expected);

    // A value in the computed column's place is the file's, not the table's: skipped, by name
    // and by position alike.
    const std::initializer_list<std::initializer_list<std::string_view>> rows = {
        {"1", "", "", "", "", "2", "1,25", "999", ""}, {"2", "", "ab", "", "", "3", "", "-1", "x"}};
    for (const std::string& text :
         {tableFile({"ID", "V", "C", "TEXTO", "N", "QTD", "PRECO", "TOTAL", "X"}, rows),
          tableFile({"", "", "", "", "", "", "", "", ""}, rows)}) {
        writeFile(file, text);
        transfer::importTable(db.connection(), file, BR);
        EXPECT_EQ(db.dump("select * from T order by ID"), expected);
    }
}

TEST(ImportCancel, ACancelKeepsTheOldRowsUntilTheCommitBeginsAndNotAfter) {
    using transfer::Stage;
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(10));"
        "insert into T values (1, 'velho');");
    std::string text = tableFile({"ID", "NOME"}, {});
    for (int i = 0; i < 500; ++i) text += std::to_string(i + 10) + D + "novo" + D + "\r\n";
    const fs::path file = db.dir().path() / "T.TXT";
    writeFile(file, text);
    // The progress answers false from the first report of `stage` on.
    for (Stage stage : {Stage::Checking, Stage::Deleting, Stage::Loading, Stage::Saving}) {
        bool seen = false;
        auto cancelAt = [&](Stage s, std::uint64_t) { return !(seen = seen || s == stage); };
        EXPECT_THROW(transfer::importTable(db.connection(), file, BR, cancelAt),
                     transfer::Cancelled);
        EXPECT_EQ(db.dump("select * from T"), "1|velho\n") << static_cast<int>(stage);
    }
    // Once the commit has begun a cancel is no longer honoured: the outcome is the commit's.
    int saving = 0;
    auto cancelDuringCommit = [&](Stage s, std::uint64_t) {
        return s != Stage::Saving || ++saving == 1;
    };
    EXPECT_EQ(transfer::importTable(db.connection(), file, BR, cancelDuringCommit).notice,
              "Gerado Com Sucesso!");
    EXPECT_GT(saving, 1);
    EXPECT_EQ(db.dump("select count(*) from T"), "500\n");
}

// ---- Files as editors save them: UTF-8 with or without a mark, UTF-16 with one

// The text of `utf8` in `encoding`, as iconv writes it; `mark` bytes go first.
std::string iconvOf(const std::string& utf8, const std::string& encoding, const std::string& mark,
                    const fs::path& folder) {
    const fs::path in = folder / "utf8.in", out = folder / "iconv.out";
    writeFile(in, utf8);
    const std::string command =
        "iconv -f UTF-8 -t " + encoding + " '" + in.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mark + readFile(out);
}

struct EncodingCase {
    const char* name;
    const char* iconv;  // the file's encoding
    const char* mark;
    const char* said;  // what check and import say it was read as
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// Each column gets the characters the file holds in its own character set; a character a column
// cannot hold is refused naming line and column, and nothing changes.
TEST_P(Encodings, TheTextIsConvertedToEachColumnsCharacterSet) {
    TestDb db(
        "create table T (ID integer not null primary key,"
        " W varchar(20) character set WIN1252 collate WIN_PTBR,"
        " L varchar(20) character set ISO8859_1, U varchar(20) character set UTF8 collate "
        "UNICODE_CI_AI, N blob sub_type text character set WIN1252);"
        "insert into T values (1, 'x', 'x', 'x', 'x');");
    const EncodingCase& c = GetParam();
    const fs::path file = db.dir().path() / "T.TXT";
    const std::string text = tableFile({"ID", "W", "L", "U", "N"},
                                       {{"1", "João – 5 €", "Ação", "ação ő", "Observação"}});
    writeFile(file, iconvOf(text, c.iconv, c.mark, db.dir().path()));

    const auto checked =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    EXPECT_NE(checked.notice.find(c.said), std::string::npos) << checked.notice;
    const auto loaded = transfer::importTable(db.connection(), file, BR);
    EXPECT_NE(loaded.summary.find(c.said), std::string::npos) << loaded.summary;
    EXPECT_EQ(db.dump("select ID, W, L, U, N from T"),
              "1|Jo\xE3o \x96 5 \x80|A\xE7\xE3o|ação ő|Observa\xE7\xE3o\n");
    // Loaded again, the same text is the table's: nothing to change.
    EXPECT_EQ(transfer::importTable(db.connection(), file, BR).changed, 0u);

    writeFile(file, iconvOf(tableFile({"ID", "W", "L", "U", "N"},
                                      {{"1", "a", "a", "a", "a"}, {"2", "b", "5 €", "c", "d"}}),
                            c.iconv, c.mark, db.dir().path()));
    try {
        transfer::importTable(db.connection(), file, BR);
        ADD_FAILURE() << "a character ISO8859_1 cannot hold was not refused";
    } catch (const transfer::BadValue& e) {
        EXPECT_EQ(e.line, 5u);
        EXPECT_EQ(e.column, "L");
        EXPECT_NE(std::string(e.what()).find("não existe no conjunto de caracteres ISO8859_1"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(db.dump("select count(*) from T"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Editors, Encodings,
    testing::Values(EncodingCase{"Utf8WithoutMark", "UTF-8", "", "foi lido como UTF-8 e"},
                    EncodingCase{"Utf8WithMark", "UTF-8", "\xEF\xBB\xBF",
                                 "lido como UTF-8 (com marca)"},
                    EncodingCase{"Utf16LittleEndian", "UTF-16LE", "\xFF\xFE", "lido como UTF-16"},
                    EncodingCase{"Utf16BigEndian", "UTF-16BE", "\xFE\xFF", "lido como UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table's own file, in its columns' bytes, is read as those bytes and said nothing of; so is
// a WIN1252 file a single-byte table gets from an editor of that code page.
TEST(Encodings, TheTablesOwnBytesStayTheirBytes) {
    TestDb db(
        "create table T (ID integer not null primary key, W varchar(20) character set WIN1252,"
        " N varchar(20) character set NONE);"
        "insert into T values (1, 'x', 'x');");
    const fs::path file = db.dir().path() / "T.TXT";
    writeFile(file, iconvOf(tableFile({"ID", "W", "N"}, {{"1", "João €", "Ação"}}), "WINDOWS-1252",
                            "", db.dir().path()));
    const auto loaded = transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(loaded.encodingNote, "");
    EXPECT_EQ(db.dump("select W, N from T"), "Jo\xE3o \x80|A\xE7\xE3o\n");
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    EXPECT_EQ(readFile(file), iconvOf(tableFile({"ID", "W", "N"}, {{"1", "João €", "Ação"}}),
                                      "WINDOWS-1252", "", db.dir().path()));

    // The same text in UTF-8, with a mark or without: the NONE column cannot say what it holds,
    // so its bytes would change; that it differs from the table only by the encoding is said.
    for (const std::string mark : {"\xEF\xBB\xBF", ""}) {
        writeFile(file, mark + tableFile({"ID", "W", "N"}, {{"1", "João €", "Ação"}}));
        const auto checked =
            transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
        EXPECT_EQ(checked.changed, 1u);
        EXPECT_NE(checked.notice.find("O arquivo T.TXT traz em UTF-8 o texto da(s) coluna(s) N, "
                                      "que não diz(em) sua codificação (NONE) e na tabela "
                                      "guarda(m) texto de um byte por caractere"),
                  std::string::npos)
            << checked.notice;
    }
    // A NONE column that holds UTF-8 takes a UTF-8 file's text as it is, and nothing is said.
    db.run("update T set N = 'Aç' || 'ão'");
    writeFile(file, tableFile({"ID", "W", "N"}, {{"1", "Jo\xE3o \x80", "Ação"}}));
    const auto same =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    EXPECT_EQ(same.encodingNote, "");

    // A mark of UTF-16 on what is no UTF-16 (a byte left over) is refused before anything.
    writeFile(file, iconvOf(tableFile({"ID", "W", "N"}, {{"1", "a", "b"}}), "UTF-16LE", "\xFF\xFE",
                            db.dir().path()) +
                        "x");
    try {
        transfer::importTable(db.connection(), file, BR);
        ADD_FAILURE() << "a broken UTF-16 file was not refused";
    } catch (const transfer::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("não é UTF-16"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.dump("select ID from T"), "1\n");
}

// A file whose columns came in different encodings (one pasted from a UTF-8 source into a file of
// the table's own bytes): each column is read in its own, and check says which, column by
// column; columns of NONE are told of where only the encoding tells the file's text from the
// table's, either way round.
TEST(Encodings, EachColumnIsReadInItsOwnEncoding) {
    TestDb db(
        "create table T (ID integer not null primary key, A varchar(20) character set WIN1252,"
        " B varchar(20) character set WIN1252, N varchar(20) character set NONE,"
        " M varchar(20) character set NONE, U varchar(20) character set UTF8);");
    const fs::path file = db.dir().path() / "T.TXT";
    const std::initializer_list<std::string_view> names = {"ID", "A", "B", "N", "M", "U"};
    // The table's own bytes: WIN1252 in A, B and N, UTF-8 in M and U.
    writeFile(file, tableFile(names, {{"1", "Jo\xE3o", "x", "A\xE7\xE3o", "Ação", "ação"}}));
    EXPECT_EQ(transfer::importTable(db.connection(), file, BR).encodingNote, "");

    writeFile(file,
              tableFile(names, {{"1", "Jo\xE3o", "Conceição", "Ação", "A\xE7\xE3o", "ação"}}));
    const auto checked =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    EXPECT_EQ(checked.encodingNote,
              "O arquivo T.TXT foi lido como UTF-8 na(s) coluna(s) B, convertida(s) ao conjunto de "
              "caracteres de cada uma, e com os bytes da tabela (um byte por caractere, como o "
              "Tarvolo exporta) na(s) coluna(s) A. "
              "O arquivo T.TXT traz em UTF-8 o texto da(s) coluna(s) N, que não diz(em) sua "
              "codificação (NONE) e na tabela guarda(m) texto de um byte por caractere (como o "
              "WIN1252 do Windows): os valores com acentos só diferem dos da tabela pela "
              "codificação, e seriam gravados com outros bytes. Grave o arquivo na codificação da "
              "tabela (ANSI), como o Tarvolo o exporta. "
              "O arquivo T.TXT traz em um byte por caractere (como o ANSI do Windows) o texto "
              "da(s) coluna(s) M, que não diz(em) sua codificação (NONE) e na tabela guarda(m) "
              "texto em UTF-8: os valores com acentos só diferem dos da tabela pela codificação, e "
              "seriam gravados com outros bytes. Grave o arquivo na codificação da tabela (UTF-8), "
              "como o Tarvolo o exporta.");
    EXPECT_NE(checked.notice.find(checked.encodingNote), std::string::npos) << checked.notice;
    transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(db.dump("select A, B, N, M, U from T"),
              "Jo\xE3o|Concei\xE7\xE3o|Ação|A\xE7\xE3o|ação\n");

    // A UTF8 column's letters in one byte each (a file saved as ANSI) are refused by line and
    // column, and nothing changes.
    writeFile(file, tableFile(names, {{"1", "a", "b", "c", "d", "e"},
                                      {"2", "Jo\xE3o", "b", "c", "d", "a\xE7\xE3o"}}));
    try {
        transfer::importTable(db.connection(), file, BR);
        ADD_FAILURE() << "single-byte text for a UTF8 column was not refused";
    } catch (const transfer::BadValue& e) {
        EXPECT_EQ(e.line, 5u);
        EXPECT_EQ(e.column, "U");
        EXPECT_NE(std::string(e.what()).find("parece gravado com um byte por caractere (ANSI)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(db.dump("select count(*) from T"), "1\n");
}

}  // namespace
