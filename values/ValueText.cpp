/*
 * Turns dates, times, numbers and booleans into text and back, following the separators, field
 * order and clock style of a RegionalFormats. The append functions add to the end of the caller's
 * string; the parse functions first pass their text through prepared, then return either a value
 * or a ParseProblem saying why it was refused. A reader must use up its whole text, so leftover
 * characters are a refusal and never silently dropped. Dates travel as day counts and times as
 * ten-thousandths of a second, with dateFromYmd and ymdFromDate converting between day counts and
 * calendar fields. The functions for exact decimals, DECFLOAT and zoned times go from text to
 * text, between the host's form and the engine's.
 */
#include "values/ValueText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace values {
namespace {

// A time of day is a count of ten-thousandths of a second since midnight: 00:00:01.5 is 15000, and
// the last tick of a day is 863999999, well within 32 bits.
constexpr std::uint32_t kTicksPerSecond = 10000;
// The day number of 1970-01-01 when day 0 is 17 November 1858. It shifts between the 1970-based
// count of daysFromCivil and the stored date.
constexpr std::int32_t kMjdOf1970 = 40587;

// The cast matters where char is signed: bytes of UTF-8 text from 128 up would otherwise be
// negative and count as control characters.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}
// Compares with ASCII digits directly, so neither the C locale nor a negative char can change the
// answer.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Strips only the plain space, from both ends. A no-break space stays and has to be matched by a
// separator or spacer of the formats.
std::string_view withoutSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The value the reader works on: plain spaces at the ends are a hand editor's, any control
// byte is something else (a NUL of a damaged file, a TAB or a line break of another format).
bool prepared(std::string_view& text) {
    // Checked before trimming, so a TAB at either end is refused too. On failure the caller's view
    // is left as it was; on success it is narrowed in place.
    for (char c : text)
        if (isControl(c)) return false;
    text = withoutSpaces(text);
    return true;
}

// Lowers A to Z only and passes other bytes through, so multi-byte UTF-8 characters in a
// designator still compare byte for byte.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size test comes first because the loop indexes both views by the length of a.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// The length test guards the substr: without it a short text would be compared with a longer
// prefix for nothing, and the suffix twin below would compute a negative start.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Here the length test is essential: text.size() - suffix.size() is unsigned and would wrap to a
// huge offset, making substr throw.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end. For 1970-01-01, y becomes 1969.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years, where C++ would round towards zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year: 1 January gives (153 * 10 + 2) / 5 + 1 - 1 = 306. The 153 / 5
    // slope reproduces the 31 and 30 day months without a table.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // With era 4 and doe 135080, 1970-01-01 gives 584388 + 135080 - 719468 = 0, which anchors the
    // count.
    return era * 146097 + doe - 719468;
}

// Width is a minimum: 5 at width 2 gives "05", while 12345 at width 4 keeps its five digits. The
// buffer has room for the 20 digits of the largest 64-bit value.
void appendPadded(std::string& out, std::uint64_t value, int width) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    for (int n = static_cast<int>(res.ptr - buf); n < width; ++n) out.push_back('0');
    out.append(buf, res.ptr);
}

// Shared by double and float. It must be instantiated with the value's own type: to_chars then
// yields the shortest digits that read back to the same F, whereas a float widened to double would
// show extra digits.
template <class F>
void appendFloating(std::string& out, F value, const RegionalFormats& formats) {
    // NaN and infinity are handled before the digits, in the same words parseFloating accepts, so
    // these values can be read back.
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    // Plain notation covers zero and magnitudes from 1e-5 up to, but not including, 1e15; the rest
    // uses an exponent. So 0.00001 stays as it is, while 1e15 is written "1E+15".
    const F magnitude = std::fabs(value);
    const bool fixed =
        magnitude == 0 || (magnitude >= static_cast<F>(1e-5) && magnitude < static_cast<F>(1e15));
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value,
                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    // to_chars ignores the locale and always writes '.', so the host's separator, which may be
    // longer than one byte, is put in while copying.
    for (const char* p = buf; p != res.ptr; ++p) {
        if (*p == '.') {
            out += formats.decimalSeparator;
        } else if (*p == 'e') {
            out.push_back('E');
        } else {
            out.push_back(*p);
        }
    }
}

