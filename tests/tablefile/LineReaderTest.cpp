/*
 * Checks the path from raw bytes to field values: a byte source hands out chunks, the line reader
 * joins them into lines, and the splitter cuts a line at its delimiters. In-memory sources control
 * where chunks break, count what was taken or never end, which makes limits and stopping
 * measurable. File sources cover real names, system errors and things that are no regular file.
 * Most groups are tables of inputs and expected results, run through a shared helper.
 */
#include "tablefile/LineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tests/support/Files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tablefile {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Besides collecting the lines, checks the reader's contract at each step: the line number equals
// the lines delivered so far, the string is empty once the end is reached, and asking again still
// gives false.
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
    // SIZE_MAX sets no bound of its own, 1 separates each CR from its LF, and 3 puts the breaks at
    // shifting places.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
        EXPECT_EQ(readAll(c.input, chunk), c.lines) << "chunk " << chunk;
    }
}

// The cases fix these rules: LF ends a line, CR is dropped wherever it stands, and Ctrl-Z ends the
// input, though bytes before it on the same line still count as a line. "a\rb\r\n\rc\r\n"
// therefore gives "ab" and "c". What follows the last LF is a line only if something other than CR
// is there. Literals are split after \x1a because a following hex digit would become part of the
// escape.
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
    // The expected text is the input without its CR, so it is 2 * kChunkSize + 4 bytes long.
    text.erase(LineReader::kChunkSize, 1);
    EXPECT_EQ(readAll(input, SIZE_MAX), (Lines{text, "tail"}));
    // A CR LF split across two chunks is still one line end.
    input = std::string(LineReader::kChunkSize - 1, 'y') + "\r\n" + "z";
    // The CR is the last byte of the first chunk, at index kChunkSize - 1, and the LF is the first
    // byte of the second.
    EXPECT_EQ(readAll(input, SIZE_MAX), (Lines{std::string(LineReader::kChunkSize - 1, 'y'), "z"}));
}

// Lines under a limit: "!n" stands for line n refused as too long. After a refusal the reader
// goes on at the next line.
Lines readBounded(const std::string& input, std::size_t maxChunk, std::uint64_t limit) {
    StringSource source(input, maxChunk);
    LineReader reader(source, limit);
    Lines out;
    std::string line;
    for (;;) {
        try {
            if (!reader.next(line)) break;
            out.push_back(line);
        } catch (const LineTooLong& e) {
            EXPECT_EQ(e.limit, limit);
            // The length reported is where counting stopped, not the full length of the line:
            // "abcdefgh" under a limit of 3 reports 4.
            EXPECT_EQ(e.length, limit + 1);
            // The refused line has already been counted when the exception leaves, so the numbers
            // of later lines stay true to the file.
            EXPECT_EQ(e.line, reader.lineNumber());
            out.push_back("!" + std::to_string(e.line));
        }
    }
    return out;
}

struct BoundCase {
    const char* name;
    std::string input;
    std::uint64_t limit;
    Lines lines;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class LineLimitTest : public testing::TestWithParam<BoundCase> {};

TEST_P(LineLimitTest, RefusesLongerLinesAndGoesOn) {
    const BoundCase& c = GetParam();
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
        EXPECT_EQ(readBounded(c.input, chunk, c.limit), c.lines) << "chunk " << chunk;
    }
}

