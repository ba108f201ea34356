// A table with a key is replaced by difference: the load writes exactly what the file changes,
// loses no row of the file or of another table, and takes every consistent file, whatever the
// schema holds (self-references, second unique keys, triggers, generators, defaults).

#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::readFile;
using testsupport::tableFile;
using testsupport::TestDb;
using testsupport::writeFile;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

class Replace : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
    }
    void make(std::string_view schema) { db_.emplace(schema, GetParam()); }
    TestDb& db() { return *db_; }
    fs::path file(const std::string& table) { return db().dir().path() / (table + ".TXT"); }
    transfer::ImportResult load(const std::string& table, const std::string& text,
                                transfer::ImportMode mode = transfer::ImportMode::Load,
                                const transfer::Progress& p = {}) {
        writeFile(file(table), text);
        return transfer::importTable(db().connection(), file(table), BR, p, mode);
    }
    // The file is refused with a message holding `says`, and nothing changed in `query`.
    void refused(const std::string& table, const std::string& text, const std::string& says,
                 const std::string& query) {
        const std::string before = db().dump(query);
        for (auto mode : {transfer::ImportMode::Check, transfer::ImportMode::Load}) {
            try {
                load(table, text, mode);
                ADD_FAILURE() << "loaded; expected: " << says;
            } catch (const transfer::Error& e) {
                EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            }
            EXPECT_EQ(db().dump(query), before);
        }
    }
    std::optional<TestDb> db_;
};

// ---- Self-references

constexpr std::string_view kStaff = R"(
create table EMP (ID integer not null primary key, CHEFE integer, NOME varchar(20));
alter table EMP add constraint EMP_CHEFE foreign key (CHEFE) references EMP (ID) on delete cascade;
insert into EMP values (1, null, 'Ana');
insert into EMP values (2, 1, 'Bia');
insert into EMP values (3, 2, 'Caio');
)";

TEST_P(Replace, AKeptRowReferringToADroppedOneIsRefusedNamingItsLine) {
    for (const char* rule : {"cascade", "set null", "no action"}) {
        SCOPED_TRACE(rule);
        make(std::string(kStaff).replace(kStaff.find("cascade"), 7, rule));
        // Row 3 kept as it is, still under row 2, which the file drops.
        refused("EMP", tableFile({"ID", "CHEFE", "NOME"}, {{"1", "", "Ana"}, {"3", "2", "Caio"}}),
                "Arquivo EMP.TXT, linha 5: o registro se refere, pela coluna CHEFE, ao registro "
                "(ID = 2) da própria "
                "tabela, que o arquivo não traz mais",
                "select * from EMP order by ID");
        // Row 3 moved under row 1: row 2 goes, and nothing else with it.
        const auto r =
            load("EMP", tableFile({"ID", "CHEFE", "NOME"}, {{"1", "", "Ana"}, {"3", "1", "Caio"}}));
        EXPECT_EQ(db().dump("select * from EMP order by ID"), "1|<null>|Ana\n3|1|Caio\n");
        EXPECT_EQ(r.changed, 1u);
        EXPECT_EQ(r.removed, 1u);
        EXPECT_TRUE(r.effects.empty()) << r.effects.front().table;
    }
}

