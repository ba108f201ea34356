// A table that other tables refer to is reloaded by key: what refers to the keys the file
// still holds stays as it was, and the database's rules apply to the keys it no longer holds.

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
using testsupport::TestDb;
using testsupport::writeFile;

// A std::string, not a literal, so that "ID" + D + "CLIENTE" concatenates; two literals could not
// be added.
const std::string D = "|@#&*";
// The same formats serve the export and the import. They expect a decimal comma: the file's
// "11,50" loads as 11.50.
const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// The two child tables react differently when an order goes: its ITENS rows are deleted, while its
// NOTAS rows stay with PEDIDO set to null. Order 2 has one row in each, so deleting it shows both
// rules at once.
constexpr std::string_view kSchema = R"(
create table PEDIDOS (ID integer not null primary key, CLIENTE varchar(20), TOTAL numeric(15,2));
create table ITENS (ID integer not null primary key, PEDIDO integer references PEDIDOS (ID) on delete cascade,
                    QTD integer);
create table NOTAS (ID integer not null primary key, PEDIDO integer references PEDIDOS (ID) on delete set null,
                    TEXTO varchar(20));
insert into PEDIDOS values (1, 'Ana', 10.5);
insert into PEDIDOS values (2, 'Bia', 20);
insert into PEDIDOS values (3, 'Caio', 30);
insert into ITENS values (11, 1, 1);
insert into ITENS values (12, 1, 2);
insert into ITENS values (21, 2, 1);
insert into ITENS values (31, 3, 5);
insert into NOTAS values (1, 1, 'um');
insert into NOTAS values (2, 2, 'dois');
)";

std::string pedidos(std::initializer_list<std::string_view> lines) {
    std::string out = testsupport::headLines("ID" + D + "CLIENTE" + D + "TOTAL" + D);
    for (std::string_view l : lines) out.append(l).append("\r\n");
    return out;
}

// The total is text exactly as the file holds it, and an empty one loads as null. The delimiter
// also follows the last value.
std::string row(int id, std::string_view cliente, std::string_view total) {
    return std::to_string(id) + D + std::string(cliente) + D + std::string(total) + D;
}

class KeyedImport : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // A skip here returns before db_ is filled, and gtest then does not run the test body, so
        // db() never dereferences an empty optional.
        if (GetParam() == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
        db_.emplace(kSchema, GetParam());
    }
    TestDb& db() { return *db_; }
    // importTable is given no table name, so the file's name has to say which table it loads.
    // exportTable writes under this same name.
    fs::path file() { return db().dir().path() / "PEDIDOS.TXT"; }
    transfer::ImportResult load(transfer::ImportMode mode = transfer::ImportMode::Load) {
        return transfer::importTable(db().connection(), file(), BR, {}, mode);
    }
    // A snapshot of the parent and both children as one string. The order by makes two snapshots
    // comparable, so equality before and after means that no row of the three tables changed.
    std::string all() {
        return db().dump("select * from PEDIDOS order by ID") + "--\n" +
               db().dump("select * from ITENS order by ID") + "--\n" +
               db().dump("select * from NOTAS order by ID");
    }
    std::optional<TestDb> db_;
};

// Emptying PEDIDOS and inserting the rows again would give the same PEDIDOS, but the cascade would
// delete the ITENS rows and NOTAS would lose its references. Comparing all() catches that.
TEST_P(KeyedImport, TheUnchangedFileChangesNothingElsewhere) {
    const std::string before = all();
    transfer::exportTable(db().connection(), "PEDIDOS", db().dir().folder(), BR);
    auto r = load();
    EXPECT_EQ(r.rows, 3u);
    EXPECT_EQ(r.notice, "Gerado Com Sucesso!");
    EXPECT_EQ(all(), before);
}

