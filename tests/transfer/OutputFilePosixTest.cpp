// The output file where POSIX differs: links in the folder, a lock another process holds,
// a reader of the earlier file.
#include "tests/support/Files.h"
#include "transfer/OutputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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
