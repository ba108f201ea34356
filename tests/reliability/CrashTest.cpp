// An import killed at any moment, embedded or over TCP, and a server killed under it, leave
// exactly the old rows or exactly the new ones, never a mix, in a database that validates.

#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"

#include "app/Uconect.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using reliability::Row;
using reliability::TableState;
using testsupport::Engine;
using testsupport::TempDir;
using testsupport::TestDb;

constexpr std::uint64_t kRows = 200000;

// A database of kRows old rows, closed, to be copied into each trial's own file; the file of
// kRows new rows; and the states before and after a complete import. The test server's own
// copy (`throughServer`) is made by that server, whose on-disk structure may be newer than the
// embedded engine's.
struct Template {
    TempDir dir;
    fs::path database, file;
    TableState oldState, newState;
};

Template* makeTemplate(bool throughServer) {
    auto* t = new Template;
    t->database = t->dir.path() / "template.gdb";
    t->file = t->dir.path() / "T.TXT";
    {
        db::Connection c = db::Connection::create(app::attachOptions(app::connectionParams(
            (throughServer ? testsupport::serverPrefix() : std::string()) + t->database.string(),
            "SYSDBA", throughServer ? testsupport::serverPassword() : "")));
        for (const char* sql :
             {"create table T (ID integer not null primary key, NOME varchar(60), QTD integer)",
              "create table OUTRA (ID integer)"}) {
            db::Transaction tra = c.startWrite();
            tra.execute(sql);
            tra.commit();
        }
        reliability::fillTable(c, "T", kRows, ":i, 'antigo ' || :i, mod(:i, 1000)");
        t->oldState = reliability::stateOf(c, "T");
        c.detach();
    }
    testsupport::writeFile(
        t->file, reliability::tableFile({"ID", "NOME", "QTD"}, kRows, [](std::uint64_t i, Row& v) {
            v[0] = std::to_string(kRows + 1 - i);
            v[1] = "novo registro " + std::to_string(i);
            v[2] = std::to_string(i % 777);
        }));
    return t;
}

Template& templ(bool throughServer = false) {
    static Template* embedded = makeTemplate(false);
    if (!throughServer) return *embedded;
    static Template* served = makeTemplate(true);
    return *served;
}

// The trial's own copy of the template, with its own settings file.
struct Trial {
    fs::path folder, database;
    std::string location;  // as the test connects
    db::AttachOptions params;
    std::vector<std::string> env;
};

Trial makeTrial(const fs::path& parent, int n, Engine engine,
                const std::string& serverPrefix = testsupport::serverPrefix(),
                const std::string& password = testsupport::serverPassword()) {
    Trial t;
    t.folder = parent / ("trial-" + std::to_string(n));
    fs::create_directory(t.folder);
    fs::permissions(t.folder, fs::perms::all);
    const bool server = engine == Engine::Server;
    t.database = t.folder / (server ? "Zev.gdb" : "zev.gdb");
    // Copied while nobody holds the template open, into a file nobody holds yet.
    // A server other than the machine's (TARVOLO_TEST_SERVER) may not read the engine's files.
    const bool served = server && std::getenv("TARVOLO_TEST_SERVER") != nullptr &&
                        serverPrefix == testsupport::serverPrefix();
    fs::copy_file(templ(served).database, t.database);
    fs::permissions(t.database, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write);
    t.location = server ? serverPrefix + t.database.string() : t.database.string();
    t.params =
        app::attachOptions(app::connectionParams(t.location, "SYSDBA", server ? password : ""));
    std::string ini =
        "[conexao]\nDatabase=" +
        (server ? "XX" + serverPrefix + t.folder.string() + "/" : std::string("LOCAL")) + "\n";
    if (server) ini += "User_Name=SYSDBA\nPassword=" + password + "\n";
    testsupport::writeFile(t.folder / "ZEV.INI", ini);
    fs::permissions(t.folder / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write);
    t.env = {"ZEV_DIR=" + t.folder.string() + "/"};
    return t;
}

TableState stateAfter(const Trial& t) {
    db::Connection c = db::Connection::open(t.params);
    TableState s = reliability::stateOf(c, "T");
    c.detach();
    return s;
}