// The limit applies to the bytes kept, so "a\rb\rc" counts as 3. A refused line keeps its number:
// of "ab", "abcdefgh" and "xy" under 3, the second becomes "!2" and the third is still read. A
// limit of 0 lets empty lines through. Ctrl-Z ends the input even while a refused line is being
// skipped, so the "xy" after it is not delivered.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineLimitTest,
    testing::Values(BoundCase{"AtTheLimitIsRead", "abc\r\n", 3, {"abc"}},
                    BoundCase{"CrsDoNotCount", "a\rb\rc\r\n", 3, {"abc"}},
                    BoundCase{"OneByteOverIsRefused", "abcd\r\n", 3, {"!1"}},
                    BoundCase{
                        "RefusedLineIsSkipped", "ab\r\nabcdefgh\r\nxy\r\n", 3, {"ab", "!2", "xy"}},
                    BoundCase{"RefusedLinesInARow", "abcd\nabcd\nabc\n", 3, {"!1", "!2", "abc"}},
                    BoundCase{"LastLineWithoutLineEnd", "ab\nabcdef", 3, {"ab", "!2"}},
                    BoundCase{"ZeroLimitTakesOnlyEmptyLines", "\n\r\nx\n\n", 0, {"", "", "!3", ""}},
                    BoundCase{"CtrlZEndsARefusedLine", "abcdef\x1a\nxy\n", 2, {"!1"}}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// Bytes without end and without line break, as /dev/zero or a huge sparse file gives them;
// counts what it handed out.
class EndlessSource : public ByteSource {
  public:
    explicit EndlessSource(char byte) : byte_(byte) {}
    // Fills the whole buffer and does not report an end, so only a limit in the reader can finish
    // a line from this source.
    std::size_t read(char* buffer, std::size_t size) override {
        std::memset(buffer, byte_, size);
        handedOut += size;
        return size;
    }
    // Every position holds the same byte, so there is nothing to move.
    void seek(std::uint64_t) override {}
    std::uint64_t handedOut = 0;

  private:
    char byte_;
};

TEST(LineReaderBoundTest, ALineWithoutEndIsRefusedOnceItPassesTheLimit) {
    // Zero bytes have to count towards the limit like any other byte.
    for (const char byte : {'\0', 'x'}) {
        EndlessSource source(byte);
        LineReader reader(source, 1000 * 1000);
        std::string line;
        try {
            reader.next(line);
            FAIL() << "a line without end was read";
        } catch (const LineTooLong& e) {
            EXPECT_EQ(e.line, 1u);
            EXPECT_EQ(e.limit, 1000u * 1000u);
        }
        // The reader may take one chunk beyond the limit, since it notices the excess only within
        // the chunk it holds.
        EXPECT_LE(source.handedOut, 1000 * 1000 + LineReader::kChunkSize);
        // Compares with a fresh string because clearing alone would keep the large buffer
        // allocated.
        EXPECT_EQ(line.capacity(), std::string().capacity())
            << "the memory of the refused line is given back";
    }
}

TEST(LineReaderBoundTest, TheHeadIsBoundedWhateverTheReadersLimit) {
    EndlessSource endless('\0');
    // No limit is passed to this reader, so the refusal below can come only from the limit that
    // `readHead` applies.
    LineReader unbounded(endless);
    try {
        readHead(unbounded);
        FAIL() << "a head without line break was read";
    } catch (const LineTooLong& e) {
        EXPECT_EQ(e.line, 1u);
        EXPECT_EQ(e.limit, kHeadLineLimit);
    }
    EXPECT_LE(endless.handedOut, kHeadLineLimit + LineReader::kChunkSize);

    // A header longer than the data lines may be: the reader's limit is for those.
    const std::string header(100 * 1000, 'H');
    StringSource source("---\r\n" + header + "\r\n---\r\nab\r\nabc\r\n");
    LineReader reader(source, 2);
    // The header of 100000 bytes passes although the reader's limit is 2, and that limit must be
    // in force again afterwards: "ab" is read and "abc" is refused.
    EXPECT_EQ(readHead(reader), header);
    std::string line;
    EXPECT_TRUE(reader.next(line));
    EXPECT_EQ(line, "ab");
    EXPECT_THROW(reader.next(line), LineTooLong);
}

// The bytes of a string, counting what it handed out.
class CountingSource : public StringSource {
  public:
    using StringSource::StringSource;
    // Adds what the base class actually returned, which at the end of the string is less than the
    // size asked for.
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = StringSource::read(buffer, size);
        handedOut += n;
        return n;
    }
    std::uint64_t handedOut = 0;
};

// A keep-going check that answers false from its `stopAt`-th question on.
struct StopAt {
    // The number of the first question answered with false: 1 refuses at once, and 5 allows four
    // chunks.
    int stopAt;
    int asked = 0;
    bool operator()() { return ++asked < stopAt; }
};

