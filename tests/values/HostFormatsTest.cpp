/*
 * Checks the RegionalFormats that app::hostFormats() makes from a QLocale and that
 * app::formatsFromPatterns() makes from bare pattern texts. Both table-driven tests hand the
 * result to written(), which writes one fixed date and two fixed times with the values:: writers,
 * and compare these texts with the ones in the table row. The locale rows also compare single
 * fields and depend on Qt's locale data. The pattern rows do not, and they read the date and the
 * evening time back with the parsers. One more test holds the pt_BR result against the built-in
 * Brazilian preset.
 */
#include "app/HostFormats.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "values/ValueText.h"

namespace {

using values::DateOrder;

// A fixed instant written through the formats: 2001-02-03 21:05:09.250 and 09:05:00.
struct Written {
    // Table rows fill these by position, as in {"03/02/2001", "21:05:09,250", "09:05:00"}. A
    // change of order here would still compile and silently compare the wrong texts.
    std::string date, evening, morning;
};

// Day 3 and month 2 differ and both have one digit, so the date text gives away field order and
// padding at once: 03/02, 3/2 and 2/3 come from three different formats.
Written written(const values::RegionalFormats& f) {
    Written w;
    values::appendDate(w.date, values::dateFromYmd(2001, 2, 3), f);
    // Times count ten-thousandths of a second from midnight: 21:05:09 is 75909 seconds, so the
    // argument is 759090000 + 2500 = 759092500, which still fits an int. The hour past noon tells
    // a 12-hour clock from a 24-hour one, and the 2500 brings out the decimal separator.
    values::appendTime(w.evening, ((21 * 60 + 5) * 60 + 9) * 10000 + 2500, f);
    // This is 32700 seconds, or 327000000 units. The one-digit hour shows the padding on a 24-hour
    // clock, which 21 cannot, and the missing fraction must leave no separator behind.
    values::appendTime(w.morning, (9 * 60 + 5) * 60 * 10000, f);
    return w;
}

// One row: the locale to ask for, the fields hostFormats() must give for it, and the texts those
// fields must lead to. Rows are filled by position, and two neighbouring flags swapped by mistake
// would still compile.
struct LocaleCase {
    const char* name;
    const char* locale;
    std::string decimal;
    DateOrder order;
    // The row for C expects "/" although its pattern has blanks between the fields: a blank alone
    // is not taken over as a date separator.
    std::string dateSep;
    // A month name in the pattern is written as a number and is expected to follow the padding of
    // the day: C has d MMM, and both flags are false.
    bool dayPadded, monthPadded;
    // Japan expects ":" although its pattern puts 時 and 分 between the fields, so words there must
    // not end up as the separator.
    std::string timeSep;
    // The letter of the hour decides both flags. A small h means a 12-hour clock and a capital H a
    // 24-hour one, and doubling it means padding: h gives true and false for en_US, H gives false
    // and false for ja_JP, HH gives false and true for de_DE.
    bool hour12, hourPadded;
    Written expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of LocaleCase. Without it a failure would show the row as raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class HostFormatsTest : public ::testing::TestWithParam<LocaleCase> {};

// The checks are EXPECT and not ASSERT, so a single run lists all the fields that differ for a
// locale together with the texts they spoil.
TEST_P(HostFormatsTest, ReadsLocale) {
    const auto& c = GetParam();
    const values::RegionalFormats f = app::hostFormats(QLocale(QString::fromUtf8(c.locale)));
    EXPECT_EQ(f.decimalSeparator, c.decimal);
    EXPECT_EQ(f.dateOrder, c.order);
    EXPECT_EQ(f.dateSeparator, c.dateSep);
    EXPECT_EQ(f.dayPadded, c.dayPadded);
    EXPECT_EQ(f.monthPadded, c.monthPadded);
    EXPECT_EQ(f.timeSeparator, c.timeSep);
    EXPECT_EQ(f.hour12, c.hour12);
    EXPECT_EQ(f.hourPadded, c.hourPadded);

    // Writing with the formats also covers what is not compared above, such as the designator
    // texts and their place: en_US must give "9:05:09.250 PM".
    const Written w = written(f);
    EXPECT_EQ(w.date, c.expected.date);
    EXPECT_EQ(w.evening, c.expected.evening);
    EXPECT_EQ(w.morning, c.expected.morning);
}

// Qt's locale data: pt_BR dd/MM/yyyy HH:mm:ss t; en_US M/d/yy h:mm:ss AP t; de_DE dd.MM.yy;
// ja_JP yyyy/MM/dd H時mm分ss秒 t; C d MMM yyyy HH:mm:ss t.
INSTANTIATE_TEST_SUITE_P(Locales, HostFormatsTest,
                         ::testing::Values(LocaleCase{"Brazil",
                                                      "pt_BR",
                                                      ",",
                                                      DateOrder::DayMonthYear,
                                                      "/",
                                                      true,
                                                      true,
                                                      ":",
                                                      false,
                                                      true,
                                                      {"03/02/2001", "21:05:09,250", "09:05:00"}},
                                           LocaleCase{"UnitedStates",
                                                      "en_US",
                                                      ".",
                                                      DateOrder::MonthDayYear,
                                                      "/",
                                                      false,
                                                      false,
                                                      ":",
                                                      true,
                                                      false,
                                                      {"2/3/2001", "9:05:09.250 PM", "9:05:00 AM"}},
                                           LocaleCase{"Germany",
                                                      "de_DE",
                                                      ",",
                                                      DateOrder::DayMonthYear,
                                                      ".",
                                                      true,
                                                      true,
                                                      ":",
                                                      false,
                                                      true,
                                                      {"03.02.2001", "21:05:09,250", "09:05:00"}},
                                           LocaleCase{"Japan",
                                                      "ja_JP",
                                                      ".",
                                                      DateOrder::YearMonthDay,
                                                      "/",
                                                      true,
                                                      true,
                                                      ":",
                                                      false,
                                                      false,
                                                      {"2001/02/03", "21:05:09.250", "9:05:00"}},
                                           LocaleCase{"C",
                                                      "C",
                                                      ".",
                                                      DateOrder::DayMonthYear,
                                                      "/",
                                                      false,
                                                      false,
                                                      ":",
                                                      false,
                                                      true,
                                                      {"3/2/2001", "21:05:09.250", "09:05:00"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// This plain TEST shares its suite name with the fixture above. The parameterized runs are
// registered under the prefix Locales/, so the two do not clash. Texts are compared and not
// fields, so the two formats may differ in what these texts do not show, such as the designators
// of a 24-hour clock.
TEST(HostFormatsTest, MatchesTheCoreDefaultsForBrazil) {
    const values::RegionalFormats host = app::hostFormats(QLocale("pt_BR"));
    const values::RegionalFormats core = values::RegionalFormats::brazilian();
    EXPECT_EQ(written(host).date, written(core).date);
    EXPECT_EQ(written(host).evening, written(core).evening);
}

// Patterns given directly, so these hold whatever locale data Qt ships.
struct PatternCase {
    const char* name;
    const char* date;
    const char* time;
    // Both designators may be empty; the row EmptyDesignatorTextsFallBack then expects AM and PM
    // in the text.
    const char* am;
    const char* pm;
    // The test passes a comma as the decimal separator for each row, so the evening texts hold
    // ",250" even where the pattern is an American one.
    Written expected;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, WritesLikeThePattern) {
    const auto& c = GetParam();
    // The patterns and designators hold Cyrillic, Korean and Chinese letters, so the bytes have to
    // be decoded as UTF-8 before Qt's strings take them.
    const values::RegionalFormats f = app::formatsFromPatterns(
        QString::fromUtf8(c.date), QString::fromUtf8(c.time), QStringLiteral(","),
        QString::fromUtf8(c.am), QString::fromUtf8(c.pm));
    const Written w = written(f);
    EXPECT_EQ(w.date, c.expected.date);
    EXPECT_EQ(w.evening, c.expected.evening);
    EXPECT_EQ(w.morning, c.expected.morning);

    // Whatever the host writes, the same formats read it back.
    EXPECT_EQ(values::parseDate(w.date, f).value, values::dateFromYmd(2001, 2, 3));
    // The literals are unsigned because the parsed time is, which keeps the comparison free of
    // mixed signs. From "9:05:09,250 PM" the parser has to add the twelve hours back and reach
    // 759092500.
    EXPECT_EQ(values::parseTime(w.evening, f).value, ((21u * 60 + 5) * 60 + 9) * 10000 + 2500);
}

// A quoted literal, a time zone t and words between the fields drop out: "AP h시 m분 s초 t" gives "오후
// 9:05:09,250". AP writes the designator in upper case, ap in lower case and Ap as it was given,
// while a capital H leaves it out. The blank beside the designator comes from the pattern, so "Ah"
// gives "下午9:05:09,250". Row names become part of the test names and must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternTest,
    ::testing::Values(PatternCase{"TwoDigitYearWrittenWithFour",
                                  "dd/MM/yy",
                                  "HH:mm:ss",
                                  "AM",
                                  "PM",
                                  {"03/02/2001", "21:05:09,250", "09:05:00"}},
                      PatternCase{"MonthNameFallsBackToNumber",
                                  "dd-MMM-yyyy",
                                  "HH:mm:ss",
                                  "AM",
                                  "PM",
                                  {"03-02-2001", "21:05:09,250", "09:05:00"}},
                      PatternCase{"MonthNameWithBlankSeparator",
                                  "d MMMM yyyy",
                                  "H:mm:ss",
                                  "AM",
                                  "PM",
                                  {"3/2/2001", "21:05:09,250", "9:05:00"}},
                      PatternCase{"QuotedLiteralAfterFields",
                                  "d.MM.yy 'г'.",
                                  "H:mm:ss 'ч'. t",
                                  "AM",
                                  "PM",
                                  {"3.02.2001", "21:05:09,250", "9:05:00"}},
                      PatternCase{"SeparatorWithBlank",
                                  "yyyy. MM. dd.",
                                  "H:mm:ss t",
                                  "de.",
                                  "du.",
                                  {"2001. 02. 03", "21:05:09,250", "9:05:00"}},
                      PatternCase{"DotTimeSeparator",
                                  "d.M.yyyy",
                                  "H.mm.ss t",
                                  "ap.",
                                  "ip.",
                                  {"3.2.2001", "21.05.09,250", "9.05.00"}},
                      PatternCase{"TimeZoneFirstDropped",
                                  "yyyy/M/d",
                                  "t HH:mm:ss",
                                  "AM",
                                  "PM",
                                  {"2001/2/3", "21:05:09,250", "09:05:00"}},
                      PatternCase{"DesignatorUpperCased",
                                  "M/d/yy",
                                  "h:mm:ss AP t",
                                  "am",
                                  "pm",
                                  {"2/3/2001", "9:05:09,250 PM", "9:05:00 AM"}},
                      PatternCase{"DesignatorLowerCased",
                                  "M/d/yy",
                                  "hh:mm:ss ap",
                                  "AM",
                                  "PM",
                                  {"2/3/2001", "09:05:09,250 pm", "09:05:00 am"}},
                      PatternCase{"DesignatorKeepsOwnCase",
                                  "M/d/yy",
                                  "h:mm:ss Ap",
                                  "a. m.",
                                  "p. m.",
                                  {"2/3/2001", "9:05:09,250 p. m.", "9:05:00 a. m."}},
                      PatternCase{"DesignatorFirstWithWordsBetweenFields",
                                  "yy. M. d.",
                                  "AP h시 m분 s초 t",
                                  "오전",
                                  "오후",
                                  {"2001. 2. 3", "오후 9:05:09,250", "오전 9:05:00"}},
                      PatternCase{"DesignatorFirstNoSpacer",
                                  "yyyy/M/d",
                                  "Ah:mm:ss",
                                  "上午",
                                  "下午",
                                  {"2001/2/3", "下午9:05:09,250", "上午9:05:00"}},
                      PatternCase{"CapitalHIgnoresDesignator",
                                  "dd/MM/yyyy",
                                  "HH:mm:ss AP",
                                  "AM",
                                  "PM",
                                  {"03/02/2001", "21:05:09,250", "09:05:00"}},
                      PatternCase{"EmptyDesignatorTextsFallBack",
                                  "M/d/yyyy",
                                  "h:mm:ss AP",
                                  "",
                                  "",
                                  {"2/3/2001", "9:05:09,250 PM", "9:05:00 AM"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
