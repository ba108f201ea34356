// The program in processes of its own, as users meet it: its standard streams, its progress line
// on a terminal, the embedded engine's lock folder of each account's own, a database file that
// another program holds, and a start that waits on the engine's locks.

#include "app/Engine.h"
#include "platform/Platform.h"
#include "tests/reliability/Common.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"

#include <firebird/Interface.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reliability::Running;
using reliability::RunOptions;
using reliability::RunResult;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::TestDb;
using testsupport::writeFile;

RunResult program(std::vector<std::string> args, std::vector<std::string> env,
                  RunOptions more = {}) {
    more.args = {reliability::toolPath()};
    more.args.insert(more.args.end(), args.begin(), args.end());
    more.env.insert(more.env.end(), env.begin(), env.end());
    return reliability::run(more);
}

// Turns `done` until it holds, for a minute at most (a bound against a hang, not a measure).
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// ---- Standard input and output

TEST(Program, ExportsToStandardOutputAndImportsFromStandardInput) {
    TestDb db(
        "create table PRODUTOS (ID integer not null primary key, NOME varchar(20));"
        "insert into PRODUTOS values (1, 'Café'); insert into PRODUTOS values (2, 'Chá');"
        "create table COPIA (ID integer not null primary key, NOME varchar(20)); create table "
        "VAZIA (A integer);");
    db.connection().detach();  // the embedded engine's file is the program's alone
    TempDir temporary, inputs;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "TMPDIR=" + temporary.path().string()};

    ASSERT_EQ(program({"export", "PRODUTOS"}, env).exitCode, 0);
    const std::string file = readFile(db.dir().path() / "PRODUTOS.TXT");
    const RunResult out = program({"export", "-o", "-", "produtos"}, env);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, file);  // byte for byte, CR LF kept
    EXPECT_EQ(out.err, "");

    const RunResult empty = program({"export", "--saida=-", "VAZIA"}, env);
    EXPECT_EQ(empty.exitCode, 5);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "Não ha registro na Tabela. Nada foi gravado na saída padrão.\n");

    const fs::path input = inputs.path() / "entrada.txt";
    writeFile(input, file);
    const RunResult in = program({"import", "--tabela", "COPIA", "-"}, env, {.input = input});
    EXPECT_EQ(in.exitCode, 0) << in.err;
    EXPECT_EQ(in.out,
              "Gerado Com Sucesso! Tabela COPIA: 0 registro(s) sem alteração, 0 alterado(s), 2 "
              "novo(s) e 0 "
              "excluído(s).\n");
    writeFile(input, file + "3|@#&*x|@#&*y|@#&*\r\n");
    const RunResult bad = program({"check", "-t", "COPIA", "-"}, env, {.input = input});
    EXPECT_EQ(bad.exitCode, 4);
    EXPECT_EQ(bad.err.rfind("Arquivo (entrada padrão), linha 6: a linha tem 3 delimitador(es)", 0),
              0u)
        << bad.err;
    db.connection() = db::Connection::open(db.params());
    EXPECT_EQ(db.dump("select ID, NOME from COPIA order by ID"), "1|Café\n2|Chá\n");
    // The private copies of standard input and of the export are gone.
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// ---- The progress line