TEST_P(Replace, ChildrenBeforeTheirParentsLoadParentsFirst) {
    make(
        "create table CAT (ID integer not null primary key, PAI integer references CAT (ID), NOME "
        "varchar(10));"
        "create table CAT_COPIA (ID integer not null primary key, PAI integer references CAT_COPIA "
        "(ID), NOME varchar(10));");
    // A chain stored children first, a row that refers to itself, and a new parent of a kept row.
    const std::string text = tableFile({"ID", "PAI", "NOME"}, {{"5", "4", "e"},
                                                               {"4", "3", "d"},
                                                               {"3", "2", "c"},
                                                               {"2", "1", "b"},
                                                               {"1", "", "a"},
                                                               {"6", "6", "f"}});
    const std::string expected = "1|<null>|a\n2|1|b\n3|2|c\n4|3|d\n5|4|e\n6|6|f\n";
    load("CAT", text);
    EXPECT_EQ(db().dump("select * from CAT order by ID"), expected);
    load("CAT_COPIA", text);
    EXPECT_EQ(db().dump("select * from CAT_COPIA order by ID"), expected);
    // The table's own export loads back into it unchanged, and into its emptied copy.
    transfer::exportTable(db().connection(), "CAT", db().dir().folder(), BR);
    db().run("update CAT_COPIA set PAI = null; delete from CAT_COPIA;");
    load("CAT_COPIA", readFile(file("CAT")));
    EXPECT_EQ(db().dump("select * from CAT_COPIA order by ID"), expected);
    // Row 2 now under new row 7, which comes after it; row 5 dropped, row 4 with it.
    const auto r = load(
        "CAT",
        tableFile(
            {"ID", "PAI", "NOME"},
            {{"1", "", "a"}, {"2", "7", "b"}, {"3", "2", "c"}, {"6", "6", "f"}, {"7", "1", "g"}}));
    EXPECT_EQ(db().dump("select * from CAT order by ID"),
              "1|<null>|a\n2|7|b\n3|2|c\n6|6|f\n7|1|g\n");
    EXPECT_EQ(r.unchanged, 3u);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(r.added, 1u);
    EXPECT_EQ(r.removed, 2u);
    // New rows that refer to each other round in a circle cannot go in.
    refused("CAT",
            tableFile({"ID", "PAI", "NOME"}, {{"1", "", "a"}, {"8", "9", "h"}, {"9", "8", "i"}}),
            "linhas 5 e 6: os registros novos se referem um ao outro em círculo (coluna PAI)",
            "select * from CAT order by ID");
    // Rows of the table that refer to each other in a circle go, after a row that does not.
    db().run(
        "insert into CAT values (8, null, 'h'); insert into CAT values (9, 8, 'i');"
        "update CAT set PAI = 9 where ID = 8;");
    const auto gone =
        load("CAT", tableFile({"ID", "PAI", "NOME"},
                              {{"1", "", "a"}, {"2", "7", "b"}, {"6", "6", "f"}, {"7", "1", "g"}}));
    EXPECT_EQ(db().dump("select * from CAT order by ID"), "1|<null>|a\n2|7|b\n6|6|f\n7|1|g\n");
    EXPECT_EQ(gone.unchanged, 4u);
    EXPECT_EQ(gone.removed, 3u);
}

// ---- Unique keys besides the primary

TEST_P(Replace, UniqueValuesMoveBetweenRowsAndTradeRoundACircle) {
    make(
        "create table PROD (ID integer not null primary key, COD varchar(15) not null constraint "
        "PROD_COD unique,"
        " NOME varchar(10));"
        "create table ITEM (ID integer not null primary key, COD varchar(15) references PROD "
        "(COD));"
        "insert into PROD values (1, 'A', 'um'); insert into PROD values (2, 'B', 'dois');"
        "insert into PROD values (3, 'C', 'tres'); insert into ITEM values (10, 'A');"
        "create table PAR (ID integer not null primary key, X integer not null, Y integer not "
        "null, constraint PAR_XY unique (X, Y));"
        "insert into PAR values (1, 1, 1); insert into PAR values (2, 2, 2);");
    // Row 3 goes and frees C for row 2, whose B goes to new row 4; rows 2 and 4 come in the
    // order that needs a second round.
    const auto r =
        load("PROD", tableFile({"ID", "COD", "NOME"},
                               {{"1", "A", "um"}, {"4", "B", "quatro"}, {"2", "C", "dois"}}));
    EXPECT_EQ(db().dump("select * from PROD order by ID"), "1|A|um\n2|C|dois\n4|B|quatro\n");
    EXPECT_EQ(db().dump("select * from ITEM"), "10|A\n");
    EXPECT_EQ(r.unchanged, 1u);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(r.added, 1u);
    EXPECT_EQ(r.removed, 1u);
    // Two rows trading values, and three round a circle: each first parked on a value of its
    // own, then given the file's.
    for (const auto& rows : {std::vector<std::vector<std::string_view>>{
                                 {"1", "A", "um"}, {"2", "B", "dois"}, {"4", "C", "quatro"}},
                             std::vector<std::vector<std::string_view>>{
                                 {"1", "C", "um"}, {"2", "A", "dois"}, {"4", "B", "quatro"}}}) {
        std::string text = tableFile({"ID", "COD", "NOME"}, {});
        std::string expected;
        for (const auto& row : rows) {
            text += std::string(row[0]) + "|@#&*" + std::string(row[1]) + "|@#&*" +
                    std::string(row[2]) + "|@#&*\r\n";
            expected +=
                std::string(row[0]) + "|" + std::string(row[1]) + "|" + std::string(row[2]) + "\n";
        }
        db().run("delete from ITEM;");
        load("PROD", text);
        EXPECT_EQ(db().dump("select * from PROD order by ID"), expected);
    }
    // Values of a unique key of two columns cannot be parked: the swap is refused, naming both
    // lines.
    refused("PAR", tableFile({"ID", "X", "Y"}, {{"1", "2", "2"}, {"2", "1", "1"}}),
            "chave única PAR_XY (X e Y)", "select * from PAR order by ID");
    try {
        load("PAR", readFile(file("PAR")));
    } catch (const transfer::FileRefused& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("linhas 4 e 5"), std::string::npos) << m;
        EXPECT_NE(m.find("trocam valores entre si"), std::string::npos) << m;
    }
}

