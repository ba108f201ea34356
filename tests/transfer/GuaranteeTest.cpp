// The promise of a load: afterwards every table of its files holds exactly its file, or nothing
// changed and the refusal names the line, the table and the rule. Shapes of real schemas that
// lead the writes astray (references to a unique key, cascades through a third table, keys the
// export trims, columns the file lacks) each end one of those two ways.

#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::readFile;
using testsupport::tableFile;
using testsupport::TestDb;
using testsupport::writeFile;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

class Guarantee : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
    }
    void make(std::string_view schema) {
        db_.emplace(schema, GetParam());
        fs::create_directory(folder());
    }
    TestDb& db() { return *db_; }
    fs::path folder() { return db().dir().path() / "conjunto"; }
    fs::path put(const std::string& table, const std::string& text) {
        writeFile(folder() / (table + ".TXT"), text);
        return folder() / (table + ".TXT");
    }
    // The folder's files loaded as one set, or one file alone.
    void loadAll(transfer::ImportMode mode) {
        const auto files = transfer::tableFilesOf(folder());
        if (files.size() == 1)
            transfer::importTable(db().connection(), files[0], BR, {}, mode);
        else
            transfer::importSet(db().connection(), files, BR, {}, mode);
    }
    // Check and load both refused with `says`; `query` shows nothing changed.
    void refused(const std::string& says, const std::string& query) {
        const std::string before = db().dump(query);
        for (auto mode : {transfer::ImportMode::Check, transfer::ImportMode::Preview,
                          transfer::ImportMode::Load}) {
            try {
                loadAll(mode);
                ADD_FAILURE() << "loaded; expected: " << says;
            } catch (const transfer::FileRefused& e) {
                EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            }
            EXPECT_EQ(db().dump(query), before);
        }
    }
    std::optional<TestDb> db_;
};

// A staff table whose boss column refers to a unique code, not to the key the rows are paired
// by. A file that renumbers the director and keeps his code renumbers that row in place, so the
// rows under him stay; one that also drops his code would take (or empty) the rows the file
// keeps under him, and is refused.
TEST_P(Guarantee, ARowRenumberedWhileKeepingTheUniqueKeyOthersReferToIsThatRow) {
    for (const char* rule : {"cascade", "set null"}) {
        SCOPED_TRACE(rule);
        make(std::string(
                 "create table EMP (ID integer not null primary key, COD integer not null unique,"
                 " CHEFE integer, NOME varchar(20));"
                 "alter table EMP add constraint EMP_CHEFE foreign key (CHEFE) references EMP "
                 "(COD) on delete ") +
             rule +
             ";"
             "insert into EMP values (1, 100, null, 'Diretor');"
             "insert into EMP values (2, 200, 100, 'Ana');"
             "insert into EMP values (3, 300, 100, 'Bia');");
        put("EMP", tableFile({"ID", "COD", "CHEFE", "NOME"}, {{"10", "900", "", "Diretor"},
                                                              {"2", "200", "100", "Ana"},
                                                              {"3", "300", "100", "Bia"}}));
        refused(std::string("Arquivo EMP.TXT, linha 5: o registro (ID = 2) ") +
                    (std::string(rule) == "cascade" ? "que o arquivo mantém não estaria mais"
                                                    : "da tabela EMP não ficaria com os valores"),
                "select * from EMP order by ID");
        put("EMP", tableFile({"ID", "COD", "CHEFE", "NOME"}, {{"10", "100", "", "Diretor"},
                                                              {"2", "200", "100", "Ana"},
                                                              {"3", "300", "100", "Bia"}}));
        const auto r = transfer::importTable(db().connection(), folder() / "EMP.TXT", BR);
        EXPECT_EQ(r.changed, 1u);
        EXPECT_EQ(r.unchanged, 2u);
        EXPECT_EQ(r.added + r.removed, 0u);
        EXPECT_EQ(db().dump("select * from EMP order by ID"),
                  "2|200|100|Ana\n3|300|100|Bia\n10|100|<null>|Diretor\n");
    }
}

