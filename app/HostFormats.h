#pragma once

// The host's regional formats, read from a Qt locale into the plain struct the core uses.
//
// Only what a numeric date and a time need is taken: the short date's field order, separator and
// padding (a pattern with month names falls back to numbers in the same order; the year is always
// four digits), the long time's hour clock, padding, separator and AM/PM designators (any time
// zone dropped), and the decimal separator. Separators the core cannot repeat between every
// field (a time written "9時05分00秒") fall back to "/" for dates and ":" for times.

#include <QLocale>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/Regional.h"

namespace app {

values::RegionalFormats hostFormats(const QLocale& locale = QLocale::system());

// The locale of a region's name ("pt_BR"), or nothing when Qt knows no such region.
std::optional<QLocale> regionLocale(std::string_view name);
// The region a new installation records: the environment's, or pt_BR when it names none (C,
// POSIX: what cron, ssh and env -i give), the program's own.
std::string regionForNewInstallation();
// The environment's region, as said to the user ("pt_BR", "C").
std::string environmentRegion();

// A count with the host's thousands separators ("1.234.567" in Brazil), as the windows show it.
std::string groupedNumber(std::uint64_t n, const QLocale& locale = QLocale::system());

// The same from the patterns themselves, in Qt's date and time format syntax.
values::RegionalFormats formatsFromPatterns(const QString& shortDate, const QString& longTime,
                                            const QString& decimalPoint, const QString& amText,
                                            const QString& pmText);

}  // namespace app
