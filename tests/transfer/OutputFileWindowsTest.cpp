// The output file where Windows differs: an open file is held by its sharing mode, and a
// program that has the earlier file open without sharing its deletion stops the replace.
#include "platform/Platform.h"
#include "tests/support/Files.h"
#include "transfer/Errors.h"
#include "transfer/OutputFile.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A program's handle on a file, with the sharing it grants others.
class Opened {
public:
    Opened(const fs::path& path, DWORD share)
        : h_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Opened() { close(); }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

// Notepad shares reading and writing but not deleting: while it has the earlier file, no
// program can put another in its place. The export fails and says so; the earlier file stays,
// and once the reader lets go the next export replaces it.
TEST(OutputFile, AReaderThatDoesNotShareDeletingStopsTheReplace) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / platform::pathFromUtf8("Relatório.TXT");
    writeFile(target, "earlier");
    Opened reader(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.valid());
    try {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
        ADD_FAILURE() << "replaced a file another program holds";
    } catch (const transfer::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(platform::utf8FromPath(target)), std::string::npos) << e.what();
    }
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
    reader.close();
    EXPECT_EQ(readFile(target), "earlier");
    {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
    }
    EXPECT_EQ(readFile(target), "new");
}

// A reader that shares deleting (as most programs that only read do) does not.
TEST(OutputFile, AReaderThatSharesDeletingLetsTheReplaceThrough) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    writeFile(target, "earlier");
    Opened reader(target, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.valid());
    {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
    }
    EXPECT_EQ(readFile(target), "new");
}

// A file named as a temporary file that some program has open is not a dead run's: left
// alone, and removed by the first run after it is closed.
TEST(OutputFile, ATemporaryFileSomeoneHasOpenStays) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    const fs::path held = dir.path() / "T.TXT.00000000000000bb.tmp";
    writeFile(held, "being written");
    Opened other(held, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(other.valid());
    {
        transfer::OutputFile out(target);
        out.commit();
    }
    EXPECT_EQ(readFile(held), "being written");
    other.close();
    {
        transfer::OutputFile out(target);
        out.commit();
    }
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
}

}  // namespace
