// The program in processes of its own, as users meet it: its standard streams, its progress line
// on a terminal, the embedded engine's lock folder of each account's own, a database file that
// another program holds, and a start that waits on the engine's locks.

#include "app/Engine.h"
#include "platform/Platform.h"
#include "tests/reliability/Common.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"

#include <firebird/Interface.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// ---- The installation's regional formats

// Runs the program with nothing of this environment but the ZEV folder and `extra`, as cron and
// env -i start it.
RunResult bare(const std::vector<std::string>& args, const std::string& zev,
               const std::vector<std::string>& extra = {}) {
    RunOptions o;
    o.args = {"/usr/bin/env", "-i", "ZEV_DIR=" + zev};
    // The sanitizers' settings are the build's, not the environment's under test.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            o.args.push_back(std::string(name) + "=" + value);
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.args.push_back(reliability::toolPath());
    o.args.insert(o.args.end(), args.begin(), args.end());
    return reliability::run(o);
}

struct RegionCase {
    const char* name;
    std::vector<std::string> environment;  // of the run
    bool noted;                            // the run says it used the installation's formats
};

class Regions : public ::testing::TestWithParam<RegionCase> {};

// The files of an installation recorded as pt_BR are written and read the same whatever LANG
// says: a date valid in both regions keeps its day, and a file of the other region's formats is
// refused saying what it seems to use.
TEST_P(Regions, FilesFollowTheInstallationWhateverTheEnvironment) {
    TestDb db(
        "create table T (ID integer not null primary key, D date, V numeric(9,2));"
        "insert into T values (1, '2024-04-03', 4.80);");
    db.connection().detach();
    writeFile(db.dir().path() / "ZEV.INI",
              readFile(db.dir().path() / "ZEV.INI") + "\r\n[formatos]\r\nRegiao=pt_BR\r\n");
    const std::string zev = db.dir().folder();
    const RunResult out = bare({"export", "T"}, zev, GetParam().environment);
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(testsupport::dataLines(readFile(db.dir().path() / "T.TXT")),
              "1|@#&*03/04/2024|@#&*4,80|@#&*\r\n");
    const std::string note =
        "Datas e números dos arquivos nos formatos regionais da instalação, pt_BR (Regiao do "
        "ZEV.INI), não nos do ambiente";
    EXPECT_EQ(out.err.find(note) != std::string::npos, GetParam().noted) << out.err;

    const fs::path us = db.dir().path() / "us" / "T.TXT";
    fs::create_directory(us.parent_path());
    writeFile(us, testsupport::tableFile({"ID", "D", "V"}, {{"1", "04/03/2024", "9.50"}}));
    const RunResult refused = bare({"import", us.string()}, zev, GetParam().environment);
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_NE(refused.err.find("\"9.50\" não é um número válido. O arquivo parece usar ponto como "
                               "separador decimal"),
              std::string::npos)
        << refused.err;
    writeFile(us, testsupport::tableFile({"ID", "D", "V"}, {{"1", "7/28/2024", "9,50"}}));
    const RunResult dates = bare({"check", us.string()}, zev, GetParam().environment);
    EXPECT_EQ(dates.exitCode, 4);
    EXPECT_NE(dates.err.find("O arquivo parece ter datas como m/d/a, e a instalação usa d/m/a"),
              std::string::npos)
        << dates.err;

    // Its own file, read as it was written: the row unchanged, 3 April still.
    const RunResult back = bare({"check", "T.TXT"}, zev, GetParam().environment);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.out.find("1 sem alteração"), std::string::npos) << back.out;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Regions,
    testing::Values(RegionCase{"NoLocale", {}, true},
                    RegionCase{"UnitedStates", {"LANG=en_US.UTF-8"}, true},
                    RegionCase{"CLocaleOverLang", {"LANG=pt_BR.UTF-8", "LC_ALL=C"}, true},
                    RegionCase{"Brazilian", {"LANG=pt_BR.UTF-8"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run records the environment's region, or pt_BR when it names none; of an existing
// ZEV.INI without one it says what to add, and leaves it as it was.
TEST(Program, InitRecordsTheRegion) {
    struct Case {
        std::vector<std::string> environment, args;
        std::string region;
    };
    for (const Case& c : {Case{{}, {}, "pt_BR"}, Case{{"LANG=en_US.UTF-8"}, {}, "en_US"},
                          Case{{"LANG=en_US.UTF-8"}, {"--regiao", "pt_PT"}, "pt_PT"}}) {
        TempDir home;
        const std::string zev = (home.path() / "ZEV").string() + "/";
        std::vector<std::string> args{"init"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = bare(args, zev, c.environment);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(readFile(home.path() / "ZEV" / "ZEV.INI").find("\r\nRegiao=" + c.region + "\r\n"),
                  std::string::npos)
            << c.region;
        EXPECT_NE(r.out.find("Formatos regionais dos arquivos: " + c.region), std::string::npos)
            << r.out;
    }
    TempDir home;
    const std::string earlier = "[conexao]\r\nDatabase=LOCAL\r\n";
    writeFile(home.path() / "ZEV.INI", earlier);
    const RunResult kept = bare({"init"}, home.path().string() + "/", {"LANG=en_US.UTF-8"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(readFile(home.path() / "ZEV.INI"), earlier);
    EXPECT_NE(kept.out.find("acrescente a ele a seção [formatos] com Regiao=en_US"),
              std::string::npos)
        << kept.out;
    const RunResult unknown = bare({"init", "--regiao", "xx_YY"}, home.path().string() + "/");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("xx_YY não é uma região conhecida"), std::string::npos)
        << unknown.err;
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

// ---- The account's engine host

// What the account's engine host folder says of it: its port and its server's pid (0 when the
// folder names none).
struct HostSeen {
    int port = 0;
    pid_t server = 0;
};

// The file's text, empty when it is not there.
std::string readIfThere(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HostSeen hostSeen(const fs::path& runtime) {
    std::istringstream in(readIfThere(runtime / "engine" / "host"));
    HostSeen h;
    long pid = 0;
    if (!(in >> h.port >> pid)) return {};
    h.server = static_cast<pid_t>(pid);
    return h;
}

// Running, not a zombie (a killed host's server that nobody reaped yet is no host).
bool alive(pid_t pid) {
    if (pid <= 0) return false;
    const std::string line = readIfThere("/proc/" + std::to_string(pid) + "/stat");
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The parent of `pid` (the host's keeper, for its server).
pid_t parentOf(pid_t pid) {
    std::istringstream stat(readIfThere("/proc/" + std::to_string(pid) + "/stat"));
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long parent = 0;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

// True when process `pid` has `file` open (a look at its descriptors).
bool holdsOpen(pid_t pid, const fs::path& file) {
    std::error_code ec;
    const fs::path want = fs::canonical(file, ec);
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(e.path(), linkEc) == want) return true;
    }
    return false;
}

// A runtime folder of the test's own, whose host (if one was started in it) ends with it.
struct Runtime {
    TempDir dir;
    Runtime() { fs::permissions(dir.path(), fs::perms::owner_all); }
    ~Runtime() {
        const pid_t server = hostSeen(dir.path()).server;
        std::error_code ec;
        fs::remove_all(dir.path() / "engine", ec);
        // The host sees its folder gone and ends; waited for, so no test leaves one behind.
        for (int i = 0; i < 400 && alive(server); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const fs::path& path() const { return dir.path(); }
};

// The program as the account runs it: the engine host, not the engine in-process.
const RunOptions kOwn{.unset = {"FIREBIRD_LOCK", "FIREBIRD"}};

// The windows open on the account's local database, and the same account's commands on it at
// once: each works with its usual guarantees, the loads wait for one another's hold on the table
// and lose nothing, and the windows end as usual. A host of another runtime folder (another
// account's, or another login's) is refused the file while this one has it, and opens it after.
TEST(Program, TheWindowsAndTheCommandsOpenTheLocalDatabaseAtOnce) {
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(20)); insert into T values "
        "(1, 'um'); insert into T values (2, 'dois');");
    db.connection().detach();
    Runtime runtime, otherRuntime;
    const fs::path file = db.dir().path() / "zev.gdb";
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                       "QT_QPA_PLATFORM=offscreen"};
    RunOptions windows = kOwn;
    windows.args = {reliability::toolPath()};
    windows.env = env;
    Running open(windows);
    ASSERT_TRUE(eventually([&] {
        const pid_t server = hostSeen(runtime.path()).server;
        return alive(server) && holdsOpen(server, file);
    })) << open.errSoFar();
    // The windows hold no engine of their own: the host has the file.
    EXPECT_FALSE(holdsOpen(open.pid(), file));

    const RunResult tables = program({"tables"}, env, kOwn);
    EXPECT_EQ(tables.exitCode, 0) << tables.err;
    EXPECT_EQ(tables.out, "T\n");
    const RunResult exported = program({"export", "T"}, env, kOwn);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const RunResult same = program({"check", "T.TXT"}, env, kOwn);
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("2 sem alteração"), std::string::npos) << same.out;

    // Loads of several files at once: each waits for the table while another has it.
    const std::vector<std::vector<std::string>> rows{
        {"1", "um"}, {"2", "dois"}, {"3", "tres"}, {"4", "quatro"}, {"5", "cinco"}, {"6", "seis"}};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each in a folder of its own: the file's name names the table.
        fs::create_directory(db.dir().path() / ("v" + std::to_string(i)));
        names.push_back((db.dir().path() / ("v" + std::to_string(i)) / "T.TXT").string());
        std::string text = testsupport::headLines("ID|@#&*NOME|@#&*");
        for (std::size_t r = 0; r <= i; ++r)
            text += testsupport::dataLine({rows[r][0], rows[r][1]});
        writeFile(names.back(), text);
    }
    std::vector<std::unique_ptr<Running>> loads;
    for (const std::string& name : names) {
        RunOptions load = kOwn;
        load.args = {reliability::toolPath(), "import", name};
        load.env = env;
        loads.push_back(std::make_unique<Running>(load));
    }
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const RunResult r = loads[i]->wait();
        EXPECT_EQ(r.exitCode, 0) << names[i] << ": " << r.err;
        EXPECT_NE(r.out.find("Gerado Com Sucesso! Tabela T:"), std::string::npos) << r.out;
    }
    // One of the files, whole: the table is never a mix of two.
    int whole = 0;
    for (const std::string& name : names) {
        const RunResult r = program({"check", name}, env, kOwn);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        whole += r.out.find(
                     " 0 alterado(s), 0 novo(s); 0 registro(s) da tabela seriam "
                     "excluídos") != std::string::npos;
    }
    EXPECT_EQ(whole, 1);

    std::vector<std::string> elsewhere = env;
    elsewhere[1] = "XDG_RUNTIME_DIR=" + otherRuntime.path().string();
    const RunResult refused = program({"tables"}, elsewhere, kOwn);
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.err.rfind("O banco de dados está aberto em outro programa.\nMotivo: o "
                                "arquivo de banco de dados " +
                                    db.dir().folder() + "zev.gdb está aberto em outro programa",
                                0),
              0u)
        << refused.err;

    ::kill(open.pid(), SIGTERM);
    const RunResult ended = open.wait();
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // Nobody of the first folder has it now: the other folder's host opens it.
    EXPECT_EQ(program({"tables"}, elsewhere, kOwn).out, "T\n");
}

// The account's processes that start at once with no host make one host between them, and each
// of them works on it.
TEST(Program, StartsAtOnceMakeOneEngineHost) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    Runtime runtime;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};
    std::vector<std::unique_ptr<Running>> starts;
    for (int i = 0; i < 8; ++i) {
        RunOptions o = kOwn;
        o.args = {reliability::toolPath(), "tables"};
        o.env = env;
        starts.push_back(std::make_unique<Running>(o));
    }
    for (const auto& p : starts) {
        const RunResult r = p->wait();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "T\n");
    }
    // Every server of this folder, by the root its environment names.
    const std::string root = "FIREBIRD=" + (runtime.path() / "engine").string();
    std::vector<pid_t> servers;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (!alive(pid)) continue;
        std::istringstream environ(readIfThere(e.path() / "environ"));
        for (std::string entry; std::getline(environ, entry, '\0');)
            if (entry == root && fs::read_symlink(e.path() / "exe", ec) == "/usr/sbin/firebird")
                servers.push_back(pid);
    }
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0], hostSeen(runtime.path()).server);
}

