/*
 * Tests the writers and parsers of values:: for numbers, dates, times, timestamps and booleans,
 * and the calendar functions under them. Tables of exact texts pin down what the writers append.
 * The RoundTrip suite then writes values and parses the texts again under four regional settings,
 * expecting the same value back. Further tables list which texts the parsers accept and which
 * ParseProblem they report for the rest. The formats built at the top are shared by these tables,
 * and times are counted in ten-thousandths of a second from midnight, as hms() computes them.
 */
#include "values/ValueText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using values::ParseProblem;
using values::RegionalFormats;

// The preset comes back by value, so a caller can change its copy, as narrowSpacer() does with the
// United States one.
RegionalFormats brazilian() {
    return RegionalFormats::brazilian();
}
RegionalFormats unitedStates() {
    return RegionalFormats::unitedStates();
}

// Only the decimal separator and the order and separator of dates are set. Time fields and padding
// stay at the defaults of RegionalFormats, so a change to those defaults also reaches the tests
// that use this.
RegionalFormats isoLike() {
    RegionalFormats f;
    f.decimalSeparator = ".";
    f.dateOrder = values::DateOrder::YearMonthDay;
    f.dateSeparator = "-";
    return f;
}

// Designator before the hour, a date separator holding a blank, '.' between time fields.
RegionalFormats designatorFirst() {
    // The decimal separator and the designator spacer are not set here. TimeDesignatorFirst
    // expects "오후 9.05.00,500", so the defaults of the struct have to be a comma and a blank.
    RegionalFormats f;
    f.dateOrder = values::DateOrder::YearMonthDay;
    // The blank inside the separator makes timestamps harder to read: in "2001. 2. 3 오전 12.00.01"
    // the first blank does not end the date.
    f.dateSeparator = ". ";
    f.dayPadded = false;
    f.monthPadded = false;
    f.timeSeparator = ".";
    f.hour12 = true;
    f.hourPadded = false;
    // These designators take several bytes in UTF-8 and have no upper or lower case, so code that
    // handles just the letters of AM and PM fails with them.
    f.amDesignator = "오전";
    f.pmDesignator = "오후";
    f.designatorFirst = true;
    return f;
}

// Gives the unit of the time functions, ten-thousandths of a second from midnight: hms(13, 5, 9,
// 2500) is 47109 * 10000 + 2500 = 471092500. The largest time of a day, hms(23, 59, 59, 9999), is
// 863999999, so the sum fits an int before the cast. The arguments are not checked.
constexpr std::uint32_t hms(int h, int m, int s, int ticks = 0) {
    return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 10000 + ticks);
}

// Runs a writer on a string that already holds one character and returns what follows it. A writer
// that assigned "True" instead of appending it would come back as "rue", and one that left the
// string empty would make substr() throw, so both mistakes fail the test.
std::string text(const std::function<void(std::string&)>& write) {
    std::string out = "<";  // writers append: what was there stays
    write(out);
    return out.substr(1);
}

// A 12-hour clock whose designator follows a narrow no-break space, as newer locale data has it.
RegionalFormats narrowSpacer() {
    // Starts from the United States preset so that the spacer is the one difference. The character
    // takes three bytes in UTF-8 and is no ASCII blank, so trimming ordinary blanks does not
    // remove it before the designator.
    RegionalFormats f = RegionalFormats::unitedStates();
    f.designatorSpacer = "\u202F";
    return f;
}

// ---- Writing: exact texts

struct WriteCase {
    const char* name;
    // The writers take different arguments, so each row wraps its call in a function that needs
    // just the output string. This lets one table cover integers, floating point, dates, times and
    // booleans.
    std::function<void(std::string&)> write;
    const char* expected;
};

// Prints the row by its name in failure messages; the bytes of a std::function would tell the
// reader nothing.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, WritesExpectedText) {
    EXPECT_EQ(text(GetParam().write), GetParam().expected);
}

