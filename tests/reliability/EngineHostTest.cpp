// One account's processes on its local database through the account's engine host, killed at
// random moments of their attach, export and import, and now and then the host's server with
// them: whatever was killed, no survivor hangs, the next start never hangs, and the table is
// always one file's whole.

#include "tests/reliability/Common.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reliability::Running;
using reliability::RunOptions;
using reliability::RunResult;
using testsupport::TempDir;
using testsupport::TestDb;
using testsupport::writeFile;

std::string readIfThere(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Not yet reaped and not a zombie.
bool running(pid_t pid) {
    const std::string line = readIfThere("/proc/" + std::to_string(pid) + "/stat");
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The host's server, as its folder names it; 0 when none.
pid_t hostServer(const fs::path& runtime) {
    std::istringstream in(readIfThere(runtime / "engine" / "host"));
    int port = 0;
    long pid = 0;
    return in >> port >> pid ? static_cast<pid_t>(pid) : 0;
}

// The host's lock table as the engine's tool prints it, to see who a hung process waits for.
std::string lockTable(const fs::path& runtime, const fs::path& database) {
    return reliability::run(
               {.args = {"/usr/bin/fb_lock_print", "-o", "-w", "-d", database.string()},
                .env = {"FIREBIRD_LOCK=" + (runtime / "engine" / "lock").string() + "/",
                        "FIREBIRD=" + (runtime / "engine").string()}})
        .out;
}

// Where a hung process's threads are, when gdb is at hand.
std::string stacks(pid_t pid) {
    if (pid <= 0 || ::access("/usr/bin/gdb", X_OK) != 0) return {};
    const std::string all = reliability::run({.args = {"/usr/bin/gdb", "-p", std::to_string(pid),
                                                       "-batch", "-ex", "thread apply all bt 30"}})
                                .out;
    std::istringstream lines(all);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) == 0 || line.rfind("Thread", 0) == 0) kept += line + "\n";
    return kept;
}

// A wait that says so is answered as an operator would, with Ctrl+C; it must then end, with the
// code of an interruption.
bool saysItWaits(const std::string& err) {
    return err.find("Aguardando o servidor de banco de dados desta conta") != std::string::npos ||
           err.find("O banco está ocupado por outro programa") != std::string::npos;
}

