#include "cli/Cli.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TestDb;

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = cli::run(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(Cli, UsageAndUsageErrors) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"tables", "export", "import", "check", "--version"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "tarvolo " PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
    for (const auto& args : std::vector<std::vector<std::string>>{{"exportar"}, {"export"}, {"tables", "x"}, {"import", "a", "b"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.err.find("Uso:"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, TablesExportCheckImport) {
    TestDb db("create table PRODUTOS (ID integer not null primary key, NOME varchar(20));"
              "insert into PRODUTOS values (1, 'Café'); create table VAZIA (A integer);");
    EXPECT_EQ(run({"tables"}).out, "PRODUTOS\nVAZIA\n");

    Outcome e = run({"export", "produtos"});
    EXPECT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "produtos.TXT Gerado com Sucesso em " + db.dir().path().string() + "\n");
    const fs::path file = db.dir().path() / "produtos.TXT";
    ASSERT_TRUE(fs::exists(file));

    EXPECT_EQ(run({"export", "VAZIA"}).out, "Não ha registro na Tabela.\n");
    Outcome missing = run({"export", "NADA"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Tabela NADA não encontrada no banco de dados.\n");

    db.run("insert into PRODUTOS values (2, 'Chá');");
    Outcome check = run({"check", file.string()});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, "1 registro(s) no arquivo para a tabela PRODUTOS: 1 sem alteração, 0 alterado(s), 0 novo(s); "
                         "1 registro(s) da tabela seriam excluídos. Nada foi alterado.\n");
    EXPECT_EQ(db.dump("select count(*) from PRODUTOS"), "2\n");

    Outcome imp = run({"import", file.string()});
    EXPECT_EQ(imp.code, 0) << imp.err;
    EXPECT_EQ(imp.out, "Gerado Com Sucesso!\n");
    EXPECT_EQ(db.dump("select ID, NOME from PRODUTOS"), "1|Café\n");

    testsupport::writeFile(file, readFile(file) + "x|@#&*y|@#&*\r\n");
    Outcome bad = run({"import", file.string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("linha 5, coluna ID"), std::string::npos) << bad.err;
    EXPECT_EQ(db.dump("select ID, NOME from PRODUTOS"), "1|Café\n");
}

TEST(Cli, ConnectionFailureSaysSoWithTheReasonAndRunsNothing) {
    TestDb db("create table T (A integer);");
    testsupport::writeFile(db.dir().path() / "ZEV.INI", "[conexao]\nDatabase=XX/nao/existe/\nPassword=canary-cli-pw\n");
    Outcome r = run({"export", "T"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Não foi possível conectar com o servidor.\nMotivo: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Motivo: o arquivo de banco de dados /nao/existe/Zev.gdb não existe ou não pode ser aberto.\n"
                         "Detalhe: I/O error"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("canary-cli-pw"), std::string::npos);
    EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT"));

    fs::remove(db.dir().path() / "ZEV.INI");
    Outcome none = run({"tables"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "Não foi possível conectar com o servidor.\nMotivo: O arquivo de configuração " +
                            (db.dir().path() / "ZEV.INI").string() + " não existe.\n");
}

// A refusal of the database: the reason in Portuguese, whole sentences, and the engine's own
// text on a line of its own.
TEST(Cli, RefusalsGiveTheReasonAndTheDatabasesTextApart) {
    TestDb db("create table DUP (ID integer not null primary key, C integer constraint UQ_C unique);"
              "insert into DUP values (1, 1);");
    const fs::path file = db.dir().path() / "DUP.TXT";
    testsupport::writeFile(file, testsupport::tableFile({"ID", "C"}, {{"1", "1"}, {"2", "1"}}));
    Outcome r = run({"import", file.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "Arquivo DUP.TXT, linha 5, coluna C: o banco de dados recusou o registro: o valor 1 da coluna C repete a "
              "chave única UQ_C de outro registro. Nada foi alterado.\n");
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, 55), "Detalhe: violation of PRIMARY or UNIQUE KEY constraint ") << r.err;
    EXPECT_EQ(db.dump("select ID, C from DUP"), "1|1\n");
}

}  // namespace