struct Validation {
    std::string errors;  // empty when the database validates
    bool warnings = false;
    bool mended = false;
};

// gfix -v -full. Pages a killed process had allocated and not yet linked are reported as
// warnings (space, never data); anything it calls an error fails, with one exception: pages
// of back versions that a row's chain reaches but that the killed process never entered in
// the table's pointer page ("Data page N is not in PP", the pointer page errors) and, now and
// then, not yet in the page inventory either ("Data page N marked as free in PIP", the
// inventory page errors, never more of them than of the first). Rows updated in place leave
// them; their rows are intact. Such a database must validate clean once gfix -mend has
// entered the pages, and only then passes, as mended. Over a server gfix needs the database
// to itself, so it waits until the server has let go of the killed attachment.
Validation validate(const Trial& t, const std::string& password) {
    auto gfix = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"/usr/bin/gfix"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {t.location, "-user", "SYSDBA"});
        if (!password.empty()) {
            args.push_back("-password");
            args.push_back(password);
        }
        for (int i = 0;; ++i) {
            auto r = reliability::run({.args = args});
            const bool busy =
                (r.out + r.err).find("secondary server attachments") != std::string::npos;
            if (!busy || i >= 600) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    static const std::regex errorLine(R"(Number of [a-z ]*errors\s*:\s*[1-9])");
    auto judge = [&](const reliability::RunResult& r) {
        const std::string text = r.out + r.err;
        Validation v;
        v.warnings = text.find("warnings") != std::string::npos;
        if (r.exitCode != 0 || std::regex_search(text, errorLine) ||
            (!text.empty() && text.find("Summary of validation errors") == std::string::npos))
            v.errors = text + " (exit " + std::to_string(r.exitCode) + ")";
        return v;
    };
    // The count gfix gives for one kind of error, and the text without its line.
    auto take = [](std::string& text, const char* kind) {
        const std::regex line(std::string("Number of ") + kind + R"( errors\s*:\s*([0-9]+))");
        std::smatch m;
        if (!std::regex_search(text, m, line)) return 0L;
        const long n = std::stol(m[1]);
        text = std::regex_replace(text, line, "");
        return n;
    };
    const auto first = gfix({"-v", "-full"});
    Validation v = judge(first);
    std::string others = first.out + first.err;
    const long unlinked = take(others, "pointer page");
    const long uninventoried = take(others, "inventory page");
    if (v.errors.empty() || first.exitCode != 0 || unlinked == 0 || uninventoried > unlinked ||
        std::regex_search(others, errorLine))
        return v;
    gfix({"-mend", "-full", "-ignore"});
    Validation mended = judge(gfix({"-v", "-full"}));
    if (!mended.errors.empty())
        return {first.out + first.err + "\nafter gfix -mend: " + mended.errors, true, true};
    return {{}, v.warnings, true};
}

std::string kind(const TableState& s) {
    if (s == templ().oldState) return "old";
    if (s == templ().newState) return "new";
    return "MIXED";
}

// Runs the whole import once to learn its new state and how long it takes.
double calibrate(const fs::path& parent, Engine engine) {
    Trial t = makeTrial(parent, 0, engine);
    auto r = reliability::run(
        {.args = {reliability::toolPath(), "import", templ().file.string()}, .env = t.env});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    templ().newState = stateAfter(t);
    EXPECT_NE(templ().newState, templ().oldState);
    EXPECT_EQ(templ().newState.rows, kRows);
    return r.seconds;
}

// ---- A set of tables killed while it loads