// Waits for it, for two minutes at most: a bound against a hang, not a measure. False when it
// hung, then killed.
bool endsOnItsOwn(Running& p, RunResult& result, const std::function<void()>& onHang = {}) {
    bool interrupted = false;
    for (int i = 0; i < 2400 && running(p.pid()); ++i) {
        if (!interrupted && i >= 200 && saysItWaits(p.errSoFar())) {
            ::kill(p.pid(), SIGINT);
            interrupted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool ended = !running(p.pid());
    if (!ended && onHang) onHang();
    if (!ended) ::kill(p.pid(), SIGKILL);
    result = p.wait();
    return ended;
}

TEST(EngineHostKilled, AnywhereNeverLeavesARunHanging) {
    if (!reliability::longRun()) GTEST_SKIP() << "./test --long";
    constexpr int kRows = 3000;
    TestDb db("create table T (ID integer not null primary key, NOME varchar(40));");
    db.connection().detach();
    TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::vector<std::string> env{"ZEV_DIR=" + db.dir().folder(),
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()};
    const RunOptions own{.unset = {"FIREBIRD_LOCK", "FIREBIRD"}};
    // Two versions of the table, loaded in turn, each in a folder of its own: the file's name
    // names the table.
    const std::vector<std::string> files{(db.dir().path() / "a" / "T.TXT").string(),
                                         (db.dir().path() / "b" / "T.TXT").string()};
    for (const std::string& name : files) {
        fs::create_directory(fs::path(name).parent_path());
        std::string text = testsupport::headLines("ID|@#&*NOME|@#&*");
        for (int i = 1; i <= kRows; ++i)
            text += testsupport::dataLine(
                {std::to_string(i),
                 fs::path(name).parent_path().filename().string() + " " + std::to_string(i)});
        writeFile(name, text);
    }
    auto start = [&](std::vector<std::string> args) {
        RunOptions o = own;
        o.args = {reliability::toolPath()};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = env;
        return std::make_unique<Running>(o);
    };
    auto runAlone = [&](std::vector<std::string> args, RunResult& r) {
        auto p = start(std::move(args));
        return endsOnItsOwn(*p, r);
    };
    RunResult first;
    ASSERT_TRUE(runAlone({"import", files[0]}, first));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const double span = std::max(0.2, first.seconds);

    const int rounds = reliability::trials(200, 200);
    std::mt19937 rng(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.0, span);
    std::bernoulli_distribution kill(0.7), killHost(0.1);
    int hung = 0, killed = 0, survived = 0, waited = 0, lost = 0, hostsKilled = 0;
    for (int n = 1; n <= rounds; ++n) {
        std::vector<std::unique_ptr<Running>> ps;
        ps.push_back(start({"import", files[n % 2]}));
        ps.push_back(start({"export", "-o", "E" + std::to_string(n % 2) + ".TXT", "T"}));
        ps.push_back(start({"tables"}));
        ps.push_back(start({"check", files[(n + 1) % 2]}));
        // Index ps.size() stands for the host's server.
        std::vector<std::pair<double, std::size_t>> kills;
        for (std::size_t i = 0; i < ps.size(); ++i)
            if (kill(rng)) kills.emplace_back(moment(rng), i);
        const bool shootHost = killHost(rng);
        if (shootHost) kills.emplace_back(moment(rng), ps.size());
        std::sort(kills.begin(), kills.end());
        const auto begun = std::chrono::steady_clock::now();
        std::vector<bool> shot(ps.size(), false);
        bool hostShot = false;
        for (const auto& [at, i] : kills) {
            std::this_thread::sleep_until(begun +
                                          std::chrono::microseconds(static_cast<long>(at * 1e6)));
            if (i == ps.size()) {
                const pid_t server = hostServer(runtime.path());
                hostShot = server > 0 && running(server) && ::kill(server, SIGKILL) == 0;
                hostsKilled += hostShot;
            } else {
                shot[i] = running(ps[i]->pid()) && ::kill(ps[i]->pid(), SIGKILL) == 0;
            }
        }
        // Each reaped as soon as it ends.
        std::vector<RunResult> results(ps.size());
        std::mutex said;
        std::vector<char> ends(ps.size(), 0);
        {
            std::vector<std::thread> reapers;
            for (std::size_t i = 0; i < ps.size(); ++i)
                reapers.emplace_back([&, i] {
                    ends[i] = endsOnItsOwn(
                                  *ps[i], results[i],
                                  [&] {
                                      std::lock_guard lock(said);
                                      ADD_FAILURE()
                                          << "round " << n << ": process " << i << " ("
                                          << ps[i]->pid() << ") hangs; the lock table:\n"
                                          << lockTable(runtime.path(), db.dir().path() / "zev.gdb")
                                          << "its threads:\n"
                                          << stacks(ps[i]->pid()) << "the host's threads:\n"
                                          << stacks(hostServer(runtime.path()));
                                  })
                                  ? 1
                                  : 0;
                });
            for (std::thread& t : reapers) t.join();
        }
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const RunResult& r = results[i];
            const bool ended = ends[i] != 0;
            hung += !ended;
            EXPECT_TRUE(ended) << "round " << n << ": process " << i << " hung: " << r.err;
            if (shot[i] && r.signal == SIGKILL) {
                ++killed;
            } else if (ended && saysItWaits(r.err)) {
                ++waited;
                EXPECT_EQ(r.exitCode, 130) << "round " << n << ", process " << i << ": " << r.err;
            } else if (ended && hostShot && r.exitCode != 0) {
                // Its host killed under it: a failure said, never a success.
                ++lost;
                EXPECT_FALSE(r.err.empty()) << "round " << n << ", process " << i;
                EXPECT_EQ(r.out.find("Gerado Com Sucesso"), std::string::npos) << r.out;
            } else if (ended) {
                ++survived;
                EXPECT_EQ(r.exitCode, 0) << "round " << n << ", process " << i << ": " << r.err;
            }
        }
        // The next run of the account starts and ends, and the table is one file's whole.
        RunResult next;
        ASSERT_TRUE(runAlone({"check", files[0]}, next)) << "round " << n << ": " << next.err;
        ASSERT_EQ(next.exitCode, 0) << "round " << n << ": " << next.err;
        RunResult other;
        ASSERT_TRUE(runAlone({"check", files[1]}, other)) << "round " << n;
        ASSERT_EQ(other.exitCode, 0) << "round " << n << ": " << other.err;
        const std::string same = " 0 alterado(s), 0 novo(s); 0 registro(s) da tabela seriam";
        const int whole = (next.out.find(same) != std::string::npos) +
                          (other.out.find(same) != std::string::npos);
        ASSERT_EQ(whole, 1) << "round " << n << ":\n" << next.out << other.out;
    }
    // The host ended with its folder, then the engine's own check of every page.
    const pid_t server = hostServer(runtime.path());
    fs::remove_all(runtime.path() / "engine");
    for (int i = 0; i < 600 && server > 0 && running(server); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TempDir checkLocks;
    if (::access("/usr/bin/gfix", X_OK) == 0) {
        const RunResult validation =
            reliability::run({.args = {"/usr/bin/gfix", "-v", "-full", "-user", "SYSDBA",
                                       (db.dir().path() / "zev.gdb").string()},
                              .env = {"FIREBIRD_LOCK=" + checkLocks.folder()}});
        // Warnings are what a killed writer leaves (pages it took and never linked), errors are
        // not.
        EXPECT_EQ(validation.exitCode, 0) << validation.out << validation.err;
        std::istringstream lines(validation.out + validation.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.find("Number of") == std::string::npos ||
                        line.find("warnings") != std::string::npos)
                << line;
    }
    EXPECT_EQ(hung, 0);
    std::cout << rounds << " rounds: " << killed << " killed, " << hostsKilled << " hosts killed, "
              << survived << " ended well, " << lost << " said their host was lost, " << waited
              << " waited and were interrupted, " << hung << " hung\n";
}

}  // namespace
