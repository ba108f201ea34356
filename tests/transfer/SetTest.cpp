// Several tables loaded in one transaction, in the order their references allow: every file
// checked first, the references between them kept at every step, all or nothing.

#include "tests/support/FailingIo.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::readFile;
using testsupport::tableFile;
using testsupport::TestDb;
using testsupport::writeFile;

// Loads and exports several related tables at once, then compares the dumped rows, the messages
// and the written files with what is expected. The import tests put table files in one folder of a
// fresh database, import the whole folder with one call and read all three shop tables back as one
// text. Refusals are tried in check mode and then in load mode against the same earlier dump. The
// export tests build their own schemas: one exports while a second connection keeps committing,
// the other makes the writing fail at successive points. All of them run on an embedded engine and
// on a server, and are skipped when the server is unavailable.
const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// Two separate chains: client 1, order 10, item 100 and client 2, order 20, item 200. The two
// delete rules leave different marks when a parent goes too early: cascade takes the order away,
// set null empties the item's PEDIDO.
constexpr std::string_view kShop = R"(
create table CLIENTES (ID integer not null primary key, NOME varchar(20));
create table PEDIDOS (ID integer not null primary key, CLIENTE integer not null references CLIENTES (ID) on delete cascade,
                      TOTAL integer);
create table ITENS (ID integer not null primary key, PEDIDO integer references PEDIDOS (ID) on delete set null,
                    QTD integer);
insert into CLIENTES values (1, 'Ana');
insert into CLIENTES values (2, 'Bia');
insert into PEDIDOS values (10, 1, 100);
insert into PEDIDOS values (20, 2, 200);
insert into ITENS values (100, 10, 1);
insert into ITENS values (200, 20, 2);
)";

class ImportSet : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp with db_ still empty. GoogleTest then does not run the
        // test body, so db() is not reached without a database.
        if (GetParam() == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
        db_.emplace(kShop, GetParam());
        // A subfolder of its own, because the set is whatever table files the folder holds; only
        // files written through folder() belong in it.
        fs::create_directory(folder());
    }
    TestDb& db() { return *db_; }
    fs::path folder() { return db().dir().path() / "conjunto"; }
    void put(const std::string& table, const std::string& text) {
        writeFile(folder() / (table + ".TXT"), text);
    }
    // Lists the folder again at each call, so a test chooses its set by what it puts there or
    // removes beforehand.
    transfer::SetResult load(transfer::ImportMode mode = transfer::ImportMode::Load) {
        return transfer::importSet(db().connection(), transfer::tableFilesOf(folder()), BR, {},
                                   mode);
    }
    // Ordered by ID so that the order in which rows were written does not show, with "--" between
    // tables. The untouched shop starts "1|Ana\n2|Bia\n--\n10|1|100\n".
    std::string all() {
        return db().dump("select * from CLIENTES order by ID") + "--\n" +
               db().dump("select * from PEDIDOS order by ID") + "--\n" +
               db().dump("select * from ITENS order by ID");
    }
    // Refused, with `says` in the message, and every table as it was.
    void refused(const std::string& says) {
        // Taken once, before both modes, so a check that left something behind is caught as well
        // as a load that did.
        const std::string before = all();
        for (auto mode : {transfer::ImportMode::Check, transfer::ImportMode::Load}) {
            try {
                load(mode);
                // Records the failure and goes on, so the tables are still compared and the second
                // mode still runs.
                ADD_FAILURE() << "loaded; expected: " << says;
            } catch (const transfer::Error& e) {
                EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            }
            EXPECT_EQ(all(), before);
        }
    }
    std::optional<TestDb> db_;
};