// Two related tables loaded from a folder in one transaction, killed at random moments: both
// old or both new, never one of each, in a database that validates.
TEST(SetKilled, AtRandomMomentsLeavesEveryTableOldOrEveryTableNew) {
    TempDir dir;
    constexpr std::uint64_t kParents = 50000;
    const fs::path templateDb = dir.path() / "conjunto.gdb", files = dir.path() / "arquivos";
    fs::create_directory(files);
    TableState oldParents, oldChildren;
    {
        db::Connection c = db::Connection::create(
            app::attachOptions(app::connectionParams(templateDb.string(), "SYSDBA", "")));
        for (const char* sql :
             {"create table PAI (ID integer not null primary key, NOME varchar(40))",
              "create table FILHO (ID integer not null primary key,"
              " PAI integer not null references PAI (ID) on delete cascade, Q integer)"}) {
            db::Transaction tra = c.startWrite();
            tra.execute(sql);
            tra.commit();
        }
        reliability::fillTable(c, "PAI", kParents, ":i, 'antigo ' || :i");
        reliability::fillTable(c, "FILHO", 2 * kParents,
                               ":i, 1 + mod(:i, " + std::to_string(kParents) + "), :i");
        oldParents = reliability::stateOf(c, "PAI");
        oldChildren = reliability::stateOf(c, "FILHO");
        c.detach();
    }
    // Every parent changed, a tenth dropped with their children, the children moved and changed.
    testsupport::writeFile(
        files / "PAI.TXT",
        reliability::tableFile({"ID", "NOME"}, kParents, [](std::uint64_t i, Row& v) {
            v[0] = std::to_string(i % 10 == 0 ? kParents + i : i);
            v[1] = "novo " + std::to_string(i);
        }));
    testsupport::writeFile(
        files / "FILHO.TXT",
        reliability::tableFile({"ID", "PAI", "Q"}, 2 * kParents, [](std::uint64_t i, Row& v) {
            std::uint64_t parent = 1 + (i + 7) % kParents;
            if (parent % 10 == 0) parent = kParents + parent;
            v[0] = std::to_string(i);
            v[1] = std::to_string(parent);
            v[2] = std::to_string(i * 3);
        }));
    auto trial = [&](int n) {
        const fs::path folder = dir.path() / ("trial-" + std::to_string(n));
        fs::create_directory(folder);
        fs::copy_file(templateDb, folder / "zev.gdb");
        testsupport::writeFile(folder / "ZEV.INI", "[conexao]\nDatabase=LOCAL\n");
        return folder;
    };
    auto states = [&](const fs::path& folder) {
        db::Connection c = db::Connection::open(
            app::attachOptions(app::connectionParams((folder / "zev.gdb").string(), "SYSDBA", "")));
        auto s = std::make_pair(reliability::stateOf(c, "PAI"), reliability::stateOf(c, "FILHO"));
        c.detach();
        return s;
    };
    // The whole load once: the new states and how long it takes.
    const fs::path first = trial(0);
    const auto whole =
        reliability::run({.args = {reliability::toolPath(), "import", files.string()},
                          .env = {"ZEV_DIR=" + first.string() + "/"}});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto fresh = states(first);
    ASSERT_NE(fresh.first, oldParents);
    ASSERT_NE(fresh.second, oldChildren);

    std::mt19937 rng(std::random_device{}());
    const int trials = reliability::trials(8, 30);
    int killed = 0, old = 0, done = 0;
    for (int n = 1; killed < trials && n <= 3 * trials; ++n) {
        const fs::path folder = trial(n);
        const auto at = std::chrono::microseconds(static_cast<long>(
            std::uniform_real_distribution<double>(0.0, whole.seconds)(rng) * 1e6));
        fs::create_directory(folder / "lock");
        const auto r =
            reliability::run({.args = {reliability::toolPath(), "import", files.string()},
                              .env = {"ZEV_DIR=" + folder.string() + "/",
                                      "FIREBIRD_LOCK=" + (folder / "lock").string()},
                              .killAfter = at});
        Trial t;
        t.database = folder / "zev.gdb";
        t.location = t.database.string();
        const Validation v = validate(t, "");
        EXPECT_EQ(v.errors, "") << "trial " << n;
        const auto s = states(folder);
        const bool isOld = s.first == oldParents && s.second == oldChildren;
        const bool isNew = s == fresh;
        EXPECT_TRUE(isOld || isNew)
            << "trial " << n << " killed at " << at.count() << " us: one table of each";
        if (r.killed) {
            ++killed;
            old += isOld;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(isNew);
            ++done;
        }
        fs::remove_all(folder);
    }
    reliability::record("crash-set",
                        {std::to_string(killed), std::to_string(old), std::to_string(killed - old),
                         std::to_string(done), std::to_string(whole.seconds)});
}

