// Text to column values, over any text and several hosts' regional formats: whatever parses
// is written back and reads back to the same value, directly and through db::storeText into a
// message buffer of each column type; no value with a control byte parses, and no time with a
// designator parses under a 24-hour clock.

#include "db/Fields.h"
#include "values/ValueText.h"

#include <ibase.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A text that does not parse is an ordinary outcome; only a broken promise about an accepted or
// refused text ends up here.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The remainder lets any byte choose a format, so no input is wasted on an invalid choice.
values::RegionalFormats formatsFor(unsigned k) {
    values::RegionalFormats f;
    switch (k % 6) {
        case 0:
            return values::RegionalFormats::brazilian();
        case 1:
            return values::RegionalFormats::unitedStates();
        case 2:  // ISO-like
            f.decimalSeparator = ".";
            f.dateOrder = values::DateOrder::YearMonthDay;
            f.dateSeparator = "-";
            return f;
        case 3:  // German-like, no padding, dotted dates
            f.dateSeparator = ".";
            f.dayPadded = false;
            f.monthPadded = false;
            f.hourPadded = false;
            return f;
        case 4:  // 12-hour clock, designators first and not ASCII
            f.decimalSeparator = ".";
            f.dateOrder = values::DateOrder::YearMonthDay;
            // The separator contains a space, so a date's own text has spaces in it.
            f.dateSeparator = ". ";
            f.hour12 = true;
            f.designatorFirst = true;
            f.amDesignator = "\xEC\x98\xA4\xEC\xA0\x84";
            f.pmDesignator = "\xEC\x98\xA4\xED\x9B\x84";
            return f;
        default:  // dotted times, a decimal separator of two bytes
            f.timeSeparator = ".";
            f.decimalSeparator = "\xD9\xAB";
            return f;
    }
}