TEST(Program, TheProgressLineSaysTheTotalWithTheHostsSeparators) {
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/script to give the program a terminal";
    TestDb db("create table T (ID integer not null, NOME varchar(20));");
    db.connection().detach();
    const fs::path file = db.dir().path() / "T.TXT";
    std::string text = testsupport::headLines("ID|@#&*NOME|@#&*");
    for (int i = 1; i <= 20000; ++i) text += testsupport::dataLine({std::to_string(i), "nome"});
    writeFile(file, text);
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(), "LC_ALL=pt_BR.UTF-8",
                                       "LANG=pt_BR.UTF-8"};
    // script(1) gives the program a terminal for its standard error.
    const std::string command = reliability::toolPath() + " check " + file.string();
    const RunResult shown =
        reliability::run({.args = {"/usr/bin/script", "-qec", command, "/dev/null"}, .env = env});
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_NE(shown.out.find("\rConferindo o arquivo: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" de 20.000 linhas ("), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("20000 registro(s) seriam carregados"), std::string::npos)
        << shown.out;

    const RunResult quiet = reliability::run(
        {.args = {"/usr/bin/script", "-qec", command + " -q", "/dev/null"}, .env = env});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("Conferindo"), std::string::npos) << quiet.out;
}

// ---- Who holds the database file

// The test's own process holds the database open with the engine's shared lock folder; the
// program's engine keeps its locks in a folder of the user's own and so shares none with it:
// the file's own lock keeps it off, for a read and for a load alike, and nothing changes.
TEST(Program, ADatabaseAnotherProcessHoldsIsRefusedWhateverTheLockFolder) {
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(20)); insert into T values "
        "(1, 'um');");
    TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};
    const std::string file = db.dir().folder() + "zev.gdb";
    writeFile(db.dir().path() / "T.TXT", testsupport::tableFile({"ID", "NOME"}, {{"2", "dois"}}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tables"}, {"import", "T.TXT"}}) {
        const RunResult r = program(args, env, {.unset = {"FIREBIRD_LOCK"}});
        EXPECT_EQ(r.exitCode, 3) << args[0];
        EXPECT_EQ(r.err.rfind("O banco de dados está aberto em outro programa.\nMotivo: o arquivo "
                              "de banco de dados " +
                                  file + " está aberto em outro programa deste computador",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("\nDetalhe: I/O error during \"lock\" operation for file"),
                  std::string::npos)
            << r.err;
    }
    // Its own folder, not the shared one.
    EXPECT_TRUE(fs::is_directory(runtime.path() / "firebird"));
    EXPECT_EQ(db.dump("select ID, NOME from T"), "1|um\n");

    db.connection().detach();
    const RunResult alone = program({"import", "T.TXT"}, env, {.unset = {"FIREBIRD_LOCK"}});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
}

// A second Tarvolo on the database another one has open says so; the first is the windows, left
// open on Qt's offscreen platform, whose start says nothing of the runtime folder it found unset.
TEST(Program, ASecondTarvoloSaysTheFirstHasTheDatabase) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(), "QT_QPA_PLATFORM=offscreen"};
    const RunOptions unsetRuntime{.unset = {"XDG_RUNTIME_DIR", "FIREBIRD_LOCK"}};
    RunOptions windows = unsetRuntime;
    windows.args = {reliability::toolPath()};
    windows.env = env;
    Running first(windows);
    // Its hold on the database, where both find it (the runtime folder of an unset
    // XDG_RUNTIME_DIR).
    const std::string saved = platform::environment("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path lock = app::instanceLockFile(db.dir().folder() + "zev.gdb");
    if (!saved.empty()) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    ASSERT_FALSE(lock.empty());
    ASSERT_TRUE(eventually([&] {
        platform::FileLock probe;
        return fs::exists(lock) && !probe.tryLock(lock);
    })) << first.errSoFar();

    const RunResult second = program({"tables"}, env, unsetRuntime);
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_EQ(
        second.err,
        "O Tarvolo já está aberto com este banco.\nMotivo: Outra janela ou outro comando do "
        "Tarvolo "
        "deste usuário está com o banco de dados " +
            db.dir().folder() +
            "zev.gdb aberto, e um banco local só fica aberto em um programa de cada vez: termine o "
            "outro e tente de novo.\n");
    ::kill(first.pid(), SIGTERM);
    const RunResult ended = first.wait();
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.err.find("XDG_RUNTIME_DIR"), std::string::npos) << ended.err;
    EXPECT_EQ(program({"tables"}, env, unsetRuntime).out, "T\n");
}