class ImportKilled : public testing::TestWithParam<Engine> {};

TEST_P(ImportKilled, AtRandomMomentsLeavesOldOrNew) {
    const Engine engine = GetParam();
    const bool server = engine == Engine::Server;
    if (server) {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    TempDir dir;
    const double seconds = calibrate(dir.path(), engine);
    const int trials = server ? reliability::trials(5, 20) : reliability::trials(10, 50);
    std::mt19937 rng(std::random_device{}());
    // Moments spread over the run; a run that ends before its moment is checked too, does not
    // count as a trial, and shortens the span the next moments are drawn from.
    double span = seconds;
    int killed = 0, finished = 0, old = 0, fresh = 0, mixed = 0, invalid = 0, warned = 0,
        mended = 0;
    for (int n = 1; killed < trials && n <= 3 * trials; ++n) {
        Trial t = makeTrial(dir.path(), n, engine);
        const auto at = std::chrono::microseconds(
            static_cast<long>(std::uniform_real_distribution<double>(0.0, span)(rng) * 1e6));
        auto r =
            reliability::run({.args = {reliability::toolPath(), "import", templ().file.string()},
                              .env = t.env,
                              .killAfter = at});
        // Validation first: it waits until the server has let go of the killed attachment, so
        // a commit it had received is complete before the rows are read.
        const Validation v = validate(t, server ? testsupport::serverPassword() : "");
        const std::string k = kind(stateAfter(t));
        EXPECT_NE(k, "MIXED") << "trial " << n << " killed at " << at.count() << " us";
        if (r.killed) {
            ++killed;
            old += k == "old";
            fresh += k == "new";
            mixed += k == "MIXED";
        } else {
            ++finished;
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(k, "new");
            span = std::min(span, 0.95 * r.seconds);
        }
        invalid += !v.errors.empty();
        warned += v.warnings && !v.mended;
        mended += v.mended;
        EXPECT_EQ(v.errors, "") << "trial " << n;
        fs::remove_all(t.folder);
    }
    EXPECT_EQ(killed, trials);
    reliability::record(
        "crash-client",
        {server ? "tcp" : "embedded", std::to_string(killed + finished), std::to_string(killed),
         std::to_string(old), std::to_string(fresh), std::to_string(mixed), std::to_string(invalid),
         std::to_string(warned), std::to_string(seconds), std::to_string(mended)});
}

INSTANTIATE_TEST_SUITE_P(Import, ImportKilled, testing::Values(Engine::Embedded, Engine::Server),
                         [](const testing::TestParamInfo<Engine>& i) {
                             return std::string(i.param == Engine::Server ? "Tcp" : "Embedded");
                         });

// Deterministic kill points through the import's seam: the program kills itself there.
struct Point {
    const char* name;
    std::vector<std::string> args;
    bool committed;
};

class ImportKillPoint : public testing::TestWithParam<Engine> {};

TEST_P(ImportKillPoint, EachPointLeavesOldOrNew) {
    const Engine engine = GetParam();
    const bool server = engine == Engine::Server;
    if (server) {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    TempDir dir;
    calibrate(dir.path(), engine);
    const std::vector<Point> points = {
        {"after the delete", {"after-delete"}, false},
        {"after the first insert", {"after-insert", "1"}, false},
        {"after the middle insert", {"after-insert", std::to_string(kRows / 2)}, false},
        {"after the last insert", {"after-insert", std::to_string(kRows)}, false},
        {"just before the commit", {"before-commit"}, false},
        {"just after the commit", {"after-commit"}, true},
    };
    int n = 0, held = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        Trial t = makeTrial(dir.path(), ++n, engine);
        std::vector<std::string> args = {reliability::helperPath("reliability_killpoint"),
                                         templ().file.string()};
        args.insert(args.end(), p.args.begin(), p.args.end());
        // It dies holding what it holds: its engine's shared files stay in a folder of its own.
        std::vector<std::string> env = t.env;
        fs::create_directory(t.folder / "lock");
        fs::permissions(t.folder / "lock", fs::perms::all);
        env.push_back("FIREBIRD_LOCK=" + (t.folder / "lock").string());
        auto r = reliability::run({.args = args, .env = env});
        EXPECT_EQ(r.signal, SIGKILL) << "exit " << r.exitCode << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "");
        const Validation v = validate(t, server ? testsupport::serverPassword() : "");
        const std::string k = kind(stateAfter(t));
        EXPECT_EQ(k, p.committed ? "new" : "old");
        EXPECT_EQ(v.errors, "");
        held += r.signal == SIGKILL && k == (p.committed ? "new" : "old") && v.errors.empty();
        fs::remove_all(t.folder);
    }
    reliability::record("crash-points", {server ? "tcp" : "embedded", std::to_string(points.size()),
                                         std::to_string(held)});
}