// Checks the grammar by hand while copying the number into a buffer in the form from_chars
// understands, then lets from_chars do the rounding. The sign, the separator and the exponent are
// each normalized on the way.
template <class F>
Parsed<F> parseFloating(std::string_view text, const RegionalFormats& formats) {
    if (!prepared(text)) return {F{}, ParseProblem::ControlCharacter};
    {
        // A separate view is used for the special words, so the sign is still in text for the
        // number scan below. A signed NAN gives a plain NaN; INF keeps its sign.
        std::string_view body = text;
        bool negative = false;
        if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
            negative = body.front() == '-';
            body.remove_prefix(1);
        }
        if (equalsIgnoringCase(body, "NAN")) return {std::numeric_limits<F>::quiet_NaN()};
        if (equalsIgnoringCase(body, "INF")) {
            const F inf = std::numeric_limits<F>::infinity();
            return {negative ? -inf : inf};
        }
    }

    // Checked here rather than left to from_chars, which would take "inf", "nan(...)" or a '.'
    // that under a decimal comma is a grouping mark. The copy is never longer than the text + 1.
    char local[80];
    std::string large;
    char* buf = local;
    // Numbers of up to 78 bytes use the stack buffer; longer ones go to a heap string. Two spare
    // bytes cover the zero that may be inserted in front of the digits.
    if (text.size() + 2 > sizeof local) {
        large.resize(text.size() + 2);
        buf = large.data();
    }
    char* w = buf;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // A leading '+' is consumed but not copied, because from_chars accepts only a minus sign.
        if (text[i] == '-') *w++ = '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    // Under a decimal comma ",5" becomes "0.5" and "-,5" becomes "-0.5". This zero isn't added to
    // mantissaDigits, so an empty text or a lone sign is still refused.
    if (i >= text.size() || !isDigit(text[i])) *w++ = '0';  // from_chars wants a leading digit
    while (i < text.size() && isDigit(text[i])) {
        *w++ = text[i++];
        ++mantissaDigits;
    }
    const std::string_view sep = formats.decimalSeparator;
    // An empty separator is not looked for, since an empty string would match everywhere. Digits
    // after the separator are optional here: "5," reads as 5, unlike in parseScaled.
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        i += sep.size();
        *w++ = '.';
        while (i < text.size() && isDigit(text[i])) {
            *w++ = text[i++];
            ++mantissaDigits;
        }
    }
    // At least one digit on either side of the separator is required; this is what stops "-", ","
    // and "e5".
    if (mantissaDigits == 0) return {F{}, ParseProblem::NotANumber};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        *w++ = 'e';
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) *w++ = text[i++];
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            *w++ = text[i++];
            ++exponentDigits;
        }
        // Without this test "1e" would reach from_chars, which would stop before the 'e'.
        if (exponentDigits == 0) return {F{}, ParseProblem::NotANumber};
    }
    // Whatever stopped the scan is an error: under a decimal comma "1.234,5" ends at the '.', so
    // it is refused instead of being read as 1 or 1234.5.
    if (i != text.size()) return {F{}, ParseProblem::NotANumber};

    F value{};
    const auto res = std::from_chars(buf, w, value, std::chars_format::general);
    // Reported for a magnitude too large for F as well as one too small, so "1e999" and "1e-999"
    // are both refused, not turned into infinity or zero.
    if (res.ec == std::errc::result_out_of_range) return {F{}, ParseProblem::OutOfRange};
    if (res.ec != std::errc() || res.ptr != w) return {F{}, ParseProblem::NotANumber};
    return {value};
}

// Reads 1..maxDigits digits at text[i]; returns the digit count, 0 when none or too many.
int readNumber(std::string_view text, std::size_t& i, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (i < text.size() && isDigit(text[i])) {
        // A digit beyond the limit fails the whole number. With a limit of 4, "20245" returns 0
        // and doesn't read as 2024; value then holds a partial result that callers must ignore.
        if (++digits > maxDigits) return 0;
        value = value * 10 + (text[i++] - '0');
    }
    return digits;
}

// The text between a designator and the time: the host's own spacer (which may be a no-break
// space), else plain spaces.
std::string_view withoutSpacer(std::string_view text, std::string_view spacer) {
    // A spacer of one plain space needs no step of its own, as withoutSpaces removes it together
    // with its repetitions.
    if (!spacer.empty() && spacer != " ") {
        if (text.starts_with(spacer)) text.remove_prefix(spacer.size());
        if (text.ends_with(spacer)) text.remove_suffix(spacer.size());
    }
    return withoutSpaces(text);
}