// A host that is gone, or that a folder only seems to name, is found out and started anew: its
// server killed (its keeper sees it and ends), its keeper killed (the server ends with it), and
// a folder that still names a port another program listens on, from a host long gone.
struct GoneHost {
    const char* name;
    enum { Server, Keeper, StalePort } what;
};

class EngineHostGone : public testing::TestWithParam<GoneHost> {};

TEST_P(EngineHostGone, IsStartedAnew) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    Runtime runtime;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};
    ASSERT_EQ(program({"tables"}, env, kOwn).out, "T\n");
    const HostSeen first = hostSeen(runtime.path());
    ASSERT_TRUE(alive(first.server));
    const pid_t keeper = parentOf(first.server);
    ASSERT_GT(keeper, 1);

    int taken = -1;
    switch (GetParam().what) {
        case GoneHost::Server:
            ::kill(first.server, SIGKILL);
            break;
        case GoneHost::Keeper:
            ::kill(keeper, SIGKILL);
            break;
        case GoneHost::StalePort: {
            ::kill(keeper, SIGKILL);
            ::kill(first.server, SIGKILL);
            ASSERT_TRUE(eventually([&] { return !alive(first.server) && !alive(keeper); }));
            // The test listens on the port the folder names, and names itself its server.
            taken = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(first.port));
            const int one = 1;
            ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ASSERT_EQ(::listen(taken, 4), 0);
            writeFile(runtime.path() / "engine" / "host",
                      std::to_string(first.port) + " " + std::to_string(::getpid()) + "\n");
            break;
        }
    }
    const RunResult again = program({"tables"}, env, kOwn);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "T\n");
    const HostSeen second = hostSeen(runtime.path());
    EXPECT_TRUE(alive(second.server));
    EXPECT_NE(second.server, first.server);
    EXPECT_NE(second.server, ::getpid());
    if (taken >= 0) {
        EXPECT_NE(second.port, first.port);
        ::close(taken);
    }
    EXPECT_FALSE(alive(first.server));
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineHostGone,
                         testing::Values(GoneHost{"ServerKilled", GoneHost::Server},
                                         GoneHost{"KeeperKilled", GoneHost::Keeper},
                                         GoneHost{"StalePortTakenByAnother", GoneHost::StalePort}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user of ZEV.INI is the user the database sees through the host, as in-process: a user of
// no rights lists the tables and is refused their rows, and the owner's rights are the owner's.
TEST(Program, TheSettingsUserIsTheUserTheDatabaseSees) {
    TestDb db("create table T (ID integer); insert into T values (7);");
    db.connection().detach();
    Runtime runtime;
    writeFile(db.dir().path() / "ZEV.INI", "[conexao]\nDatabase=LOCAL\nUser_Name=operador\n");
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};
    for (const RunOptions& how :
         {kOwn, RunOptions{.env = {"FIREBIRD_LOCK=" + (runtime.path() / "in").string()}}}) {
        const RunResult tables = program({"tables"}, env, how);
        EXPECT_EQ(tables.exitCode, 0) << tables.err;
        EXPECT_EQ(tables.out, "T\n");
        const RunResult refused = program({"export", "T"}, env, how);
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_NE(refused.err.find("o usuário não tem permissão de leitura (SELECT) na tabela T"),
                  std::string::npos)
            << refused.err;
    }
    writeFile(db.dir().path() / "ZEV.INI", "[conexao]\nDatabase=LOCAL\nUser_Name=sysdba\n");
    const RunResult owner = program({"export", "T"}, env, kOwn);
    EXPECT_EQ(owner.exitCode, 0) << owner.err;
}