// An attach that waits on the engine's locks (another process holds the lock of the engine's
// start, as one stopped or dead while holding it would) says so after a few seconds and ends at
// Ctrl+C, instead of hanging without a word.
TEST(Program, AStartThatWaitsOnTheEnginesLocksSaysSoAndEndsAtCtrlC) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    fs::create_directory(runtime.path() / "firebird");
    fs::permissions(runtime.path() / "firebird", fs::perms::owner_all);
    platform::FileLock held;
    ASSERT_TRUE(held.tryLock(runtime.path() / "firebird" / "fb_init"));

    Running waiting(
        {.args = {reliability::toolPath(), "tables"},
         .env = {"ZEV_DIR=" + db.dir().folder(), "XDG_RUNTIME_DIR=" + runtime.path().string()},
         .unset = {"FIREBIRD_LOCK"}});
    const std::string said =
        "O banco está ocupado por outro programa: aguardando que ele libere o banco de dados " +
        db.dir().folder() + "zev.gdb... (Ctrl+C cancela.)\n";
    ASSERT_TRUE(eventually([&] { return waiting.errSoFar() == said; })) << waiting.errSoFar();
    ::kill(waiting.pid(), SIGINT);
    const RunResult r = waiting.wait();
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, said + "Interrompido.\n");
    EXPECT_EQ(r.out, "");

    // Once the lock is free the same start goes through.
    held.release();
    const RunResult after = program(
        {"tables"}, {"ZEV_DIR=" + db.dir().folder(), "XDG_RUNTIME_DIR=" + runtime.path().string()},
        {.unset = {"FIREBIRD_LOCK"}});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, "T\n");
}

// With a Firebird configured to share database files between processes (ServerMode Classic), a
// lock folder of the program's own would let two programs write one file each with locks the
// other does not see: refused, saying how to share the engine's folder instead, which then works.
TEST(Program, AnEngineThatSharesFilesIsNotGivenALockFolderOfItsOwn) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    const std::string installed =
        Firebird::fb_get_master_interface()->getConfigManager()->getRootDirectory();
    if (!fs::exists(fs::path(installed) / "firebird.conf"))
        GTEST_SKIP() << "no firebird.conf in " << installed;
    TempDir root;
    for (const auto& e : fs::directory_iterator(installed))
        if (e.path().filename() != "firebird.conf")
            fs::create_symlink(e.path(), root.path() / e.path().filename());
    writeFile(root.path() / "firebird.conf",
              readFile(fs::path(installed) / "firebird.conf") + "\nServerMode = Classic\n");
    TempDir runtime, locks;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "FIREBIRD=" + root.path().string(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};

    const RunResult refused = program({"tables"}, env, {.unset = {"FIREBIRD_LOCK"}});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(
        refused.err.rfind(
            "Não foi possível abrir o banco de dados.\nMotivo: O Firebird deste computador está "
            "configurado com ServerMode = Classic (firebird.conf)",
            0),
        0u)
        << refused.err;
    EXPECT_NE(refused.err.find("Defina FIREBIRD_LOCK"), std::string::npos) << refused.err;

    std::vector<std::string> shared = env;
    shared.push_back("FIREBIRD_LOCK=" + locks.folder());
    const RunResult chosen = program({"tables"}, shared);
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "T\n");
}

// ---- Two accounts of one machine

// An account made for the test, removed with its runtime folder at the end.
class Account {
  public:
    explicit Account(const std::string& name, const fs::path& home) : name_(name) {
        reliability::run({.args = {"/usr/sbin/userdel", name}});  // one a killed run left
        const RunResult r =
            reliability::run({.args = {"/usr/sbin/useradd", "-M", "-d", home.string(), "-s",
                                       "/usr/sbin/nologin", name}});
        if (r.exitCode != 0) throw std::runtime_error("useradd " + name + ": " + r.err);
        const passwd* pw = ::getpwnam(name.c_str());
        if (!pw) throw std::runtime_error("no account " + name);
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        fs::create_directories(home);
        ::chown(home.c_str(), uid_, gid_);
        home_ = home;
    }
    ~Account() {
        std::error_code ec;
        fs::remove_all("/tmp/runtime-" + name_, ec);
        reliability::run({.args = {"/usr/sbin/userdel", name_}});
    }
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // The program as this account, from a login without a runtime folder named.
    RunOptions as(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        RunOptions o{.args = {reliability::toolPath()},
                     .env = {"HOME=" + home_.string(), "LC_ALL=C.UTF-8"},
                     .uid = uid_,
                     .gid = gid_,
                     .unset = {"XDG_RUNTIME_DIR", "FIREBIRD_LOCK", "ZEV_DIR"}};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env.insert(o.env.end(), env.begin(), env.end());
        return o;
    }

