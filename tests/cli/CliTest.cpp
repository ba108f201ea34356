#include "cli/Cli.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <sstream>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A location without a server is a file the program opens itself: no server to speak of.
    EXPECT_EQ(r.err.rfind("Não foi possível abrir o banco de dados.\nMotivo: ", 0), 0u) << r.err;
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

// The program run in a process of its own, as the user nobody when this one is root (who may
// write any file), with `env` added; its standard error.
std::string runProgramAsOperator(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return err;
}

// A database file the operator may read but not write (an installation copied from a CD, a
// share mounted read-only for them): the engine opens it, and cannot; said in our words, and
// not as a server's trouble, since there is none.
TEST(Cli, ADatabaseFileTheOperatorCannotWriteIsSaidSo) {
    TestDb db("create table T (A integer);");
    db.connection().detach();
    const fs::path folder = db.dir().path();
    const fs::path file = folder / "zev.gdb";
    testsupport::writeFile(folder / "ZEV.INI", "[conexao]\r\nDatabase=LOCAL\r\n");
    fs::permissions(folder / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The embedded engine's lock files, where the operator may write them.
    const fs::path locks = folder / "travas";
    fs::create_directory(locks);
    fs::permissions(locks, fs::perms::all);
    const std::string err = runProgramAsOperator(
        {TARVOLO_PROGRAM, "tables"}, {"ZEV_DIR=" + folder.string() + "/", "FIREBIRD_LOCK=" + locks.string() + "/"});
    EXPECT_EQ(err.rfind("Não foi possível abrir o banco de dados.\nMotivo: o arquivo de banco de dados " + file.string() +
                            " só pode ser lido: o sistema não permite gravar nele. Quem abre o banco de dados precisa "
                            "de permissão de gravação no arquivo.\nDetalhe: ",
                        0),
              0u)
        << err;

    // Nor may the engine keep its lock files where the operator may not write (a lock folder
    // left to the server's account).
    const fs::path closed = folder / "fechada";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::none);
    const std::string locked = runProgramAsOperator(
        {TARVOLO_PROGRAM, "tables"}, {"ZEV_DIR=" + folder.string() + "/", "FIREBIRD_LOCK=" + closed.string() + "/"});
    EXPECT_EQ(locked.rfind("Não foi possível abrir o banco de dados.\nMotivo: o sistema operacional não deixou o banco de "
                           "dados usar " + closed.string() + "/ (a operação \"",
                           0),
              0u)
        << locked;
    fs::permissions(closed, fs::perms::owner_all);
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
