/*
 * Turns Qt's date and time patterns into the core's values::RegionalFormats and resolves region
 * names to locales. hostFormats takes the patterns from a locale and passes them to
 * formatsFromPatterns, where readDate and readTime fill separate fields of one struct. Both cut
 * their pattern with tokenize, each with its own set of field letters, then keep the text between
 * fields as a separator if commonSeparator finds it usable. What a pattern does not settle keeps
 * the struct's default or gets a fixed fallback.
 */
#include "app/HostFormats.h"

#include <vector>

namespace app {
namespace {

// One run of a pattern: a field (the letter repeated `count` times) or literal text.
struct Token {
    QChar letter;  // null for a literal
    int count = 0;
    QString text;
};

// Qt's format syntax: runs of a pattern letter are fields, text in single quotes is literal
// ("''" is a quote), every other character is literal too.
std::vector<Token> tokenize(const QString& pattern, const QString& letters) {
    std::vector<Token> tokens;
    const auto literal = [&](QChar c) {
        // Joins neighbouring literals into one token, so in "d 'de' MMMM" the blanks and the
        // quoted word become the single text " de ".
        if (tokens.empty() || !tokens.back().letter.isNull()) tokens.push_back({});
        tokens.back().text += c;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                literal(c);
                i += 2;
                continue;
            }
            // Steps through quoted text: a doubled quote adds one quote and moves on by two, and a
            // single one ends the loop. An unclosed quote runs to the end of the pattern.
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        literal(pattern[i++]);
                        continue;
                    }
                    break;
                }
                literal(pattern[i]);
            }
            ++i;
        } else if (letters.contains(c)) {
            // A field is a run of the same letter, and case matters: "MM" and "mm" are different
            // fields. The designator alone may take in a second letter, so "AP" is one token whose
            // text keeps its spelling for readTime.
            qsizetype j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            // The AM/PM field is spelled "A", "a", "AP", "ap", "Ap" or "aP".
            if ((c == u'a' || c == u'A') && j < pattern.size() &&
                (pattern[j] == u'p' || pattern[j] == u'P')) {
                ++j;
            }
            tokens.push_back({c, static_cast<int>(j - i), pattern.mid(i, j - i)});
            i = j;
        } else {
            literal(c);
            ++i;
        }
    }
    return tokens;
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// The literal between fields, or "" when it cannot be repeated between every field.
QString commonSeparator(const std::vector<QString>& between) {
    if (between.empty()) return {};
    for (const QString& s : between) {
        if (s != between.front()) return {};
    }
    // Trimming is just for the test; the separator keeps its blanks. "d. M. yyyy" gives ". " twice
    // and returns ". ", while "d MMM yyyy" gives blanks alone and returns nothing.
    return between.front().trimmed().isEmpty() ? QString() : between.front();
}

// For "dd/MM/yyyy" the fields are d2, M2 and y4 with "/" between them, which gives the order
// "dMy", day and month padded, and "/" as separator.
void readDate(const QString& pattern, values::RegionalFormats& f) {
    struct Field {
        char letter;
        int count;
    };
    std::vector<Field> fields;
    std::vector<QString> between;
    QString pending;
    for (const Token& t : tokenize(pattern, QStringLiteral("dMy"))) {
        if (t.letter.isNull()) {
            pending += t.text;
            continue;
        }
        const char letter = static_cast<char>(t.letter.unicode());
        if (letter == 'd' && t.count > 2) continue;  // weekday name, not a date field
        // Text counts once a field stands before it, so what follows a leading weekday, as in
        // "dddd, d/M/yyyy", is dropped. Text after the last field is not stored either.
        if (!fields.empty()) between.push_back(pending);
        pending.clear();
        fields.push_back({letter, t.count});
    }

    bool day = false, month = false, year = false;
    std::string order;
    bool monthName = false;
    for (const Field& fld : fields) {
        // The first use of a letter decides its place and padding; a repeat is passed over.
        bool& seen = fld.letter == 'd' ? day : fld.letter == 'M' ? month : year;
        if (seen) continue;
        seen = true;
        order += fld.letter;
        if (fld.letter == 'd') f.dayPadded = fld.count == 2;
        if (fld.letter == 'M') {
            monthName = fld.count > 2;
            f.monthPadded = fld.count == 2;
        }
    }
    // A month name says nothing about padding, so the number in its place follows the day: "d MMM
    // yyyy" is written as d/M/yyyy.
    if (monthName) f.monthPadded = f.dayPadded;
    // Another order, or a pattern that lacks a field, leaves dateOrder as it was.
    if (order == "dMy") {
        f.dateOrder = values::DateOrder::DayMonthYear;
    } else if (order == "Mdy") {
        f.dateOrder = values::DateOrder::MonthDayYear;
    } else if (order == "yMd") {
        f.dateOrder = values::DateOrder::YearMonthDay;
    }
    const QString sep = commonSeparator(between);
    f.dateSeparator = sep.isEmpty() ? "/" : utf8(sep);
}