// Moves i past the literal only when it is there, so callers can try another one at the same
// place. An empty literal counts as absent; a date format with an empty separator therefore reads
// nothing.
bool skip(std::string_view text, std::size_t& i, std::string_view literal) {
    if (literal.empty() || text.substr(i, literal.size()) != literal) return false;
    i += literal.size();
    return true;
}

}  // namespace

// Accepts years 1 to 9999. The month range is tested before the table is indexed, and the leap
// rule gives 29 February to 2000 and 2024 but not to 1900.
bool isValidYmd(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Does no checking of its own: the readers call isValidYmd first. 1970-01-01 gives 0 + 40587.
std::int32_t dateFromYmd(int year, int month, int day) {
    return static_cast<std::int32_t>(daysFromCivil(year, month, day) + kMjdOf1970);
}

// The inverse of dateFromYmd, and it also takes day numbers outside years 1 to 9999. Going back
// from 40587, z is 719468, era 4 and doe 135080.
void ymdFromDate(std::int32_t date, int& year, int& month, int& day) {
    const std::int64_t z = static_cast<std::int64_t>(date) - kMjdOf1970 + 719468;
    // Rounds down for days before the first era, as daysFromCivil does for negative years.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so the last day of a leap year doesn't spill
    // into the next one. For doe 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: doy 306 gives mp 10, which the lines below turn into day 1,
    // month 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February get back the year that the March-based count took from them: 369 + 1600
    // + 1 = 1970.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// ---- Writing

void appendInteger(std::string& out, std::int64_t value) {
    // The longest result, INT64 min, takes 20 characters with its sign, so to_chars can't run out
    // of room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Places the decimal separator by counting digits, without floating point, so no digit is rounded.
// Scale is the negated number of decimals: 12345 at scale -2 is "123,45" under a decimal comma. A
// scale of zero or more writes the integer unchanged.
void appendScaled(std::string& out, std::int64_t value, int scale, const RegionalFormats& formats) {
    if (scale >= 0) {
        appendInteger(out, value);
        return;
    }
    // Unsigned, so that INT64 min has a magnitude.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    const int digits = static_cast<int>(res.ptr - buf);
    const int fraction = -scale;
    // The sign is written apart from the magnitude so that it comes before the zeros added below.
    if (value < 0) out.push_back('-');
    // Too few digits to have a whole part: -5 at scale -2 becomes "-0,05", with one zero of
    // filling. With digits equal to fraction, as for 45, there is none and the result is "0,45".
    if (digits <= fraction) {
        out.push_back('0');
        out += formats.decimalSeparator;
        out.append(static_cast<std::size_t>(fraction - digits), '0');
        out.append(buf, res.ptr);
    } else {
        out.append(buf, res.ptr - fraction);
        out += formats.decimalSeparator;
        out.append(res.ptr - fraction, res.ptr);
    }
}

void appendDouble(std::string& out, double value, const RegionalFormats& formats) {
    appendFloating(out, value, formats);
}

void appendFloat(std::string& out, float value, const RegionalFormats& formats) {
    appendFloating(out, value, formats);
}

void appendDate(std::string& out, std::int32_t date, const RegionalFormats& formats) {
    int y = 0, m = 0, d = 0;
    ymdFromDate(date, y, m, d);
    const int dayWidth = formats.dayPadded ? 2 : 1;
    const int monthWidth = formats.monthPadded ? 2 : 1;
    // The sign goes in front of the padding, and the year is widened before it is negated. Year 33
    // is written "0033", since parseDate refuses years of three digits or one and would expand
    // two.
    const auto yearText = [&] {
        if (y < 0) out.push_back('-');
        appendPadded(out, static_cast<std::uint64_t>(y < 0 ? -static_cast<std::int64_t>(y) : y), 4);
    };
    const std::string& sep = formats.dateSeparator;
    switch (formats.dateOrder) {
        case DateOrder::DayMonthYear:
            appendPadded(out, static_cast<unsigned>(d), dayWidth);
            out += sep;
            appendPadded(out, static_cast<unsigned>(m), monthWidth);
            out += sep;
            yearText();
            break;
        case DateOrder::MonthDayYear:
            appendPadded(out, static_cast<unsigned>(m), monthWidth);
            out += sep;
            appendPadded(out, static_cast<unsigned>(d), dayWidth);
            out += sep;
            yearText();
            break;
        case DateOrder::YearMonthDay:
            yearText();
            out += sep;
            appendPadded(out, static_cast<unsigned>(m), monthWidth);
            out += sep;
            appendPadded(out, static_cast<unsigned>(d), dayWidth);
            break;
    }
}

void appendTime(std::string& out, std::uint32_t time, const RegionalFormats& formats) {
    const std::uint32_t seconds = time / kTicksPerSecond;
    const std::uint32_t fraction = time % kTicksPerSecond;
    std::uint32_t hour = seconds / 3600;
    const std::string* designator = nullptr;
    if (formats.hour12) {
        // Chosen while hour still runs from 0 to 23; the next lines fold it, after which 1 and 13
        // look the same.
        designator = hour < 12 ? &formats.amDesignator : &formats.pmDesignator;
        if (designator->empty()) designator = nullptr;
        // Midnight and noon both show as 12: hour 0 becomes 12 and hour 13 becomes 1.
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    if (designator && formats.designatorFirst) {
        out += *designator;
        out += formats.designatorSpacer;
    }
    appendPadded(out, hour, formats.hourPadded ? 2 : 1);
    out += formats.timeSeparator;
    appendPadded(out, seconds / 60 % 60, 2);
    out += formats.timeSeparator;
    appendPadded(out, seconds % 60, 2);
    if (fraction != 0) {
        // Milliseconds, as readers that take the digits for milliseconds expect; the fourth
        // digit only when the value has one.
        out += formats.decimalSeparator;
        // 1230 ticks are written as "123" and 1234 as "1234". Padding keeps the place value: 50
        // ticks, or 5 ms, are "005".
        if (fraction % 10 == 0) {
            appendPadded(out, fraction / 10, 3);
        } else {
            appendPadded(out, fraction, 4);
        }
    }
    if (designator && !formats.designatorFirst) {
        out += formats.designatorSpacer;
        out += *designator;
    }
}

void appendTimestamp(std::string& out, std::int32_t date, std::uint32_t time,
                     const RegionalFormats& formats) {
    appendDate(out, date, formats);
    out.push_back(' ');
    appendTime(out, time, formats);
}

void appendBoolean(std::string& out, bool value) {
    out += value ? "True" : "False";
}

// ---- Reading

Parsed<std::int64_t> parseScaled(std::string_view text, int scale, int bits,
                                 const RegionalFormats& formats) {
    // The digits are gathered as an unsigned magnitude already scaled to the column. Under a
    // decimal comma, "12,5" at scale -2 collects 125, then a filling zero makes it 1250.
    if (!prepared(text)) return {0, ParseProblem::ControlCharacter};
    // A scale of zero or more allows no decimals except zeros: "5,0" is read as 5 and "5,1" is
    // refused.
    const int fraction = scale < 0 ? -scale : 0;
    if (bits <= 0 || bits > 64) bits = 64;

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    bool overflow = false;
    const auto push = [&](int digit) {
        const auto d = static_cast<std::uint64_t>(digit);
        // Tests before multiplying, because unsigned arithmetic would wrap without notice. The
        // flag stays set once raised, so scanning can go on and a later syntax error is still
        // found.
        if (magnitude > (kMax - d) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + d;
        }
    };

    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) push(text[i] - '0');
    int fractionDigits = 0;
    bool lostDigits = false;
    if (skip(text, i, formats.decimalSeparator)) {
        const std::size_t start = i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // Digits beyond the scale are tolerated when they are zeros, as they change nothing:
            // at scale -2 "1,230" is 123, while "1,234" loses a digit and is refused.
            if (fractionDigits < fraction) {
                push(text[i] - '0');
                ++fractionDigits;
            } else if (text[i] != '0') {
                lostDigits = true;
            }
        }
        // A separator must be followed by a digit, so "5," is refused, but ",5" is accepted.
        if (i == start) return {0, ParseProblem::NotANumber};
        digits += static_cast<int>(i - start);
    }
    // Syntax is judged before the value: a malformed text is NotANumber even when it also has too
    // many decimals or overflows.
    if (digits == 0 || i != text.size()) return {0, ParseProblem::NotANumber};
    if (lostDigits) return {0, ParseProblem::TooManyDecimals};
    // Fills up the missing decimals so that "3" at scale -2 becomes 300. This may overflow as
    // well, so it comes before the range test.
    for (; fractionDigits < fraction; ++fractionDigits) push(0);

    // For 16 bits the limit is 32768: "-32768" passes and "32768" does not.
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // |min|; max is one less
    if (overflow || magnitude > (negative ? limit : limit - 1))
        return {0, ParseProblem::OutOfRange};
    // Negating while unsigned gives INT64 min correctly, where negating a signed value would
    // overflow.
    return {negative ? static_cast<std::int64_t>(0 - magnitude)
                     : static_cast<std::int64_t>(magnitude)};
}

Parsed<double> parseDouble(std::string_view text, const RegionalFormats& formats) {
    return parseFloating<double>(text, formats);
}

Parsed<float> parseFloat(std::string_view text, const RegionalFormats& formats) {
    return parseFloating<float>(text, formats);
}

// Splits the text into three numbers by position first, and only then gives them their meaning
// from the date order. "3/5/2024" is 3 May in day-month order and 5 March in month-day order.
Parsed<std::int32_t> parseDate(std::string_view text, const RegionalFormats& formats) {
    if (!prepared(text)) return {0, ParseProblem::ControlCharacter};
    const Parsed<std::int32_t> bad{0, ParseProblem::NotADate};
    int value[3];
    int digits[3];
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && !skip(text, i, formats.dateSeparator)) return bad;
        digits[k] = readNumber(text, i, 4, value[k]);
        if (digits[k] == 0) return bad;
    }
    if (i != text.size()) return bad;

    // Indexes into value and digits for year, month and day; the initial ones are for
    // day-month-year.
    int yi = 2, mi = 1, di = 0;
    if (formats.dateOrder == DateOrder::MonthDayYear) {
        mi = 0;
        di = 1;
    } else if (formats.dateOrder == DateOrder::YearMonthDay) {
        yi = 0;
        mi = 1;
        di = 2;
    }
    if (digits[mi] > 2 || digits[di] > 2) return bad;
    int year = value[yi];
    // Two-digit years below 50 belong to the 2000s and the others to the 1900s: 49 is 2049 and 50
    // is 1950. The choice depends on the digits typed, so "0049" stays year 49.
    if (digits[yi] == 2) {
        year += year < 50 ? 2000 : 1900;
    } else if (digits[yi] != 4) {
        return bad;
    }
    if (!isValidYmd(year, value[mi], value[di])) return bad;
    return {dateFromYmd(year, value[mi], value[di])};
}