// The host ends by itself once no process of the account has used it for its idle time, and not
// while one still has it open; and at once when its folder goes.
TEST(Program, TheEngineHostEndsWhenNobodyUsesIt) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    Runtime runtime;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                       "TARVOLO_ENGINE_IDLE=1", "QT_QPA_PLATFORM=offscreen"};
    ASSERT_EQ(program({"tables"}, env, kOwn).out, "T\n");
    const pid_t first = hostSeen(runtime.path()).server;
    ASSERT_TRUE(alive(first));
    EXPECT_TRUE(eventually([&] { return !alive(first); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(runtime.path() / "engine" / "host"); }));

    RunOptions windows = kOwn;
    windows.args = {reliability::toolPath()};
    windows.env = env;
    Running open(windows);
    ASSERT_TRUE(eventually([&] { return alive(hostSeen(runtime.path()).server); }))
        << open.errSoFar();
    const pid_t second = hostSeen(runtime.path()).server;
    // Several idle times over, the windows still hold it.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(alive(second));
    EXPECT_EQ(program({"tables"}, env, kOwn).out, "T\n");
    ::kill(open.pid(), SIGTERM);
    EXPECT_EQ(open.wait().exitCode, 0);
    EXPECT_TRUE(eventually([&] { return !alive(second); }));

    ASSERT_EQ(program({"tables"}, {env[0], env[1]}, kOwn).out, "T\n");
    const pid_t third = hostSeen(runtime.path()).server;
    ASSERT_TRUE(alive(third));
    fs::remove_all(runtime.path() / "engine");
    EXPECT_TRUE(eventually([&] { return !alive(third); }));
}