// A row renumbered in place keeps, like any edited row, the stored values its file text stands
// for: the director's multi-line note is not flattened by his new number.
TEST_P(Guarantee, ARenumberedRowKeepsItsMultiLineNote) {
    make(
        "create table EMP (ID integer not null primary key, COD integer not null unique,"
        " CHEFE integer references EMP (COD), OBS varchar(40));"
        "insert into EMP values (1, 100, null, 'linha 1' || ascii_char(13) || ascii_char(10) ||"
        " 'linha 2');"
        "insert into EMP values (2, 200, 100, null);");
    put("EMP", tableFile({"ID", "COD", "CHEFE", "OBS"},
                         {{"10", "100", "", "linha 1 linha 2"}, {"2", "200", "100", ""}}));
    const auto r = transfer::importTable(db().connection(), folder() / "EMP.TXT", BR);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(db().dump("select ID, replace(OBS, ascii_char(13), '^') from EMP order by COD"),
              "10|linha 1^\nlinha 2\n2|<null>\n");
}

// A set whose child refers to the parent's unique code: the parent's file renumbers a row and
// keeps its code, the child's file keeps the row under it; both hold their files afterwards.
TEST_P(Guarantee, ASetWhoseChildRefersToAUniqueKeyOfItsParentKeepsTheChild) {
    make(
        "create table PROD (ID integer not null primary key, COD varchar(5) not null unique,"
        " NOME varchar(10));"
        "create table ITEM (ID integer not null primary key, COD varchar(5) references PROD (COD)"
        " on delete cascade, QTD integer);"
        "insert into PROD values (1, 'A', 'um'); insert into ITEM values (10, 'A', 3);");
    put("PROD", tableFile({"ID", "COD", "NOME"}, {{"5", "A", "um"}}));
    put("ITEM", tableFile({"ID", "COD", "QTD"}, {{"10", "A", "3"}}));
    transfer::importSet(db().connection(), transfer::tableFilesOf(folder()), BR);
    EXPECT_EQ(db().dump("select P.ID, P.COD, I.ID, I.COD from PROD P full join ITEM I on I.COD = "
                        "P.COD"),
              "5|A|10|A\n");
    // Dropping the code the child's file still uses is refused, nothing changed.
    put("PROD", tableFile({"ID", "COD", "NOME"}, {{"6", "B", "um"}}));
    refused(
        "Arquivo ITEM.TXT, linha 4: o registro (ID = 10) que o arquivo mantém não estaria mais "
        "na tabela ITEM depois da gravação: as regras do banco de dados o excluiriam (a "
        "referência",
        "select P.ID, P.COD, I.ID, I.COD from PROD P full join ITEM I on I.COD = P.COD");
}

// A cascade that runs from a table of the set through one outside it back into the set.
TEST_P(Guarantee, ACascadeThroughATableOutsideTheSetBackIntoItIsRefused) {
    make(
        "create table A (ID integer not null primary key, NOME varchar(10));"
        "create table B (ID integer not null primary key, A integer references A (ID) on delete "
        "cascade);"
        "create table C (ID integer not null primary key, B integer references B (ID) on delete "
        "cascade, NOME varchar(10));"
        "insert into A values (1, 'um'); insert into A values (2, 'dois');"
        "insert into B values (10, 1); insert into C values (100, 10, 'cem');");
    // A drops row 1; C keeps row 100, which hangs from it through B (not in the set).
    put("A", tableFile({"ID", "NOME"}, {{"2", "dois"}}));
    put("C", tableFile({"ID", "B", "NOME"}, {{"100", "10", "cem"}}));
    refused("Arquivo C.TXT, linha 4: o registro (ID = 100) que o arquivo mantém não estaria mais",
            "select (select count(*) from A), (select count(*) from B), (select count(*) from C)"
            " from rdb$database");
}