INSTANTIATE_TEST_SUITE_P(Import, ImportKillPoint, testing::Values(Engine::Embedded, Engine::Server),
                         [](const testing::TestParamInfo<Engine>& i) {
                             return std::string(i.param == Engine::Server ? "Tcp" : "Embedded");
                         });

// A server of the test's own, killed at random moments while it serves an import.
TEST(ServerKilled, DuringImportLeavesTheOldRows) {
    TempDir dir;
    const std::string password = "srv-" + std::to_string(std::random_device{}());
    reliability::OwnServer server(dir.path() / "servidor", reliability::freePort(3151), password);
    server.start();
    const std::string prefix = "127.0.0.1/" + std::to_string(server.port()) + ":";

    // A first import, whole, for the new state and the duration.
    double seconds;
    {
        Trial t = makeTrial(dir.path(), 0, Engine::Server, prefix, password);
        auto r = reliability::run(
            {.args = {reliability::toolPath(), "import", templ().file.string()}, .env = t.env});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        seconds = r.seconds;
        templ().newState = stateAfter(t);
    }
    const int trials = reliability::trials(5, 20);
    std::mt19937 rng(std::random_device{}());
    // Up to nine tenths of the run: the commit and its answer come at the very end.
    std::uniform_real_distribution<double> moment(0.05 * seconds, 0.9 * seconds);
    int duringImport = 0, old = 0, fresh = 0, mixed = 0, invalid = 0, warned = 0, mended = 0,
        clear = 0;
    for (int n = 1; n <= trials; ++n) {
        Trial t = makeTrial(dir.path(), n, Engine::Server, prefix, password);
        reliability::Running client(
            {.args = {reliability::toolPath(), "import", templ().file.string()}, .env = t.env});
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6)));
        server.kill();
        auto r = client.wait();
        server.start();
        const Validation v = validate(t, password);
        const std::string k = kind(stateAfter(t));
        if (r.exitCode == 0) {
            // The import was done before the kill: then it must have committed.
            EXPECT_EQ(k, "new");
            ++fresh;
        } else {
            ++duringImport;
            // Failed (1), or no connection (3) when the server died before the program reached it.
            EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 3)
                << "exit " << r.exitCode << ", signal " << r.signal;
            EXPECT_EQ(r.out, "") << "a success notice after the server died";
            EXPECT_EQ(k, "old") << r.err;
            const bool isClear = r.err.find("Nada foi alterado") != std::string::npos ||
                                 r.err.find("conex") != std::string::npos;
            clear += isClear;
            if (duringImport == 1) reliability::record("crash-server-error", {r.err});
            EXPECT_TRUE(isClear) << r.err;
            old += k == "old";
        }
        mixed += k == "MIXED";
        invalid += !v.errors.empty();
        warned += v.warnings && !v.mended;
        mended += v.mended;
        EXPECT_EQ(v.errors, "") << "trial " << n;
    }
    server.kill();
    reliability::record("crash-server",
                        {std::to_string(trials), std::to_string(duringImport), std::to_string(old),
                         std::to_string(fresh), std::to_string(mixed), std::to_string(invalid),
                         std::to_string(warned), std::to_string(clear), std::to_string(seconds),
                         std::to_string(mended)});
}

}  // namespace
