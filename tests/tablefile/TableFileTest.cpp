/*
 * Checks the table file format byte by byte, from single values up to whole files. Parameterized
 * tests take values from case tables, each case giving the input and the exact text expected or,
 * for plain values, the problem that refuses it. The line tests build headers and rows and check
 * which column an exception names. The round trip writes a file into a string with the writer's
 * functions and reads it back line by line, so the two sides are held to the same rules.
 */
#include "tablefile/TableFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tablefile/Format.h"
#include "tablefile/LineReader.h"

namespace tablefile {
namespace {

using namespace std::string_literals;

// As a std::string it can be joined with + to literals; the case tables spell the same delimiter
// out as |@#&*.
const std::string D(kDelimiter);

// The name becomes part of the test's name, where googletest takes only letters, digits and
// underscores, and it must be unique within its table.
struct ValueCase {
    const char* name;
    std::string raw;
    std::string written;  // file text without the delimiter; ignored when refused
    ValueProblem problem = ValueProblem::None;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValueCase. A failure then shows the case's name and not a dump of its bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(AppendValueTest, WritesTextAndDelimiterOrRefuses) {
    const ValueCase& c = GetParam();
    // Text already in the line shows that appendValue adds to it and, on a refusal, takes nothing
    // away and leaves no half-written value behind.
    std::string line = "prev" + D;
    const ValueProblem problem = appendValue(line, c.raw);
    EXPECT_EQ(problem, c.problem);
    if (c.problem == ValueProblem::None) {
        EXPECT_EQ(line, "prev" + D + c.written + D);
    } else {
        EXPECT_EQ(line, "prev" + D) << "a refused value must leave the line as it was";
    }
    // carriedUnchanged has to agree with appendValue: true for "abc", false for "  abc  ", which
    // is written trimmed, and false for a refused value.
    const bool unchanged = c.problem == ValueProblem::None && c.written == c.raw;
    EXPECT_EQ(carriedUnchanged(c.raw), unchanged);
}

// Ends are trimmed before the value is judged: "ab\x1a" loses its Ctrl-Z and is carried, while one
// between two letters is refused. CR LF folds to one space, but LF CR and CR CR LF are two breaks
// and give two. Folding also splits a delimiter, so "|@\r\n#&*" is carried as "|@ #&*". Literals
// holding a zero byte need the s suffix, or the string would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Values, AppendValueTest,
    testing::Values(
        ValueCase{"Plain", "abc", "abc"}, ValueCase{"Empty", "", ""},
        ValueCase{"SpacesAtBothEnds", "  abc  ", "abc"},
        ValueCase{"TabAndNulAtBothEnds", "\t\0ab\0\t"s, "ab"},
        ValueCase{"AllBlank", " \t\r\n\x1f ", ""}, ValueCase{"TrailingCrLfTrimmed", "ab\r\n", "ab"},
        ValueCase{"InteriorSpacesKept", "a  b", "a  b"},
        ValueCase{"InteriorTabKept", "a\tb", "a\tb"}, ValueCase{"CrLfFolded", "a\r\nb", "a b"},
        ValueCase{"LoneLfFolded", "a\nb", "a b"}, ValueCase{"LoneCrFolded", "a\rb", "a b"},
        ValueCase{"LfCrIsTwoBreaks", "a\n\rb", "a  b"},
        ValueCase{"CrCrLfIsTwoBreaks", "a\r\r\nb", "a  b"},
        ValueCase{"BreakNextToSpaces", "a \r\n b", "a   b"},
        ValueCase{"HighBytesKept", "\xa0\xe7\xe3o\xff", "\xa0\xe7\xe3o\xff"},
        ValueCase{"PartialDelimiterKept", "a|@#&b", "a|@#&b"},
        ValueCase{"DelimiterBrokenByLineBreak", "|@\r\n#&*", "|@ #&*"},
        ValueCase{"DelimiterInside", "a|@#&*b", "", ValueProblem::HoldsDelimiter},
        ValueCase{"DelimiterAlone", "|@#&*", "", ValueProblem::HoldsDelimiter},
        ValueCase{"DelimiterBeforeTrailingBlank", "x|@#&* ", "", ValueProblem::HoldsDelimiter},
        ValueCase{"CtrlZInside",
                  "a\x1a"
                  "b",
                  "", ValueProblem::HoldsCtrlZ},
        ValueCase{"CtrlZAtEndTrimmed", "ab\x1a", "ab"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// With padded set, zero bytes at the end count as a CHAR's filling and not as part of the value.
struct BinaryCase {
    const char* name;
    std::string raw;
    bool padded;
    std::string written;  // the value's file text
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryTextTest : public testing::TestWithParam<BinaryCase> {};

// A binary value's text, and that text read back: the same bytes (a CHAR's padding aside).
TEST_P(BinaryTextTest, WritesAndReadsBackTheSameBytes) {
    const BinaryCase& c = GetParam();
    std::string hex;
    // True means the value was written as x'...'; false means it stays plain text and hex is not
    // used.
    const bool inHex = binaryText(c.raw, c.padded, hex);
    // Not in the form, the value goes through the text rule as any text (a CHAR's padding trimmed).
    EXPECT_EQ(inHex ? hex : std::string(trimmed(c.raw)), c.written);
    std::string line;
    // The result still passes through appendValue as any value does, so it must hold nothing that
    // would be trimmed, folded or refused.
    ASSERT_EQ(appendValue(line, c.written), ValueProblem::None);
    EXPECT_EQ(line, c.written + D) << "the text rule must carry the written text unchanged";
    std::string read;
    EXPECT_EQ(binaryBytes(c.written, c.padded, read), inHex);
    // A plain text is not compared with raw, because padding is gone from it: "AB\0\0" with padded
    // set is written as AB.
    if (inHex) {
        EXPECT_EQ(read, c.raw);
    }
}

// Hex is expected where plain text would lose bytes or be refused: "A\r\nB" becomes x'410D0A42',
// since folding would turn the break into a space. A value that itself looks like the form must be
// in hex too, or reading would decode it: the five characters x'00' become 78 27 30 30 27. High
// bytes and inner zeros survive the text rule and stay plain.
INSTANTIATE_TEST_SUITE_P(
    Values, BinaryTextTest,
    testing::Values(BinaryCase{"AsItIs", "ABC", false, "ABC"},
                    BinaryCase{"HighAndInnerBytesAsTheyAre", "A\xff\0\t\x80Z"s, false,
                               "A\xff\0\t\x80Z"s},
                    BinaryCase{"ZeroBytesAtBothEnds", "\0AB\0"s, false, "x'00414200'"},
                    BinaryCase{"BlanksAtBothEnds", " AB ", false, "x'20414220'"},
                    BinaryCase{"PaddingIsNoEnd", "AB\0\0"s, true, "AB"},
                    BinaryCase{"ZerosOfAVarcharAreItsOwn", "AB\0\0"s, false, "x'41420000'"},
                    BinaryCase{"BlankBeforeThePadding", "AB \0"s, true, "x'41422000'"},
                    BinaryCase{"PaddingAlone", "\0\0\0"s, true, ""},
                    BinaryCase{"LineBreakInside", "A\r\nB", false, "x'410D0A42'"},
                    BinaryCase{"DelimiterInside", "a|@#&*b", false, "x'617C4023262A62'"},
                    BinaryCase{"CtrlZInside",
                               "a\x1a"
                               "b",
                               false, "x'611A62'"},
                    BinaryCase{"SpellsTheForm", "x'00'", false, "x'7827303027'"},
                    BinaryCase{"SpellsAnEmptyForm", "x''", false, "x'782727'"},
                    BinaryCase{"Empty", "", false, ""}),
    [](const testing::TestParamInfo<BinaryCase>& info) { return info.param.name; });

// Texts no writer made of the form: their own bytes, as older files' texts always were.
TEST(BinaryBytesTest, TheFormIsReadOnlyWhereTheWriterWritesIt) {
    std::string out;
    // x'4142' is well formed but decodes to AB, which the writer leaves plain, so it counts as the
    // text itself. The others have an odd digit count, no hex digits, no content, a missing quote
    // or the wrong first letter.
    for (const char* own : {"x'4142'", "x'0'", "x'GG'", "x''", "x'00", "'00'", "y'00'", "AB"})
        EXPECT_FALSE(binaryBytes(own, false, out)) << own;
    EXPECT_FALSE(binaryBytes("x'41420000'", true, out)) << "AB and its padding are written AB";
    // A capital X and small digits are accepted, though the writer produces x and capitals. The
    // leading zero byte is what makes this value need the form.
    ASSERT_TRUE(binaryBytes("X'00ab'", false, out));
    EXPECT_EQ(out, "\0\xab"s);
}

TEST(RuleLinesTest, AreHyphensOfTheirLengths) {
    EXPECT_EQ(ruleLineA(), std::string(690, '-'));
    EXPECT_EQ(ruleLineB(), std::string(687, '-'));
}

TEST(LinesTest, OneRowOneColumn) {
    const std::vector<std::string> names{"COD"};
    const std::string header = delimitarcampos(names);
    EXPECT_EQ(header, "COD" + D);
    const std::vector<std::string_view> row{"V"};
    // The delimiter ends each value and does not merely separate them, so a single column has one
    // too.
    EXPECT_EQ(pegadados(header, row), "V" + D);
}

TEST(LinesTest, NullLastColumnEndsWithTwoDelimiters) {
    const std::vector<std::string> names{"A", "B"};
    const std::vector<std::string_view> row{" 1 ", ""};
    // The empty second value leaves just its delimiter behind the first one's, which keeps the
    // column count at two.
    EXPECT_EQ(pegadados(delimitarcampos(names), row), "1" + D + D);
}

TEST(LinesTest, HeaderKeepsNamesExactly) {
    const std::vector<std::string> names{" a ", "B\xe7"};
    // Names are written untrimmed, unlike data values; headerNames does the trimming when the line
    // is read.
    EXPECT_EQ(delimitarcampos(names), " a " + D + "B\xe7" + D);
    EXPECT_EQ(delimitarcampos({}), "");
}

TEST(LinesTest, HeaderRefusesNameHoldingDelimiter) {
    const std::vector<std::string> names{"A", "B|@#&*C"};
    // FAIL returns from the test, so a call that throws nothing cannot pass unnoticed. Columns
    // count from 0: the second name is column 1.
    try {
        delimitarcampos(names);
        FAIL() << "expected CannotCarry";
    } catch (const CannotCarry& e) {
        EXPECT_EQ(e.column, 1u);
        EXPECT_EQ(e.problem, ValueProblem::HoldsDelimiter);
    }
}

TEST(LinesTest, DataLineNamesTheColumnThatCannotBeCarried) {
    const std::string header = "A" + D + "B" + D + "C" + D;
    const std::vector<std::string_view> row{"x|@#&*", "y", "z"};
    // The literal is in two pieces because a hex escape takes in each hex digit after it, and
    // \x1ab would swallow the b.
    const std::vector<std::string_view> ctrlZ{"x", "y",
                                              "a\x1a"
                                              "b"};
    try {
        pegadados(header, ctrlZ);
        FAIL() << "expected CannotCarry";
    } catch (const CannotCarry& e) {
        EXPECT_EQ(e.column, 2u);
        EXPECT_EQ(e.problem, ValueProblem::HoldsCtrlZ);
    }
    try {
        pegadados(header, row);
        FAIL() << "expected CannotCarry";
    } catch (const CannotCarry& e) {
        EXPECT_EQ(e.column, 0u);
        EXPECT_EQ(e.problem, ValueProblem::HoldsDelimiter);
    }
}

TEST(LinesTest, DataLineTakesColumnCountFromHeaderDelimiters) {
    const std::vector<std::string_view> two{"1", "2"};
    // Two delimiters mean two columns; the text after the last one is not counted. Three values
    // for a two-column header throw instead of writing a line that does not fit.
    EXPECT_EQ(pegadados("A" + D + " B " + D + "tail", two), "1" + D + "2" + D);
    const std::vector<std::string_view> three{"1", "2", "3"};
    EXPECT_THROW(pegadados("A" + D + "B" + D, three), std::invalid_argument);
}

TEST(HeaderNamesTest, TrimsKeepsEmptyAndIgnoresTail) {
    // Two delimiters in a row give an empty name, kept so that later names hold their positions.
    const std::vector<std::string> expected{"A", "b", "", "C D"};
    EXPECT_EQ(headerNames(" A " + D + "\tb\r" + D + D + "C D" + D + "tail"), expected);
    EXPECT_TRUE(headerNames("no delimiter").empty());
}

// What the writer produces, the reader gives back: folded and trimmed text, empty as absent.
TEST(RoundTripTest, WrittenRowsReadBack) {
    const std::vector<std::string> names{"ID", "NOME", "OBS"};
    const std::vector<std::vector<std::string_view>> rows{
        {"1", " Ana ", "linha 1\r\nlinha 2\nfim\r"},
        {"2", "", "\xe7\xe3o|@#"},
    };
    // The same header text goes into the file and into pegadados, which counts its columns from
    // it.
    const std::string header = delimitarcampos(names);
    std::string file;
    for (std::string_view line : {ruleLineA(), std::string_view(header), ruleLineB()}) {
        file.append(line).append(kLineEnd);
    }
    for (const auto& row : rows) file.append(pegadados(header, row)).append(kLineEnd);

    using Row = std::vector<std::optional<std::string_view>>;
    // The CR at the end of the first OBS is trimmed and the inner breaks become spaces. The empty
    // NOME comes back as nullopt: in the file, empty and absent look the same.
    const std::vector<Row> expected{
        {"1", "Ana", "linha 1 linha 2 fim"},
        {"2", std::nullopt, "\xe7\xe3o|@#"},
    };
    StringSource source(file);
    LineReader reader(source);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, ruleLineA());
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(headerNames(line), names);
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, ruleLineB());
    Row values;
    for (const Row& want : expected) {
        ASSERT_TRUE(reader.next(line));
        // values holds views, not copies, so each row is compared before line is read into again.
        splitLine(line, names.size(), values);
        EXPECT_EQ(values, want) << "line " << reader.lineNumber();
    }
    // The line end after the last row must not yield one more, empty line.
    EXPECT_FALSE(reader.next(line));
}

struct NameCase {
    const char* name;
    std::string fileName;
    std::string table;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class TableNameTest : public testing::TestWithParam<NameCase> {};

// The name is what stands before the first dot, trimmed and with its case kept: "cli.bak.txt"
// gives "cli". Without a dot, or with nothing before it, the result is empty.
TEST_P(TableNameTest, FromFileName) {
    EXPECT_EQ(tableNameFromFileName(GetParam().fileName), GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TableNameTest,
    testing::Values(NameCase{"Upper", "CLIENTES.TXT", "CLIENTES"},
                    NameCase{"LowerCaseKeptAsSpelled", "clientes.txt", "clientes"},
                    NameCase{"TwoDots", "cli.bak.txt", "cli"}, NameCase{"NoDot", "CLIENTES", ""},
                    NameCase{"DotFirst", ".TXT", ""},
                    NameCase{"LeadingBlanks", " \tcli_2 .txt", "cli_2"},
                    NameCase{"Utf8Kept", "a\xc3\xa7\xc3\xa3o.txt", "a\xc3\xa7\xc3\xa3o"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tablefile