// Codes aligned to the right ('  001') and ending in a TAB: the export writes them trimmed,
// and the table's own export still pairs every row with its line; a changed row is updated in
// place, so its ON DELETE CASCADE children stay.
TEST_P(Guarantee, KeysTheExportTrimsPairWithTheirRows) {
    make(
        "create table CONTA (COD varchar(8) not null primary key, NOME varchar(20));"
        "create table LANC (ID integer not null primary key, CONTA varchar(8) not null references "
        "CONTA (COD) on delete cascade);"
        "insert into CONTA values ('  001', 'caixa'); insert into CONTA values ('002' || "
        "ascii_char(9), 'banco');"
        "insert into CONTA values ('003', 'outra');"
        "insert into LANC values (1, '  001'); insert into LANC values (2, '002' || "
        "ascii_char(9));");
    transfer::exportTable(db().connection(), "CONTA", folder().string() + "/", BR);
    const std::string exported = readFile(folder() / "CONTA.TXT");
    const std::string query =
        "select '[' || C.COD || ']', C.NOME, L.ID from CONTA C left join LANC L on L.CONTA = "
        "C.COD order by 1";
    const std::string before = db().dump(query);
    const auto same = transfer::importTable(db().connection(), folder() / "CONTA.TXT", BR);
    EXPECT_EQ(same.unchanged, 3u);
    EXPECT_EQ(same.changed + same.added + same.removed, 0u);
    EXPECT_EQ(db().dump(query), before);

    std::string edited = exported;
    edited.replace(edited.find("caixa"), 5, "cofre");
    edited.replace(edited.find("banco"), 5, "bolsa");
    put("CONTA", edited);
    const auto r = transfer::importTable(db().connection(), folder() / "CONTA.TXT", BR);
    EXPECT_EQ(r.changed, 2u);
    EXPECT_EQ(r.added + r.removed, 0u);
    EXPECT_EQ(db().dump(query), "[  001]|cofre|1\n[002\t]|bolsa|2\n[003]|outra|<null>\n");
}

// Under a case- and accent-insensitive collation the database holds 'joao' and 'JOÃO' one key:
// a file that changes only the spelling updates the row in place, and its children stay.
TEST_P(Guarantee, AKeyRespelledUnderAnInsensitiveCollationUpdatesItsRow) {
    for (const auto& [set, collation] :
         {std::pair{"utf8", "unicode_ci_ai"}, std::pair{"win1252", "win_ptbr"}}) {
        SCOPED_TRACE(collation);
        const bool utf8 = std::string_view(set) == "utf8";
        const std::string type = std::string("varchar(20) character set ") + set;
        make("create table CID (NOME " + type + " not null primary key collate " + collation +
             ", UF char(2));"
             "create table BAIRRO (ID integer not null primary key, CIDADE " +
             type + " references CID (NOME) on delete cascade collate " + collation +
             ");"
             "insert into CID values ('sao paulo', 'SP'); insert into CID values ('Rio', 'RJ');"
             "insert into BAIRRO values (1, 'sao paulo');");
        // "São Paulo" in the column's own bytes, as its export writes them.
        const std::string sao = utf8 ? "S\xC3\xA3o Paulo" : "S\xE3o Paulo";
        put("CID", tableFile({"NOME", "UF"}, {{sao, "SP"}, {"Rio", "RJ"}}));
        const auto r = transfer::importTable(db().connection(), folder() / "CID.TXT", BR);
        EXPECT_EQ(r.changed, 1u);
        EXPECT_EQ(r.unchanged, 1u);
        EXPECT_EQ(r.added + r.removed, 0u);
        EXPECT_TRUE(r.effects.empty());
        EXPECT_EQ(db().dump("select NOME, UF from CID order by UF"), "Rio|RJ\n" + sao + "|SP\n");
        EXPECT_EQ(db().dump("select count(*) from BAIRRO"), "1\n");
    }
}