// A start that waits says so after a few seconds and ends at Ctrl+C, instead of hanging without
// a word: on the host's start lock (another process of the account starting it, or stopped while
// it did), and, with the engine in-process (FIREBIRD_LOCK), on the engine's own start lock that
// another process holds, as one stopped or dead while holding it would.
struct StuckStart {
    const char* name;
    bool host;
};

class StartThatWaits : public testing::TestWithParam<StuckStart> {};

TEST_P(StartThatWaits, SaysSoAndEndsAtCtrlC) {
    TestDb db("create table T (ID integer);");
    db.connection().detach();
    Runtime runtime;
    TempDir locks;
    std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                 "XDG_RUNTIME_DIR=" + runtime.path().string()};
    RunOptions how = kOwn;
    fs::path lock;
    std::string said;
    if (GetParam().host) {
        fs::create_directory(runtime.path() / "engine");
        fs::permissions(runtime.path() / "engine", fs::perms::owner_all);
        lock = runtime.path() / "engine" / "start.lock";
        said = "Aguardando o servidor de banco de dados desta conta abrir o banco de dados " +
               db.dir().folder() + "zev.gdb... (Ctrl+C cancela.)\n";
    } else {
        env.push_back("FIREBIRD_LOCK=" + locks.folder());
        how.unset = {"FIREBIRD"};
        lock = locks.path() / "fb_init";
        said =
            "O banco está ocupado por outro programa: aguardando que ele libere o banco de "
            "dados " +
            db.dir().folder() + "zev.gdb... (Ctrl+C cancela.)\n";
    }
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    RunOptions waitingRun = how;
    waitingRun.args = {reliability::toolPath(), "tables"};
    waitingRun.env = env;
    Running waiting(waitingRun);
    ASSERT_TRUE(eventually([&] { return waiting.errSoFar() == said; })) << waiting.errSoFar();
    ::kill(waiting.pid(), SIGINT);
    const RunResult r = waiting.wait();
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, said + "Interrompido.\n");
    EXPECT_EQ(r.out, "");

    // Once the lock is free the same start goes through.
    ::close(held);
    const RunResult after = program({"tables"}, env, how);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, "T\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, StartThatWaits,
                         testing::Values(StuckStart{"OnTheHostsStart", true},
                                         StuckStart{"OnTheEngineInProcess", false}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// True while a process of user `uid` runs.
bool runsProcesses(uid_t uid) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        struct stat st {};
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            ::stat(e.path().c_str(), &st) == 0 && st.st_uid == uid)
            return true;
    }
    return false;
}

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
        fs::remove_all("/tmp/tarvolo-" + std::to_string(uid_), ec);
        // Its engine host sees its folder gone and ends; userdel refuses an account that runs.
        for (int i = 0; i < 400 && runsProcesses(uid_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reliability::run({.args = {"/usr/sbin/userdel", name_}});
    }
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    uid_t uid() const { return uid_; }
    const std::string& name() const { return name_; }
    gid_t gid() const { return gid_; }
    // The program as this account, from a login without a runtime folder named.
    RunOptions as(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        RunOptions o{.args = {reliability::toolPath()},
                     .env = {"HOME=" + home_.string(), "LC_ALL=C.UTF-8"},
                     .uid = uid_,
                     .gid = gid_,
                     .unset = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "FIREBIRD_LOCK", "ZEV_DIR"}};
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
        // An account without LANG: the installation's formats, and said so.
        EXPECT_EQ(exported.err.find("Datas e números dos arquivos nos formatos regionais da "
                                    "instalação, pt_BR"),
                  0u)
            << exported.err;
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

// Another account of the machine cannot reach this account's engine host: the host's folder is
// closed to it (and its password with it), the host's port takes no login of the other's (not
// the usual SYSDBA password, not none), and the other's own host cannot open the first's
// database file.
TEST(Program, AnotherAccountCannotReachThisAccountsEngineHost) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make accounts";
    if (::access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "no useradd";
    if (::access("/usr/bin/isql-fb", X_OK) != 0) GTEST_SKIP() << "no isql-fb";
    TempDir homes;
    fs::permissions(homes.path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string tag = std::to_string(::getpid());
    Account first("tvha" + tag, homes.path() / "a"), second("tvhb" + tag, homes.path() / "b");
    for (const Account* account : {&first, &second}) {
        const RunResult init = reliability::run(account->as({"init", "--demo"}));
        ASSERT_EQ(init.exitCode, 0) << init.err;
    }
    const fs::path database = homes.path() / "a" / "ZEV" / "zev.gdb";
    // The first account's desktop session, its windows in it.
    const fs::path runtime = "/run/user/" + std::to_string(first.uid());
    ASSERT_TRUE(fs::is_directory("/run/user"));
    fs::create_directory(runtime);
    ::chown(runtime.c_str(), first.uid(), first.gid());
    ::chmod(runtime.c_str(), 0700);
    struct Unsession {
        fs::path folder;
        ~Unsession() {
            const pid_t server = hostSeen(folder).server;
            std::error_code ec;
            fs::remove_all(folder, ec);
            for (int i = 0; i < 400 && alive(server); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } unsession{runtime};
    Running windows(
        first.as({}, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()}));
    ASSERT_TRUE(eventually([&] {
        const pid_t server = hostSeen(runtime).server;
        return alive(server) && holdsOpen(server, database);
    })) << windows.errSoFar();
    const HostSeen host = hostSeen(runtime);
    struct stat seen {};
    ASSERT_EQ(
        ::stat(host.server > 0 ? ("/proc/" + std::to_string(host.server)).c_str() : "/", &seen), 0);
    EXPECT_EQ(seen.st_uid, first.uid());  // the host runs as its account
    ASSERT_EQ(::stat((runtime / "engine").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 0777, 0700u);
    EXPECT_EQ(seen.st_uid, first.uid());
    ASSERT_EQ(::stat((runtime / "engine" / "password").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 0777, 0600u);

    // A command of the same account from cron (no XDG_RUNTIME_DIR): the session's host, at once.
    const RunResult fromCron = reliability::run(first.as({"tables"}));
    EXPECT_EQ(fromCron.exitCode, 0) << fromCron.err;
    EXPECT_NE(fromCron.out.find("CLIENTES"), std::string::npos) << fromCron.out;
    EXPECT_EQ(hostSeen(runtime).server, host.server);

    const RunResult peek =
        reliability::run({.args = {"/bin/cat", (runtime / "engine" / "password").string()},
                          .uid = second.uid(),
                          .gid = second.gid()});
    EXPECT_NE(peek.exitCode, 0);
    EXPECT_EQ(peek.out, "");

    TempDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    writeFile(scratch.path() / "show.sql", "show tables;\n");
    ::chmod((scratch.path() / "show.sql").c_str(), 0644);
    const std::string location = "127.0.0.1/" + std::to_string(host.port) + ":" + database.string();
    for (const std::string& password : {std::string("masterkey"), std::string("x")}) {
        const RunResult r = reliability::run(
            {.args = {"/usr/bin/isql-fb", "-q", "-user", "SYSDBA", "-password", password, location},
             .env = {"HOME=" + (homes.path() / "b").string(), "FIREBIRD_LOCK=" + scratch.folder()},
             .uid = second.uid(),
             .gid = second.gid(),
             .input = scratch.path() / "show.sql",
             .unset = {"ISC_USER", "ISC_PASSWORD", "FIREBIRD"}});
        EXPECT_NE(r.out.find("CLIENTES"), 0u) << r.out;
        EXPECT_EQ(r.out.find("CLIENTES"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("Your user name and password are not defined"), std::string::npos)
            << r.out << r.err;
    }

    // The second account's own host, told to open the first's file.
    const fs::path otherIni = homes.path() / "b" / "ZEV" / "ZEV.INI";
    std::string ini = readFile(otherIni);
    ini.replace(ini.find("Database=LOCAL"), std::string("Database=LOCAL").size(),
                "Database=" + database.string());
    writeFile(otherIni, ini);
    const RunResult refused = reliability::run(second.as({"tables"}));
    EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
    EXPECT_EQ(refused.out, "");

    ::kill(windows.pid(), SIGTERM);
    EXPECT_EQ(windows.wait().exitCode, 0);
}

// The engine's exclusive lock on a database file, as every other process meets it: the program
// has it open.
bool openedByAProgram(const fs::path& database) {
    const int fd = ::open(database.c_str(), O_RDONLY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return locked;
}

// Any account may make a folder in /tmp first, under the name another account's program would
// use for its runtime files: that account still has a folder of its own, in its home, on the
// command line and in the windows; the engine's shared /tmp/firebird/ is never used; and when no
// folder of its own can be had the message names the folder taken and its owner.
TEST(Program, ARuntimeFolderAnotherAccountTookFirstIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make accounts";
    if (::access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "no useradd";
    TempDir homes;
    fs::permissions(homes.path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string tag = std::to_string(::getpid());
    Account first("tvra" + tag, homes.path() / "a"), second("tvrb" + tag, homes.path() / "b");
    // What the first account does: mkdir /tmp/tarvolo-<the second's id>.
    const fs::path taken = "/tmp/tarvolo-" + std::to_string(second.uid());
    fs::remove_all(taken);
    fs::create_directory(taken);
    ASSERT_EQ(::chown(taken.c_str(), first.uid(), first.gid()), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "--demo"}, {"export", "CLIENTES"}}) {
        const RunResult r = reliability::run(second.as(args));
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        // Without a region of its own (C), the export says it used the installation's.
        EXPECT_EQ(r.err, args[0] == "export"
                             ? msg::fill(msg::kFormatsOfInstallation, {"pt_BR", "C"}) + "\n"
                             : "")
            << args[0];
    }
    EXPECT_TRUE(fs::exists(homes.path() / "b" / "ZEV" / "CLIENTES.TXT"));
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const fs::path own = homes.path() / "b" / ".cache" / "tarvolo" / (std::string("run-") + host);
    struct stat st {};
    ASSERT_EQ(::lstat((own / "firebird").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, second.uid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(taken.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, first.uid());
    EXPECT_TRUE(fs::is_empty(taken)) << "nothing of the second account's in the first's folder";

    // The windows open the database the same way.
    Running windows(second.as({}, {"QT_QPA_PLATFORM=offscreen"}));
    EXPECT_TRUE(eventually([&] {
        return openedByAProgram(homes.path() / "b" / "ZEV" / "zev.gdb");
    })) << windows.errSoFar();
    ::kill(windows.pid(), SIGTERM);
    EXPECT_EQ(windows.wait().signal, 0);

    // No folder of its own to be had (its cache folder is where it may not write): said, naming
    // the folder taken and its owner; nothing made, nothing opened.
    const std::vector<std::string> noCache{"XDG_CACHE_HOME=" + (homes.path() / "a" / "c").string()};
    const RunResult refused = reliability::run(second.as({"tables"}, noCache));
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.err.rfind("Não foi possível abrir o banco de dados.\nMotivo: O banco local "
                                "precisa de uma pasta só desta conta para as suas travas",
                                0),
              0u)
        << refused.err;
    for (const std::string& part :
         {taken.string() + " já existe e é da conta de id " + std::to_string(first.uid()) + " (" +
              first.name() + ")",
          (homes.path() / "a" / "c").string() + " não pôde ser usada: ",
          std::string("/tmp/firebird/) não é usada"), std::string("XDG_RUNTIME_DIR")})
        EXPECT_NE(refused.err.find(part), std::string::npos) << part << "\n" << refused.err;
    const fs::path another = homes.path() / "b" / "OUTRA";
    const RunResult init =
        reliability::run(second.as({"init"}, {noCache[0], "ZEV_DIR=" + another.string()}));
    EXPECT_EQ(init.exitCode, 1);
    EXPECT_NE(init.err.find(taken.string() + " já existe e é da conta de id "), std::string::npos)
        << init.err;
    EXPECT_FALSE(fs::exists(another));
    if (fs::exists("/tmp/firebird")) {
        for (const auto& e : fs::directory_iterator("/tmp/firebird")) {
            EXPECT_NE(::lstat(e.path().c_str(), &st) == 0 ? st.st_uid : 0, second.uid())
                << e.path();
        }
    }
    fs::remove_all(taken);
}

// The ZEV folder init makes is the account's own, and its database; init on a folder or a
// database that others may open says so, with the command that closes it, and changes nothing.
struct Opened {
    const char* name;
    mode_t folder, database;
    bool folderSaid, databaseSaid;
};

class InitOnAnOpenFolder : public ::testing::TestWithParam<Opened> {};

TEST_P(InitOnAnOpenFolder, SaysSoAndChangesNothing) {
    const Opened& c = GetParam();
    TempDir home;
    const fs::path zev = home.path() / "ZEV";
    const std::vector<std::string> env{"ZEV_DIR=" + zev.string() + "/", "HOME=" + home.folder()};
    const RunResult made = program({"init"}, env);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    struct stat st {};
    ASSERT_EQ(::stat(zev.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((zev / "zev.gdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(zev.c_str(), c.folder);
    ::chmod((zev / "zev.gdb").c_str(), c.database);
    const RunResult again = program({"init"}, env);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(c.folder));
    const std::string folderSaid = "outras contas deste computador podem entrar na pasta ZEV " +
                                   zev.string() + "/ (modo " + mode +
                                   ") e ler as tabelas exportadas que estão nela. Para fechá-la: "
                                   "chmod 700 " +
                                   zev.string() + "/\n";
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(c.database));
    const std::string databaseSaid =
        "podem ler ou alterar o banco de dados " + (zev / "zev.gdb").string() + " (modo " + mode +
        "), e o banco local não pede senha. Para fechá-lo: chmod 600 " +
        (zev / "zev.gdb").string() + "\n";
    EXPECT_EQ(again.err.find(folderSaid) != std::string::npos, c.folderSaid) << again.err;
    EXPECT_EQ(again.err.find(databaseSaid) != std::string::npos, c.databaseSaid) << again.err;
    if (!c.folderSaid && !c.databaseSaid) {
        EXPECT_EQ(again.err, "");
    }
    ASSERT_EQ(::stat(zev.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.folder);
    ASSERT_EQ(::stat((zev / "zev.gdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.database);
}

INSTANTIATE_TEST_SUITE_P(Modes, InitOnAnOpenFolder,
                         ::testing::Values(Opened{"Closed", 0700, 0600, false, false},
                                           Opened{"FolderOthersEnter", 0711, 0600, true, false},
                                           Opened{"FolderOthersRead", 0755, 0600, true, false},
                                           Opened{"DatabaseGroupReads", 0700, 0640, false, true},
                                           Opened{"BothOpen", 0777, 0666, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Special outputs

// A table big enough to fill a pipe's buffer several times.
void fillTable(TestDb& db, const std::vector<std::string>& env) {
    const fs::path file = db.dir().path() / "T.TXT";
    std::string text = testsupport::headLines("ID|@#&*NOME|@#&*");
    for (int i = 1; i <= 30000; ++i)
        text +=
            testsupport::dataLine({std::to_string(i), "um nome de registro " + std::to_string(i)});
    writeFile(file, text);
    const RunResult loaded = program({"import", file.string()}, env);
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
}

// -o onto a FIFO, a device or a symbolic link writes through it: the node stays what it was,
// the FIFO's reader gets the whole file, the link's file is replaced (its mode kept) and the link
// stays a link.
TEST(Program, ExportOntoAFifoADeviceOrALinkWritesThroughIt) {
    TestDb db("create table T (ID integer not null primary key, NOME varchar(40));");
    db.connection().detach();
    TempDir temporary, out;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "TMPDIR=" + temporary.path().string()};
    fillTable(db, env);
    ASSERT_EQ(program({"export", "T"}, env).exitCode, 0);
    const std::string file = readFile(db.dir().path() / "T.TXT");

    const fs::path fifo = out.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    const RunResult toFifo = program({"export", "-o", fifo.string(), "T"}, env);
    reader.join();
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
    EXPECT_EQ(received, file);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    if (::geteuid() == 0) {
        const fs::path null = out.path() / "null";
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        const RunResult toDevice = program({"export", "-o", null.string(), "T"}, env);
        EXPECT_EQ(toDevice.exitCode, 0) << toDevice.err;
        struct stat st {};
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }

    fs::create_directory(out.path() / "dados");
    writeFile(out.path() / "dados" / "T.TXT", "earlier");
    ::chmod((out.path() / "dados" / "T.TXT").c_str(), 0600);
    fs::create_symlink("dados/T.TXT", out.path() / "link");
    const RunResult toLink = program({"export", "-o", (out.path() / "link").string(), "T"}, env);
    EXPECT_EQ(toLink.exitCode, 0) << toLink.err;
    EXPECT_TRUE(fs::is_symlink(out.path() / "link"));
    EXPECT_EQ(readFile(out.path() / "dados" / "T.TXT"), file);
    EXPECT_EQ(fs::status(out.path() / "dados" / "T.TXT").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// A reader that stops before the end (export -o - T | head) ends the export cleanly: nothing
// left in the temporary folder, the closed pipe said, an exit code of its own.
TEST(Program, AClosedPipeEndsTheExportCleanly) {
    TestDb db("create table T (ID integer not null primary key, NOME varchar(40));");
    db.connection().detach();
    TempDir temporary, out;
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "TMPDIR=" + temporary.path().string()};
    fillTable(db, env);

    const RunResult piped =
        reliability::run({.args = {"/bin/bash", "-c",
                                   "\"$0\" export -o - T | head -c 100 >/dev/null; exit "
                                   "${PIPESTATUS[0]}",
                                   reliability::toolPath()},
                          .env = env});
    EXPECT_EQ(piped.exitCode, 141) << piped.err;
    EXPECT_EQ(piped.err,
              "Quem lia a saída padrão parou antes do fim: a tabela T foi entregue só "
              "em parte.\n");
    EXPECT_TRUE(fs::is_empty(temporary.path()));

    const fs::path fifo = out.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char some[10];
        if (fd >= 0 && ::read(fd, some, sizeof some) > 0) ::close(fd);
    });
    const RunResult toFifo = program({"export", "-o", fifo.string(), "T"}, env);
    reader.join();
    EXPECT_EQ(toFifo.exitCode, 141) << toFifo.err;
    EXPECT_NE(toFifo.err.find("Quem lia " + fifo.string() + " parou antes do fim"),
              std::string::npos)
        << toFifo.err;
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

}  // namespace