template <class T>
bool sameBits(T a, T b) {
    // Compares bytes because == takes 0.0 and -0.0 as equal and would miss a lost sign. NaN is
    // left to the callers, which ask only that it stays NaN.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// `scale` is zero or negative, as Firebird has it, and the value is the integer without its
// decimals: 1.5 at scale -2 is 150.
void scaled(std::string_view text, int scale, int bits, const values::RegionalFormats& f) {
    auto p = values::parseScaled(text, scale, bits, f);
    if (!p.ok()) return;
    if (bits == 16) check(p.value >= INT16_MIN && p.value <= INT16_MAX, "fits 16 bits");
    if (bits == 32) check(p.value >= INT32_MIN && p.value <= INT32_MAX, "fits 32 bits");
    std::string out;
    // Written with the same scale and formats it was read with; the text may differ from the
    // input, but the value may not.
    values::appendScaled(out, p.value, scale, f);
    auto back = values::parseScaled(out, scale, bits, f);
    check(back.ok() && back.value == p.value, "a scaled value reads back");
}

void floating(std::string_view text, const values::RegionalFormats& f) {
    if (auto p = values::parseDouble(text, f); p.ok()) {
        std::string out;
        values::appendDouble(out, p.value, f);
        auto back = values::parseDouble(out, f);
        check(back.ok(), "a double's text parses");
        check(std::isnan(p.value) ? std::isnan(back.value) : sameBits(back.value, p.value),
              "a double reads back");
    }
    // Parsed from the text again and not narrowed from the double, so the float reader and writer
    // are tested on their own.
    if (auto p = values::parseFloat(text, f); p.ok()) {
        std::string out;
        values::appendFloat(out, p.value, f);
        auto back = values::parseFloat(out, f);
        check(back.ok(), "a float's text parses");
        check(std::isnan(p.value) ? std::isnan(back.value) : sameBits(back.value, p.value),
              "a float reads back");
    }
}

bool holdsControlByte(std::string_view text) {
    // The cast keeps bytes above 127 out of the range below 32 where char is signed.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32) return true;
    return false;
}

bool holdsAsciiLetter(std::string_view text) {
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

// No reader takes a control byte, whatever surrounds it.
void controlBytes(std::string_view text, const values::RegionalFormats& f) {
    if (!holdsControlByte(text)) return;
    // Only the refusal is checked, not its reason, so text that is wrong in other ways passes as
    // well.
    check(!values::parseScaled(text, -2, 64, f).ok(), "a number with a control byte is refused");
    check(!values::parseDouble(text, f).ok() && !values::parseFloat(text, f).ok(),
          "a float with a control byte is refused");
    check(!values::parseDate(text, f).ok(), "a date with a control byte is refused");
    check(!values::parseTime(text, f).ok(), "a time with a control byte is refused");
    check(!values::parseTimestamp(text, f).ok(), "a timestamp with a control byte is refused");
    check(!values::parseBoolean(text).ok(), "a boolean with a control byte is refused");
}

void dates(std::string_view text, const values::RegionalFormats& f) {
    // A 24-hour host has no place for a designator: an accepted time holds no letter at all.
    if (!f.hour12) {
        // Reads as "if accepted, then no letter"; a refused text satisfies it whatever it holds.
        check(!values::parseTime(text, f).ok() || !holdsAsciiLetter(text),
              "no designator under a 24-hour clock");
        check(!values::parseTimestamp(text, f).ok() || !holdsAsciiLetter(text),
              "no designator under a 24-hour clock");
    }
    if (auto p = values::parseDate(text, f); p.ok()) {
        int y, m, d;
        values::ymdFromDate(p.value, y, m, d);
        // Years 1 to 9999 are the range of a Firebird DATE.
        check(values::isValidYmd(y, m, d) && y >= 1 && y <= 9999, "a parsed date is a real date");
        std::string out;
        values::appendDate(out, p.value, f);
        auto back = values::parseDate(out, f);
        check(back.ok() && back.value == p.value, "a date reads back");
    }
    if (auto p = values::parseTime(text, f); p.ok()) {
        // The unit is a ten-thousandth of a second: 24 * 60 * 60 * 10000 = 864000000, so
        // 23:59:59.9999 is 863999999, the last valid value.
        check(p.value < 864000000u, "a time is within the day");
        std::string out;
        values::appendTime(out, p.value, f);
        auto back = values::parseTime(out, f);
        check(back.ok() && back.value == p.value, "a time reads back");
    }
    if (auto p = values::parseTimestamp(text, f); p.ok()) {
        std::string out;
        values::appendTimestamp(out, p.value.date, p.value.time, f);
        auto back = values::parseTimestamp(out, f);
        check(back.ok() && back.value == p.value, "a timestamp reads back");
    }
    if (auto p = values::parseBoolean(text); p.ok()) {
        std::string out;
        values::appendBoolean(out, p.value);
        auto back = values::parseBoolean(out);
        check(back.ok() && back.value == p.value, "a boolean reads back");
    }
}

// Describes a column in a made-up message buffer: the null indicator at offset 0 and the value at
// offset 8, clear of the indicator and at a multiple of eight.
db::Field field(db::FieldType type, unsigned fbType, unsigned length, int scale = 0) {
    db::Field f;
    f.type = type;
    f.fbType = fbType;
    f.length = length;
    f.scale = scale;
    f.nullOffset = 0;
    f.offset = 8;
    return f;
}

// Stores the text, writes the stored value as text, stores that again: the same bytes.
void stored(std::string_view text, const values::RegionalFormats& rf, unsigned k) {
    // Runs from 0 to -18, since 18 is the most decimal digits that fit a 64-bit integer whatever
    // the digits are.
    const int scale = -static_cast<int>(k % 19);
    // Lengths follow k, so the same text fits some columns and is too long for others. The
    // narrower integers fall back to scale 0 where the scale would ask for more digits than they
    // hold: beyond -4 for SmallInt and -9 for Integer.
    const db::Field fields[] = {
        field(db::FieldType::Char, SQL_TEXT, 1 + k % 40),
        field(db::FieldType::VarChar, SQL_VARYING, 1 + k % 300),
        field(db::FieldType::SmallInt, SQL_SHORT, 2, scale > -5 ? scale : 0),
        field(db::FieldType::Integer, SQL_LONG, 4, scale > -10 ? scale : 0),
        field(db::FieldType::BigInt, SQL_INT64, 8, scale),
        field(db::FieldType::Float, SQL_FLOAT, 4),
        field(db::FieldType::Double, SQL_DOUBLE, 8),
        field(db::FieldType::Date, SQL_TYPE_DATE, 4),
        field(db::FieldType::Time, SQL_TYPE_TIME, 4),
        field(db::FieldType::Timestamp, SQL_TIMESTAMP, 8),
        field(db::FieldType::Boolean, SQL_BOOLEAN, 1),
    };
    for (const db::Field& f : fields) {
        // Room for the 8 bytes before the value, a VARCHAR's 2-byte length and 400 bytes of data.
        // Both buffers start zeroed, so bytes nobody writes compare equal.
        unsigned char row[8 + 2 + 400] = {}, again[sizeof row] = {};
        // Starting from null makes both outcomes visible: a refusal must leave the null, a stored
        // value must clear it.
        db::setNull(f, row, true);
        db::StoreResult r = db::storeText(f, row, text, rf);
        if (!r) {
            check(db::isNull(f, row), "a refused value leaves the field as it was");
            if (r.problem == db::StoreProblem::TooLong)
                check(text.size() > f.length, "too long only when longer");
            continue;
        }
        check(!db::isNull(f, row), "a stored value is not null");
        std::string out;
        db::appendText(out, f, row, rf);
        // A CHAR comes back padded to its length, so only its beginning is compared with the text;
        // a VARCHAR must match whole.
        if (f.type == db::FieldType::VarChar) check(out == text, "text passes unchanged");
        if (f.type == db::FieldType::Char)
            check(out.substr(0, text.size()) == text, "text passes unchanged, padded");
        // Stores the program's own output and not the input again, so the writer and the reader
        // must agree with each other.
        db::StoreResult r2 = db::storeText(f, again, out, rf);
        check(static_cast<bool>(r2), "the written value stores again");
        const unsigned n = f.fbType == SQL_VARYING ? 2 + f.length : f.length;
        if (f.type == db::FieldType::Float || f.type == db::FieldType::Double) {
            if (f.type == db::FieldType::Double) {
                double a, b;
                std::memcpy(&a, row + f.offset, 8);
                std::memcpy(&b, again + f.offset, 8);
                check(std::isnan(a) ? std::isnan(b) : sameBits(a, b), "a double stores the same");
            } else {
                float a, b;
                std::memcpy(&a, row + f.offset, 4);
                std::memcpy(&b, again + f.offset, 4);
                check(std::isnan(a) ? std::isnan(b) : sameBits(a, b), "a float stores the same");
            }
            // Skips the byte comparison below, which would reject two NaNs with different bits.
            continue;
        }
        // Of a VARCHAR only the length and the bytes in use belong to the value: 5 bytes in a
        // column of 10 compare 7 bytes, not 12.
        const unsigned compared =
            f.fbType == SQL_VARYING ? 2 + static_cast<unsigned>(out.size()) : n;
        check(std::memcmp(row + f.offset, again + f.offset, compared) == 0,
              "the value stores the same");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the formats, the second the scale, width and column lengths; the rest
    // is the text.
    if (size < 2) return 0;
    const values::RegionalFormats f = formatsFor(data[0]);
    const unsigned k = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    // The longest column here is 256 bytes (k is at most 255), so the limit still lets through
    // texts that are too long for it.
    if (text.size() > 400) return 0;
    // Scale and width share k: bits 5 and 6 both clear give 16 bits, bit 5 alone 32, the rest 64.
    // For k = 0x25 (37) the scale is -18 and the width 32.
    scaled(text, -static_cast<int>(k % 19), (k & 0x60) == 0 ? 16 : (k & 0x60) == 0x20 ? 32 : 64, f);
    floating(text, f);
    dates(text, f);
    controlBytes(text, f);
    stored(text, f, k);
    return 0;
}