// The file's text of a value is the export's: trimmed, its line breaks spaces, '' and null
// alike. A row whose other column the operator edits keeps such values as stored; a value the
// operator edits is written as the file has it.
TEST_P(Guarantee, AnEditedRowKeepsTheStoredValuesItsFileTextStandsFor) {
    make(
        "create table PROD (ID integer not null primary key, PRECO integer, OBS varchar(20),"
        " APELIDO varchar(10), COD char(6), NOTAS blob sub_type text);"
        "insert into PROD values (1, 10, '  nota  ', '', 'ab', 'linha 1' || ascii_char(13) ||"
        " ascii_char(10) || 'linha 2' || ascii_char(10));"
        "insert into PROD values (2, 20, '  outra', '', 'cd', 'a' || ascii_char(10) || 'b');");
    transfer::exportTable(db().connection(), "PROD", folder().string() + "/", BR);
    std::string edited = readFile(folder() / "PROD.TXT");
    edited.replace(edited.find("10|@#&*"), 7, "11|@#&*");  // row 1: only its price
    edited.replace(edited.find("outra"), 5, "nova");       // row 2: its note, by hand
    put("PROD", edited);
    const auto r = transfer::importTable(db().connection(), folder() / "PROD.TXT", BR);
    EXPECT_EQ(r.changed, 2u);
    EXPECT_EQ(db().dump("select ID, PRECO, '[' || OBS || ']', coalesce(APELIDO, 'nulo'), '[' || "
                        "COD || ']', replace(replace(NOTAS, ascii_char(13), '^'), ascii_char(10), "
                        "'~') from PROD order by ID"),
              "1|11|[  nota  ]||[ab    ]|linha 1^~linha 2~\n"
              "2|20|[nova]||[cd    ]|a~b\n");
}

// Unique codes that shift along a chain (each row takes the next one's), in a file whose order
// is unlike the chain's: every row loads, and the rows the engine undid on the way are not
// counted as the database's rules' work.
TEST_P(Guarantee, UniqueValuesShiftingAlongAChainLoadWhateverTheFilesOrder) {
    make(
        "create table PROD (ID integer not null primary key, COD integer not null unique, NOME "
        "varchar(10));");
    constexpr int kRows = 300;
    db().runOne(
        "execute block as declare i integer = 0; begin while (i < 300) do begin"
        " insert into PROD values (:i, :i, 'n'); i = i + 1; end end");
    std::string text = tableFile({"ID", "COD", "NOME"}, {});
    // Every seventh row first, then the next residue, and so on: no run follows the chain.
    for (int from = 0; from < 7; ++from)
        for (int i = from; i < kRows; i += 7)
            text += std::to_string(i) + "|@#&*" + std::to_string(i + 1) + "|@#&*n|@#&*\r\n";
    put("PROD", text);
    const auto r = transfer::importTable(db().connection(), folder() / "PROD.TXT", BR);
    EXPECT_EQ(r.changed, static_cast<std::uint64_t>(kRows));
    EXPECT_TRUE(r.effects.empty()) << r.effects.front().rows << " " << r.summary;
    EXPECT_EQ(db().dump("select count(*) from PROD where COD = ID + 1"), "300\n");
}

