#pragma once
// The host's regional formats, as plain data. app/ reads them from the host locale;
// the core formats and parses values with them and never asks the host itself.

#include <string>

namespace values {

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

struct RegionalFormats {
    std::string decimalSeparator = ",";

    // Short date, always written with a four-digit year.
    DateOrder dateOrder = DateOrder::DayMonthYear;
    std::string dateSeparator = "/";
    bool dayPadded = true;  // "03" rather than "3"
    bool monthPadded = true;

    // Long time, without any time-zone part.
    std::string timeSeparator = ":";
    bool hour12 = false;  // 12-hour clock with AM/PM designators
    bool hourPadded = true;
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    bool designatorFirst = false;  // "AM 9:05:00" rather than "9:05:00 AM"
    std::string designatorSpacer = " ";

    bool operator==(const RegionalFormats&) const = default;

    // Brazilian: dd/MM/yyyy, HH:mm:ss, decimal comma.
    static RegionalFormats brazilian() { return {}; }
    // United States: M/d/yyyy, h:mm:ss AP, decimal point.
    static RegionalFormats unitedStates() {
        RegionalFormats f;
        f.decimalSeparator = ".";
        f.dateOrder = DateOrder::MonthDayYear;
        f.dayPadded = false;
        f.monthPadded = false;
        f.hour12 = true;
        f.hourPadded = false;
        return f;
    }
    // The forms the engine itself reads and writes a value's text in: point decimals, ISO dates
    // (yyyy-MM-dd), 24-hour times.
    static RegionalFormats neutral() {
        RegionalFormats f;
        f.decimalSeparator = ".";
        f.dateOrder = DateOrder::YearMonthDay;
        f.dateSeparator = "-";
        return f;
    }
};

}  // namespace values
