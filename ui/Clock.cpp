#include "ui/Clock.h"

#include "text/messages.h"
#include "ui/Boxes.h"

namespace ui {

ClockTexts clockTexts(const QDateTime& now, const QLocale& locale) {
    const QChar space(u' ');
    const QLocale names = locale.language() == QLocale::Portuguese
                              ? locale
                              : QLocale(QLocale::Portuguese, QLocale::Brazil);
    // The time has no names, so no locale: always 24-hour with two digits each.
    return {space + now.time().toString(qs(msg::kClockTime)),
            space + names.toString(now.date(), qs(msg::kClockDate))};
}

}  // namespace ui