// ---- Triggers see only real changes

TEST_P(Replace, UnchangedRowsAreNotWrittenSoTriggersSeeOnlyRealChanges) {
    make(
        "create table PED (ID integer not null primary key, FECHADO boolean, TOTAL numeric(15,2), "
        "OBS varchar(20));"
        "create table LOG (N integer, ID integer);"
        "create generator G_LOG;"
        "insert into PED values (1, true, 10.5, '  nota  ');"
        "insert into PED values (2, false, 20, '');"
        "insert into PED values (3, false, null, null);");
    db().runOne("create exception E_FECHADO 'pedido fechado não pode ser alterado'");
    db().runOne(
        "create trigger PED_FECHADO for PED before update as begin"
        " if (old.FECHADO) then exception E_FECHADO; end");
    db().runOne(
        "create trigger PED_LOG for PED after insert or update or delete as begin"
        " insert into LOG values (gen_id(G_LOG, 1), coalesce(new.ID, old.ID)); end");
    transfer::exportTable(db().connection(), "PED", db().dir().folder(), BR);
    const std::string exported = readFile(file("PED"));

    // The table's own export, an open order's value written another way, '' for null and null
    // for '': nothing to write, the closed order's guard never asked.
    std::string same = exported;
    same.replace(same.find("20,00"), 5, "20");
    for (const std::string& text : {exported, same}) {
        const auto check = load("PED", text, transfer::ImportMode::Check);
        EXPECT_EQ(check.notice,
                  "3 registro(s) no arquivo para a tabela PED: 3 sem alteração, 0 alterado(s), 0 "
                  "novo(s); 0 registro(s) "
                  "da tabela seriam excluídos. Nada foi alterado.");
        const auto r = load("PED", text);
        EXPECT_EQ(r.unchanged, 3u);
        EXPECT_EQ(db().dump("select count(*) from LOG"), "0\n");
    }
    // One total changed: one row written, one line in the log.
    std::string one = exported;
    one.replace(one.find("20,00"), 5, "25,00");
    const auto r = load("PED", one);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(r.summary,
              "Tabela PED: 2 registro(s) sem alteração, 1 alterado(s), 0 novo(s) e 0 excluído(s). "
              "Pelas regras "
              "do banco de dados, 1 registro(s) foram incluídos na tabela LOG.");
    EXPECT_EQ(db().dump("select ID from LOG"), "2\n");
    // The closed order changed: its guard refuses, and says why.
    std::string closed = exported;
    closed.replace(closed.find("10,50"), 5, "11,00");
    refused("PED", closed, "pedido fechado não pode ser alterado", "select * from PED order by ID");
}

