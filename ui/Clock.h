#pragma once
// The status clock's two texts.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ui {

struct ClockTexts {
    QString time;  // " hh:nn:ss", 24-hour
    QString date;  // " weekday, dd de month de yyyy"
};

// The day and month names are `locale`'s when it speaks Portuguese, else Brazil's: the program
// speaks Portuguese only, and "Sunday, 31 de December" would mix two languages in one line.
ClockTexts clockTexts(const QDateTime& now, const QLocale& locale);

}  // namespace ui