Parsed<std::uint32_t> parseTime(std::string_view text, const RegionalFormats& formats) {
    if (!prepared(text)) return {0, ParseProblem::ControlCharacter};
    const Parsed<std::uint32_t> bad{0, ParseProblem::NotATime};

    // 0: none, 1: AM, 2: PM. The formats' own designators go first: they may be longer.
    int designator = 0;
    const std::string_view candidates[] = {formats.amDesignator, formats.pmDesignator, "AM", "PM"};
    for (int k = 0; k < 4 && designator == 0; ++k) {
        const std::string_view c = candidates[k];
        // A text made of nothing but a designator is not stripped; it then fails at the hour.
        if (c.empty() || c.size() >= text.size()) continue;
        if (startsWithIgnoringCase(text, c)) {
            text = withoutSpacer(text.substr(c.size()), formats.designatorSpacer);
            // Even positions in the list are AM and odd ones PM, for the host's words and the
            // English ones alike. A match also ends the loop, so a second designator is left in
            // the text and refused.
            designator = 1 + k % 2;
        } else if (endsWithIgnoringCase(text, c)) {
            text = withoutSpacer(text.substr(0, text.size() - c.size()), formats.designatorSpacer);
            designator = 1 + k % 2;
        }
    }

    std::size_t i = 0;
    int hour = 0, minute = 0, second = 0, fraction = 0;
    if (readNumber(text, i, 2, hour) == 0) return bad;
    // The hour may have one digit but minutes need two, so "9:5" is refused. Seconds may be
    // missing altogether.
    if (!skip(text, i, formats.timeSeparator) || readNumber(text, i, 2, minute) != 2) return bad;
    if (skip(text, i, formats.timeSeparator)) {
        if (readNumber(text, i, 2, second) != 2) return bad;
        // A point is accepted besides the host's separator, so "10:20:30.5" reads under a decimal
        // comma too.
        if (skip(text, i, formats.decimalSeparator) || skip(text, i, ".")) {
            const int digits = readNumber(text, i, 4, fraction);
            if (digits == 0) return bad;
            // Scales the digits to ticks: ".5" is 5000 and ".123" is 1230.
            for (int k = digits; k < 4; ++k) fraction *= 10;
        }
    }
    if (i != text.size() || minute > 59 || second > 59) return bad;
    // A designator the host's clock has no place for, or none where it has one, means the
    // file was written under other regional formats: its dates may read with day and month
    // swapped, so it is refused rather than guessed.
    const bool designatorWanted =
        formats.hour12 && !formats.amDesignator.empty() && !formats.pmDesignator.empty();
    if (designator != 0 && !formats.hour12) return {0, ParseProblem::DesignatorNotExpected};
    // Comes before the hour range is checked, so "14:30:00" on a 12-hour host is reported as a
    // missing designator, which parseTimestamp passes on.
    if (designator == 0 && designatorWanted) return {0, ParseProblem::DesignatorMissing};
    if (designator == 0) {
        if (hour > 23) return bad;
    } else {
        if (hour < 1 || hour > 12) return bad;
        // Taking 12 as 0 first makes 12 AM hour 0 and 12 PM hour 12; 1 PM becomes 13.
        hour = hour % 12 + (designator == 2 ? 12 : 0);
    }
    const auto seconds = static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second);
    return {seconds * kTicksPerSecond + static_cast<std::uint32_t>(fraction)};
}

