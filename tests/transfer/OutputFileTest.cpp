// The export's output file on the system's own file system: it replaces the target whole or
// leaves it as it was, and leaves no temporary file behind, whatever fails.
#include "platform/Platform.h"
#include "tests/support/FailingIo.h"
#include "tests/support/Files.h"
#include "transfer/Errors.h"
#include "transfer/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::FailingIo;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using transfer::OutputFile;

std::string big(char c) {
    return std::string(OutputFile::kBufferSize + 12345, c);
}

struct ReplaceCase {
    const char* name;
    const char* file;                    // UTF-8
    std::optional<std::string> earlier;  // the target before, or none
};

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, TheTargetBecomesTheNewFileWhole) {
    const ReplaceCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir.path() / platform::pathFromUtf8(c.file);
    if (c.earlier) writeFile(target, *c.earlier);
    {
        OutputFile out(target);
        out.buffer() = big('n');
        out.flushIfFull();
        out.buffer() = "end\r\n";
        EXPECT_EQ(OutputFile::temporariesOf(target).size(), 1u);
        if (c.earlier) {
            EXPECT_EQ(readFile(target), *c.earlier) << "replaced before the commit";
        }
        out.commit();
    }
    EXPECT_EQ(readFile(target), big('n') + "end\r\n");
    EXPECT_TRUE(OutputFile::temporariesOf(target).empty());
    // The one file of that name, spelled as given.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(platform::utf8FromPath(e.path().filename()), c.file);
    }
    EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Replace,
    ::testing::Values(ReplaceCase{"New", "T.TXT", std::nullopt},
                      ReplaceCase{"OverAnEarlierFile", "T.TXT", std::string("earlier\r\n")},
                      ReplaceCase{"OverAnEmptyFile", "T.TXT", std::string()},
                      ReplaceCase{"NameBeyondAscii", "AÇÃO ☃.TXT", std::string("anterior\r\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFileFaults, EveryOperationFailingInTurnKeepsTheEarlierFile) {
    TempDir dir;
    const fs::path target = dir.path() / platform::pathFromUtf8("Relatório.TXT");
    const std::string earlier = "earlier file\r\n";
    int operations = 0;
    for (bool removeFails : {false, true}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k) +
                         (removeFails ? ", cleaning up fails too" : ""));
            writeFile(target, earlier);
            FailingIo io(k, removeFails);
            bool failed = false;
            try {
                OutputFile out(target, io);
                for (char c : {'a', 'b', 'c'}) {
                    out.buffer() += big(c);
                    out.flushIfFull();
                }
                out.commit();
            } catch (const transfer::FileError& e) {
                failed = true;
                EXPECT_NE(std::string(e.what()).find(platform::utf8FromPath(target)),
                          std::string::npos)
                    << e.what();
                EXPECT_EQ(e.path, target);
            }
            if (!failed) {
                EXPECT_EQ(readFile(target), big('a') + big('b') + big('c'));
                EXPECT_TRUE(OutputFile::temporariesOf(target).empty());
                operations = io.calls;
                break;
            }
            EXPECT_EQ(readFile(target), earlier);
            if (!removeFails) {
                EXPECT_TRUE(OutputFile::temporariesOf(target).empty());
            }
            // Whatever a failed cleanup left, the next run removes: nobody holds it any more.
            OutputFile next(target);
            EXPECT_EQ(OutputFile::temporariesOf(target).size(), 1u);
        }
    }
    EXPECT_GE(operations, 6) << "open, three writes, flush, close and rename";
}

TEST(OutputFileFaults, WithoutCommitTheEarlierFileStaysAndNothingIsLeft) {
    TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    writeFile(target, "earlier");
    {
        OutputFile out(target);
        out.buffer() = big('x');
        out.flushIfFull();
    }
    EXPECT_EQ(readFile(target), "earlier");
    EXPECT_TRUE(OutputFile::temporariesOf(target).empty());
}

// What the system refuses is said, naming the file, and nothing is left behind.
TEST(OutputFileFaults, RefusalsNameTheFileAndLeaveNothing) {
    TempDir dir;
    const fs::path missing = dir.path() / "falta" / "T.TXT";
    try {
        OutputFile out(missing);
        ADD_FAILURE() << "created in a folder that is not there";
    } catch (const transfer::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(platform::utf8FromPath(missing)), std::string::npos)
            << e.what();
        // The system's reason in our words.
        EXPECT_EQ(std::string(e.what()), "Não foi possível gravar o arquivo " +
                                             platform::utf8FromPath(missing) +
                                             ": o arquivo ou a pasta não existe.");
    }
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // A folder in the target's place is never replaced.
    const fs::path folder = dir.path() / "PASTA.TXT";
    fs::create_directory(folder);
    writeFile(folder / "inside", "kept");
    try {
        OutputFile out(folder);
        out.buffer() = "x";
        out.commit();
        ADD_FAILURE() << "replaced a folder";
    } catch (const transfer::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(platform::utf8FromPath(folder)), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(folder / "inside"), "kept");
    EXPECT_TRUE(OutputFile::temporariesOf(folder).empty());
}

// Runs at once each write a file of their own and the last to finish wins; a run's cleanup
// removes what a dead run left and never what a live one writes.
TEST(OutputFileRuns, RunsAtOnceEachWriteAWholeFileAndOnlyTheDeadRunsFileGoes) {
    TempDir dir;
    const fs::path target = dir.path() / "T.TXT";
    const fs::path dead = dir.path() / "T.TXT.00000000000000aa.tmp";
    const fs::path notOurs = dir.path() / "T.TXT.tmp";
    writeFile(dead, "left by a killed run");
    writeFile(notOurs, "another program's");
    {
        OutputFile first(target);
        EXPECT_FALSE(fs::exists(dead));
        first.buffer() = big('a');
        first.flushIfFull();
        OutputFile second(target);  // its cleanup meets the first's file while the first writes
        second.buffer() = big('b');
        second.flushIfFull();
        EXPECT_EQ(OutputFile::temporariesOf(target).size(), 2u);
        second.commit();
        EXPECT_EQ(readFile(target), big('b'));
        first.commit();
    }
    EXPECT_EQ(readFile(target), big('a'));
    EXPECT_EQ(readFile(notOurs), "another program's");
    EXPECT_TRUE(OutputFile::temporariesOf(target).empty());
}

}  // namespace