// A trigger that writes another row of the table: the table must still hold what the file says
// of that row, or the load is refused naming it and the trigger.
TEST_P(Replace, ATriggerWritingAnotherRowOfTheTableMustLeaveItAsTheFileHasIt) {
    make(
        "create table CONTA (ID integer not null primary key, VALOR integer);"
        "insert into CONTA values (99, 0); insert into CONTA values (1, 5);");
    // Row 99 keeps the running total of the others.
    db().runOne(
        "create trigger TOTAL for CONTA after insert or update as begin"
        " if (new.ID <> 99) then update CONTA set VALOR = (select sum(VALOR) from CONTA where ID "
        "<> 99)"
        " where ID = 99; end");
    refused("CONTA", tableFile({"ID", "VALOR"}, {{"99", "0"}, {"1", "5"}, {"2", "7"}}),
            "Arquivo CONTA.TXT, linha 4: o registro (ID = 99) da tabela CONTA não ficaria com os "
            "valores do arquivo: as regras do banco de dados o alterariam (o gatilho TOTAL da "
            "tabela CONTA). Nada foi alterado.",
            "select * from CONTA order by ID");
    const auto r =
        load("CONTA", tableFile({"ID", "VALOR"}, {{"99", "12"}, {"1", "5"}, {"2", "7"}}));
    EXPECT_EQ(r.added, 1u);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(db().dump("select * from CONTA order by ID"), "1|5\n2|7\n99|12\n");
    ASSERT_EQ(r.effects.size(), 1u);
    EXPECT_EQ(r.effects[0].table, "CONTA");
    EXPECT_EQ(r.effects[0].kind, transfer::Effect::Kind::Changed);
}

// ---- What a check says

TEST_P(Replace, ACheckNamesTheGeneratorsItMovedOnAndChangesNothing) {
    make(
        "create table CLI (ID integer not null primary key, NOME varchar(20));"
        "create generator G_CLI; set generator G_CLI to 1015;"
        "insert into CLI values (1, 'Ana');");
    db().runOne(
        "create trigger CLI_ID for CLI before insert as begin"
        " if (new.ID is null) then new.ID = gen_id(G_CLI, 1); end");
    const std::string text = tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"", "Novo"}});
    const auto check = load("CLI", text, transfer::ImportMode::Check);
    EXPECT_EQ(check.notice,
              "2 registro(s) no arquivo para a tabela CLI: 1 sem alteração, 0 alterado(s), 1 "
              "novo(s); 0 registro(s) da "
              "tabela seriam excluídos. A conferência avançou o gerador G_CLI em 1; geradores não "
              "voltam atrás quando a "
              "transação é desfeita. Nada foi alterado.");
    EXPECT_EQ(db().dump("select * from CLI"), "1|Ana\n");
    load("CLI", text);
    EXPECT_EQ(db().dump("select * from CLI order by ID"), "1|Ana\n1017|Novo\n");
}

// ---- Columns the file cannot carry, or leaves empty

TEST_P(Replace, DefaultsArraysAndTemporaryTables) {
    make(
        "create table D (ID integer not null primary key, QTD integer default 7 not null,"
        " QUANDO date default '2001-02-03' not null, NOME varchar(5) default 'x' not null, ARR "
        "integer[3]);"
        "create global temporary table TEMP (ID integer not null primary key) on commit preserve "
        "rows;");
    // An empty value in a NOT NULL column takes its default; text keeps '' (what such a column
    // held when the file was written); an array is left empty.
    load("D", tableFile({"ID", "QTD", "QUANDO", "NOME", "ARR"},
                        {{"1", "", "", "", ""}, {"2", "3", "04/05/2006", "y", ""}}));
    EXPECT_EQ(db().dump("select * from D order by ID"),
              "1|7|03/02/2001||<null>\n2|3|04/05/2006|y|<null>\n");
    transfer::exportTable(db().connection(), "D", db().dir().folder(), BR);
    EXPECT_EQ(load("D", readFile(file("D"))).unchanged, 2u);
    refused("D", tableFile({"ID", "QTD", "QUANDO", "NOME", "ARR"}, {{"1", "", "", "", "{1,2}"}}),
            "Arquivo D.TXT, linha 4, coluna ARR: a coluna é um array",
            "select * from D order by ID");
    refused("TEMP", tableFile({"ID"}, {{"1"}}), "A tabela TEMP é temporária (GLOBAL TEMPORARY)",
            "select * from TEMP");
}