Parsed<Timestamp> parseTimestamp(std::string_view text, const RegionalFormats& formats) {
    if (!prepared(text)) return {{}, ParseProblem::ControlCharacter};
    // A date whose time is refused for its designator says why; anything else is no timestamp.
    ParseProblem problem = ParseProblem::NotATimestamp;
    // The date may hold spaces of its own ("2024. 03. 05"), so every run of spaces is a
    // candidate cut.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        if (text[cut] != ' ') continue;
        std::size_t rest = cut;
        while (rest < text.size() && text[rest] == ' ') ++rest;
        const auto date = parseDate(text.substr(0, cut), formats);
        // Time is tried only where the left part is a complete date. For "2024. 03. 05 10:00:00"
        // with separator ". " the first two cuts fail here and the third succeeds.
        if (date.ok()) {
            const auto time = parseTime(text.substr(rest), formats);
            if (time.ok()) return {{date.value, time.value}};
            if (time.problem == ParseProblem::DesignatorNotExpected ||
                time.problem == ParseProblem::DesignatorMissing)
                problem = time.problem;
        }
        // Continues after the run of spaces; the loop's own increment supplies the last step.
        cut = rest - 1;
    }
    // Tried last, with the whole text: a date alone means midnight.
    const auto date = parseDate(text, formats);
    if (date.ok()) return {{date.value, 0}};
    return {{}, problem};
}

