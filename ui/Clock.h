#pragma once
// The status clock's two texts.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ui {

struct ClockTexts {
    QString time;  // " hh:nn:ss", 24-hour
    QString date;  // " weekday, dd de month de yyyy", with the locale's long names
};

ClockTexts clockTexts(const QDateTime& now, const QLocale& locale);

}  // namespace ui
