// The database's refusals, made by the real engine, explained in Portuguese from their codes.

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::Engine;
using testsupport::TestDb;

constexpr std::string_view kSchema = R"(
create table P (ID integer not null primary key, NOME varchar(5) not null, V integer constraint V_POSITIVO check (V > 0),
                U integer constraint P_U unique, C computed by (ID * 2));
create table F (ID integer primary key, P integer constraint F_P references P (ID));
create table K (A integer not null, B varchar(10) not null, primary key (A, B));
create domain POSITIVO as integer check (value > 0);
create table D (X POSITIVO);
create table UTF (T varchar(3) character set utf8);
create table I (X integer);
create unique index I_X on I (X);
create table "Misto" ("Id" integer not null primary key);
insert into P (ID, NOME, V, U) values (1, 'a', 1, 7);
insert into F values (1, 1);
insert into K values (1, 'um');
insert into I values (5);
insert into "Misto" values (1);
)";

// One statement the engine must reject and the exact wording expected for it. The reasons are
// compared whole, so a changed comma or accent in the program's text fails the case.
struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold just
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    const char* statement;
    const char* withLookup;     // the reason with the metadata at hand
    const char* withoutLookup;  // and without it (null: the same)
    // Empty when the refusal is not tied to one column, as for a check or a text that is too long;
    // for a composite key it is the first column, A for the key (A, B).
    const char* column;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Each case builds its own database and never commits. The error is explained while the
// transaction that raised it is still open, because the lookup runs through that same transaction.
TEST_P(Refusals, ExplainedFromTheStatusCodes) {
    const RefusalCase& c = GetParam();
    TestDb db(kSchema);
    db::Transaction tra = db.connection().startWrite();
    try {
        tra.execute(c.statement);
        // Without this, a statement the engine accepts would throw nothing and the case would pass
        // having checked nothing.
        FAIL() << "accepted: " << c.statement;
    } catch (const db::Error& e) {
        // Passing the transaction lets the reason use the metadata. For the repeated ID 1 it then
        // says "chave primária", where the codes alone leave "chave primária ou única".
        const db::Refusal with = db::explain(e, &tra);
        EXPECT_TRUE(with.known) << e.what();
        EXPECT_EQ(with.reason, c.withLookup) << e.what();
        EXPECT_EQ(with.column, c.column);
        // The engine's own text must survive unchanged next to the Portuguese reason.
        EXPECT_EQ(with.detail, e.what());
        // The same error again with no transaction to query: the reason may lose detail, such as
        // the check's source "check (V > 0)", but must still be a complete sentence.
        EXPECT_EQ(db::explain(e).reason, c.withoutLookup ? c.withoutLookup : c.withLookup);
    }
}