// Letter case is ignored for the words. Other spellings, and an empty text, are refused and not
// taken for false.
Parsed<bool> parseBoolean(std::string_view text) {
    if (!prepared(text)) return {false, ParseProblem::ControlCharacter};
    if (equalsIgnoringCase(text, "True") || text == "1") return {true};
    if (equalsIgnoringCase(text, "False") || text == "0") return {false};
    return {false, ParseProblem::NotABoolean};
}

// ---- Firebird 4's types

namespace {

// Digits, the separator (the host's) and digits, an optional sign first; the parts found.
struct DecimalParts {
    // Only set when a sign is found, so decimalParts has to be given a fresh DecimalParts.
    bool negative = false;
    // Views into the text that was parsed, not copies; they are usable only as long as that text.
    std::string_view whole, fraction;
    std::size_t used = 0;  // bytes of the text they took
};

// Stops at the first character that doesn't fit and reports the place in used, leaving the caller
// to decide on the rest: parseExactDecimal allows none, parseDecFloat looks for an exponent there.
// Either part may be empty, but not both, and a separator needs digits after it.
bool decimalParts(std::string_view text, const RegionalFormats& formats, DecimalParts& d) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    const std::size_t w = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    d.whole = text.substr(w, i - w);
    const std::string& sep = formats.decimalSeparator;
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        i += sep.size();
        const std::size_t f = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        d.fraction = text.substr(f, i - f);
        if (d.fraction.empty()) return false;
    }
    d.used = i;
    return !d.whole.empty() || !d.fraction.empty();
}

// An overload for unsigned beside the 64-bit one above, with the same rule: zeros fill up to width
// and longer numbers are kept whole.
void appendPadded(std::string& out, unsigned v, int width) {
    std::string digits = std::to_string(v);
    for (int k = static_cast<int>(digits.size()); k < width; ++k) out += '0';
    out += digits;
}

// "HH:MM:SS.ffff" of a TIME, as the engine reads it.
void appendEngineTime(std::string& out, std::uint32_t time) {
    const std::uint32_t seconds = time / kTicksPerSecond;
    appendPadded(out, seconds / 3600, 2);
    out += ':';
    appendPadded(out, seconds / 60 % 60, 2);
    out += ':';
    appendPadded(out, seconds % 60, 2);
    out += '.';
    // All four digits are written each time, so 5 ms is ".0050", unlike the shorter form of
    // appendTime.
    appendPadded(out, time % kTicksPerSecond, 4);
}