TEST(LineReaderStopTest, TheCheckIsAskedBeforeEveryChunkAndStopsTheRead) {
    // Whatever the reader is doing when the answer comes: a long line, short lines, skipping the
    // rest of a refused line.
    const std::string longLine(10 * LineReader::kChunkSize, 'x');
    std::string shortLines;
    while (shortLines.size() < 10 * LineReader::kChunkSize) shortLines += "abc|@#&*\r\n";
    // Each input is at least ten chunks long, so the stop comes well before the end even for the
    // largest `stopAt`. In the third case the limit of 10 is passed within the first chunk, and
    // the later questions fall while the rest of the line is skipped.
    for (const auto& [name, input, limit] :
         {std::tuple{"LongLine", longLine, LineReader::kNoLimit},
          std::tuple{"ShortLines", shortLines, LineReader::kNoLimit},
          std::tuple{"SkippingARefusedLine", longLine, std::uint64_t{10}}}) {
        for (const int stopAt : {1, 2, 5}) {
            CountingSource source(input);
            StopAt check{stopAt};
            // Passed by reference so that the count stays visible here; a copy inside the reader
            // would leave `check.asked` at 0.
            LineReader reader(source, limit, std::ref(check));
            std::string line;
            bool stopped = false;
            try {
                for (;;) {
                    // A refused line is swallowed and reading goes on, which makes the reader skip
                    // the rest of it. ReadStopped is not caught here and ends the outer loop.
                    try {
                        if (!reader.next(line)) break;
                    } catch (const LineTooLong&) {
                    }
                }
            } catch (const ReadStopped&) {
                stopped = true;
            }
            EXPECT_TRUE(stopped) << name << " " << stopAt;
            // Equality shows that the reader does not ask again after a false answer.
            EXPECT_EQ(check.asked, stopAt) << name;
            // The question comes before the chunk is taken, so the refused chunk is not counted:
            // with `stopAt` 1 nothing may have been read.
            EXPECT_LE(source.handedOut,
                      static_cast<std::uint64_t>(stopAt - 1) * LineReader::kChunkSize)
                << name;
        }
    }
    // Asked all the way, the answer true: every line is read.
    StringSource source(shortLines);
    int asked = 0;
    LineReader reader(source, LineReader::kNoLimit, [&] { return ++asked > 0; });
    std::string line;
    std::uint64_t lines = 0;
    while (reader.next(line)) ++lines;
    // One short line is 10 bytes: "abc", the five of the delimiter, CR and LF.
    EXPECT_EQ(lines, shortLines.size() / 10);
    // At least one question for each full chunk; a check asked only once at the start would fail
    // here.
    EXPECT_GE(static_cast<std::uint64_t>(asked), shortLines.size() / LineReader::kChunkSize);
}

