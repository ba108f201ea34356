// An export that fails or dies leaves the earlier file byte-identical, or the complete new
// one, never a partial file under the final name; a temporary file is gone at the latest
// after the next successful export.

#include "tests/reliability/Common.h"
#include "tests/support/FailingIo.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::FailingIo;
using testsupport::readFile;
using testsupport::TestDb;
using testsupport::writeFile;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();
// Contents no export would produce, so a comparison with it tells an untouched file from a
// replaced one.
const std::string kEarlier = "earlier file\r\n";

// About 5 MB of file, so the export writes its buffer several times.
void prepare(TestDb& db, std::uint64_t rows = 60000) {
    db.run(
        "create table T (ID integer not null primary key, NOME varchar(60), VALOR numeric(15,2), "
        "DATA date);");
    // Each value derives from :i alone, so filling the table again gives the same rows. For :i = 4
    // the row holds 4, 'Nome 4 da Silva Pereira de Souza', 5.00 and 1990-01-05.
    reliability::fillTable(db.connection(), "T", rows,
                           ":i, 'Nome ' || :i || ' da Silva Pereira de Souza', :i * 1.25, "
                           "dateadd(:i day to date '1990-01-01')");
}

// Asks OutputFile itself which temporaries belong to the target, so the tests need not repeat how
// those are named.
bool noTemporary(const fs::path& target) {
    return transfer::OutputFile::temporariesOf(target).empty();
}

// The number of file operations is not known beforehand: k rises until an export gets through with
// its fault never reached. One pass runs with a working cleanup and one with a cleanup that fails
// as well.
TEST(ExportFaults, EveryFileOperationFailingInTurn) {
    TestDb db;
    prepare(db);
    const fs::path target = db.dir().path() / "T.TXT";
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    const std::string complete = readFile(target);
    // More than three buffers of output means that faults also fall on writes in the middle of the
    // file, not just on the first or the last.
    ASSERT_GT(complete.size(), 3 * transfer::OutputFile::kBufferSize);

    int faults = 0, operations = 0;
    for (bool removeFails : {false, true}) {
        // Ends by the break below alone. If an export made ten operations, k = 1 to 10 would each
        // fail one of them and k = 11 would succeed.
        for (int k = 1;; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k) +
                         (removeFails ? ", cleaning up fails too" : ""));
            // Put back for each k, because the successful export at the end of the previous turn
            // left the complete file here.
            writeFile(target, kEarlier);
            FailingIo io(k, removeFails);
            bool failed = false;
            try {
                transfer::exportTable(db.connection(), "T", db.dir().folder(), BR, nullptr, {}, io);
            } catch (const transfer::FileError& e) {
                failed = true;
                // The error must carry the full path of the final file. An exception of another
                // type is not caught here and fails the test.
                EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos)
                    << e.what();
            }
            if (!failed) {
                // Past the last operation: the complete file, and nothing left beside it.
                EXPECT_EQ(readFile(target), complete);
                EXPECT_TRUE(noTemporary(target));
                // The second pass overwrites this count, while faults adds up over both passes.
                operations = io.calls;
                break;
            }
            ++faults;
            EXPECT_EQ(readFile(target), kEarlier);
            // With the removal failing too, a temporary may rightly remain at this point; the
            // export below, which gets no faulty io, must then clear it.
            if (!removeFails) {
                EXPECT_TRUE(noTemporary(target));
            }
            // Whatever a failed cleanup left, the next export replaces and leaves nothing.
            transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
            EXPECT_EQ(readFile(target), complete);
            EXPECT_TRUE(noTemporary(target));
        }
    }
    EXPECT_GE(operations, 8) << "open, several writes, flush, close and rename";
    reliability::record("export-faults",
                        {"file operations", std::to_string(operations), std::to_string(faults)});
}