// Differs from the index-based overload: it stops after maxDigits and leaves further digits in the
// text, so the caller's next take or end test must catch them.
bool readNumber(std::string_view& text, unsigned& v, std::size_t maxDigits) {
    std::size_t n = 0;
    v = 0;
    while (n < text.size() && n < maxDigits && isDigit(text[n]))
        v = v * 10 + unsigned(text[n++] - '0');
    text.remove_prefix(n);
    return n > 0;
}

// Consumes the character only on a match; on a mismatch the view is unchanged.
bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// A zone as the engine writes and reads it: an offset or a region's name.
bool plausibleZone(std::string_view zone) {
    if (zone.empty()) return false;
    // An offset needs its colon, as in "-03:00", and hours up to 23. After the sign, nothing may
    // follow the minutes.
    if (zone[0] == '+' || zone[0] == '-') {
        std::string_view z = zone.substr(1);
        unsigned h = 0, m = 0;
        return readNumber(z, h, 2) && take(z, ':') && readNumber(z, m, 2) && z.empty() && h <= 23 &&
               m <= 59;
    }
    // Checks only the characters of a name, not whether such a region exists. A colon isn't among
    // them, so a plain "10:20" can't pass as a zone.
    for (char c : zone) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) ||
                        c == '/' || c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Replaces the point and copies everything else, so signs, exponents and words such as "NaN" come
// through as they are.
void appendEngineNumber(std::string& out, std::string_view engine, const RegionalFormats& formats) {
    for (char c : engine) {
        if (c == '.')
            out += formats.decimalSeparator;
        else
            out += c;
    }
}

// Builds the engine's text digit by digit, so precision isn't bound to a machine type. Under a
// decimal comma "007,5" at scale -2 becomes "7.50".
Parsed<std::string> parseExactDecimal(std::string_view text, int scale,
                                      const RegionalFormats& formats) {
    if (!prepared(text)) return {{}, ParseProblem::ControlCharacter};
    DecimalParts d;
    if (!decimalParts(text, formats, d) || d.used != text.size())
        return {{}, ParseProblem::NotANumber};
    // How many decimals the result has: 2 for scale -2. Digits past them may only be zeros, as in
    // parseScaled.
    const std::size_t keep = static_cast<std::size_t>(-scale);
    for (std::size_t k = keep; k < d.fraction.size(); ++k)
        if (d.fraction[k] != '0') return {{}, ParseProblem::TooManyDecimals};
    std::string_view whole = d.whole;
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    // Counted after the leading zeros are gone, so padding alone can't make a number too long.
    if (whole.size() > 39) return {{}, ParseProblem::OutOfRange};
    std::string out = d.negative ? "-" : "";
    out += whole.empty() ? std::string_view("0") : whole;
    if (keep > 0) {
        out += '.';
        out += d.fraction.substr(0, std::min(keep, d.fraction.size()));
        for (std::size_t k = d.fraction.size(); k < keep; ++k) out += '0';
    }
    return {std::move(out)};
}

Parsed<std::string> parseDecFloat(std::string_view text, unsigned digits,
                                  const RegionalFormats& formats) {
    if (!prepared(text)) return {{}, ParseProblem::ControlCharacter};
    std::string_view word = text;
    std::string sign;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        if (word[0] == '-') sign = "-";
        word.remove_prefix(1);
    }
    // Compared with the sign removed and letter case ignored, and returned in the listed spelling:
    // "-inf" becomes "-Infinity". A leading '+' is dropped.
    for (std::string_view special : {"Infinity", "Inf", "NaN", "sNaN"})
        if (equalsIgnoringCase(word, special))
            return {sign + std::string(special == "Inf" ? "Infinity" : special)};
    DecimalParts d;
    if (!decimalParts(text, formats, d)) return {{}, ParseProblem::NotANumber};
    std::string_view rest = text.substr(d.used);
    std::string exponent;
    if (!rest.empty()) {
        if (rest[0] != 'e' && rest[0] != 'E') return {{}, ParseProblem::NotANumber};
        rest.remove_prefix(1);
        exponent = "E";
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
            exponent += rest[0];
            rest.remove_prefix(1);
        }
        // One to six exponent digits are accepted; a bare "1e" is refused.
        if (rest.empty() || rest.size() > 6) return {{}, ParseProblem::NotANumber};
        for (char c : rest)
            if (!isDigit(c)) return {{}, ParseProblem::NotANumber};
        exponent += rest;
    }
    // Significant digits of the coefficient: all of them past the leading zeros.
    std::string coefficient = std::string(d.whole) + std::string(d.fraction);
    // "0,00120" joins to "000120", whose first nonzero digit is at 3, leaving 3 significant
    // digits: trailing zeros count. A coefficient of zeros only counts as one digit.
    const std::size_t first = coefficient.find_first_not_of('0');
    const std::size_t significant = first == std::string::npos ? 1 : coefficient.size() - first;
    if (significant > digits) return {{}, ParseProblem::TooManyDecimals};
    std::string out = d.negative ? "-" : "";
    out += d.whole.empty() ? std::string_view("0") : d.whole;
    if (!d.fraction.empty()) {
        out += '.';
        out += d.fraction;
    }
    return {out + exponent};
}