// Unique values that go round circles (a rotation of 120 rows, a swap, another of three) beside a
// chain, in a file of no helpful order, through a numeric and a text key at once: one row of each
// circle parked, every row as the file has it, nothing counted as the rules' work.
TEST_P(Guarantee, UniqueValuesRoundSeveralCirclesLoad) {
    make(
        "create table PROD (ID integer not null primary key, COD integer not null unique,"
        " SIGLA varchar(20) unique, NOME varchar(10));");
    db().runOne(
        "execute block as declare i integer = 0; begin while (i < 200) do begin"
        " insert into PROD values (:i, :i, 'S' || :i, 'n'); i = i + 1; end end");
    // 0..119 rotate, 120 and 121 swap, 122..124 rotate, 125..199 a chain into 200.
    auto next = [](int i) {
        if (i < 120) return (i + 1) % 120;
        if (i < 122) return i == 120 ? 121 : 120;
        if (i < 125) return i == 124 ? 122 : i + 1;
        return i + 1;
    };
    std::string text = tableFile({"ID", "COD", "SIGLA", "NOME"}, {});
    for (int from = 0; from < 7; ++from)
        for (int i = from; i < 200; i += 7)
            text += std::to_string(i) + "|@#&*" + std::to_string(next(i)) + "|@#&*S" +
                    std::to_string(next(i)) + "|@#&*n|@#&*\r\n";
    put("PROD", text);
    const auto r = transfer::importTable(db().connection(), folder() / "PROD.TXT", BR);
    EXPECT_EQ(r.changed, 200u);
    EXPECT_TRUE(r.effects.empty()) << r.effects.front().rows << " " << r.summary;
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += std::to_string(i) + "|" + std::to_string(next(i)) + "|S" +
                    std::to_string(next(i)) + "\n";
    EXPECT_EQ(db().dump("select ID, COD, SIGLA from PROD order by ID"), expected);
}

// An older schema's unique index, with no constraint over it, holds its values as a UNIQUE
// constraint does: a rotation through it (which no order of the rows lets in unparked) and a
// chain beside it load.
TEST_P(Guarantee, AUniqueIndexWithoutAConstraintIsOrderedAndParkedAsOne) {
    make(
        "create table PROD (ID integer not null primary key, COD integer not null, NOME "
        "varchar(10));"
        "create unique index PROD_COD on PROD (COD);");
    db().runOne(
        "execute block as declare i integer = 0; begin while (i < 100) do begin"
        " insert into PROD values (:i, :i, 'n'); i = i + 1; end end");
    // 0..59 rotate, 60..99 a chain into 100.
    auto next = [](int i) { return i < 60 ? (i + 1) % 60 : i + 1; };
    std::string text = tableFile({"ID", "COD", "NOME"}, {});
    for (int from = 0; from < 7; ++from)
        for (int i = from; i < 100; i += 7)
            text += std::to_string(i) + "|@#&*" + std::to_string(next(i)) + "|@#&*n|@#&*\r\n";
    put("PROD", text);
    const auto r = transfer::importTable(db().connection(), folder() / "PROD.TXT", BR);
    EXPECT_EQ(r.changed, 100u);
    EXPECT_TRUE(r.effects.empty()) << r.effects.front().rows << " " << r.summary;
    EXPECT_EQ(db().dump("select count(*) from PROD where COD = iif(ID < 60, mod(ID + 1, 60), ID + "
                        "1)"),
              "100\n");
}

// A table whose own trigger writes the row again after the load's update (the engine counts two
// updates where the load made one): the check before commit takes the rows the transaction wrote
// and loads; the same trigger deleting another row the file keeps, or adding one, is refused
// naming the line or the table.
TEST_P(Guarantee, ATriggerThatWritesItsOwnTableAgainIsHeldToTheFile) {
    make(
        "create table PED (ID integer not null primary key, VALOR integer, VISTO integer);"
        "insert into PED values (1, 10, 0); insert into PED values (2, 20, 0);"
        "insert into PED values (3, 30, 0);");
    db().runOne(
        "create trigger PED_VISTO for PED after update as begin"
        " if (new.VALOR is distinct from old.VALOR) then"
        " update PED set VISTO = VISTO + 1 where ID = new.ID; end");
    put("PED", tableFile({"ID", "VALOR", "VISTO"},
                         {{"1", "11", "0"}, {"2", "20", "0"}, {"3", "30", "0"}}));
    const auto r = transfer::importTable(db().connection(), folder() / "PED.TXT", BR);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(db().dump("select * from PED order by ID"), "1|11|1\n2|20|0\n3|30|0\n");

    db().runOne("drop trigger PED_VISTO");
    db().runOne(
        "create trigger PED_APAGA for PED after update as begin"
        " if (new.ID = 1) then delete from PED where ID = 3; end");
    put("PED", tableFile({"ID", "VALOR", "VISTO"},
                         {{"1", "12", "1"}, {"2", "20", "0"}, {"3", "30", "0"}}));
    refused(
        "Arquivo PED.TXT, linha 6: o registro (ID = 3) que o arquivo mantém não estaria mais na "
        "tabela PED",
        "select * from PED order by ID");

    db().runOne("drop trigger PED_APAGA");
    db().runOne(
        "create trigger PED_NOVO for PED after update as begin"
        " if (new.ID = 1) then insert into PED values (9, 90, 0); end");
    put("PED", tableFile({"ID", "VALOR", "VISTO"},
                         {{"1", "13", "1"}, {"2", "20", "0"}, {"3", "30", "0"}}));
    refused("A tabela PED ficaria com 1 registro(s) que o arquivo PED.TXT não traz",
            "select * from PED order by ID");
}

