#include "tablefile/LineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tests/support/Files.h"

namespace tablefile {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

Lines readAll(ByteSource& source) {
    LineReader reader(source);
    Lines lines;
    std::string line;
    while (reader.next(line)) {
        lines.push_back(line);
        EXPECT_EQ(reader.lineNumber(), lines.size());
    }
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(reader.next(line)) << "the end must stay the end";
    return lines;
}

Lines readAll(const std::string& input, std::size_t maxChunk) {
    StringSource source(input, maxChunk);
    return readAll(source);
}

struct ReadCase {
    const char* name;
    std::string input;
    Lines lines;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class LineReaderTest : public testing::TestWithParam<ReadCase> {};

// Every case is read whole, byte by byte and in odd chunks: where the source splits the input
// must not matter.
TEST_P(LineReaderTest, ReadsLines) {
    const ReadCase& c = GetParam();
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
        EXPECT_EQ(readAll(c.input, chunk), c.lines) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LineReaderTest,
    testing::Values(ReadCase{"Empty", "", {}}, ReadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                    ReadCase{"LfOnly", "a\nb\n", {"a", "b"}},
                    ReadCase{"LoneCrDropped", "a\rb\r\n\rc\r\n", {"ab", "c"}},
                    ReadCase{"CrCrLf", "a\r\r\n", {"a"}},
                    ReadCase{"LastLineWithoutLineEnd", "a\r\nb", {"a", "b"}},
                    ReadCase{"LastByteCr", "a\r\nb\r", {"a", "b"}},
                    ReadCase{"CrAfterLastLineEndIsNoLine", "a\r\n\r", {"a"}},
                    ReadCase{"EmptyLinesAreLines", "\r\n\n\r\nx\r\n\r\n", {"", "", "", "x", ""}},
                    ReadCase{"CtrlZMidLine",
                             "a\r\nb\x1a"
                             "c\r\nd\r\n",
                             {"a", "b"}},
                    ReadCase{"CtrlZAtFirstByte",
                             "\x1a"
                             "a\r\nb\r\n",
                             {}},
                    ReadCase{"CtrlZAtLineStart",
                             "a\r\n\x1a"
                             "b\r\n",
                             {"a"}},
                    ReadCase{"CtrlZAfterEmptyLine", "a\r\n\r\n\x1a", {"a", ""}},
                    ReadCase{
                        "FewerThanFourLines", "---\r\nA|@#&*\r\n---", {"---", "A|@#&*", "---"}},
                    ReadCase{"BytesKept", "\0\t\xff |@#\r\n"s, {"\0\t\xff |@#"s}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(LineReaderLongTest, LineLongerThanChunk) {
    std::string text(2 * LineReader::kChunkSize + 5, 'x');
    text[LineReader::kChunkSize] = '\r';  // a lone CR exactly at a chunk boundary
    std::string input = text + "\r\n" + "tail";
    text.erase(LineReader::kChunkSize, 1);
    EXPECT_EQ(readAll(input, SIZE_MAX), (Lines{text, "tail"}));
    // A CR LF split across two chunks is still one line end.
    input = std::string(LineReader::kChunkSize - 1, 'y') + "\r\n" + "z";
    EXPECT_EQ(readAll(input, SIZE_MAX), (Lines{std::string(LineReader::kChunkSize - 1, 'y'), "z"}));
}

class FileSourceTest : public testing::Test {
  protected:
    std::filesystem::path write(const std::string& utf8Name, const std::string& bytes) {
        const std::filesystem::path path = dir_.path() / platform::pathFromUtf8(utf8Name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    testsupport::TempDir dir_;
};

TEST_F(FileSourceTest, ReadsBytesUnchanged) {
    const std::string input =
        "a\r\nb\rc\n\xff\x1a"
        "d";
    FileSource source(write("T.TXT", input));
    EXPECT_EQ(readAll(source), (Lines{"a", "bc", "\xff"}));
}

// A name beyond ASCII reaches the system whole (UTF-16 on Windows), and the message names it
// in UTF-8.
TEST_F(FileSourceTest, NamesBeyondAsciiOpenAndAreNamedInUtf8) {
    FileSource source(write("ação ☃ Ünïcode.TXT", "x\r\n"));
    EXPECT_EQ(readAll(source), (Lines{"x"}));
    try {
        FileSource missing(dir_.path() / platform::pathFromUtf8("falta ção.TXT"));
        FAIL() << "expected ReadError";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("falta ção.TXT"), std::string::npos) << e.what();
    }
}

TEST_F(FileSourceTest, MissingFileThrowsWithPathAndReason) {
    const std::filesystem::path path = dir_.path() / "MISSING.TXT";
    try {
        FileSource source(path);
        FAIL() << "expected ReadError";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.path, path);
        EXPECT_FALSE(e.reason.empty());
        EXPECT_NE(std::string(e.what()).find("MISSING.TXT"), std::string::npos);
    }
}

// A folder is no file: POSIX opens it and fails on the first read (the read error path),
// Windows refuses to open it.
TEST_F(FileSourceTest, AFolderThrowsOnOpeningOrReading) {
    char buffer[16];
    EXPECT_THROW(
        {
            FileSource source(dir_.path());
            source.read(buffer, sizeof buffer);
        },
        ReadError);
}

struct SplitCase {
    const char* name;
    std::string line;
    std::size_t n;
    std::vector<std::optional<std::string>> values;
    std::size_t fields;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLineTest, Splits) {
    const SplitCase& c = GetParam();
    std::vector<std::optional<std::string_view>> out(5, "stale");
    splitLine(c.line, c.n, out);
    ASSERT_EQ(out.size(), c.n);
    for (std::size_t k = 0; k < c.n; ++k) {
        EXPECT_EQ(out[k], c.values[k]) << "value " << k;
    }
    EXPECT_EQ(countFields(c.line), c.fields);
}

const std::optional<std::string> absent;

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitLineTest,
    testing::Values(SplitCase{"Full", "1|@#&*Ana|@#&*", 2, {"1", "Ana"}, 2},
                    SplitCase{"AllAbsent", "|@#&*|@#&*|@#&*", 3, {absent, absent, absent}, 3},
                    SplitCase{
                        "EmptyAndMissingBothAbsent", "a|@#&*|@#&*", 3, {"a", absent, absent}, 2},
                    SplitCase{"MissingLastDelimiterDropsLastValue", "a|@#&*b", 2, {"a", absent}, 1},
                    SplitCase{"MoreDelimitersThanN", "a|@#&*b|@#&*c|@#&*", 2, {"a", "b"}, 3},
                    SplitCase{"NoDelimiter", "abc", 2, {absent, absent}, 0},
                    SplitCase{"EmptyLine", "", 2, {absent, absent}, 0},
                    SplitCase{"PartialDelimiterInValue", "a|@#b|@#&*c|@#&*", 2, {"a|@#b", "c"}, 2},
                    SplitCase{"PartialDelimiterBeforeDelimiter", "|@#&|@#&*", 1, {"|@#&"}, 1},
                    SplitCase{"NotTrimmed", " a\t|@#&*  |@#&*", 2, {" a\t", "  "}, 2},
                    SplitCase{"ZeroColumns", "a|@#&*", 0, {}, 1}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tablefile