TEST_P(ImportSet, ASetLoadsParentsFirstAndTheDeletesChildrenFirst) {
    // Client 2 goes with its order and item; order 10 moves to new client 3, which comes in the
    // same set; the files in any order.
    put("ITENS", tableFile({"ID", "PEDIDO", "QTD"}, {{"100", "10", "5"}, {"300", "30", "3"}}));
    put("PEDIDOS", tableFile({"ID", "CLIENTE", "TOTAL"}, {{"10", "3", "150"}, {"30", "1", "300"}}));
    put("CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"3", "Caio"}}));
    // The counts follow from the shop's rows. Clients: 1 is equal, 3 is new, 2 is dropped. Orders:
    // 10 changes client and total, 30 is new, 20 is dropped. Items: 100 changes QTD from 1 to 5,
    // 300 is new, 200 is dropped.
    const auto check = load(transfer::ImportMode::Check);
    EXPECT_EQ(check.notice,
              "3 tabela(s) conferidas numa só transação. Nada foi alterado.\n"
              "CLIENTES: 2 registro(s) no arquivo CLIENTES.TXT; 1 sem alteração, 0 alterado(s), 1 "
              "novo(s) e 1 excluído(s).\n"
              "PEDIDOS: 2 registro(s) no arquivo PEDIDOS.TXT; 0 sem alteração, 1 alterado(s), 1 "
              "novo(s) e 1 excluído(s).\n"
              "ITENS: 2 registro(s) no arquivo ITENS.TXT; 0 sem alteração, 1 alterado(s), 1 "
              "novo(s) e 1 excluído(s).");
    const auto r = load();
    EXPECT_EQ(all(), "1|Ana\n3|Caio\n--\n10|3|150\n30|1|300\n--\n100|10|5\n300|30|3\n");
    // The load must delete item 200, then order 20, then client 2 itself. Were client 2 deleted
    // first, the cascade would take order 20 and empty the PEDIDO of item 200, changes made by the
    // database's rules rather than by the files.
    EXPECT_TRUE(r.effects.empty()) << r.effects.front().table;
}

TEST_P(ImportSet, AKeptRowUnderADroppedParentMovesBeforeItsParentGoes) {
    // Order 20 moves from client 2, which goes, to client 1: it must not go with client 2 (on
    // delete cascade), and item 200 not lose its order (on delete set null).
    put("CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}}));
    put("PEDIDOS", tableFile({"ID", "CLIENTE", "TOTAL"}, {{"10", "1", "100"}, {"20", "1", "200"}}));
    // The same items as are stored, so the final dump shows whether item 200 lost its order on the
    // way.
    put("ITENS", tableFile({"ID", "PEDIDO", "QTD"}, {{"100", "10", "1"}, {"200", "20", "2"}}));
    load();
    EXPECT_EQ(all(), "1|Ana\n--\n10|1|100\n20|1|200\n--\n100|10|1\n200|20|2\n");
}

TEST_P(ImportSet, AKeyRenumberedAcrossTheFilesMovesItsChildrenAndTheirs) {
    // Client 2 becomes client 3 in both files: order 20 (not null, on delete cascade) moves to the
    // new row before the old one goes, so neither it nor its item (on delete set null) is lost;
    // also when the new row keeps a unique value of the old one.
    put("CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"3", "Bia"}}));
    put("PEDIDOS", tableFile({"ID", "CLIENTE", "TOTAL"}, {{"10", "1", "100"}, {"20", "3", "200"}}));
    put("ITENS", tableFile({"ID", "PEDIDO", "QTD"}, {{"100", "10", "1"}, {"200", "20", "2"}}));
    for (const bool uniqueName : {false, true}) {
        SCOPED_TRACE(uniqueName ? "NOME unique" : "NOME free");
        if (uniqueName) {
            db().run(
                "update PEDIDOS set CLIENTE = 1 where ID = 20; update CLIENTES set ID = 2 "
                "where ID = 3; update PEDIDOS set CLIENTE = 2 where ID = 20;"
                "alter table CLIENTES add constraint CLIENTES_NOME unique (NOME);");
        }
        const auto check = load(transfer::ImportMode::Check);
        EXPECT_TRUE(check.effects.empty()) << check.notice;
        const auto r = load();
        EXPECT_EQ(all(), "1|Ana\n3|Bia\n--\n10|1|100\n20|3|200\n--\n100|10|1\n200|20|2\n");
        EXPECT_TRUE(r.effects.empty()) << r.notice;
    }
}

TEST_P(ImportSet, ACircleOfTablesLoadsWhereOneOfItsReferencesTakesANull) {
    // Departments and their heads, who work in departments (the classic example database's
    // shape): the head of 1 leaves and another takes over, a new department comes with its new
    // head. The circle is broken at whichever reference takes a null.
    struct Case {
        const char* name;
        const char* schema;
    };
    const std::vector<Case> cases = {
        {"at DEPT.CHEFE",
         "create table DEPT (ID integer not null primary key, NOME varchar(20), CHEFE integer);"
         "create table EMP (ID integer not null primary key, NOME varchar(20),"
         " DEPT integer references DEPT (ID));"
         "alter table DEPT add constraint DEPT_CHEFE foreign key (CHEFE) references EMP (ID);"
         "insert into DEPT values (1, 'Vendas', null);"
         "insert into EMP values (10, 'Ana', 1); insert into EMP values (11, 'Bia', 1);"
         "update DEPT set CHEFE = 10;"},
        {"at EMP.DEPT",
         "create table EMP (ID integer not null primary key, NOME varchar(20), DEPT integer);"
         "create table DEPT (ID integer not null primary key, NOME varchar(20),"
         " CHEFE integer not null references EMP (ID));"
         "alter table EMP add constraint EMP_DEPT foreign key (DEPT) references DEPT (ID);"
         "insert into EMP values (10, 'Ana', null); insert into EMP values (11, 'Bia', null);"
         "insert into DEPT values (1, 'Vendas', 10);"
         "update EMP set DEPT = 1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDb db(c.schema, GetParam());
        const fs::path folder = db.dir().path() / "conjunto";
        fs::create_directory(folder);
        writeFile(folder / "DEPT.TXT", tableFile({"ID", "NOME", "CHEFE"},
                                                 {{"1", "Vendas", "11"}, {"2", "Compras", "12"}}));
        writeFile(folder / "EMP.TXT",
                  tableFile({"ID", "NOME", "DEPT"}, {{"11", "Bia", "1"}, {"12", "Caio", "2"}}));
        const auto files = transfer::tableFilesOf(folder);
        transfer::importSet(db.connection(), files, BR, {}, transfer::ImportMode::Check);
        EXPECT_EQ(db.dump("select * from DEPT order by ID"), "1|Vendas|10\n");
        const auto r = transfer::importSet(db.connection(), files, BR);
        EXPECT_EQ(db.dump("select * from DEPT order by ID"), "1|Vendas|11\n2|Compras|12\n");
        EXPECT_EQ(db.dump("select * from EMP order by ID"), "11|Bia|1\n12|Caio|2\n");
        EXPECT_TRUE(r.effects.empty()) << r.notice;
    }
}

TEST_P(ImportSet, InconsistentSetsAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a kept order under a dropped client",
         {{"CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}})},
          {"PEDIDOS",
           tableFile({"ID", "CLIENTE", "TOTAL"}, {{"10", "1", "100"}, {"20", "2", "200"}})}},
         "Arquivo PEDIDOS.TXT, linha 5: o registro se refere, pela coluna CLIENTE, ao registro (ID "
         "= 2) da tabela "
         "CLIENTES, que o arquivo CLIENTES.TXT não traz mais"},
        {"a refused row in the last file",
         {{"CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"2", "Bia"}, {"4", "Davi"}})},
          {"ITENS", tableFile({"ID", "PEDIDO", "QTD"}, {{"100", "10", "1"}, {"200", "99", "2"}})}},
         "o valor 99 da coluna PEDIDO não existe na tabela PEDIDOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
        for (const auto& [table, text] : c.files) put(table, text);
        refused(c.says);
    }
}

TEST_P(ImportSet, TablesThatReferToEachOtherAndTwoFilesOfOneTableAreRefused) {
    // No reference of the circle takes a null: no row of it could go first.
    db().run(
        "create table A (ID integer not null primary key, B integer not null);"
        "create table B (ID integer not null primary key, A integer not null references A (ID));"
        "alter table A add constraint A_B foreign key (B) references B (ID);"
        "create table C (ID integer not null primary key, A integer references A (ID));");
    put("A", tableFile({"ID", "B"}, {{"1", "1"}}));
    put("B", tableFile({"ID", "A"}, {{"1", "1"}}));
    // A table that hangs from the circle, and one apart from it: neither is named in it.
    put("C", tableFile({"ID", "A"}, {{"1", "1"}}));
    put("CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}, {"2", "Bia"}}));
    refused("As tabelas A e B se referem umas às outras em círculo");
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    put("CLIENTES", tableFile({"ID", "NOME"}, {{"1", "Ana"}}));
    writeFile(folder() / "clientes.txt", tableFile({"ID", "NOME"}, {{"1", "Ana"}}));
    refused("são da mesma tabela CLIENTES");
}

// The returned text ends the test's name, as in Engines/ImportSet.<test>/Tcp, so it must differ
// for each engine.
INSTANTIATE_TEST_SUITE_P(Engines, ImportSet, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

}  // namespace

namespace {

// ---- Several tables written from one moment

class ExportSet : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
    }
};

// The keys of a table file's first column.
std::set<std::string> firstColumn(const std::string& text, std::size_t column = 0) {
    // A set, so an order named by its three items counts once.
    std::set<std::string> out;
    std::size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
        // Counts on each line, the last included, ending in CR LF.
        const std::size_t end = text.find("\r\n", at);
        const std::string l = text.substr(at, end - at);
        at = end + 2;
        // The first three lines are the heading, not data.
        if (line < 3) continue;
        std::size_t from = 0;
        // Steps over one separator, five characters long, for each column skipped. For column 1 of
        // "100|@#&*10|@#&*" the separator is found at 3, from becomes 8, and the next one at 10
        // leaves "10".
        for (std::size_t c = 0; c < column; ++c) from = l.find("|@#&*", from) + 5;
        out.insert(l.substr(from, l.find("|@#&*", from) - from));
    }
    return out;
}

TEST_P(ExportSet, FilesOfOneMomentWhileAnotherUserWrites) {
    TestDb db(
        "create table PEDIDOS (ID integer not null primary key, T varchar(20));"
        "create table ITENS (ID integer not null primary key, PEDIDO integer not null references "
        "PEDIDOS (ID));",
        GetParam());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Another program adds an order and its items in each transaction, all along.
    std::thread writer([&] {
        // A connection of its own, so its commits are another user's to the export.
        db::Connection other = db::Connection::open(db.params());
        for (int i = 1; !stop; ++i) {
            db::Transaction tra = other.startWrite();
            tra.execute("insert into PEDIDOS values (" + std::to_string(i) + ", 'p')");
            // Order 7 gets items 70, 71 and 72; with k below 3 the numbers of two orders never
            // meet.
            for (int k = 0; k < 3; ++k)
                tra.execute("insert into ITENS values (" + std::to_string(i * 10 + k) + ", " +
                            std::to_string(i) + ")");
            tra.commit();
            // Counted after the commit, so it tells how many orders others can already see.
            ++written;
        }
    });
    while (written < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int run = 0; run < 5; ++run) {
        // Orders first: items read at a later moment would name orders the orders' file lacks.
        const auto r =
            transfer::exportSet(db.connection(), {"PEDIDOS", "ITENS"}, db.dir().folder(), BR);
        ASSERT_EQ(r.tables.size(), 2u);
        const std::set<std::string> orders = firstColumn(readFile(db.dir().path() / "PEDIDOS.TXT"));
        for (const std::string& order : firstColumn(readFile(db.dir().path() / "ITENS.TXT"), 1))
            ASSERT_TRUE(orders.count(order)) << "item of order " << order << " without its order";
        // The other direction: no order without its items. An order and its three items are
        // committed together, so 250 orders in one file must come with 750 items in the other.
        EXPECT_EQ(firstColumn(readFile(db.dir().path() / "ITENS.TXT")).size(), 3 * orders.size());
    }
    // Must precede the join, since the writer loops until it sees this; it finishes the
    // transaction in hand first.
    stop = true;
    writer.join();
}

TEST_P(ExportSet, AFailureKeepsEveryEarlierFileAndEmptyTablesAreSaid) {
    TestDb db(
        "create table A (ID integer); create table B (ID integer); create table VAZIA (ID integer);"
        "insert into A values (1); insert into B values (2);",
        GetParam());
    const fs::path a = db.dir().path() / "A.TXT", b = db.dir().path() / "B.TXT";
    writeFile(a, "antes A");
    writeFile(b, "antes B");
    // The first file written whole, the second's writing fails: neither takes its place.
    for (int failAt = 1; failAt <= 6; ++failAt) {
        testsupport::FailingIo io(failAt, false);
        try {
            transfer::exportSet(db.connection(), {"A", "B"}, db.dir().folder(), BR, {}, io);
        } catch (const transfer::FileError&) {
        }
        if (!io.failed()) continue;
        EXPECT_EQ(readFile(a), "antes A") << failAt;
        EXPECT_EQ(readFile(b), "antes B") << failAt;
        EXPECT_TRUE(transfer::OutputFile::temporariesOf(a).empty());
        EXPECT_TRUE(transfer::OutputFile::temporariesOf(b).empty());
    }
    // VAZIA's rows of an earlier export were deleted since: its file of this moment holds its
    // header alone, so the folder loads back as the database is, not with the deleted rows.
    db.run("insert into VAZIA values (7);");
    transfer::exportSet(db.connection(), {}, db.dir().folder(), BR);
    db.run("delete from VAZIA;");
    const auto r = transfer::exportSet(db.connection(), {}, db.dir().folder(), BR);
    ASSERT_EQ(r.tables.size(), 3u);
    EXPECT_TRUE(r.tables[2].empty);
    EXPECT_EQ(r.tables[2].notice,
              "VAZIA: Não ha registro na Tabela; VAZIA.TXT gravado só com o cabeçalho.");
    EXPECT_EQ(readFile(db.dir().path() / "VAZIA.TXT"),
              std::string(690, '-') + "\r\nID|@#&*\r\n" + std::string(687, '-') + "\r\n");
    EXPECT_EQ(testsupport::dataLines(readFile(a)), "1|@#&*\r\n");
    db.run("insert into VAZIA values (8);");
    transfer::importSet(db.connection(), transfer::tableFilesOf(db.dir().path()), BR);
    EXPECT_EQ(db.dump("select count(*) from VAZIA"), "0\n");
    EXPECT_EQ(db.dump("select ID from A"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportSet, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Server ? "Tcp" : "Embedded";
                         });

}  // namespace