// A column added to the table since the export: the file does not carry it, so kept rows keep
// its values, new rows take its default, and check and the load say so.
TEST_P(Guarantee, AColumnTheFileDoesNotCarryKeepsItsValues) {
    make(
        "create table CLI (ID integer not null primary key, NOME varchar(20),"
        " LIMITE integer default 50 not null, NOTAS blob sub_type text);"
        "insert into CLI values (1, 'Ana', 10, 'linha 1' || ascii_char(13) || ascii_char(10) || "
        "'linha 2');"
        "insert into CLI values (2, 'Bia', 20, null);");
    put("CLI", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"2", "Beatriz"}, {"3", "Caio"}}));
    const std::string says =
        "O arquivo não traz a(s) coluna(s) LIMITE e NOTAS: os registros mantidos conservam seus "
        "valores e os novos recebem o valor padrão.";
    const auto check = transfer::importTable(db().connection(), folder() / "CLI.TXT", BR, {},
                                             transfer::ImportMode::Check);
    EXPECT_NE(check.notice.find(says), std::string::npos) << check.notice;
    EXPECT_EQ(check.unchanged, 1u);
    EXPECT_EQ(check.changed, 1u);
    const auto r = transfer::importTable(db().connection(), folder() / "CLI.TXT", BR);
    EXPECT_NE(r.summary.find(says), std::string::npos) << r.summary;
    EXPECT_EQ(db().dump("select ID, NOME, LIMITE, replace(NOTAS, ascii_char(13), '^') from CLI "
                        "order by ID"),
              "1|Ana|10|linha 1^\nlinha 2\n2|Beatriz|20|<null>\n3|Caio|50|<null>\n");
}

// The preview runs the whole load: what insert and update triggers write in other tables is in
// its count, and nothing of it stays.
TEST_P(Guarantee, APreviewCountsWhatTheTriggersOfTheWritesDo) {
    make(
        "create table PED (ID integer not null primary key, TOTAL integer);"
        "create table HIST (N integer);"
        "insert into PED values (1, 10);");
    db().runOne(
        "create trigger PED_HIST for PED after insert or update as begin"
        " insert into HIST values (new.ID); end");
    put("PED", tableFile({"ID", "TOTAL"}, {{"1", "11"}, {"2", "20"}}));
    const auto preview = transfer::importTable(db().connection(), folder() / "PED.TXT", BR, {},
                                               transfer::ImportMode::Preview);
    ASSERT_EQ(preview.effects.size(), 1u);
    EXPECT_EQ(preview.effects[0].table, "HIST");
    EXPECT_EQ(preview.effects[0].rows, 2u);
    EXPECT_EQ(db().dump("select count(*) from HIST"), "0\n");
    EXPECT_EQ(db().dump("select * from PED"), "1|10\n");
}