// Each statement breaks one rule alone: DuplicateUniqueKey takes the free ID 2 so that just U = 7
// collides. TextTooLong expects 5 for 'ação!', which is 7 bytes in UTF-8, so the message must
// count characters. LockConflict needs no second connection: the block updates row 1, then its
// autonomous transaction tries the same row while the first change is uncommitted.
INSTANTIATE_TEST_SUITE_P(
    Engine, Refusals,
    ::testing::Values(
        RefusalCase{"DuplicatePrimaryKey", "insert into P (ID, NOME) values (1, 'b')",
                    "o valor 1 da coluna ID repete a chave primária de outro registro.",
                    "o valor 1 da coluna ID repete a chave primária ou única de outro registro.",
                    "ID"},
        RefusalCase{
            "DuplicateCompositeKey", "insert into K values (1, 'um')",
            "os valores 1 e 'um' das colunas A e B repetem a chave primária de outro registro.",
            "os valores 1 e 'um' das colunas A e B repetem a chave primária ou única de outro "
            "registro.",
            "A"},
        RefusalCase{"DuplicateUniqueKey", "insert into P (ID, NOME, U) values (2, 'b', 7)",
                    "o valor 7 da coluna U repete a chave única P_U de outro registro.",
                    "o valor 7 da coluna U repete a chave primária ou única de outro registro.",
                    "U"},
        RefusalCase{"DuplicateInAUniqueIndex", "insert into I values (5)",
                    "o valor 5 da coluna X repete o índice único I_X de outro registro.", nullptr,
                    "X"},
        RefusalCase{"DuplicateMixedCaseNames", "insert into \"Misto\" values (1)",
                    "o valor 1 da coluna Id repete a chave primária de outro registro.",
                    "o valor 1 da coluna Id repete a chave primária ou única de outro registro.",
                    "Id"},
        RefusalCase{"NullInNotNull", "insert into P (ID, NOME) values (2, null)",
                    "a coluna NOME não aceita valor vazio (nulo).", nullptr, "NOME"},
        RefusalCase{"Check", "insert into P (ID, NOME, V) values (2, 'b', -1)",
                    "o registro não cumpre a regra V_POSITIVO da tabela P: check (V > 0).",
                    "o registro não cumpre a regra V_POSITIVO da tabela P.", ""},
        RefusalCase{"DomainCheck", "insert into D values (-5)",
                    "o valor -5 não é aceito pela regra de validação da coluna X.", nullptr, "X"},
        RefusalCase{"ForeignKeyTargetMissing", "insert into F values (2, 99)",
                    "o valor 99 da coluna P não existe na tabela P, a que a coluna se refere.",
                    "o valor 99 da coluna P não existe na tabela a que a coluna se refere (chave "
                    "estrangeira F_P).",
                    "P"},
        RefusalCase{"ForeignKeyStillReferenced", "delete from P",
                    "registros da tabela F se referem ao registro de ID 1.", nullptr, ""},
        RefusalCase{"TextTooLong", "insert into UTF values ('ação!')",
                    "um texto de 5 caracteres não cabe em uma coluna de no máximo 3.", nullptr, ""},
        RefusalCase{"ConversionError", "insert into P (ID, NOME) values ('x', 'b')",
                    "o texto \"x\" não pôde ser convertido para o tipo da sua coluna.", nullptr,
                    ""},
        RefusalCase{"ReadOnlyColumn", "insert into P (ID, NOME, C) values (3, 'c', 6)",
                    "uma coluna calculada pelo banco de dados (somente leitura) recebeu um valor.",
                    nullptr, ""},
        RefusalCase{"LockConflict",
                    "execute block as begin update P set NOME = 'x' where ID = 1; "
                    "in autonomous transaction do update P set NOME = 'y' where ID = 1; end",
                    "outro usuário está alterando os mesmos registros (conflito de bloqueio); "
                    "tente de novo quando "
                    "ele terminar.",
                    nullptr, ""}),
    [](const auto& info) { return info.param.name; });

TEST(Refusal, PermissionNamesTheOperationAndTheTable) {
    TestDb db("create table SEGREDO (ID integer);");
    db::AttachOptions p = db.params();
    // Only the user changes from the parameters that created the database; VISITANTE is granted
    // nothing on SEGREDO.
    p.user = "VISITANTE";
    db::Connection other = db::Connection::open(p);
    for (const auto& [sql, reason] :
         {std::pair{"insert into SEGREDO values (1)",
                    "o usuário não tem permissão de inclusão (INSERT) na tabela SEGREDO."},
          std::pair{"delete from SEGREDO",
                    "o usuário não tem permissão de exclusão (DELETE) na tabela SEGREDO."}}) {
        // A new transaction for each statement, so the first refusal has no effect on the second.
        db::Transaction tra = other.startWrite();
        try {
            tra.execute(sql);
            // Unlike FAIL, this does not return, so the remaining statement is still tried.
            ADD_FAILURE() << "allowed: " << sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(db::explain(e, &tra).reason, reason) << e.what();
        }
    }
}

// Gets a port that refuses connections: binding to port 0 makes the system choose a free one,
// getsockname reads which, and closing the socket leaves it without a listener.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);  // nothing listens there now
    // The port is stored in network byte order; on a little-endian machine 8080 would read as
    // 36895 without the conversion.
    return ntohs(a.sin_port);
}

TEST(Refusal, FailuresToAttachSayWhy) {
    testsupport::TempDir dir;
    struct Case {
        std::string location, reason;
    };
    // The directory exists but the file is never created, so the missing file is the sole cause of
    // the failure.
    const std::string missing = (dir.path() / "nada.gdb").string();
    const std::string port = std::to_string(closedPort());
    // The second location has the form host/port:path, and its expected reason names the host
    // without the port.
    for (const Case& c :
         {Case{missing,
               "o arquivo de banco de dados " + missing + " não existe ou não pode ser aberto."},
          Case{"127.0.0.1/" + port + ":" + missing,
               "não foi possível falar com o servidor 127.0.0.1: ele não responde ou não aceita "
               "conexões."}}) {
        db::AttachOptions p;
        p.database = c.location;
        p.user = "SYSDBA";
        try {
            db::Connection::open(p);
            ADD_FAILURE() << "opened " << c.location;
        } catch (const db::Error& e) {
            EXPECT_EQ(db::explain(e).reason, c.reason) << e.what();
        }
    }
}

