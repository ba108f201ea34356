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
        : h_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
    }
    ~Opened() { close(); }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE h_;
};

struct ReaderCase {
    const char* name;
    DWORD share;
    bool stopsTheReplace;  // on every Windows; otherwise it depends on the system's version
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

// A program that has the earlier file open can stop the replace: one that does not share
// deleting always does (a sharing violation), and Wine, like Windows before its POSIX rename
// semantics, refuses to replace an open file even when it does. The export then fails and says
// so, the earlier file stays whole and nothing is left beside it; once the reader lets go the
// next export replaces it. Never is the target a part of either file.
TEST_P(Reader, AProgramHoldingTheEarlierFileOpen) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / platform::pathFromUtf8("Relatório.TXT");
    writeFile(target, "earlier");
    Opened reader(target, GetParam().share);
    ASSERT_TRUE(reader.valid());
    bool replaced = true;
    try {
        transfer::OutputFile out(target);
        out.buffer() = "new";
        out.commit();
    } catch (const transfer::FileError& e) {
        replaced = false;
        EXPECT_NE(std::string(e.what()).find(platform::utf8FromPath(target)), std::string::npos)
            << e.what();
    }
    if (GetParam().stopsTheReplace) {
        EXPECT_FALSE(replaced);
    }
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
    reader.close();
    EXPECT_EQ(readFile(target), replaced ? "new" : "earlier");
    {
        transfer::OutputFile out(target);
        out.buffer() = "newer";
        out.commit();
    }
    EXPECT_EQ(readFile(target), "newer");
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, Reader,
    ::testing::Values(ReaderCase{"ReadAndWriteAsNotepad", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                      ReaderCase{"ReadOnly", FILE_SHARE_READ, true},
                      ReaderCase{"Everything",
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false}),
    [](const auto& info) { return std::string(info.param.name); });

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