// For "h:mm:ss AP" this gives ":" twice, an unpadded hour, the spacer " " and a designator after
// the time. For "AP h:mm" the spacer is the text found between the designator and the hour.
void readTime(const QString& pattern, const QString& amText, const QString& pmText,
              values::RegionalFormats& f) {
    std::vector<QString> between;  // hour-minute, minute-second
    QString pending;
    QString designator;  // the field as spelled, which sets the case
    QString spacer;
    bool seenNumber = false;
    bool designatorPending = false;  // came before the first number
    QChar hourLetter;
    for (const Token& t : tokenize(pattern, QStringLiteral("hHmszaAt"))) {
        if (t.letter.isNull()) {
            pending += t.text;
            continue;
        }
        const QChar c = t.letter;
        if (c == u't') continue;  // time zone: never written
        if (c == u'a' || c == u'A') {
            designator = t.text;
            f.designatorFirst = !seenNumber;
            if (seenNumber) {
                spacer = pending;
            } else {
                designatorPending = true;
            }
            pending.clear();
            continue;
        }
        if (c == u'h' || c == u'H') {
            hourLetter = c;
            f.hourPadded = t.count >= 2;
            if (designatorPending) spacer = pending;
            designatorPending = false;
        } else if (c == u'm' || c == u's') {
            // The text before minutes and seconds is what separates the numbers; text before the
            // hour is not, so it stays out of the comparison.
            between.push_back(pending);
        }
        seenNumber = true;
        pending.clear();
    }

    const bool hasDesignator = !designator.isEmpty();
    // In Qt's syntax "h" means the 12-hour clock just when the pattern also shows AM/PM, and "H"
    // means 24 hours even then.
    f.hour12 = hasDesignator && hourLetter == u'h';
    const QString sep = commonSeparator(between);
    f.timeSeparator = sep.isEmpty() ? ":" : utf8(sep);
    f.designatorSpacer = utf8(spacer);

    // "AP"/"A" upper-case the host's texts, "ap"/"a" lower-case them, mixed keeps them.
    QString am = amText.isEmpty() ? QStringLiteral("AM") : amText;
    QString pm = pmText.isEmpty() ? QStringLiteral("PM") : pmText;
    if (designator == u"AP" || designator == u"A") {
        am = am.toUpper();
        pm = pm.toUpper();
    } else if (designator == u"ap" || designator == u"a") {
        am = am.toLower();
        pm = pm.toLower();
    }
    f.amDesignator = utf8(am);
    f.pmDesignator = utf8(pm);
}

}  // namespace

values::RegionalFormats formatsFromPatterns(const QString& shortDate, const QString& longTime,
                                            const QString& decimalPoint, const QString& amText,
                                            const QString& pmText) {
    values::RegionalFormats f;
    f.decimalSeparator = decimalPoint.isEmpty() ? "." : utf8(decimalPoint);
    readDate(shortDate, f);
    readTime(longTime, amText, pmText, f);
    return f;
}

// The long time is used because it carries seconds, so both time separators can be compared.
values::RegionalFormats hostFormats(const QLocale& locale) {
    return formatsFromPatterns(locale.dateFormat(QLocale::ShortFormat),
                               locale.timeFormat(QLocale::LongFormat), locale.decimalPoint(),
                               locale.amText(), locale.pmText());
}

std::optional<QLocale> regionLocale(std::string_view name) {
    // Answered before the lookup, since the test below takes a C locale for an unknown name.
    if (name == "C" || name == "POSIX") return QLocale::c();
    QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // Lets "pt-BR" be given as well as "pt_BR".
    n.replace(u'-', u'_');
    const QLocale locale(n);
    // Qt falls back to C for a name it does not know.
    if (locale.language() == QLocale::C) return std::nullopt;
    return locale;
}

std::string regionForNewInstallation() {
    const QLocale system = QLocale::system();
    // Differs from environmentRegion just here: a C environment gives "pt_BR", where the other
    // reports "C".
    if (system.language() == QLocale::C) return "pt_BR";
    return system.name().toStdString();
}

std::string environmentRegion() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? "C" : system.name().toStdString();
}

std::string groupedNumber(std::uint64_t n, const QLocale& locale) {
    // The unsigned type keeps counts above the signed 64-bit range from turning negative.
    return locale.toString(qulonglong{n}).toStdString();
}

}  // namespace app