TEST(Refusal, TheServerRefusesAWrongPassword) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table T (ID integer);", Engine::Server);
    // The parameters that just worked for TestDb, with the password alone changed, so the refusal
    // can have no other cause.
    db::AttachOptions p = db.params();
    p.password = "certamente-errada";
    try {
        db::Connection::open(p);
        FAIL() << "a wrong password was accepted";
    } catch (const db::Error& e) {
        EXPECT_EQ(db::explain(e).reason, "o banco de dados recusou o usuário ou a senha.")
            << e.what();
    }
}

// A database an administrator set to read-only (gfix -mode read_only) refuses every change.
TEST(Refusal, AReadOnlyDatabaseSaysSo) {
    TestDb db("create table T (ID integer); insert into T values (1);");
    // gfix needs the database to itself to change its mode, so this connection must go first.
    db.connection().detach();
    const std::string gfix = "gfix -mode read_only -user SYSDBA '" + db.location() + "'";
    ASSERT_EQ(std::system(gfix.c_str()), 0) << gfix;
    db::Connection conn = db::Connection::open(db.params());
    for (const char* sql : {"insert into T values (2)", "delete from T"}) {
        try {
            // Start, execute and commit all sit inside the try, so the test holds whichever of
            // them the engine refuses.
            db::Transaction tra = conn.startWrite();
            tra.execute(sql);
            tra.commit();
            ADD_FAILURE() << "changed a read-only database: " << sql;
        } catch (const db::Error& e) {
            const db::Refusal r = db::explain(e);
            EXPECT_TRUE(r.known) << e.what();
            EXPECT_EQ(r.reason,
                      "o banco de dados está no modo somente leitura e não aceita alterações; o "
                      "administrador pode "
                      "voltá-lo ao modo de leitura e gravação (gfix -mode read_write).")
                << e.what();
        }
    }
}

TEST(Refusal, OtherErrorsKeepTheEnginesTextAsWholeSentences) {
    TestDb db("create table T (ID integer);");
    db::Transaction tra = db.connection().startWrite();
    try {
        tra.execute("select * from NAO_EXISTE");
        FAIL();
    } catch (const db::Error& e) {
        // An error with no Portuguese explanation is reported as not known, yet its reason must be
        // fit to show: one line, ending in a full stop, still naming the missing table.
        const db::Refusal r = db::explain(e, &tra);
        EXPECT_FALSE(r.known);
        EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
        EXPECT_EQ(r.reason.back(), '.');
        EXPECT_NE(r.reason.find("NAO_EXISTE"), std::string::npos) << r.reason;
    }
}

}  // namespace

namespace {

// A trigger's exception says which trigger refused, in its own words, and the exception's name.
TEST(Refusals, ATriggersExceptionNamesTheTriggerAndItsText) {
    TestDb db("create table P (ID integer); create exception E_NAO 'registro protegido';");
    // The trigger's body has semicolons of its own, so it is sent apart from the script above.
    db.runOne(
        "create trigger P_I for P before insert as begin"
        " if (new.ID = 9) then exception E_NAO;"
        " if (new.ID = 8) then exception E_NAO 'oito não'; end");
    // ID 9 raises the exception with its declared text and ID 8 replaces that text; the reason
    // must carry the text actually raised, with E_NAO named in both.
    for (const auto& [id, reason] :
         {std::pair{9, "o gatilho P_I diz: registro protegido (exceção E_NAO)."},
          std::pair{8, "o gatilho P_I diz: oito não (exceção E_NAO)."}}) {
        db::Transaction tra = db.connection().startWrite();
        try {
            tra.execute("insert into P values (" + std::to_string(id) + ")");
            ADD_FAILURE() << "accepted " << id;
        } catch (const db::Error& e) {
            // No transaction is passed, so the trigger's name, the text and the exception's name
            // must all come from the error itself.
            const db::Refusal r = db::explain(e);
            EXPECT_TRUE(r.known);
            EXPECT_EQ(r.reason, reason);
            EXPECT_EQ(r.detail, e.what());
        }
    }
}

}  // namespace
