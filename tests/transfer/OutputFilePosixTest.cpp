// The output file where POSIX differs: links in the folder, a lock another process holds,
// a reader of the earlier file, the replaced file's mode and group, a target that is a link or
// no regular file.
#include "tests/support/Files.h"
#include "transfer/OutputFile.h"

#include <gtest/gtest.h>

#include "transfer/Errors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each run writes a temporary file of its own, created anew and never through a link; what a
// dead run left is removed by the next, what a live run writes is left alone.
TEST(OutputFile, RunsAtOnceEachWriteAWholeFileAndNoLinkIsFollowed) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    const fs::path victim = dir.path() / "victim";
    writeFile(victim, "keep");
    // Where earlier versions put their temporary file, and a name of the form used now.
    fs::create_symlink(victim, dir.path() / "T.TXT.tmp");
    fs::create_symlink(victim, dir.path() / "T.TXT.0123456789abcdef.tmp");
    {
        transfer::OutputFile first(target), second(target);
        first.buffer() = std::string(3 << 20, 'a');
        second.buffer() = std::string(2 << 20, 'b');
        first.flushIfFull();
        second.flushIfFull();
        EXPECT_EQ(transfer::OutputFile::temporariesOf(target).size(),
                  3u);  // the two, and the planted link
        second.commit();
        EXPECT_EQ(readFile(target), std::string(2 << 20, 'b'));
        first.commit();
    }
    EXPECT_EQ(readFile(target), std::string(3 << 20, 'a'));
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "T.TXT.tmp"));
}

TEST(OutputFile, WhatADeadRunLeftGoesAndWhatALiveOneWritesStays) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    const fs::path dead = dir.path() / "T.TXT.00000000000000aa.tmp";
    const fs::path live = dir.path() / "T.TXT.00000000000000bb.tmp";
    writeFile(dead, "left by a killed run");
    writeFile(live, "being written");
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
    }
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_EQ(readFile(live), "being written");
    ::close(held);
    {
        transfer::OutputFile out(target);
        out.commit();
    }
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
}

}  // namespace

namespace {

// Replacing the name never disturbs a program that has the earlier file open: it goes on
// reading the earlier bytes.
TEST(OutputFile, AReaderOfTheEarlierFileKeepsItsBytes) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    writeFile(target, "earlier");
    const int reader = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
    }
    EXPECT_EQ(readFile(target), "new");
    char bytes[16] = {};
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 7);
    EXPECT_EQ(std::string(bytes), "earlier");
    ::close(reader);
}

}  // namespace

namespace {

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// A file an export replaces keeps its permission bits and its group (its owner too, replaced by
// root), and the new bytes are never in a file more open than it while they are written.
struct Kept {
    const char* name;
    mode_t mode;
    gid_t group;  // the file's group; 0 is root's own
    uid_t owner;  // 0 is the test's own when it runs as root
};

class ReplacedFile : public ::testing::TestWithParam<Kept> {};

TEST_P(ReplacedFile, KeepsItsModeAndGroup) {
    const Kept& c = GetParam();
    if ((c.group != ::getegid() || c.owner != ::geteuid()) && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another group or owner";
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "CLIENTES.TXT";
    writeFile(target, "earlier");
    ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    {
        transfer::OutputFile out(target);
        out.buffer() = std::string(transfer::OutputFile::kBufferSize, 'x');
        out.flushIfFull();
        const std::vector<fs::path> temporaries = transfer::OutputFile::temporariesOf(target);
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(statOf(temporaries[0]).st_mode & 07777, c.mode);
        out.commit();
    }
    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(readFile(target).size(), transfer::OutputFile::kBufferSize);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFile,
                         ::testing::Values(Kept{"OwnerOnly", 0600, ::getegid(), ::geteuid()},
                                           Kept{"GroupReads", 0640, 100, ::geteuid()},
                                           Kept{"ReadOnly", 0444, ::getegid(), ::geteuid()},
                                           Kept{"AnotherAccounts", 0660, 65534, 65534}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new file follows the umask, as every tool's does.
TEST(OutputFile, ANewFileFollowsTheUmask) {
    testsupport::TempDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        const mode_t saved = ::umask(mask);
        const fs::path target = dir.path() / ("T" + std::to_string(mask) + ".TXT");
        {
            transfer::OutputFile out(target);
            out.buffer() = "new";
            out.commit();
        }
        ::umask(saved);
        EXPECT_EQ(statOf(target).st_mode & 0777, 0644 & ~mask) << mask;
    }
}

// A name that is a symbolic link stays one: the file it leads to is replaced, in its own folder,
// as any replaced file is (its mode kept, no temporary file left beside the link or the file).
struct LinkCase {
    const char* name;
    const char* link;     // the name written to, in the test's folder
    const char* leadsTo;  // what it holds
    const char* file;     // the file that ends up with the bytes
};

class LinkedTarget : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedTarget, IsWrittenThroughAndStaysALink) {
    const LinkCase& c = GetParam();
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "sub" / "dados");
    fs::create_directory(dir.path() / "dados");
    writeFile(dir.path() / "dados" / "T.TXT", "earlier");
    ::chmod((dir.path() / "dados" / "T.TXT").c_str(), 0600);
    fs::create_directory_symlink("dados", dir.path() / "pasta");
    fs::create_symlink("dados/T.TXT", dir.path() / "first");
    const fs::path link = dir.path() / c.link;
    fs::create_symlink(c.leadsTo, link);
    {
        transfer::OutputFile out(link);
        out.buffer() = "new";
        out.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(c.leadsTo));
    const fs::path file = dir.path() / c.file;
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), "new");
    if (std::string_view(c.file) == "dados/T.TXT") {
        EXPECT_EQ(statOf(file).st_mode & 0777, 0600u);
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedTarget,
    ::testing::Values(LinkCase{"Relative", "L.TXT", "dados/T.TXT", "dados/T.TXT"},
                      LinkCase{"RelativeFromItsOwnFolder", "sub/dados/L.TXT", "../../dados/T.TXT",
                               "dados/T.TXT"},
                      LinkCase{"ThroughAFolderLink", "L.TXT", "pasta/T.TXT", "dados/T.TXT"},
                      LinkCase{"AChainOfLinks", "L.TXT", "first", "dados/T.TXT"},
                      LinkCase{"ToNothingYet", "L.TXT", "dados/NOVO.TXT", "dados/NOVO.TXT"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name that is no regular file (through a link too) is refused and stays what it was: a file
// put in its place would no longer be the device, the FIFO or the folder the system has there.
TEST(OutputFile, WhatIsNoRegularFileIsRefusedAndStaysAsItWas) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "pasta");
    fs::create_symlink("fifo", dir.path() / "link");
    std::vector<std::string> names{"fifo", "pasta", "link"};
    if (::geteuid() == 0 &&
        ::mknod((dir.path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        names.push_back("null");
    fs::create_symlink("loop2", dir.path() / "loop1");
    fs::create_symlink("loop1", dir.path() / "loop2");
    names.push_back("loop1");
    for (const std::string& name : names) {
        const fs::path target = dir.path() / name;
        const struct stat before = statOf(target);
        try {
            transfer::OutputFile out(target);
            ADD_FAILURE() << name << " was taken for a file";
        } catch (const transfer::FileError& e) {
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
        const struct stat after = statOf(target);
        EXPECT_EQ(after.st_mode, before.st_mode) << name;
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(names.size() + 1));
}

}  // namespace
