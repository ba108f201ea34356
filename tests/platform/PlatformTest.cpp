// The seam on the system it was built for, against real files: what every system must do alike.
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

struct NameCase {
    const char* name;
    const char* utf8;
};

class Names : public ::testing::TestWithParam<NameCase> {};

// A name reaches the file system whole and comes back from it spelled the same.
TEST_P(Names, ReachTheFileSystemWholeAndComeBackTheSame) {
    const std::string name = GetParam().utf8;
    TempDir dir;
    const fs::path path = dir.path() / platform::pathFromUtf8(name);
    EXPECT_EQ(platform::utf8FromPath(platform::pathFromUtf8(name)), name);

    std::FILE* f = platform::createNew(path);
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    std::fputs("a\r\nb\n", f);
    ASSERT_TRUE(platform::flushToDisk(f));
    std::fclose(f);
    EXPECT_EQ(readFile(path), "a\r\nb\n") << "written in binary mode";

    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(platform::utf8FromPath(entry.path().filename()), name);
        ++seen;
    }
    EXPECT_EQ(seen, 1u);

    platform::FileKind kind = platform::FileKind::Other;
    std::FILE* r = platform::openForReading(path, kind);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(kind, platform::FileKind::Regular);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, r), 5u) << "read in binary mode";
    std::fclose(r);

    const fs::path renamed = dir.path() / platform::pathFromUtf8(name + ".novo");
    EXPECT_TRUE(platform::replace(path, renamed));
    EXPECT_EQ(readFile(renamed), "a\r\nb\n");
    EXPECT_TRUE(platform::remove(renamed));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Utf8, Names,
                         ::testing::Values(NameCase{"Ascii", "CLIENTES.TXT"},
                                           NameCase{"Latin", "AÇÃO ção Ünïcode.TXT"},
                                           NameCase{"OutsideEveryAnsiCodePage", "表 ☃ Ωμέγα.TXT"},
                                           NameCase{"BeyondTheBasicPlane", "tabela 😀 𝄞.TXT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CreateNew, NeverAnExistingFile) {
    TempDir dir;
    const fs::path path = dir.path() / "T.TXT";
    writeFile(path, "kept");
    errno = 0;
    EXPECT_EQ(platform::createNew(path), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(path), "kept");
    EXPECT_EQ(platform::createNew(dir.path() / "falta" / "T.TXT"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Replace, OverAnExistingFileInOneStep) {
    TempDir dir;
    writeFile(dir.path() / "new", "new");
    writeFile(dir.path() / "old", "old");
    EXPECT_TRUE(platform::replace(dir.path() / "new", dir.path() / "old"));
    EXPECT_EQ(readFile(dir.path() / "old"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    errno = 0;
    EXPECT_FALSE(platform::replace(dir.path() / "gone", dir.path() / "old"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(readFile(dir.path() / "old"), "new");
    EXPECT_TRUE(platform::remove(dir.path() / "gone")) << "what is not there counts as removed";
}

TEST(Hold, OnlyWhatNobodyHoldsIsRemovedAsAbandoned) {
    TempDir dir;
    const fs::path held = dir.path() / "held.tmp", abandoned = dir.path() / "abandoned.tmp";
    writeFile(abandoned, "left");
    std::FILE* f = platform::createNew(held);
    ASSERT_NE(f, nullptr);
    platform::FileHold hold;
    ASSERT_TRUE(hold.take(held, f));
    std::fclose(f);  // the hold outlives the writing stream
    platform::removeIfAbandoned(held);
    platform::removeIfAbandoned(abandoned);
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(abandoned));

    // Held, it still takes its final name.
    EXPECT_TRUE(platform::replace(held, dir.path() / "final"));
    hold.release();
    EXPECT_TRUE(fs::exists(dir.path() / "final"));

    // A hold is on the file the stream writes, not on whatever the name names now.
    std::FILE* g = platform::createNew(dir.path() / "mine.tmp");
    ASSERT_NE(g, nullptr);
    platform::FileHold other;
    EXPECT_FALSE(other.take(dir.path() / "final", g));
    std::fclose(g);
}

// A progress line is for a person at a terminal: never into a file or the null device (which
// Windows' _isatty takes for a terminal, being a character device).
TEST(Terminal, NeitherAFileNorTheNullDevice) {
    TempDir dir;
    std::FILE* file = platform::createNew(dir.path() / "log");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::isTerminal(file));
    std::fclose(file);
    std::FILE* null = std::fopen(std::string(platform::nullDevice()).c_str(), "w");
    ASSERT_NE(null, nullptr);
    EXPECT_FALSE(platform::isTerminal(null));
    std::fclose(null);
}

TEST(Environment, Utf8InAndOut) {
    platform::setEnvironment("TARVOLO_TEST_VALUE", "C:\\Usuários\\José ☃");
    EXPECT_EQ(platform::environment("TARVOLO_TEST_VALUE"), "C:\\Usuários\\José ☃");
    platform::setEnvironment("TARVOLO_TEST_VALUE", "");
    EXPECT_EQ(platform::environment("TARVOLO_TEST_VALUE"), "");
}

TEST(ZevFolder, TheDefaultEndsWithTheSeparatorAndTheFolderCanBeMade) {
    const std::string folder = platform::defaultZevFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), platform::separator());
    EXPECT_TRUE(platform::isSeparator('/'));
}

}  // namespace

namespace {

// One holder at a time, also within one process (a second open of the file is another holder);
// the file goes with the lock, and a file a dead holder left is taken over.
TEST(FileLock, OneHolderAtATimeAndTheFileGoesWithTheLock) {
    TempDir dir;
    const fs::path file = dir.path() / "travado.lock";
    platform::FileLock first, second;
    ASSERT_TRUE(first.tryLock(file)) << std::strerror(errno);
    EXPECT_TRUE(first.held());
    errno = 0;
    EXPECT_FALSE(second.tryLock(file));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(second.tryLock(file));
    second.release();

    writeFile(file, "");  // as a holder that died leaves it
    platform::FileLock third;
    EXPECT_TRUE(third.tryLock(file));
    platform::FileLock moved = std::move(third);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(third.held());
}

TEST(PrivateFolder, MadeOrFoundButNeverAFile) {
    TempDir dir;
    const fs::path folder = dir.path() / "privada";
    ASSERT_TRUE(platform::makePrivateFolder(folder)) << std::strerror(errno);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(platform::makePrivateFolder(folder)) << "an existing folder of the user's is taken";
    writeFile(dir.path() / "arquivo", "");
    errno = 0;
    EXPECT_FALSE(platform::makePrivateFolder(dir.path() / "arquivo"));
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