  private:
    std::string name_;
    fs::path home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Every account can use Database=LOCAL, whoever made the engine's shared lock folder (the
// server's account, or the first operator): each account's engine keeps its locks in a folder of
// its own. And the one database two accounts could both open is opened by one at a time: the
// second is refused, its load too, and the file stays sound.
TEST(Program, EveryAccountUsesItsOwnLockFolderAndOneDatabaseIsOpenedByOneAtATime) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make accounts";
    if (::access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "no useradd";
    TempDir homes;
    fs::permissions(homes.path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string tag = std::to_string(::getpid());
    // /tmp/firebird as a machine has it: the server's, or else the first operator's, mode 770.
    std::optional<Account> first;
    first.emplace("tvla" + tag, homes.path() / "a");
    Account second("tvlb" + tag, homes.path() / "b");
    bool madeShared = false;
    if (!fs::exists("/tmp/firebird")) {
        fs::create_directory("/tmp/firebird");
        ::chown("/tmp/firebird", first->uid(), first->gid());
        madeShared = true;
    }
    ::chmod("/tmp/firebird", 0770);
    struct Unmake {
        bool made;
        ~Unmake() {
            std::error_code ec;
            if (made) fs::remove_all("/tmp/firebird", ec);
        }
    } unmake{madeShared};
    struct stat shared {};
    ASSERT_EQ(::stat("/tmp/firebird", &shared), 0);
    ASSERT_NE(shared.st_uid, second.uid());

    for (const Account* account : {&*first, &second}) {
        const RunResult init = reliability::run(account->as({"init", "--demo"}));
        ASSERT_EQ(init.exitCode, 0) << init.err;
        const RunResult exported = reliability::run(account->as({"export", "CLIENTES"}));
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
    }
    EXPECT_TRUE(fs::exists(homes.path() / "b" / "ZEV" / "CLIENTES.TXT"));

    // The first account's database, which the second may open too.
    const fs::path zev = homes.path() / "a" / "ZEV";
    ::chmod(zev.c_str(), 0777);
    ::chmod((zev / "zev.gdb").c_str(), 0666);
    ::chmod((zev / "ZEV.INI").c_str(), 0644);
    const std::string before = readFile(zev / "CLIENTES.TXT");
    writeFile(zev / "CLIENTES.TXT",
              testsupport::headLines("CODIGO|@#&*NOME|@#&*") + "1|@#&*outro|@#&*\r\n");
    ::chmod((zev / "CLIENTES.TXT").c_str(), 0644);

    RunOptions windows = first->as({}, {"QT_QPA_PLATFORM=offscreen"});
    Running holder(windows);
    ASSERT_TRUE(eventually([&] {
        // The engine's exclusive lock on the file, as every other process meets it.
        const int fd = ::open((zev / "zev.gdb").c_str(), O_RDONLY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        return locked;
    })) << holder.errSoFar();
    const std::vector<std::string> there{"ZEV_DIR=" + zev.string()};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tables"}, {"import", (zev / "CLIENTES.TXT").string()}}) {
        const RunResult r = reliability::run(second.as(args, there));
        EXPECT_EQ(r.exitCode, 3) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind("O banco de dados está aberto em outro programa.\n", 0), 0u) << r.err;
    }
    ::kill(holder.pid(), SIGTERM);
    EXPECT_EQ(holder.wait().signal, 0);

    // Nothing changed, nothing broken: the engine's own check of every page.
    TempDir checkLocks;
    const RunResult validation = reliability::run(
        {.args = {"/usr/bin/gfix", "-v", "-full", "-user", "SYSDBA", (zev / "zev.gdb").string()},
         .env = {"FIREBIRD_LOCK=" + checkLocks.folder()}});
    if (::access("/usr/bin/gfix", X_OK) == 0) {
        EXPECT_EQ(validation.exitCode, 0) << validation.out << validation.err;
        EXPECT_EQ(validation.out + validation.err, "");
    }
    writeFile(zev / "CLIENTES.TXT", before);
    const RunResult again = reliability::run(first->as({"check", "CLIENTES.TXT"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("120 sem alteração"), std::string::npos) << again.out;
    // Alone now, the second account opens it too.
    EXPECT_EQ(reliability::run(second.as({"tables"}, there)).exitCode, 0);
}

}  // namespace
