// The table file of the every-type fixture (tests/transfer/Fixture.h), written through the
// format, the value text and the output file as an export writes it, is the reference file
// byte for byte; and the reference file reads back to the same values. The database's export
// of the same rows is held to the same files (ExportTest), so a build without the database
// client checks the bytes the program writes.
#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "tests/support/Files.h"
#include "transfer/OutputFile.h"
#include "values/ValueText.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using values::RegionalFormats;

// One column: how its value is written, and how its text is read back to the same text.
struct Column {
    const char* name;
    // Indexed by row minus one, so write[1] is the row whose ID is 2. An empty function marks a
    // null, which is not the same as a writer that returns empty text: NOTAS is null in row 2 and
    // an empty string in row 3.
    std::function<std::string(const RegionalFormats&)> write[3];  // rows 1, 2 (all null), 3
};

using Writer = std::function<std::string(const RegionalFormats&)>;

// Turns an append-style formatter into a Writer that returns its text in a fresh string. The
// formatter is captured by value because the Writer runs long after this call has returned.
template <class F>
Writer text(F append) {
    return [append](const RegionalFormats& f) {
        std::string out;
        append(out, f);
        return out;
    };
}
// Skips the value formatters: the text reaches appendDataLine as given, outer blanks and line
// breaks included.
Writer raw(std::string v) {
    return [v](const RegionalFormats&) { return v; };
}
Writer integer(std::int64_t v) {
    return text([v](std::string& out, const RegionalFormats&) { values::appendInteger(out, v); });
}
// The scale is a power of ten, so scaled(-5, -2) stands for -0.05 and scaled(125000, -4) for 12.5.
// No floating point takes part.
Writer scaled(std::int64_t v, int scale) {
    return text([v, scale](std::string& out, const RegionalFormats& f) {
        values::appendScaled(out, v, scale, f);
    });
}
Writer date(int y, int m, int d) {
    return text([=](std::string& out, const RegionalFormats& f) {
        values::appendDate(out, values::dateFromYmd(y, m, d), f);
    });
}
// Counts ten-thousandths of a second since midnight: 13:05:09.25 is 47109 seconds, so hms(13, 5,
// 9, 2500) gives 471092500. The largest time of day, 863999999, still fits the int arithmetic done
// before the cast.
constexpr std::uint32_t hms(int h, int m, int s, int ticks = 0) {
    return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 10000 + ticks);
}
Writer time(std::uint32_t t) {
    return text([t](std::string& out, const RegionalFormats& f) { values::appendTime(out, t, f); });
}
// Date and time of day stay two separate values, the time in the units of hms. The year is taken
// literally: 5 means year 5, not 2005.
Writer timestamp(int y, int mo, int d, std::uint32_t t) {
    return text([=](std::string& out, const RegionalFormats& f) {
        values::appendTimestamp(out, values::dateFromYmd(y, mo, d), t, f);
    });
}
Writer real(double v) {
    return text(
        [v](std::string& out, const RegionalFormats& f) { values::appendDouble(out, v, f); });
}
// Kept apart from real because widening -2.5e-10f to double does not give the double nearest
// -2.5e-10, so the two types need their own formatters.
Writer single(float v) {
    return text(
        [v](std::string& out, const RegionalFormats& f) { values::appendFloat(out, v, f); });
}
Writer boolean(bool v) {
    return text([v](std::string& out, const RegionalFormats&) { values::appendBoolean(out, v); });
}

// The rows of TIPOS as the database hands them to the export; row 2 is all null but its ID.
const std::vector<Column>& columns() {
    // The order here is the order of the header and of the fields in each line, since both are
    // produced by walking this list. FIXO carries the blanks that pad 'ab' to char(6). An empty {}
    // leaves the function unset, which is the null mark.
    static const std::vector<Column> c = {
        {"ID", {integer(1), integer(2), integer(3)}},
        {"PEQUENO", {integer(-32768), {}, integer(7)}},
        {"GRANDE", {integer(9223372036854775807), {}, integer(-1)}},
        {"TEXTO", {raw("  Último café  "), {}, raw("a\nb\rc")}},
        {"FIXO", {raw("ab    "), {}, raw("xyzxyz")}},
        {"DATA", {date(2001, 2, 3), {}, date(9999, 12, 31)}},
        {"HORA", {time(hms(13, 5, 9, 2500)), {}, time(0)}},
        {"MOMENTO", {timestamp(5, 3, 7, 0), {}, timestamp(2024, 12, 31, hms(23, 59, 59, 9999))}},
        {"VALOR", {scaled(-5, -2), {}, scaled(123456789012345, -2)}},
        {"TAXA", {scaled(125000, -4), {}, scaled(-1, -4)}},
        {"REAL_", {real(0.1), {}, real(1e300)}},
        {"FLUTUA", {single(1.5f), {}, single(-2.5e-10f)}},
        {"LOGICO", {boolean(true), {}, boolean(false)}},
        {"NOTAS", {raw("linha 1\r\nlinha 2"), {}, raw("")}},
    };
    return c;
}