// Reads the engine's text strictly and rewrites its date and time in the host's form. The clock
// time isn't converted to another zone. Every refusal comes before the first append, so a false
// result leaves out untouched.
bool appendZonedTime(std::string& out, std::string_view engine, bool withDate,
                     const RegionalFormats& formats) {
    std::string_view t = engine;
    unsigned year = 0, month = 0, day = 0, h = 0, m = 0, sec = 0, ticks = 0;
    if (withDate) {
        if (!readNumber(t, year, 4) || !take(t, '-') || !readNumber(t, month, 2) || !take(t, '-') ||
            !readNumber(t, day, 2) || !take(t, ' '))
            return false;
        if (!isValidYmd(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
            return false;
    }
    if (!readNumber(t, h, 2) || !take(t, ':') || !readNumber(t, m, 2) || !take(t, ':') ||
        !readNumber(t, sec, 2))
        return false;
    if (take(t, '.')) {
        std::string_view f = t;
        if (!readNumber(t, ticks, 4)) return false;
        // The drop in length tells how many digits were read: ".5" took one, so 5 is multiplied by
        // ten three times to give 5000 ticks.
        for (std::size_t k = f.size() - t.size(); k < 4; ++k) ticks *= 10;
    }
    // What remains after the space is the zone, which is copied unchanged below.
    if (!take(t, ' ') || !plausibleZone(t) || h > 23 || m > 59 || sec > 59) return false;
    const std::uint32_t time = ((h * 60 + m) * 60 + sec) * kTicksPerSecond + ticks;
    if (withDate)
        appendTimestamp(
            out,
            dateFromYmd(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)),
            time, formats);
    else
        appendTime(out, time, formats);
    out += ' ';
    out += t;
    return true;
}

Parsed<std::string> parseZonedTime(std::string_view text, bool withDate,
                                   const RegionalFormats& formats) {
    // Picks the refusal that fits the column; more specific problems from parseTimestamp or
    // parseTime are passed on instead.
    const ParseProblem wrong = withDate ? ParseProblem::NotATimestamp : ParseProblem::NotATime;
    if (!prepared(text)) return {{}, ParseProblem::ControlCharacter};
    // The zone is cut off at the last space, since the date, the time and its designator may hold
    // spaces of their own, while a zone that plausibleZone accepts has none.
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return {{}, wrong};
    const std::string_view zone = text.substr(space + 1);
    if (!plausibleZone(zone)) return {{}, wrong};
    std::string out;
    if (withDate) {
        const Parsed<Timestamp> ts = parseTimestamp(text.substr(0, space), formats);
        if (!ts.ok()) return {{}, ts.problem};
        int y = 0, mo = 0, d = 0;
        ymdFromDate(ts.value.date, y, mo, d);
        // The year is between 1 and 9999 here because parseDate refuses others, so the cast to
        // unsigned loses nothing.
        appendPadded(out, static_cast<unsigned>(y), 4);
        out += '-';
        appendPadded(out, static_cast<unsigned>(mo), 2);
        out += '-';
        appendPadded(out, static_cast<unsigned>(d), 2);
        out += ' ';
        appendEngineTime(out, ts.value.time);
    } else {
        const Parsed<std::uint32_t> t = parseTime(text.substr(0, space), formats);
        if (!t.ok()) return {{}, t.problem};
        appendEngineTime(out, t.value);
    }
    out += ' ';
    out += zone;
    return {std::move(out)};
}

}  // namespace values