// ---- The file: its header, and the same bytes from the check to the load

TEST_P(Replace, AnotherTablesFileIsRefusedNamingThatTable) {
    make(
        "create table CLIENTES (ID integer not null primary key, NOME varchar(20), CIDADE "
        "varchar(20));"
        "create table PRODUTOS (COD integer not null primary key, DESCRICAO varchar(20), MARCA "
        "varchar(20));"
        "insert into CLIENTES values (1, 'Ana', 'Rio'); insert into PRODUTOS values (7, 'Café', "
        "'Boa');");
    transfer::exportTable(db().connection(), "CLIENTES", db().dir().folder(), BR);
    refused("PRODUTOS", readFile(file("CLIENTES")),
            "O cabeçalho do arquivo PRODUTOS.TXT não traz nenhuma coluna da tabela PRODUTOS: traz "
            "ID, NOME e CIDADE, as "
            "colunas da tabela CLIENTES",
            "select * from PRODUTOS");
}

TEST_P(Replace, AFileChangedAfterItsCheckIsRefused) {
    make("create table T (ID integer not null primary key, NOME varchar(20));");
    db().runOne(
        "execute block as declare i integer = 1; begin while (i <= 3000) do begin"
        " insert into T values (:i, 'v' || :i); i = i + 1; end end");
    std::vector<std::string> lines;
    for (int i = 1; i <= 3000; ++i)
        lines.push_back(std::to_string(i) + "|@#&*" + (i % 2 ? "n" : "v") + std::to_string(i) +
                        "|@#&*");
    std::string text = testsupport::headLines("ID|@#&*NOME|@#&*");
    for (const std::string& l : lines) text += l + "\r\n";
    struct Change {
        const char* name;
        std::function<std::string(std::string)> apply;
    };
    const std::vector<Change> changes = {
        {"cut", [](std::string t) { return t.substr(0, t.size() / 2 - t.size() / 2 % 2); }},
        {"a value", [](std::string t) { return t.replace(t.rfind("n2999"), 5, "x2999"); }},
        {"a line more", [](std::string t) { return t + "5000|@#&*z|@#&*\r\n"; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const std::string before = db().dump("select * from T order by ID");
        // Once the file is checked, another program rewrites it in place.
        bool done = false;
        auto meddle = [&](transfer::Stage s, std::uint64_t) {
            if (s == transfer::Stage::Comparing && !done) {
                done = true;
                std::ofstream out(file("T"), std::ios::binary | std::ios::in);
                const std::string changed = c.apply(text);
                out.write(changed.data(), static_cast<std::streamsize>(changed.size()));
                out.close();
                fs::resize_file(file("T"), changed.size());
            }
            return true;
        };
        try {
            load("T", text, transfer::ImportMode::Load, meddle);
            ADD_FAILURE() << "loaded a file that changed";
        } catch (const transfer::FileChanged& e) {
            EXPECT_EQ(std::string(e.what()),
                      "O arquivo T.TXT mudou durante a importação (outro programa o alterou depois "
                      "de conferido). Nada foi "
                      "alterado.");
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(db().dump("select * from T order by ID"), before);
    }
}

// ---- Keys the references use

TEST_P(Replace, ANullableUniqueKeyOthersReferToLoadsItsOwnExport) {
    make(
        "create table PROD (ID integer not null primary key, COD varchar(5) unique, NOME "
        "varchar(10));"
        "create table ITEM (ID integer not null primary key, COD varchar(5) references PROD (COD) "
        "on delete cascade);"
        "insert into PROD values (1, 'A', 'um'); insert into PROD values (2, null, 'dois');"
        "insert into ITEM values (10, 'A');");
    transfer::exportTable(db().connection(), "PROD", db().dir().folder(), BR);
    const auto r = load("PROD", readFile(file("PROD")));
    EXPECT_EQ(r.unchanged, 2u);
    EXPECT_EQ(db().dump("select * from PROD order by ID"), "1|A|um\n2|<null>|dois\n");
    EXPECT_EQ(db().dump("select * from ITEM"), "10|A\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, Replace, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

}  // namespace