TEST_P(KeyedImport, OnlyTheKeysTheFileNoLongerHoldsGoUnderTheDatabaseRules) {
    // Order 2 goes, 1 changes, 3 stays, 4 is new.
    writeFile(file(),
              pedidos({row(1, "Ana Maria", "11,50"), row(3, "Caio", "30,00"), row(4, "Davi", "")}));
    const std::string before = all();
    auto check = load(transfer::ImportMode::Check);
    // Order 3 counts as unchanged because "30,00" equals the stored 30. Deleting order 2 takes
    // item 21 by cascade and sets PEDIDO to null in note 2, hence one row in each child table.
    EXPECT_EQ(check.notice,
              "3 registro(s) no arquivo para a tabela PEDIDOS: 1 sem alteração, 1 alterado(s), 1 "
              "novo(s); 1 registro(s) "
              "da tabela seriam excluídos. Pelas regras do banco de dados, 1 registro(s) da tabela "
              "ITENS seriam excluídos "
              "e 1 registro(s) da tabela NOTAS seriam alterados. Nada foi alterado.");
    EXPECT_EQ(all(), before);
    // A preview writes none of the file's rows, and tells the same.
    EXPECT_EQ(load(transfer::ImportMode::Preview).notice, check.notice);
    EXPECT_EQ(all(), before);

    // Items 11 and 12 and note 1 must survive although order 1 changes, which holds only if its
    // row is updated in place and not deleted and inserted.
    load();
    EXPECT_EQ(db().dump("select * from PEDIDOS order by ID"),
              "1|Ana Maria|11,50\n3|Caio|30,00\n4|Davi|<null>\n");
    EXPECT_EQ(db().dump("select * from ITENS order by ID"), "11|1|1\n12|1|2\n31|3|5\n");
    EXPECT_EQ(db().dump("select * from NOTAS order by ID"), "1|1|um\n2|<null>|dois\n");
}

TEST_P(KeyedImport, AReferenceThatForbidsTheDeleteRefusesNamingTheTable) {
    // This foreign key has no on delete clause, so the database refuses to delete order 2 while
    // the payment refers to it.
    db().run(
        "create table PAGAMENTOS (ID integer not null primary key, PEDIDO integer references "
        "PEDIDOS (ID));"
        "insert into PAGAMENTOS values (1, 2);");
    const std::string before = all();
    writeFile(file(), pedidos({row(1, "Ana", "10,50"), row(3, "Caio", "30,00")}));
    // The check must refuse just as the load does, so that it never announces a deletion the load
    // could not make.
    for (auto mode : {transfer::ImportMode::Check, transfer::ImportMode::Load}) {
        try {
            load(mode);
            FAIL() << "deleted a key PAGAMENTOS refers to";
        } catch (const transfer::RowRefused& e) {
            EXPECT_NE(std::string(e.what()).find(
                          "registros da tabela PAGAMENTOS referenciam chaves de PEDIDOS"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(all(), before);
    }
    // A file that still holds the key loads.
    writeFile(file(), pedidos({row(1, "Ana", "10,50"), row(2, "Bia", "20,00")}));
    // Now order 3 is the one left out. No payment refers to it, so it goes and its item 31 follows
    // by cascade, while item 21 stays with order 2.
    load();
    EXPECT_EQ(db().dump("select ID from PEDIDOS order by ID"), "1\n2\n");
    EXPECT_EQ(db().dump("select * from ITENS order by ID"), "11|1|1\n12|1|2\n21|2|1\n");
}

TEST_P(KeyedImport, FilesThatCannotBeLoadedByKeyAreRefusedWithNothingChanged) {
    const std::string before = all();
    struct Case {
        std::string text;
        std::string says;
    };
    for (const Case& c : {
             Case{pedidos({row(1, "Ana", ""), row(2, "Bia", ""), row(1, "Outra Ana", "")}),
                  "Arquivo PEDIDOS.TXT, linhas 4 e 6: a chave (ID = 1) aparece duas vezes."},
             Case{testsupport::tableFile({"CLIENTE", "TOTAL"}, {{"Ana", ""}}),
                  "não traz a coluna ID da chave da tabela PEDIDOS"},
         }) {
        writeFile(file(), c.text);
        try {
            load();
            FAIL() << c.says;
        } catch (const transfer::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(all(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyedImport, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             // The returned text becomes the end of the test's name, where gtest
                             // accepts only letters, digits and underscores and needs each to be
                             // unique.
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

}  // namespace