// An identity key the file leaves empty is numbered by the database; keys the file gives move
// the numbering past them, so the application's next row does not repeat one.
TEST_P(Guarantee, AnIdentityKeyLeftEmptyIsNumberedAndExplicitKeysMoveItOn) {
    make(
        "create table CLI (ID integer generated by default as identity primary key,"
        " NOME varchar(20));"
        "insert into CLI (NOME) values ('Ana');");
    put("CLI", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"50", "Bia"}, {"", "Caio"}}));
    const auto check = transfer::importTable(db().connection(), folder() / "CLI.TXT", BR, {},
                                             transfer::ImportMode::Check);
    EXPECT_NE(check.notice.find("A numeração automática (identidade) de ID (até 50) seria levada "
                                "ao maior valor carregado."),
              std::string::npos)
        << check.notice;
    EXPECT_EQ(db().dump("select * from CLI"), "1|Ana\n");
    const auto r = transfer::importTable(db().connection(), folder() / "CLI.TXT", BR);
    EXPECT_EQ(r.added, 2u);
    EXPECT_NE(r.summary.find("A numeração automática (identidade) de ID (até 50) foi levada ao "
                             "maior valor carregado."),
              std::string::npos)
        << r.summary;
    db().run("insert into CLI (NOME) values ('Davi');");
    EXPECT_EQ(db().dump("select NOME, iif(ID between 2 and 49, 'numerado', ID) from CLI order by "
                        "ID"),
              "Ana|1\nCaio|numerado\nBia|50\nDavi|51\n");
}

// A trigger that writes in an autonomous transaction keeps what it wrote when a check rolls
// back: the check says so, naming it, rather than that nothing changed.
TEST_P(Guarantee, ACheckSaysBeforeAndAfterWhatItsRollbackDoesNotUndo) {
    make(
        "create table PED (ID integer not null primary key, TOTAL integer);"
        "create table LOG (ID integer);"
        "create generator G_PED;"
        "insert into PED values (1, 10);");
    db().runOne(
        "create trigger PED_LOG for PED after update as begin"
        " in autonomous transaction do insert into LOG values (new.ID); end");
    db().runOne(
        "create trigger PED_NUM for PED before update as declare n integer; begin"
        " n = next value for G_PED; end");
    put("PED", tableFile({"ID", "TOTAL"}, {{"1", "11"}}));
    std::string before;
    transfer::ImportOptions options;
    options.before = [&](const std::string& text) {
        before = text;
        // Said before the writes: nothing of the check's is in the database yet.
        EXPECT_EQ(db().dump("select count(*) from LOG"), "0\n");
    };
    const auto check = transfer::importTable(db().connection(), folder() / "PED.TXT", BR, {},
                                             transfer::ImportMode::Check, {}, options);
    EXPECT_EQ(before,
              "Atenção: a conferência roda a carga inteira e a desfaz no fim, mas não desfaz o que "
              "o gatilho PED_LOG da tabela PED gravar(em) numa transação autônoma e os geradores "
              "que o gatilho PED_NUM da tabela PED avançar(em) não voltam atrás.");
    EXPECT_NE(check.notice.find("Atenção: o gatilho PED_LOG da tabela PED grava(m) numa transação "
                                "autônoma, que a conferência não desfaz: o que gravou ficou no "
                                "banco."),
              std::string::npos)
        << check.notice;
    EXPECT_EQ(db().dump("select * from PED"), "1|10\n");
    EXPECT_EQ(db().dump("select count(*) from LOG"), "1\n");
    // A load says nothing before: what it writes stays.
    before.clear();
    transfer::importTable(db().connection(), folder() / "PED.TXT", BR, {},
                          transfer::ImportMode::Load, {}, options);
    EXPECT_EQ(before, "");
}