struct GoldenCase {
    // Selects the reference file and also ends the test's name, where googletest accepts only
    // letters, digits and underscores.
    const char* name;
    RegionalFormats formats;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {
  protected:
    // Copied beside the test at build time, byte for byte.
    fs::path reference() const {
        // A relative path, so the tests must run from the directory that holds the golden folder.
        return fs::path("golden") / ("TIPOS-" + std::string(GetParam().name) + ".TXT");
    }
};

TEST_P(Golden, WrittenAsTheExportWritesItIsTheReferenceByteForByte) {
    const RegionalFormats& f = GetParam().formats;
    testsupport::TempDir dir;
    // The blank and the accented letters make the write go through a file name that is not plain
    // ASCII.
    const fs::path target = dir.path() / platform::pathFromUtf8("TIPOS ação.TXT");
    // The target already exists, so the commit has to replace its content; anything left of the
    // old text would break the byte comparison.
    testsupport::writeFile(target, "an earlier export\r\n");
    std::vector<std::string> names;
    for (const Column& c : columns()) names.push_back(c.name);
    {
        // The block ends the output file's life before the target is read back and its temporaries
        // are looked for.
        transfer::OutputFile out(target);
        std::string& buf = out.buffer();
        buf.append(tablefile::ruleLineA()).append(tablefile::kLineEnd);
        buf.append(tablefile::delimitarcampos(names)).append(tablefile::kLineEnd);
        buf.append(tablefile::ruleLineB()).append(tablefile::kLineEnd);
        for (int row = 0; row < 3; ++row) {
            std::vector<std::string> texts;
            std::vector<std::optional<std::string_view>> values;
            for (const Column& c : columns())
                texts.push_back(c.write[row] ? c.write[row](f) : std::string());
            // A second loop, because the views point into texts. Taken while texts was still
            // growing, they could dangle when the vector moved its strings. The null mark comes
            // from the column's function, not from the text, which is empty for both a null and an
            // empty string.
            for (std::size_t k = 0; k < texts.size(); ++k)
                values.push_back(columns()[k].write[row] ? std::optional<std::string_view>(texts[k])
                                                         : std::nullopt);
            tablefile::appendDataLine(buf, values);
            buf.append(tablefile::kLineEnd);
            // Called between rows, once the line and its ending are both in the buffer.
            out.flushIfFull();
        }
        out.commit();
    }
    EXPECT_EQ(testsupport::readFile(target), testsupport::readFile(reference()));
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
}

// What the import's first pass does with each line: the header's names, and every value of
// every row read back by its type to the text it was written from.
TEST_P(Golden, TheReferenceReadsBackToTheSameValues) {
    const RegionalFormats& f = GetParam().formats;
    tablefile::FileSource source(reference());
    tablefile::LineReader reader(source);
    // Takes the lines before the data, so the next line read is row 1.
    const std::optional<std::string> header = tablefile::readHead(reader);
    ASSERT_TRUE(header);
    const std::vector<std::string> names = tablefile::headerNames(*header);
    ASSERT_EQ(names.size(), columns().size());
    std::string line;
    std::vector<std::optional<std::string_view>> values;
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(reader.next(line));
        // Checked before the split, so a line with too few or too many fields stops the test with
        // its line number.
        ASSERT_EQ(tablefile::countFields(line), names.size()) << "line " << reader.lineNumber();
        tablefile::splitLine(line, names.size(), values);
        for (std::size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(names[k] + ", row " + std::to_string(row + 1));
            const std::string v = values[k] ? std::string(*values[k]) : std::string();
            // Formats the parsed value again and compares it with the file's own text: VALOR in
            // row 1 must parse to -5 at scale -2 and come out as the same characters. The ASSERT
            // leaves only this lambda, so a value that fails to parse does not stop the columns
            // after it.
            auto again = [&](auto parsed, auto append) {
                ASSERT_TRUE(parsed.ok()) << v;
                std::string out;
                append(out, parsed.value);
                EXPECT_EQ(out, v);
            };
            // A null has no text to parse; in row 2 only ID goes further.
            if (!values[k]) continue;
            const std::string& n = names[k];
            // The parser is chosen by column name. TEXTO, FIXO and NOTAS match no branch, being
            // text already.
            if (n == "DATA")
                again(values::parseDate(v, f),
                      [&](std::string& o, std::int32_t d) { values::appendDate(o, d, f); });
            else if (n == "HORA")
                again(values::parseTime(v, f),
                      [&](std::string& o, std::uint32_t t) { values::appendTime(o, t, f); });
            else if (n == "MOMENTO")
                again(values::parseTimestamp(v, f), [&](std::string& o, values::Timestamp t) {
                    values::appendTimestamp(o, t.date, t.time, f);
                });
            else if (n == "VALOR")
                again(values::parseScaled(v, -2, 64, f),
                      [&](std::string& o, std::int64_t s) { values::appendScaled(o, s, -2, f); });
            else if (n == "TAXA")
                again(values::parseScaled(v, -4, 32, f),
                      [&](std::string& o, std::int64_t s) { values::appendScaled(o, s, -4, f); });
            else if (n == "REAL_")
                again(values::parseDouble(v, f),
                      [&](std::string& o, double d) { values::appendDouble(o, d, f); });
            else if (n == "FLUTUA")
                again(values::parseFloat(v, f),
                      [&](std::string& o, float d) { values::appendFloat(o, d, f); });
            else if (n == "LOGICO")
                again(values::parseBoolean(v),
                      [&](std::string& o, bool b) { values::appendBoolean(o, b); });
            else if (n == "ID" || n == "PEQUENO" || n == "GRANDE")
                again(values::parseScaled(v, 0, 64, f),
                      [&](std::string& o, std::int64_t i) { values::appendInteger(o, i); });
        }
    }
    // The file must end after the third row, so an extra line fails here.
    EXPECT_FALSE(reader.next(line));
}

// Runs both tests once per regional format, each against its own reference file.
INSTANTIATE_TEST_SUITE_P(Regional, Golden,
                         ::testing::Values(GoldenCase{"Brazilian", RegionalFormats::brazilian()},
                                           GoldenCase{"UnitedStates",
                                                      RegionalFormats::unitedStates()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
