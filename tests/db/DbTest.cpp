/*
 * Runs the database layer against a real engine: reads table names, describes and fetches rows,
 * binds parameters, commits and rolls back, and turns engine errors into exceptions. The
 * parameterised tests get a new database in SetUp, made from one shared schema, so a test may
 * change rows without disturbing the next. They run once embedded and once through a server, and
 * the server run is skipped when no server answers. The last two tests build their own
 * connections, because they check the opening itself.
 */
#include "db/Connection.h"
#include "db/Error.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testsupport::Engine;
using testsupport::TestDb;

namespace {

// The second row holds the hard values: a null name, and -0.05, whose sign is lost if whole and
// decimal parts are formatted apart. The view must stay out of the table list.
constexpr std::string_view kSchema = R"(
create table CLIENTES (ID integer not null primary key, NOME varchar(40), SALDO numeric(15,2));
create table "Pedidos Mistos" (N integer);
create view V_CLIENTES as select ID from CLIENTES;
insert into CLIENTES values (1, 'Ana', 10.50);
insert into CLIENTES values (2, null, -0.05);
)";

class DbTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Server) {
            std::string why = testsupport::serverUnavailable();
            // GTEST_SKIP returns from SetUp, so db_ stays null; the test body is then not run.
            if (!why.empty()) GTEST_SKIP() << why;
        }
        db_ = std::make_unique<TestDb>(kSchema, GetParam());
    }
    std::unique_ptr<TestDb> db_;
};

TEST_P(DbTest, ListsUserTablesOnlyWithoutPadding) {
    EXPECT_EQ(db_->connection().tableNames(),
              (std::vector<std::string>{"CLIENTES", "Pedidos Mistos"}));
}

TEST_P(DbTest, QueryDescribesFieldsAndFetchesRows) {
    db::Transaction tra = db_->connection().startRead();
    db::Cursor cur(tra, "select ID, NOME, SALDO from CLIENTES order by ID");
    const auto& f = cur.fields();
    // Fatal, because the checks below index the first three fields.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].name, "ID");
    EXPECT_EQ(f[0].type, db::FieldType::Integer);
    EXPECT_FALSE(f[0].nullable);
    EXPECT_EQ(f[1].type, db::FieldType::VarChar);
    EXPECT_EQ(f[1].length, 40u);
    // The engine keeps numeric(15,2) as a scaled 64-bit integer: 10.50 is 1050 with scale -2.
    EXPECT_EQ(f[2].type, db::FieldType::BigInt);
    EXPECT_EQ(f[2].scale, -2);
    EXPECT_EQ(db_->dump("select ID, NOME, SALDO from CLIENTES order by ID"),
              "1|Ana|10,50\n2|<null>|-0,05\n");
}

TEST_P(DbTest, StatementBindsTypedParametersAndCommitsOrRollsBack) {
    {
        // The inner scope destroys the statement and then its transaction before the next one
        // starts.
        db::Transaction tra = db_->connection().startWrite();
        db::Statement ins(tra, "insert into CLIENTES (ID, NOME, SALDO) values (?, ?, ?)");
        const auto& p = ins.params();
        // These formats take a decimal comma, so "7,25" is stored as 7.25.
        auto rf = values::RegionalFormats::brazilian();
        ASSERT_TRUE(db::storeText(p[0], ins.buffer(), "3", rf));
        ASSERT_TRUE(db::storeText(p[1], ins.buffer(), "Bia", rf));
        ASSERT_TRUE(db::storeText(p[2], ins.buffer(), "7,25", rf));
        ins.execute();
        tra.commit();
    }
    {
        db::Transaction tra = db_->connection().startWrite();
        tra.execute("delete from CLIENTES");
        // Destroyed without commit: rolled back.
    }
    // Row 3 shows the commit held; rows 1 and 2 show the delete was undone.
    EXPECT_EQ(db_->dump("select ID, SALDO from CLIENTES order by ID"),
              "1|10,50\n2|-0,05\n3|7,25\n");
}

TEST_P(DbTest, ServerErrorsBecomeExceptionsWithTheServersText) {
    db::Transaction tra = db_->connection().startWrite();
    try {
        tra.execute("insert into CLIENTES (ID) values (1)");
        FAIL() << "duplicate key accepted";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
        EXPECT_FALSE(e.connectionLost());
    }
    // The same transaction is used again: a refused statement does not end it.
    EXPECT_THROW(db::Cursor(tra, "select * from NO_SUCH_TABLE"), db::Error);
}

TEST_P(DbTest, QuotedIdentifierReachesMixedCaseTable) {
    db_->run("insert into " + db::quoteIdentifier("Pedidos Mistos") + " values (5);");
    EXPECT_EQ(db_->dump("select N from \"Pedidos Mistos\""), "5\n");
    // An inner quote is doubled, so the semicolon stays part of the name.
    EXPECT_EQ(db::quoteIdentifier("a\"b;DROP"), "\"a\"\"b;DROP\"");
}

INSTANTIATE_TEST_SUITE_P(Engines, DbTest, ::testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& info) {
                             return info.param == Engine::Embedded ? "Embedded" : "Server";
                         });

TEST(DbConnect, WrongLocationFailsWithReason) {
    testsupport::TempDir dir;
    db::AttachOptions p;
    // The folder exists and the file doesn't, so the name in the error comes from the file.
    p.database = (dir.path() / "missing.gdb").string();
    p.user = "sysdba";
    try {
        db::Connection::open(p);
        FAIL() << "opened a missing database";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.gdb"), std::string::npos) << e.what();
    }
}

// The embedded engine's page cache: the program's 8,192 pages, unless the database's header
// names its own (gfix -buffers), which a cache asked for at the attachment would override.
TEST(EmbeddedCache, IsTheProgramsUnlessTheDatabaseSetsItsOwn) {
    struct Case {
        const char* name;
        int header;  // 0: none set
        std::string expected;
    };
    for (const Case& c : {Case{"none set", 0, "8192"}, Case{"the database's own", 3000, "3000"}}) {
        SCOPED_TRACE(c.name);
        TestDb db;
        // Releases the file so that gfix, another process, can open it.
        db.connection().detach();
        if (c.header) {
            const std::string gfix = "/usr/bin/gfix -buffers " + std::to_string(c.header) + " '" +
                                     db.location() + "' -user SYSDBA";
            ASSERT_EQ(std::system(gfix.c_str()), 0) << gfix;
        }
        // A new attachment, so the cache is set up from the header as it now stands.
        db::Connection conn = db::Connection::open(db.params());
        db::Transaction tra = conn.startRead();
        db::Cursor cur(tra, "select MON$PAGE_BUFFERS from MON$DATABASE");
        ASSERT_TRUE(cur.fetch());
        EXPECT_EQ(cur.text(0), c.expected);
        tra.commit();
        conn.detach();
    }
}

}  // namespace