// Every kind of key round-trips: the table's own export loads back all unchanged, and an edit of
// another column updates its row in place (a child that would go with a delete stays).
TEST_P(Guarantee, EveryKindOfKeyPairsTheExportWithItsRows) {
    struct Case {
        const char* name;
        const char* columns;  // the key's columns' definitions
        const char* key;      // the primary key's columns, in the key's order
        const char* child;    // the child's columns referring to it, and its reference
        const char* rowA;     // the key's values of two rows, as SQL
        const char* rowB;
    };
    const Case cases[] = {
        {"Char", "K char(5) not null", "K", "FK char(5), foreign key (FK)", "'a'", "'ab'"},
        {"VarcharWithBlanks", "K varchar(10) not null", "K", "FK varchar(10), foreign key (FK)",
         "'  001'", "'002 '"},
        {"Insensitive", "K varchar(10) character set utf8 not null collate unicode_ci_ai", "K",
         "FK varchar(10) character set utf8 collate unicode_ci_ai, foreign key (FK)", "'São'",
         "'rio'"},
        {"Numeric", "K numeric(10,2) not null", "K", "FK numeric(10,2), foreign key (FK)", "1.5",
         "-2.25"},
        {"Date", "K date not null", "K", "FK date, foreign key (FK)", "'2024-03-04'",
         "'1975-07-02'"},
        {"Timestamp", "K timestamp not null", "K", "FK timestamp, foreign key (FK)",
         "'2024-03-04 10:11:12.3456'", "'1975-07-02 00:00:00'"},
        {"CompositeInAnotherOrder", "A integer not null, B varchar(5) not null", "B, A",
         "FB varchar(5), FA integer, foreign key (FB, FA)", "1, 'x'", "2, 'y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool composite = std::string_view(c.key).find(',') != std::string_view::npos;
        const std::string columns = composite ? "A, B" : "K";
        make(std::string("create table T (") + c.columns + ", V varchar(10), primary key (" +
             c.key + "));" + "create table F (ID integer not null primary key, " + c.child +
             " references T (" + c.key + ") on delete cascade);" + "insert into T (" + columns +
             ", V) values (" + c.rowA + ", 'um');" + "insert into T (" + columns + ", V) values (" +
             c.rowB + ", 'dois');");
        db().run(std::string("insert into F select 1, ") + (composite ? "B, A" : "K") +
                 " from T where V = 'um';");
        transfer::exportTable(db().connection(), "T", folder().string() + "/", BR);
        const auto same = transfer::importTable(db().connection(), folder() / "T.TXT", BR);
        EXPECT_EQ(same.unchanged, 2u);
        EXPECT_EQ(same.changed + same.added + same.removed, 0u);
        std::string edited = readFile(folder() / "T.TXT");
        edited.replace(edited.find("|@#&*um|@#&*"), 12, "|@#&*uno|@#&*");
        put("T", edited);
        const auto r = transfer::importTable(db().connection(), folder() / "T.TXT", BR);
        EXPECT_EQ(r.changed, 1u);
        EXPECT_EQ(r.added + r.removed, 0u);
        EXPECT_EQ(db().dump("select count(*) from F"), "1\n");
        EXPECT_EQ(db().dump("select V from T order by V"), "dois\nuno\n");
    }
}

// A computed column whose expression fails on a row (a division by zero) does not block the
// file that mends that row: the import neither writes nor compares computed columns.
TEST_P(Guarantee, AComputedColumnFailingOnARowDoesNotBlockTheFileThatMendsIt) {
    make(
        "create table T (ID integer not null primary key, A integer, B integer,"
        " C computed by (A / B));"
        "insert into T (ID, A, B) values (1, 10, 0); insert into T (ID, A, B) values (2, 4, 2);");
    put("T", tableFile({"ID", "A", "B", "C"}, {{"1", "10", "5", ""}, {"2", "4", "2", "2"}}));
    const auto r = transfer::importTable(db().connection(), folder() / "T.TXT", BR);
    EXPECT_EQ(r.changed, 1u);
    EXPECT_EQ(r.unchanged, 1u);
    EXPECT_EQ(db().dump("select * from T order by ID"), "1|10|5|2\n2|4|2|2\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, Guarantee, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

}  // namespace