class FileSourceTest : public testing::Test {
  protected:
    // Takes the name in UTF-8 and returns the path as the system spells it, ready to open.
    std::filesystem::path write(const std::string& utf8Name, const std::string& bytes) {
        const std::filesystem::path path = dir_.path() / platform::pathFromUtf8(utf8Name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    testsupport::TempDir dir_;
};

TEST_F(FileSourceTest, ReadsBytesUnchanged) {
    // Holds a lone CR, a byte that is not valid UTF-8 and a Ctrl-Z, which a text-mode read or a
    // conversion could change. The "d" after Ctrl-Z must not appear.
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
        // The message is searched for the UTF-8 bytes of the name, so a name converted to another
        // encoding or with letters replaced would fail.
        EXPECT_NE(std::string(e.what()).find("falta ção.TXT"), std::string::npos) << e.what();
    }
}

TEST_F(FileSourceTest, MissingFileThrowsWithPathAndReason) {
    const std::filesystem::path path = dir_.path() / "MISSING.TXT";
    try {
        FileSource source(path);
        FAIL() << "expected ReadError";
    } catch (const ReadError& e) {
        // The exception carries the path and the reason as separate fields, besides the joined
        // message.
        EXPECT_EQ(e.path, path);
        EXPECT_FALSE(e.reason.empty());
        EXPECT_NE(std::string(e.what()).find("MISSING.TXT"), std::string::npos);
    }
}

// A folder is no file: POSIX opens it and fails on the first read (the read error path),
// Windows refuses to open it.
TEST_F(FileSourceTest, AFolderThrowsOnOpeningOrReading) {
    char buffer[16];
    // Opening and reading are both inside the block, so an error from either satisfies the test.
    EXPECT_THROW(
        {
            FileSource source(dir_.path());
            source.read(buffer, sizeof buffer);
        },
        ReadError);
}

// What is no regular file is refused before anything is read, with our own reason, and the
// system's common reasons are said in Portuguese too.
struct NotReadableCase {
    const char* name;
    // Receives an empty temporary folder, creates there whatever the case needs and returns the
    // path to open.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
    // Compared in full, so any change to the wording of a message has to be made here too.
    std::string reason;
};

void PrintTo(const NotReadableCase& c, std::ostream* os) {
    *os << c.name;
}

class NotReadable : public testing::TestWithParam<NotReadableCase> {};

TEST_P(NotReadable, IsRefusedWithTheReasonInPortuguese) {
    testsupport::TempDir dir;
    const std::filesystem::path path = GetParam().make(dir.path());
    try {
        // The constructor alone has to throw: no read follows, and getting past this line fails
        // the test.
        FileSource source(path);
        FAIL() << "opened " << path;
    } catch (const ReadError& e) {
        EXPECT_EQ(e.path, path);
        EXPECT_EQ(e.reason, GetParam().reason);
    }
}

namespace fs = std::filesystem;

// Built by a function because the list differs by platform: device names, FIFOs and paths through
// a file behave differently on Windows.
std::vector<NotReadableCase> notReadableCases() {
    std::vector<NotReadableCase> cases{
        {"Missing", [](const fs::path& d) { return d / "NADA.TXT"; },
         "o arquivo ou a pasta não existe"},
        {"AFolder",
         [](const fs::path& d) {
             fs::create_directory(d / "PASTA.TXT");
             return d / "PASTA.TXT";
         },
         "é uma pasta, não um arquivo"},
    };
#ifdef _WIN32
    cases.push_back({"TheNullDevice", [](const fs::path&) { return fs::path(L"NUL"); },
                     "não é um arquivo comum (é um dispositivo de caracteres)"});
#else
    // T.TXT is a regular file, so a path that goes on below it fails for another reason than a
    // name that does not exist.
    cases.push_back({"AFileInThePlaceOfAFolder",
                     [](const fs::path& d) {
                         testsupport::writeFile(d / "T.TXT", "x");
                         return d / "T.TXT" / "U.TXT";
                     },
                     "uma parte do caminho não é uma pasta"});
    // Without a writer a FIFO would keep an open for reading waiting for good.
    cases.push_back({"AFifoWithoutWriter",
                     [](const fs::path& d) {
                         EXPECT_EQ(::mkfifo((d / "FILA.TXT").c_str(), 0600), 0);
                         return d / "FILA.TXT";
                     },
                     "não é um arquivo comum (é um pipe nomeado, FIFO)"});
    // Opening this device would succeed and reading it would not end, so the refusal has to come
    // from the kind of file.
    cases.push_back({"EndlessZeros", [](const fs::path&) { return fs::path("/dev/zero"); },
                     "não é um arquivo comum (é um dispositivo de caracteres)"});
    // 300 bytes exceed the 255 that common file systems allow for one name.
    cases.push_back({"NameTooLong", [](const fs::path& d) { return d / std::string(300, 'x'); },
                     "o nome é longo demais"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, NotReadable, testing::ValuesIn(notReadableCases()),
                         [](const testing::TestParamInfo<NotReadableCase>& info) {
                             return info.param.name;
                         });

// A file of a gigabyte of zeros on the disk (a sparse file): refused once its first MiB was
// taken, instead of read whole into memory as one line.
TEST_F(FileSourceTest, ASparseFileWithoutLineBreaksIsRefusedAfterItsFirstMiB) {
    const std::filesystem::path path = write("ESPARSO.TXT", "");
    // Grows the empty file to 2^30 bytes without writing them; where the file system supports
    // sparse files, this takes almost no disk space.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
    FileSource source(path);
    // Given no limit, so the refusal rests on the bound that `readHead` sets for head lines.
    LineReader reader(source);
    try {
        readHead(reader);
        FAIL() << "a head without line breaks was read";
    } catch (const LineTooLong& e) {
        EXPECT_EQ(e.line, 1u);
        EXPECT_EQ(e.limit, kHeadLineLimit);
    }
}

struct SplitCase {
    const char* name;
    std::string line;
    std::size_t n;
    // Holds `n` entries, with an empty optional where the line gives no value.
    std::vector<std::optional<std::string>> values;
    // The number of delimiters in the line, which does not depend on `n`.
    std::size_t fields;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLineTest, Splits) {
    const SplitCase& c = GetParam();
    // Starts with five old values, more than any case asks for, so the test fails if `splitLine`
    // does not shrink the vector or leaves an old value where one is absent.
    std::vector<std::optional<std::string_view>> out(5, "stale");
    splitLine(c.line, c.n, out);
    ASSERT_EQ(out.size(), c.n);
    for (std::size_t k = 0; k < c.n; ++k) {
        EXPECT_EQ(out[k], c.values[k]) << "value " << k;
    }
    EXPECT_EQ(countFields(c.line), c.fields);
}

const std::optional<std::string> absent;

// A value counts only if its delimiter follows: "a|@#&*b" split for 2 gives "a" and an absent
// value, with a field count of 1. An empty value is absent too, and values beyond `n` are dropped
// though still counted. In "|@#&|@#&*" the first four bytes only begin like a delimiter, so the
// search has to start again at the second '|' and the value is "|@#&". White space is kept.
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