// These stand at namespace scope so that the lambdas in the tables can name them without a
// capture.
const auto br = brazilian();
const auto us = unitedStates();
const auto iso = isoLike();
const auto kr = designatorFirst();
// Negating this value overflows, so a writer or parser that handles the sign by negating a signed
// 64-bit number breaks on it.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Doubles are written in plain digits from 1E-5 up to just below 1E+15 and with an exponent
// outside that range, padded to two digits as in "9,5E-06". Scaled numbers keep their full scale,
// and the sign survives an integer part of zero: -50 at scale -2 is "-0,50". A time fraction has
// three digits while it is whole milliseconds and a fourth when needed: 2500 gives ",250", 500
// gives ",050" and 2501 gives ",2501".
INSTANTIATE_TEST_SUITE_P(
    ValueText, WriteTest,
    ::testing::Values(
        WriteCase{"IntegerMin", [](auto& o) { values::appendInteger(o, kMin64); },
                  "-9223372036854775808"},
        WriteCase{"ScaledNegativeBelowOne", [](auto& o) { values::appendScaled(o, -50, -2, br); },
                  "-0,50"},
        WriteCase{"ScaledKeepsFullScale", [](auto& o) { values::appendScaled(o, 1200, -2, us); },
                  "12.00"},
        WriteCase{"ScaledNoGrouping", [](auto& o) { values::appendScaled(o, 123456789, -3, br); },
                  "123456,789"},
        WriteCase{"ScaledZero", [](auto& o) { values::appendScaled(o, 0, -4, br); }, "0,0000"},
        WriteCase{"ScaledZeroScale", [](auto& o) { values::appendScaled(o, -7, 0, br); }, "-7"},
        WriteCase{"ScaledInt64Min", [](auto& o) { values::appendScaled(o, kMin64, -18, br); },
                  "-9,223372036854775808"},
        WriteCase{"ScaledInt64MaxScale4", [](auto& o) { values::appendScaled(o, kMax64, -4, us); },
                  "922337203685477.5807"},
        WriteCase{"DoubleShortest", [](auto& o) { values::appendDouble(o, 0.1, br); }, "0,1"},
        WriteCase{"DoubleSumNotRounded", [](auto& o) { values::appendDouble(o, 0.1 + 0.2, us); },
                  "0.30000000000000004"},
        WriteCase{"DoubleIntegral", [](auto& o) { values::appendDouble(o, 42.0, br); }, "42"},
        WriteCase{"DoubleNegativeZero", [](auto& o) { values::appendDouble(o, -0.0, br); }, "-0"},
        WriteCase{"DoubleFixedUpperBound",
                  [](auto& o) { values::appendDouble(o, 999999999999999.9, br); },
                  "999999999999999,9"},
        WriteCase{"DoubleScientificFrom1e15", [](auto& o) { values::appendDouble(o, 1e15, br); },
                  "1E+15"},
        WriteCase{"DoubleScientificLarge", [](auto& o) { values::appendDouble(o, -1.5e20, br); },
                  "-1,5E+20"},
        WriteCase{"DoubleFixedLowerBound", [](auto& o) { values::appendDouble(o, 1e-5, br); },
                  "0,00001"},
        WriteCase{"DoubleScientificBelow1e5",
                  [](auto& o) { values::appendDouble(o, 9.5e-6, br); }, "9,5E-06"},
        WriteCase{"DoubleSmallestSubnormal",
                  [](auto& o) { values::appendDouble(o, 5e-324, us); }, "5E-324"},
        WriteCase{"DoubleNaN",
                  [](auto& o) { values::appendDouble(o, std::numeric_limits<double>::quiet_NaN(), br); },
                  "NAN"},
        WriteCase{"DoubleMinusInfinity",
                  [](auto& o) { values::appendDouble(o, -std::numeric_limits<double>::infinity(), br); },
                  "-INF"},
        WriteCase{"FloatShortestOwnDigits", [](auto& o) { values::appendFloat(o, 0.1f, br); }, "0,1"},
        WriteCase{"FloatScientific", [](auto& o) { values::appendFloat(o, 3.4e38f, us); },
                  "3.4E+38"},
        WriteCase{"DateBrazilianPadded",
                  [](auto& o) { values::appendDate(o, values::dateFromYmd(2001, 2, 3), br); },
                  "03/02/2001"},
        WriteCase{"DateUsUnpadded",
                  [](auto& o) { values::appendDate(o, values::dateFromYmd(2001, 2, 3), us); }, "2/3/2001"},
        WriteCase{"DateIso", [](auto& o) { values::appendDate(o, values::dateFromYmd(2001, 12, 31), iso); },
                  "2001-12-31"},
        WriteCase{"DateYearOneHasFourDigits",
                  [](auto& o) { values::appendDate(o, values::dateFromYmd(1, 1, 1), br); }, "01/01/0001"},
        WriteCase{"DateEpochIsZero", [](auto& o) { values::appendDate(o, 0, br); }, "17/11/1858"},
        WriteCase{"Time24h", [](auto& o) { values::appendTime(o, hms(13, 5, 9), br); }, "13:05:09"},
        WriteCase{"TimeFractionInMilliseconds",
                  [](auto& o) { values::appendTime(o, hms(13, 5, 9, 2500), br); }, "13:05:09,250"},
        WriteCase{"TimeFractionBelowATenth",
                  [](auto& o) { values::appendTime(o, hms(23, 59, 59, 500), br); }, "23:59:59,050"},
        WriteCase{"TimeFractionOneMillisecond",
                  [](auto& o) { values::appendTime(o, hms(0, 0, 1, 10), br); }, "00:00:01,001"},
        WriteCase{"TimeFractionFourthDigit",
                  [](auto& o) { values::appendTime(o, hms(13, 5, 9, 2501), br); }, "13:05:09,2501"},
        WriteCase{"TimeFractionSmallest",
                  [](auto& o) { values::appendTime(o, hms(0, 0, 0, 1), us); }, "12:00:00.0001 AM"},
        WriteCase{"Time12hMidnight", [](auto& o) { values::appendTime(o, 0, us); }, "12:00:00 AM"},
        WriteCase{"Time12hNoon", [](auto& o) { values::appendTime(o, hms(12, 0, 0), us); },
                  "12:00:00 PM"},
        WriteCase{"Time12hAfternoon", [](auto& o) { values::appendTime(o, hms(13, 5, 9), us); },
                  "1:05:09 PM"},
        WriteCase{"TimeDesignatorFirst",
                  [](auto& o) { values::appendTime(o, hms(21, 5, 0, 5000), kr); }, "오후 9.05.00,500"},
        WriteCase{"TimestampLast",
                  [](auto& o) {
                      // The last moment the formats can hold. Rounding the fraction to
                      // milliseconds would carry it into the year 10000, so the fourth digit has
                      // to be written.
                      values::appendTimestamp(o, values::dateFromYmd(9999, 12, 31), hms(23, 59, 59, 9999),
                                          br);
                  },
                  "31/12/9999 23:59:59,9999"},
        WriteCase{"TimestampUs",
                  [](auto& o) { values::appendTimestamp(o, values::dateFromYmd(2024, 7, 4), hms(9, 30, 0), us); },
                  "7/4/2024 9:30:00 AM"},
        WriteCase{"BooleanTrue", [](auto& o) { values::appendBoolean(o, true); }, "True"},
        WriteCase{"BooleanFalse", [](auto& o) { values::appendBoolean(o, false); }, "False"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Calendar

TEST(Calendar, KnownDaysAndEveryDayOfTheRangeRoundTrips) {
    // Dates are day counts from 17 November 1858, the day zero of the Modified Julian Date. These
    // fixed pairs are needed beside the loop below, which would also pass if both functions were
    // shifted by the same number of days.
    EXPECT_EQ(values::dateFromYmd(1858, 11, 17), 0);
    EXPECT_EQ(values::dateFromYmd(1899, 12, 30), 15018);
    EXPECT_EQ(values::dateFromYmd(2000, 1, 1), 51544);
    // Days before the epoch are negative, so the conversion back must round its divisions down and
    // not towards zero.
    EXPECT_EQ(values::dateFromYmd(1, 1, 1), -678575);

    // Consecutive days step by one and every one is a valid calendar date.
    const std::int32_t first = values::dateFromYmd(1, 1, 1);
    // This is day 2973483, which makes 3652059 days for the loop, few enough to try them one by
    // one.
    const std::int32_t last = values::dateFromYmd(9999, 12, 31);
    for (std::int32_t date = first; date <= last; ++date) {
        int y = 0, m = 0, d = 0;
        values::ymdFromDate(date, y, m, d);
        // ASSERT stops at the first bad day; EXPECT could print a message for millions of them.
        ASSERT_TRUE(values::isValidYmd(y, m, d)) << date;
        ASSERT_EQ(values::dateFromYmd(y, m, d), date) << y << '-' << m << '-' << d;
    }
}

// A year divisible by 100 is a leap year only if 400 divides it too, so 29 February exists in 2000
// but not in 1900.
TEST(Calendar, LeapYears) {
    EXPECT_TRUE(values::isValidYmd(2000, 2, 29));
    EXPECT_TRUE(values::isValidYmd(2024, 2, 29));
    EXPECT_FALSE(values::isValidYmd(1900, 2, 29));
    EXPECT_FALSE(values::isValidYmd(2023, 2, 29));
    EXPECT_FALSE(values::isValidYmd(2001, 4, 31));
    // Years run from 1 to 9999, which keeps a written year at four digits. The two checks here sit
    // just outside both ends.
    EXPECT_FALSE(values::isValidYmd(0, 1, 1));
    EXPECT_FALSE(values::isValidYmd(10000, 1, 1));
}

// ---- Round trips: parse(append(v)) == v in every regional setting

struct NamedFormats {
    const char* name;
    // The row holds its own copy of the formats, so the tests share no state through it.
    RegionalFormats formats;
};

void PrintTo(const NamedFormats& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<NamedFormats> {
  protected:
    // Saves the test bodies from repeating GetParam().formats. The reference stays valid because
    // GoogleTest keeps the parameter while the test runs.
    const RegionalFormats& f() const { return GetParam().formats; }
};

TEST_P(RoundTrip, Dates) {
    // The list has both ends of the range, the epoch, a leap day and two years around the
    // two-digit window, where 49 is read as 2049 and 50 as 1950. Those must come back unchanged,
    // which works because the year is written with four digits.
    std::vector<std::int32_t> dates = {
        values::dateFromYmd(1, 1, 1),      values::dateFromYmd(1858, 11, 17),
        values::dateFromYmd(1899, 12, 30), values::dateFromYmd(2000, 2, 29),
        values::dateFromYmd(1949, 12, 31), values::dateFromYmd(2049, 1, 1),
        values::dateFromYmd(9999, 12, 31)};
    // A step of 37 days is longer than any month and is no multiple of a week, so the walk meets
    // changing days and months. It adds 98705 dates, which is cheaper than trying the whole range
    // in each regional setting.
    for (std::int32_t d = values::dateFromYmd(1, 1, 1); d <= values::dateFromYmd(9999, 12, 31);
         d += 37)
        dates.push_back(d);
    for (std::int32_t date : dates) {
        std::string s;
        values::appendDate(s, date, f());
        const auto back = values::parseDate(s, f());
        ASSERT_TRUE(back.ok()) << s;
        ASSERT_EQ(back.value, date) << s;
    }
}

TEST_P(RoundTrip, Times) {
    // The edges are those of a 12-hour clock: midnight and noon are both written as 12, and
    // 12:59:59 PM is followed by 1:00:00 PM. A single unit after midnight or noon checks the
    // fourth digit of the fraction.
    std::vector<std::uint32_t> times = {0,
                                        1,
                                        hms(0, 59, 59, 9999),
                                        hms(11, 59, 59, 9999),
                                        hms(12, 0, 0),
                                        hms(12, 0, 0, 1),
                                        hms(12, 59, 59),
                                        hms(13, 0, 0),
                                        hms(23, 59, 59, 9999)};
    // 864000000 is the length of a day and itself no valid time. The step ends in 3, so the last
    // digit of the fraction keeps changing, and the loop adds 9999 times.
    for (std::uint32_t t = 0; t < 864000000; t += 86413) times.push_back(t);
    for (std::uint32_t time : times) {
        std::string s;
        values::appendTime(s, time, f());
        const auto back = values::parseTime(s, f());
        ASSERT_TRUE(back.ok()) << s;
        // The match is exact to one ten-thousandth of a second, so neither direction may round to
        // milliseconds.
        ASSERT_EQ(back.value, time) << s;
    }
}

TEST_P(RoundTrip, Timestamps) {
    // The ends of the range are paired with the first and last time of a day, so a carry from the
    // time into the date would show. Noon and the first unit after midnight test the designator
    // once a date stands before it.
    const values::Timestamp stamps[] = {{values::dateFromYmd(1, 1, 1), 0},
                                        {values::dateFromYmd(1899, 12, 30), hms(12, 0, 0)},
                                        {values::dateFromYmd(2000, 2, 29), hms(0, 0, 0, 1)},
                                        {values::dateFromYmd(9999, 12, 31), hms(23, 59, 59, 9999)}};
    for (const auto& ts : stamps) {
        std::string s;
        values::appendTimestamp(s, ts.date, ts.time, f());
        const auto back = values::parseTimestamp(s, f());
        ASSERT_TRUE(back.ok()) << s;
        // Date and time are compared together through the equality of Timestamp, so a time read
        // correctly beside a wrong date still fails.
        EXPECT_EQ(back.value, ts) << s;
    }
}

// Runs 144 combinations, three storage sizes by six scales by eight values, and reads each text
// back with the scale and size it was written for.
TEST_P(RoundTrip, ScaledAtEveryStorageAndScale) {
    struct Storage {
        // Passed to parseScaled() as the width of the target, which sets the range it accepts. The
        // limits beside it have to belong to the same width.
        int bits;
        std::int64_t min, max;
    };
    const Storage storages[] = {
        {16, INT16_MIN, INT16_MAX}, {32, INT32_MIN, INT32_MAX}, {64, kMin64, kMax64}};
    for (const Storage& st : storages) {
        for (int scale : {0, -1, -2, -4, -9, -18}) {
            // The limits of the storage must be accepted, the lowest one included, whose magnitude
            // is one more than that of the highest. Small values test the leading zeros: -50 at
            // scale -18 has an integer part of 0 and sixteen zeros before the digits 50.
            for (std::int64_t v : {st.min, st.min + 1, std::int64_t{-50}, std::int64_t{-1},
                                   std::int64_t{0}, std::int64_t{1}, std::int64_t{1000}, st.max}) {
                std::string s;
                values::appendScaled(s, v, scale, f());
                const auto back = values::parseScaled(s, scale, st.bits, f());
                ASSERT_TRUE(back.ok()) << s << " bits " << st.bits;
                ASSERT_EQ(back.value, v) << s << " bits " << st.bits;
            }
        }
    }
}

// Bits has to be an unsigned integer of the same size as F, or std::bit_cast does not compile. A
// failed ASSERT leaves just this helper and not the calling test, which is enough because the
// callers do nothing afterwards.
template <class F, class Bits>
void checkFloatingRoundTrips(const RegionalFormats& f, std::vector<F> values,
                             void (*append)(std::string&, F, const RegionalFormats&),
                             values::Parsed<F> (*parse)(std::string_view, const RegionalFormats&)) {
    std::mt19937_64 random(20240521);  // fixed: every run checks the same bit patterns
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread the samples over the whole range of exponents, very small and very
        // large numbers alike, which random values from an interval would not do. For float the
        // cast keeps the low 32 bits of the generator's 64.
        const F v = std::bit_cast<F>(static_cast<Bits>(random()));
        // Infinities and NaNs among the random patterns are dropped. The caller lists the ones it
        // wants tested, as the test for doubles does.
        if (std::isfinite(v)) values.push_back(v);
    }
    for (F v : values) {
        std::string s;
        append(s, v, f);
        const auto back = parse(s, f);
        ASSERT_TRUE(back.ok()) << s;
        // NaN compares unequal to itself, so the check is that a NaN comes back, whatever its sign
        // or payload bits.
        if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(back.value)) << s;
        } else {
            // Bitwise, so that -0 keeps its sign.
            ASSERT_EQ(std::bit_cast<Bits>(back.value), std::bit_cast<Bits>(v)) << s;
        }
    }
}

// The special values sit where the notation changes: 1e15 is the first with an exponent, and the
// double just below it the last in plain digits; 1e-5 is still plain and the one below it is not.
// The others are the extremes of the type, fractions with no exact binary form, both zeros, both
// infinities and NaN.
TEST_P(RoundTrip, Doubles) {
    checkFloatingRoundTrips<double, std::uint64_t>(
        f(),
        {0.1, 1.0 / 3, 5e-324, DBL_MIN, DBL_MAX, -DBL_MAX, 0.0, -0.0, 1e15,
         std::nextafter(1e15, 0.0), 1e-5, std::nextafter(1e-5, 0.0), 123456789012345678.0,
         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::quiet_NaN()},
        &values::appendDouble, &values::parseDouble);
}

// Floats go through their own writer and parser, since 0.1f has to be written as 0.1 and not with
// the longer digits it has as a double. FLT_TRUE_MIN is the smallest subnormal number.
TEST_P(RoundTrip, Floats) {
    checkFloatingRoundTrips<float, std::uint32_t>(
        f(), {0.1f, 1.0f / 3, FLT_TRUE_MIN, FLT_MIN, FLT_MAX, -FLT_MAX, -0.0f, 1e15f, 1e-5f},
        &values::appendFloat, &values::parseFloat);
}

// Runs the six RoundTrip tests under each of the four settings, 24 in all. A new setting added
// here is covered by the whole suite at once.
INSTANTIATE_TEST_SUITE_P(ValueText, RoundTrip,
                         ::testing::Values(NamedFormats{"Brazilian", brazilian()},
                                           NamedFormats{"UnitedStates", unitedStates()},
                                           NamedFormats{"YearMonthDay", isoLike()},
                                           NamedFormats{"DesignatorFirst", designatorFirst()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reading: accepted forms and refusals

struct ScaledCase {
    const char* name;
    const char* text;
    // A power of ten, zero or negative: the number read is value * 10^scale, so "1,5" at scale -2
    // has the value 150.
    int scale;
    // The width of the integer that has to hold the scaled value, which is 16, 32 or 64 in these
    // rows.
    int bits;
    RegionalFormats formats;
    ParseProblem problem;
    // Rows that expect a refusal put 0 here as a filler, and the test does not look at it.
    std::int64_t value;
};

void PrintTo(const ScaledCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseScaledTest : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ParseScaledTest, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto r = values::parseScaled(c.text, c.scale, c.bits, c.formats);
    EXPECT_EQ(r.problem, c.problem);
    // After a refusal the value in the result has no meaning, so only the kind of problem is
    // checked.
    if (c.problem == ParseProblem::None) {
        EXPECT_EQ(r.value, c.value);
    }
}

// The range applies to the value after scaling: "327,68" at scale -2 is 32768, one too many for 16
// bits. Digits past the scale are accepted if they are zeros, so at scale -2 "1,000" is 100 while
// "1,005" is refused. A thousands separator is refused and not skipped, because "1.234" read under
// the wrong setting would become another number. Leading zeros do not count towards an overflow.
INSTANTIATE_TEST_SUITE_P(
    ValueText, ParseScaledTest,
    ::testing::Values(
        ScaledCase{"Plain", "12345", 0, 32, br, ParseProblem::None, 12345},
        ScaledCase{"SurroundingSpaces", "  -17 ", 0, 16, br, ParseProblem::None, -17},
        ScaledCase{"PlusSign", "+5", 0, 16, br, ParseProblem::None, 5},
        ScaledCase{"FractionPadded", "1,5", -2, 32, br, ParseProblem::None, 150},
        ScaledCase{"ExtraZerosAccepted", "1,000", -2, 32, br, ParseProblem::None, 100},
        ScaledCase{"ExtraDigitRefused", "1,005", -2, 32, br, ParseProblem::TooManyDecimals, 0},
        ScaledCase{"ZeroFractionAtScaleZero", "12,00", 0, 32, br, ParseProblem::None, 12},
        ScaledCase{"FractionAtScaleZeroRefused", "12,5", 0, 32, br, ParseProblem::TooManyDecimals,
                   0},
        ScaledCase{"NegativeBelowOne", "-0,50", -2, 64, br, ParseProblem::None, -50},
        ScaledCase{"NoIntegerDigits", ",5", -1, 32, br, ParseProblem::None, 5},
        ScaledCase{"UsPoint", "1234.5", -2, 32, us, ParseProblem::None, 123450},
        ScaledCase{"GroupingRefused", "1,234,5", -1, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"PointUnderCommaRefused", "1.234", -3, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"CommaUnderPointRefused", "1,000", 0, 32, us, ParseProblem::NotANumber, 0},
        ScaledCase{"Letters", "abc", 0, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"Empty", "  ", 0, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"SignOnly", "-", 0, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"SeparatorWithoutDigits", "12,", -2, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"InnerBlank", "1 000", 0, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"Exponent", "1e3", 0, 32, br, ParseProblem::NotANumber, 0},
        ScaledCase{"SmallintMax", "32767", 0, 16, br, ParseProblem::None, 32767},
        ScaledCase{"SmallintMin", "-32768", 0, 16, br, ParseProblem::None, -32768},
        ScaledCase{"SmallintOver", "32768", 0, 16, br, ParseProblem::OutOfRange, 0},
        ScaledCase{"ScaledSmallintOver", "327,68", -2, 16, br, ParseProblem::OutOfRange, 0},
        ScaledCase{"IntegerOver", "2147483648", 0, 32, br, ParseProblem::OutOfRange, 0},
        ScaledCase{"BigintMin", "-9223372036854775808", 0, 64, br, ParseProblem::None, kMin64},
        ScaledCase{"BigintOver", "9223372036854775808", 0, 64, br, ParseProblem::OutOfRange, 0},
        ScaledCase{"BigintOverByPadding", "922337203685477580,8", -2, 64, br,
                   ParseProblem::OutOfRange, 0},
        ScaledCase{"HugeDigitRun", "123456789012345678901234567890", 0, 64, br,
                   ParseProblem::OutOfRange, 0},
        ScaledCase{"LeadingZerosDoNotOverflow", "000000000000000000000000001", 0, 16, br,
                   ParseProblem::None, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct DoubleCase {
    const char* name;
    const char* text;
    RegionalFormats formats;
    ParseProblem problem;
    // Compared without a tolerance, so the parser has to give the nearest double, the same one the
    // compiler makes from the literal.
    double value;
};

void PrintTo(const DoubleCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(ParseDoubleTest, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto r = values::parseDouble(c.text, c.formats);
    EXPECT_EQ(r.problem, c.problem);
    if (c.problem == ParseProblem::None) {
        EXPECT_EQ(r.value, c.value);
    }
}

// The words for infinity have to match the writer's INF in either case, so "infinity" is refused,
// as are the hexadecimal form and an exponent without digits. A number too large for a double is
// reported as OutOfRange and does not turn into infinity.
INSTANTIATE_TEST_SUITE_P(
    ValueText, ParseDoubleTest,
    ::testing::Values(DoubleCase{"Comma", " 1,25 ", br, ParseProblem::None, 1.25},
                      DoubleCase{"ExponentWithComma", "1,5E+20", br, ParseProblem::None, 1.5e20},
                      DoubleCase{"LowerExponent", "1e-7", br, ParseProblem::None, 1e-7},
                      DoubleCase{"PlusSign", "+2", br, ParseProblem::None, 2.0},
                      DoubleCase{"NoIntegerDigits", ",5", br, ParseProblem::None, 0.5},
                      DoubleCase{"Infinity", "inf", br, ParseProblem::None,
                                 std::numeric_limits<double>::infinity()},
                      DoubleCase{"MinusInfinity", "-INF", us, ParseProblem::None,
                                 -std::numeric_limits<double>::infinity()},
                      DoubleCase{"PointUnderCommaRefused", "1.5", br, ParseProblem::NotANumber, 0},
                      DoubleCase{"GroupingRefused", "1,000.5", us, ParseProblem::NotANumber, 0},
                      DoubleCase{"WordInfinityRefused", "infinity", us, ParseProblem::NotANumber,
                                 0},
                      DoubleCase{"HexRefused", "0x10", us, ParseProblem::NotANumber, 0},
                      DoubleCase{"ExponentWithoutDigits", "1E", us, ParseProblem::NotANumber, 0},
                      DoubleCase{"Letters", "abc", br, ParseProblem::NotANumber, 0},
                      DoubleCase{"Empty", "", br, ParseProblem::NotANumber, 0},
                      DoubleCase{"Overflow", "1E+400", br, ParseProblem::OutOfRange, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest float is about 3.4028E+38, so 3.5E+38 must be refused although a double holds it
// easily. The second check makes sure the limit is not drawn too low.
TEST(ParseFloat, RefusesWhatFloatCannotHold) {
    EXPECT_EQ(values::parseFloat("3,5E+38", br).problem, ParseProblem::OutOfRange);
    EXPECT_EQ(values::parseFloat("3,4E+38", br).value, 3.4e38f);
}

TEST(ParseDouble, LongerTextThanAnyWriterMakes) {
    // The text has 203 characters: a 1 in decimal place 201, hence 1e-201. A reader that copied
    // the text into a short fixed buffer would cut off the 1 and give zero.
    const std::string longText = "0," + std::string(200, '0') + "1";
    EXPECT_EQ(values::parseDouble(longText, br).value, 1e-201);
}

struct DateCase {
    const char* name;
    const char* text;
    RegionalFormats formats;
    // The year 0 can serve as the mark of a refusal because it lies outside the valid years. The
    // row YearZero relies on this too, as its text has to be refused.
    int year, month, day;  // year 0: refused
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseDateTest : public ::testing::TestWithParam<DateCase> {};

// A refused date has one expected problem, NotADate, whether the form is wrong or the day does not
// exist. For accepted ones the expected number comes from dateFromYmd(), which the Calendar tests
// check separately.
TEST_P(ParseDateTest, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto r = values::parseDate(c.text, c.formats);
    if (c.year == 0) {
        EXPECT_EQ(r.problem, ParseProblem::NotADate);
    } else {
        ASSERT_EQ(r.problem, ParseProblem::None);
        EXPECT_EQ(r.value, values::dateFromYmd(c.year, c.month, c.day));
    }
}

// Padding is optional when reading, but a day has at most two digits and a year two or four.
// Two-digit years up to 49 belong to the 2000s and those from 50 to the 1900s. The field order is
// taken from the formats and not guessed: "13/01/2001" under the United States setting is refused
// as month 13.
INSTANTIATE_TEST_SUITE_P(
    ValueText, ParseDateTest,
    ::testing::Values(DateCase{"DayFirst", "03/02/2001", br, 2001, 2, 3},
                      DateCase{"MonthFirst", "03/02/2001", us, 2001, 3, 2},
                      DateCase{"Unpadded", " 3/2/2001 ", br, 2001, 2, 3},
                      DateCase{"PaddedUnderUnpaddedFormats", "03/02/2001", us, 2001, 3, 2},
                      DateCase{"Iso", "2001-02-03", isoLike(), 2001, 2, 3},
                      DateCase{"SeparatorWithBlank", "2001. 2. 3", designatorFirst(), 2001, 2, 3},
                      DateCase{"TwoDigitYear49", "01/01/49", br, 2049, 1, 1},
                      DateCase{"TwoDigitYear50", "01/01/50", br, 1950, 1, 1},
                      DateCase{"TwoDigitYear00", "1/1/00", us, 2000, 1, 1},
                      DateCase{"LeapDay", "29/02/2000", br, 2000, 2, 29},
                      DateCase{"NoFeb31", "31/02/2001", br, 0, 0, 0},
                      DateCase{"NoFeb29OnCommonYear", "29/02/1900", br, 0, 0, 0},
                      DateCase{"MonthThirteen", "01/13/2001", br, 0, 0, 0},
                      DateCase{"DayFirstUnderUs", "13/01/2001", us, 0, 0, 0},
                      DateCase{"YearZero", "01/01/0000", br, 0, 0, 0},
                      DateCase{"ThreeDigitYear", "01/01/201", br, 0, 0, 0},
                      DateCase{"FiveDigitYear", "01/01/20011", br, 0, 0, 0},
                      DateCase{"ThreeDigitDay", "001/01/2001", br, 0, 0, 0},
                      DateCase{"WrongSeparator", "01-01-2001", br, 0, 0, 0},
                      DateCase{"TwoFields", "01/2001", br, 0, 0, 0},
                      DateCase{"TrailingText", "01/01/2001x", br, 0, 0, 0},
                      DateCase{"WithTime", "01/01/2001 10:00", br, 0, 0, 0},
                      DateCase{"Letters", "abc", br, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* text;
    RegionalFormats formats;
    ParseProblem problem;
    std::uint32_t value;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseTimeTest : public ::testing::TestWithParam<TimeCase> {};

// Problems are compared with ASSERT, so a time that was wrongly refused does not add a second
// failure about its value.
TEST_P(ParseTimeTest, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto r = values::parseTime(c.text, c.formats);
    ASSERT_EQ(r.problem, c.problem);
    if (c.problem == ParseProblem::None) {
        EXPECT_EQ(r.value, c.value);
    }
}

// Minutes are required and seconds are optional, but a fraction needs seconds before it. Its
// digits fill from the left: ",5" is 5000 units and ",050" is 500. A point is accepted for the
// fraction beside the regional comma. On the 12-hour clock the hour runs from 1 to 12, so
// "12:00:00 AM" is 0 and "0:30 AM" is refused. A designator that does not fit the clock gets a
// problem of its own, apart from NotATime.
INSTANTIATE_TEST_SUITE_P(
    ValueText, ParseTimeTest,
    ::testing::Values(
        TimeCase{"HoursMinutes", "9:05", br, ParseProblem::None, hms(9, 5, 0)},
        TimeCase{"Full", " 13:05:09 ", br, ParseProblem::None, hms(13, 5, 9)},
        TimeCase{"RegionalFraction", "13:05:09,25", br, ParseProblem::None, hms(13, 5, 9, 2500)},
        TimeCase{"PointFraction", "13:05:09.0001", br, ParseProblem::None, hms(13, 5, 9, 1)},
        TimeCase{"Midnight12h", "12:00:00 AM", us, ParseProblem::None, 0},
        TimeCase{"Noon12h", "12:00 PM", us, ParseProblem::None, hms(12, 0, 0)},
        TimeCase{"LowerDesignatorNoSpace", "1:05pm", us, ParseProblem::None, hms(13, 5, 0)},
        TimeCase{"PlainDesignatorUnderOtherFormats", "AM 11.59.59", designatorFirst(),
                 ParseProblem::None, hms(11, 59, 59)},
        TimeCase{"OwnDesignatorFirst", "오후 1.00", designatorFirst(), ParseProblem::None,
                 hms(13, 0, 0)},
        TimeCase{"LastTick", "23:59:59,9999", br, ParseProblem::None, hms(23, 59, 59, 9999)},
        TimeCase{"OneFractionDigitIsTenths", "10:00:00,5", br, ParseProblem::None,
                 hms(10, 0, 0, 5000)},
        TimeCase{"ThreeFractionDigitsAreMilliseconds", "10:00:00,050", br, ParseProblem::None,
                 hms(10, 0, 0, 500)},
        TimeCase{"HostSpacerBeforeDesignator", "1:00:00\u202FPM", narrowSpacer(),
                 ParseProblem::None, hms(13, 0, 0)},
        // Written under other regional formats: refused, not guessed.
        TimeCase{"DesignatorUnder24hClock", "1:00 PM", br, ParseProblem::DesignatorNotExpected, 0},
        TimeCase{"LowerDesignatorFirstUnder24hClock", "pm 1:00", br,
                 ParseProblem::DesignatorNotExpected, 0},
        TimeCase{"NoDesignatorUnder12hClock", "13:00:00", us, ParseProblem::DesignatorMissing, 0},
        TimeCase{"TimeZoneName", "10:00:00 BRT", br, ParseProblem::NotATime, 0},
        TimeCase{"TimeZoneOffset", "10:00:00 -03:00", br, ParseProblem::NotATime, 0},
        TimeCase{"UtcMarker", "10:00:00Z", br, ParseProblem::NotATime, 0},
        TimeCase{"MinuteSixty", "12:60", br, ParseProblem::NotATime, 0},
        TimeCase{"SecondSixty", "12:00:60", br, ParseProblem::NotATime, 0},
        TimeCase{"Hour24", "24:00", br, ParseProblem::NotATime, 0},
        TimeCase{"Hour13WithDesignator", "13:00 PM", us, ParseProblem::NotATime, 0},
        TimeCase{"HourZeroWithDesignator", "0:30 AM", us, ParseProblem::NotATime, 0},
        TimeCase{"OneDigitMinute", "12:5", br, ParseProblem::NotATime, 0},
        TimeCase{"HourOnly", "12", br, ParseProblem::NotATime, 0},
        TimeCase{"FractionWithoutSeconds", "12:30,5", br, ParseProblem::NotATime, 0},
        TimeCase{"FiveFractionDigits", "12:00:00,12345", br, ParseProblem::NotATime, 0},
        TimeCase{"EmptyFraction", "12:00:00,", br, ParseProblem::NotATime, 0},
        TimeCase{"WrongSeparator", "12.30", br, ParseProblem::NotATime, 0},
        TimeCase{"DesignatorAlone", "PM", us, ParseProblem::NotATime, 0},
        TimeCase{"Letters", "abc", br, ParseProblem::NotATime, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTimestamp, DateAloneDateAndTimeAndRefusals) {
    // A date with no time after it means midnight, so its time is 0. The date is used again below,
    // while the texts and settings change.
    const values::Timestamp midnight{values::dateFromYmd(2001, 2, 3), 0};
    EXPECT_EQ(values::parseTimestamp("03/02/2001", br).value, midnight);
    // Blanks around the text and several between date and time are accepted.
    EXPECT_EQ(values::parseTimestamp(" 03/02/2001   10:20:30,5 ", br).value,
              (values::Timestamp{midnight.date, hms(10, 20, 30, 5000)}));
    EXPECT_EQ(values::parseTimestamp("2/3/2001 10:20 PM", us).value,
              (values::Timestamp{midnight.date, hms(22, 20, 0)}));
    // The date separator holds blanks itself, so the parser cannot cut at the first blank it
    // meets. Twelve in the morning is hour 0, which leaves one second, or 10000 units.
    EXPECT_EQ(values::parseTimestamp("2001. 2. 3 오전 12.00.01", designatorFirst()).value,
              (values::Timestamp{midnight.date, hms(0, 0, 1)}));

    // One list covers a day that does not exist, an hour out of range, trailing text, a time
    // without a date, an empty text, month names and the ISO form with a T.
    for (const char* bad : {"31/02/2001 10:00", "03/02/2001 25:00", "03/02/2001 x", "10:00", "",
                            "12 jan 2024", "Jan 12, 2024 10:00:00", "2024-01-12T10:00:00"}) {
        // A fault in either part is reported as NotATimestamp and not as NotADate or NotATime. The
        // designator problems checked below are the exception and pass through as they are.
        EXPECT_EQ(values::parseTimestamp(bad, br).problem, ParseProblem::NotATimestamp) << bad;
    }
    // A file of a 12-hour host read under a 24-hour one, and the other way round: the time
    // gives it away, and the date is not read with day and month swapped.
    EXPECT_EQ(values::parseTimestamp("1/12/2024 1:00:00 PM", br).problem,
              ParseProblem::DesignatorNotExpected);
    // Here the 13 alone would fit a 24-hour clock, but the formats ask for a designator, so its
    // absence is reported and the date is not returned as 12 January.
    EXPECT_EQ(values::parseTimestamp("01/12/2024 13:00:00", us).problem,
              ParseProblem::DesignatorMissing);
}

// Numbers, dates, times and booleans hold no control byte: a NUL of a damaged file, a TAB or a
// line break of another format is refused wherever it stands, never trimmed away.
struct ControlCase {
    const char* name;
    // A std::string and not a const char*, because a C string would end at the NUL that some rows
    // are about.
    std::string text;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlCharacterTest : public ::testing::TestWithParam<ControlCase> {};

// The control byte has to be looked for before the text is read as a value. "03/02\0/2001" is no
// number, yet the number parsers must answer ControlCharacter and not NotANumber, and "1\t" must
// not pass as the number 1 after trimming.
TEST_P(ControlCharacterTest, EveryReaderRefusesIt) {
    const std::string& t = GetParam().text;
    EXPECT_EQ(values::parseScaled(t, -2, 64, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseDouble(t, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseFloat(t, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseDate(t, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseTime(t, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseTimestamp(t, br).problem, ParseProblem::ControlCharacter);
    EXPECT_EQ(values::parseBoolean(t).problem, ParseProblem::ControlCharacter);
}

using namespace std::string_literals;
// The s suffix keeps the NUL bytes in the strings. Two rows split their literal because the 1
// after the escape would otherwise be taken into it: "\01" is a single octal escape and "\x1b1" a
// longer hexadecimal one. The row with a tab between date and time would be a valid timestamp if
// tabs counted as blanks.
INSTANTIATE_TEST_SUITE_P(
    ValueText, ControlCharacterTest,
    ::testing::Values(ControlCase{"NulAtTheEnd", "1\0"s},
                      ControlCase{"NulAtTheStart",
                                  "\0"s
                                  "1"},
                      ControlCase{"NulInside", "03/02\0/2001"s}, ControlCase{"TabAtTheEnd", "1\t"},
                      ControlCase{"CarriageReturnAtTheEnd", "1\r"},
                      ControlCase{"LineFeedAtTheStart", "\n1"},
                      ControlCase{"TabBetweenDateAndTime", "03/02/2001\t10:00"},
                      ControlCase{"Escape",
                                  "\x1b"
                                  "1"},
                      ControlCase{"UnitSeparator", "1\x1f"}, ControlCase{"OnlyANul", "\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepts the words the writer makes, in any of the listed cases and with blanks around them, and
// the digits 1 and 0.
TEST(ParseBoolean, WordsAndDigits) {
    for (const char* t : {"True", "TRUE", " true ", "1"}) {
        const auto r = values::parseBoolean(t);
        // Both conditions are needed, since a refused text must not pass for a value.
        EXPECT_TRUE(r.ok() && r.value) << t;
    }
    for (const char* t : {"False", "false", "0"}) {
        const auto r = values::parseBoolean(t);
        EXPECT_TRUE(r.ok() && !r.value) << t;
    }
    // The whole word has to match, so an abbreviation, a longer word and another digit are
    // refused. An empty text is refused as well and does not count as false.
    for (const char* t : {"", "T", "yes", "2", "Truex"}) {
        EXPECT_EQ(values::parseBoolean(t).problem, ParseProblem::NotABoolean) << t;
    }
}

}  // namespace