// One failure of the surroundings: the export refuses, the earlier file stays.
struct Surrounding {
    // Selects the branch in the test body and also names the test and its record, so a new case
    // needs a branch with exactly this name, in letters and digits as gtest requires.
    const char* name;
    bool needsRoot;
};

class ExportSurroundings : public testing::TestWithParam<Surrounding> {};

// Each branch sets up its own obstacle and sets held, which goes into the record at the end. A
// skip or a failed ASSERT returns before that, so such a case leaves no record.
TEST_P(ExportSurroundings, KeepTheEarlierFile) {
    const std::string what = GetParam().name;
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    TestDb db;
    prepare(db);
    fs::path folder = db.dir().path();
    bool held = false;
    if (what == "MissingFolder") {
        const fs::path missing = folder / "nao-existe";
        EXPECT_THROW(transfer::exportTable(db.connection(), "T", missing.string() + "/", BR),
                     transfer::FileError);
        // The export must not create the missing folder on its own.
        held = !fs::exists(missing);
        EXPECT_TRUE(held);
    } else if (what == "ImmutableTarget") {
        const fs::path target = folder / "T.TXT";
        writeFile(target, kEarlier);
        // Root passes over ordinary permissions, but the immutable flag stops even root from
        // replacing the file. It needs a file system that supports the flag.
        ASSERT_EQ(reliability::run({.args = {"/usr/bin/chattr", "+i", target.string()}}).exitCode,
                  0);
        bool failed = false;
        try {
            transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
        } catch (const transfer::FileError&) {
            failed = true;
        }
        // Lifted before the checks and whatever the export did, since with the flag on neither the
        // export below nor a cleanup could replace or delete the file.
        reliability::run({.args = {"/usr/bin/chattr", "-i", target.string()}});
        EXPECT_TRUE(failed);
        EXPECT_EQ(readFile(target), kEarlier);
        EXPECT_TRUE(noTemporary(target));
        transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
        EXPECT_TRUE(noTemporary(target));
        held = failed && noTemporary(target);
    } else if (what == "FullDisk") {
        const fs::path small = folder / "pequeno";
        fs::create_directory(small);
        // The table makes a file of about 5 MB, so a 2 MB file system runs out of room partway
        // through the writing.
        ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m"), 0)
            << std::strerror(errno);
        const fs::path target = small / "T.TXT";
        writeFile(target, kEarlier);
        bool failed = false;
        try {
            transfer::exportTable(db.connection(), "T", small.string() + "/", BR);
        } catch (const transfer::FileError& e) {
            failed = true;
            EXPECT_NE(std::string(e.what()).find(": o disco está cheio."), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(readFile(target), kEarlier);
        EXPECT_TRUE(noTemporary(target));
        // Room again: the next export succeeds and leaves nothing beside the file.
        ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
        transfer::exportTable(db.connection(), "T", small.string() + "/", BR);
        EXPECT_TRUE(noTemporary(target));
        EXPECT_NE(readFile(target), kEarlier);
        ::umount(small.c_str());
        held = failed && noTemporary(target);
    } else if (what == "ReadOnlyFolderForNobody") {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
        TestDb server({}, Engine::Server);
        // A hundred rows are enough: here the folder's permissions cause the failure, not the
        // amount of data.
        prepare(server, 100);
        // The operator's ZEV folder: theirs to read, not to write.
        const fs::path zev = server.dir().path() / "operador";
        fs::create_directory(zev);
        writeFile(zev / "ZEV.INI",
                  "[conexao]\nDatabase=XX" + testsupport::serverPrefix() + server.dir().folder() +
                      "\nUser_Name=SYSDBA\nPassword=" + testsupport::serverPassword() + "\n");
        // The export below runs as uid 65534 and has to read its settings, and the next line
        // closes the file to other ordinary users because it holds the password.
        ASSERT_EQ(::chown((zev / "ZEV.INI").c_str(), 65534, 65534), 0);
        fs::permissions(zev / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write);
        const fs::path target = zev / "T.TXT";
        writeFile(target, kEarlier);
        // Others may list and enter the folder but not create a file in it, so the child can
        // neither put a temporary beside the target nor rename one over it.
        fs::permissions(zev, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        auto r = reliability::run({.args = {reliability::toolPath(), "export", "T"},
                                   .env = {"ZEV_DIR=" + zev.string() + "/"},
                                   .uid = 65534,
                                   .gid = 65534});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(target.string()), std::string::npos) << r.err;
        EXPECT_EQ(readFile(target), kEarlier);
        EXPECT_TRUE(noTemporary(target));
        held = r.exitCode == 1 && readFile(target) == kEarlier && noTemporary(target);
    }
    reliability::record("export-faults", {what, held ? "held" : "FAILED"});
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportSurroundings,
    testing::Values(Surrounding{"MissingFolder", false}, Surrounding{"ImmutableTarget", true},
                    Surrounding{"FullDisk", true}, Surrounding{"ReadOnlyFolderForNobody", true}),
    [](const testing::TestParamInfo<Surrounding>& i) { return std::string(i.param.name); });

// `tarvolo export` killed at random moments of its run.
TEST(ExportKilled, LeavesTheEarlierOrTheCompleteFile) {
    TestDb db;
    // More rows than in the other tests make the run longer, so that random moments fall inside it
    // more often.
    prepare(db, 200000);
    db.connection().detach();  // the program opens the database itself
    const fs::path target = db.dir().path() / "T.TXT";
    const std::vector<std::string> args = {reliability::toolPath(), "export", "T"};
    const std::vector<std::string> env = {"ZEV_DIR=" + db.dir().folder()};

    // This undisturbed run supplies both references: the bytes of a complete file and the time
    // over which the kills are spread.
    auto whole = reliability::run({.args = args, .env = env});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string complete = readFile(target);
    const double seconds = whole.seconds;

    const int trials = reliability::trials(12, 50);
    std::mt19937 rng(std::random_device{}());
    // Moments spread over the run; a run that ends first does not count and shortens the span.
    double span = seconds;
    int killed = 0, earlier = 0, finished = 0, partial = 0, runs = 0;
    // Runs that end before their kill are not counted, so the attempts are capped: 12 trials allow
    // at most 36 runs, and falling short fails the check after the loop.
    while (killed < trials && runs < 3 * trials) {
        ++runs;
        writeFile(target, kEarlier);
        // Seconds become whole microseconds: a draw of 0.5 gives 500000.
        const auto at = std::chrono::microseconds(
            static_cast<long>(std::uniform_real_distribution<double>(0.0, span)(rng) * 1e6));
        auto r = reliability::run({.args = args, .env = env, .killAfter = at});
        const std::string now = readFile(target);
        EXPECT_TRUE(now == kEarlier || now == complete)
            << "run " << runs << ": " << now.size() << " bytes under the final name";
        if (!r.killed) {
            EXPECT_EQ(now, complete);
            // Pulls later kills into the time a run really takes: one that ended in 1.8 s lowers
            // the span to at most 1.71 s, and min keeps it from growing again.
            span = std::min(span, 0.95 * r.seconds);
            continue;
        }
        ++killed;
        // A killed run can still count as finished, when the kill came after the new file had its
        // final name but before the program exited.
        if (now == kEarlier)
            ++earlier;
        else if (now == complete)
            ++finished;
        else
            ++partial;
    }
    EXPECT_EQ(killed, trials);
    // A kill may leave the temporary file; the next export takes it over and leaves nothing.
    auto next = reliability::run({.args = args, .env = env});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(readFile(target), complete);
    EXPECT_TRUE(noTemporary(target));
    reliability::record("export-kills",
                        {std::to_string(runs), std::to_string(killed), std::to_string(earlier),
                         std::to_string(finished), std::to_string(partial),
                         noTemporary(target) ? "held" : "FAILED", std::to_string(seconds)});
}

}  // namespace
