#pragma once

// Column values to and from their file text, in the host's regional formats.
//
// Values use Firebird's own encodings as plain integers, so nothing here needs the client:
//   DATE       days since 1858-11-17 (Modified Julian Day), years 1..9999, proleptic Gregorian;
//   TIME       1/10000 s since midnight, 0 .. 863999999;
//   TIMESTAMP  a DATE and a TIME;
//   scaled     an integer v with a scale s in -18..0, meaning v * 10^s.
//
// Writers append to `out` and allocate nothing beyond its growth; they read no locale.
// Readers take the value exactly as the file holds it: plain spaces at both ends are ignored (a
// hand editor's), a control byte (< 32: NUL, TAB, CR, LF, ...) anywhere is ControlCharacter,
// and anything else that does not fit the type or the host's pattern is a problem, never a guess.
// Every writer's text reads back to the same value with the same formats.
// All functions are pure and safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "values/Regional.h"

namespace values {

struct Timestamp {
    std::int32_t date = 0;
    std::uint32_t time = 0;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

enum class ParseProblem {
    None,
    NotANumber,
    OutOfRange,
    TooManyDecimals,  // non-zero digits beyond the column's scale; rounding is refused
    NotADate,
    NotATime,
    NotATimestamp,
    NotABoolean,
    ControlCharacter,       // a byte < 32 inside or around the value
    DesignatorNotExpected,  // an AM/PM designator under a 24-hour clock
    DesignatorMissing,      // no designator under a 12-hour clock
};

// `value` is meaningful only when `problem` is None.
template <class T>
struct Parsed {
    T value{};
    ParseProblem problem = ParseProblem::None;

    bool ok() const { return problem == ParseProblem::None; }
};

// Calendar helpers. dateFromYmd expects a valid date; use isValidYmd first for untrusted input.
bool isValidYmd(int year, int month, int day);
std::int32_t dateFromYmd(int year, int month, int day);
void ymdFromDate(std::int32_t date, int& year, int& month, int& day);

// ---- Writing

void appendInteger(std::string& out, std::int64_t value);

// Exactly -scale fraction digits after the regional decimal separator, no grouping:
// -50 at scale -2 is "-0,50"; scale 0 is a plain integer.
void appendScaled(std::string& out, std::int64_t value, int scale, const RegionalFormats& formats);

// The shortest digits that read back to the same value, the regional separator for the point.
// Fixed notation for 1e-5 <= |v| < 1e15 and for zero, otherwise "1,5E+20" (at least two exponent
// digits). -0.0 keeps its sign ("-0"); NaN and infinities are "NAN", "INF", "-INF".
void appendDouble(std::string& out, double value, const RegionalFormats& formats);
void appendFloat(std::string& out, float value, const RegionalFormats& formats);

// Numeric short date in the formats' order, separator and padding, always a four-digit year.
void appendDate(std::string& out, std::int32_t date, const RegionalFormats& formats);

// Long time without a time zone: hours as the formats say (24 h, or 12 h with its designator),
// minutes and seconds with two digits; a non-zero fraction follows the seconds as the decimal
// separator and three digits, milliseconds ("13:05:09,250"), or four when the 1/10000 s digit
// is not zero ("13:05:09,2501").
void appendTime(std::string& out, std::uint32_t time, const RegionalFormats& formats);

// Date, one space, time.
void appendTimestamp(std::string& out, std::int32_t date, std::uint32_t time,
                     const RegionalFormats& formats);

// "True" or "False".
void appendBoolean(std::string& out, bool value);

// ---- Reading

// Optional sign, digits, optionally the regional decimal separator and digits; no grouping, and
// no other separator (a '.' under a decimal comma is not a number). Fewer fraction digits than
// -scale are padded; more are accepted only when the extra ones are zeros. `bits` (16, 32 or 64)
// is the storage: the result, as an unscaled integer, must fit it.
Parsed<std::int64_t> parseScaled(std::string_view text, int scale, int bits,
                                 const RegionalFormats& formats);

// Decimal or exponent form ("1,5E+20", "1e-7") with the regional separator; "NAN", "INF",
// "-INF" in any case. A finite text outside the type's range is OutOfRange.
Parsed<double> parseDouble(std::string_view text, const RegionalFormats& formats);
Parsed<float> parseFloat(std::string_view text, const RegionalFormats& formats);

// Numeric date in the formats' order and separator; day and month with or without padding;
// four-digit years, or two-digit years with a century window (00-49 -> 20xx, 50-99 -> 19xx).
Parsed<std::int32_t> parseDate(std::string_view text, const RegionalFormats& formats);

// H:mm or H:mm:ss with the formats' separator, then optionally the regional decimal separator
// or '.' and 1..4 digits, a decimal fraction of the second. Under a 24-hour clock there is no
// designator (one is DesignatorNotExpected) and the hour is 0..23; under a 12-hour clock the
// designator (the formats' own or plain AM/PM, any ASCII case, before or after the time) is
// required (else DesignatorMissing) and the hour is 1..12.
Parsed<std::uint32_t> parseTime(std::string_view text, const RegionalFormats& formats);

// A date alone (midnight), or a date, spaces and a time. A date whose time is refused for its
// designator gives the time's problem.
Parsed<Timestamp> parseTimestamp(std::string_view text, const RegionalFormats& formats);

// ---- Firebird 4's types, which the engine hands over and takes as its own text
//
// Exact numbers of up to 38 digits (INT128, NUMERIC and DECIMAL of 19 to 38) and DECFLOAT travel
// as the engine writes them, "-12345.6789", "1.5E+300", "Infinity", "NaN", "-sNaN"; times with a
// time zone as "13:05:09.2500 America/Sao_Paulo" or "2024-03-10 03:30:00.0000 -05:00", the
// zone a region or an offset. The file text is the same value in the host's formats: the
// regional decimal separator for the point; the time or timestamp as appendTime and
// appendTimestamp write it, one space, the zone as the engine writes it.

// The engine's number with the regional separator for its point; the words kept.
void appendEngineNumber(std::string& out, std::string_view engine, const RegionalFormats& formats);

// A file's exact number (sign, digits, the regional separator and digits) as the engine's text,
// for a column of scale `scale` (<= 0). Extra fraction digits must be zeros (TooManyDecimals
// otherwise, as parseScaled); more than 39 digits before the point is OutOfRange, and whatever
// else the column cannot hold the engine refuses.
Parsed<std::string> parseExactDecimal(std::string_view text, int scale,
                                      const RegionalFormats& formats);

// A file's DECFLOAT of `digits` (16 or 34) as the engine's text: decimal or exponent form with
// the regional separator, or Infinity, Inf, NaN, sNaN with an optional sign, in any case. A
// coefficient of more significant digits than the type keeps is TooManyDecimals: the engine
// would round it.
Parsed<std::string> parseDecFloat(std::string_view text, unsigned digits,
                                  const RegionalFormats& formats);

// The engine's time (or, `withDate`, timestamp) with time zone in the host's formats; false,
// and nothing appended, for a text that is not one.
bool appendZonedTime(std::string& out, std::string_view engine, bool withDate,
                     const RegionalFormats& formats);

// A file's time (timestamp) with its zone as the engine's text; the zone is the last word, an
// offset (+05:30, -03:00) or a region's name (America/Sao_Paulo, UTC), which the engine checks.
// A value without one is NotATime (NotATimestamp): the engine would take its own zone.
Parsed<std::string> parseZonedTime(std::string_view text, bool withDate,
                                   const RegionalFormats& formats);

// "True", "False" in any case, "1", "0".
Parsed<bool> parseBoolean(std::string_view text);

}  // namespace values
