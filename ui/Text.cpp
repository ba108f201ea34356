/*
 * Turns database bytes into QString by three routes. ColumnText settles on a decoding once, from
 * the column's character set, and applies it to each value. utf8OrWindows1252() judges a value as
 * a whole, while mixedText() decides sequence by sequence; messageText() builds on the latter and
 * then protects the delimiters. Both judgements rest on sequenceAt(), so they agree on what counts
 * as well-formed UTF-8. No route reports an error to the caller.
 */
#include "ui/Text.h"

#include "tablefile/Format.h"

#include <array>
#include <cstdint>

namespace ui {

namespace {

// Windows-1252 where it differs from Latin-1; the five bytes it leaves undefined stay the C1
// controls, as Windows itself maps them.
constexpr std::array<char16_t, 32> kWin1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F go through the table: 0x80 is entry 0, the euro sign U+20AC. Other bytes equal
// their code point, so 0xE9 is U+00E9.
char16_t win1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kWin1252High[b - 0x80] : char16_t(b);
}

void appendWin1252(QString& out, std::string_view bytes) {
    for (unsigned char b : bytes) out.append(QChar(win1252(b)));
}

// The length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t sequenceAt(std::string_view bytes, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
    // numbers. The caller must pass i below bytes.size(), since the first byte is read unchecked.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate. In the four-byte case, F0 needs at least 90 for the same reason as E0, and F4
        // at most 8F to stay within U+10FFFF.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: E2 82 at the end of the bytes announces three but has two,
    // and gives 0.
    if (i + n > bytes.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// Empty input is valid. Each step advances by at least one byte, so the loop ends.
bool validUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceAt(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

QString fromUtf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The decoder's name for Firebird's other sets; null where there is none.
const char* decoderName(unsigned charSet) {
    switch (charSet) {
        case 5:
            return "Shift_JIS";
        case 6:
            return "EUC-JP";
        case 9:
            return "IBM737";
        case 10:
            return "IBM437";
        case 11:
            return "IBM850";
        case 12:
            return "IBM865";
        case 13:
            return "IBM860";
        case 14:
            return "IBM863";
        case 15:
            return "IBM775";
        case 16:
            return "IBM00858";
        case 17:
            return "IBM862";
        case 18:
            return "IBM864";
        case 22:
            return "ISO-8859-2";
        case 23:
            return "ISO-8859-3";
        case 34:
            return "ISO-8859-4";
        case 35:
            return "ISO-8859-5";
        case 36:
            return "ISO-8859-6";
        case 37:
            return "ISO-8859-7";
        case 38:
            return "ISO-8859-8";
        case 39:
            return "ISO-8859-9";
        case 40:
            return "ISO-8859-13";
        case 44:
            return "EUC-KR";
        case 45:
            return "IBM852";
        case 46:
            return "IBM857";
        case 47:
            return "IBM861";
        case 48:
            return "IBM866";
        case 49:
            return "IBM869";
        case 51:
            return "windows-1250";
        case 52:
            return "windows-1251";
        case 54:
            return "windows-1253";
        case 55:
            return "windows-1254";
        case 56:
            return "Big5";
        case 57:
            return "GB2312";
        case 58:
            return "windows-1255";
        case 59:
            return "windows-1256";
        case 60:
            return "windows-1257";
        case 63:
            return "KOI8-R";
        case 64:
            return "KOI8-U";
        case 65:
            return "windows-1258";
        case 66:
            return "TIS-620";
        case 67:
            return "GBK";
        case 68:
            return "cp943c";
        case 69:
            return "GB18030";
        default:
            return nullptr;
    }
}

}  // namespace

ColumnText::ColumnText(unsigned charSet) {
    switch (charSet) {
        case charset::kUnicodeFss:
        case charset::kUtf8:
            kind_ = Kind::Utf8;
            return;
        case charset::kIso8859_1:
            kind_ = Kind::Latin1;
            return;
        case charset::kWin1252:
            kind_ = Kind::Windows1252;
            return;
        // NONE, OCTETS and ASCII come here too; decoderName() has no entry for them, so kind_
        // keeps its initial value, UTF-8 or else Windows-1252.
        default:
            break;
    }
    // Sets this build of Qt cannot decode are read as text of no declared set.
    if (const char* name = decoderName(charSet)) {
        named_ = QStringDecoder(name, QStringConverter::Flag::Stateless);
        if (named_.isValid()) kind_ = Kind::Named;
    }
}

QString ColumnText::operator()(std::string_view bytes) const {
    switch (kind_) {
        case Kind::Utf8:
            return fromUtf8(bytes);
        case Kind::Latin1:
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case Kind::Windows1252: {
            QString out;
            // Every byte becomes exactly one UTF-16 unit, so this is the final length.
            out.reserve(static_cast<qsizetype>(bytes.size()));
            appendWin1252(out, bytes);
            return out;
        }
        case Kind::Named:
            return named_.decode(
                QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        case Kind::Utf8OrWindows1252:
            break;
    }
    return utf8OrWindows1252(bytes);
}

QChar ColumnText::byteChar(unsigned char byte) const {
    switch (kind_) {
        case Kind::Latin1:
            return QChar(char16_t(byte));
        case Kind::Windows1252:
        case Kind::Utf8OrWindows1252:
            return QChar(win1252(byte));
        case Kind::Utf8:
            return byte < 0x80 ? QChar(char16_t(byte)) : QChar();
        case Kind::Named:
            break;
    }
    // Named sets give a character for ASCII bytes only, even where the set is a single-byte one
    // such as IBM850: the decoder is not consulted here.
    return byte < 0x80 ? QChar(char16_t(byte)) : QChar();
}

// One malformed byte turns the whole value to Windows-1252: C3 A9 alone reads "é", but C3 A9 E9
// reads "Ã©é", where mixedText() would give "éé".
QString utf8OrWindows1252(std::string_view bytes) {
    if (validUtf8(bytes)) return fromUtf8(bytes);
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    appendWin1252(out, bytes);
    return out;
}

QString mixedText(std::string_view bytes) {
    QString out;
    // An upper bound: a UTF-8 sequence never needs more UTF-16 units than it has bytes.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t run = 0;  // start of the current UTF-8 run
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t n = sequenceAt(bytes, i)) {
            i += n;
            continue;
        }
        // The pending run goes out before the odd byte, to keep the order. For 61 E9 62 the loop
        // stops at i = 1, appends "a", then "é", and restarts the run at 2; the "b" is left for
        // the append after the loop.
        out += fromUtf8(bytes.substr(run, i - run));
        appendWin1252(out, bytes.substr(i, 1));
        run = ++i;
    }
    out += fromUtf8(bytes.substr(run));
    return out;
}

// Joiners go between the characters, not around them, so five characters become nine. The text
// then no longer contains the plain delimiter: a second pass changes nothing, and a search for the
// delimiter in the result finds none.
QString unbreakableDelimiters(QString text) {
    const QString delimiter = fromUtf8(tablefile::kDelimiter);
    QString joined;
    for (qsizetype i = 0; i < delimiter.size(); ++i) {
        if (i) joined += QChar(0x2060);  // WORD JOINER
        joined += delimiter[i];
    }
    return text.replace(delimiter, joined);
}

QString messageText(std::string_view message) {
    // Decoding comes first, because the delimiter is looked for in characters, not bytes.
    return unbreakableDelimiters(mixedText(message));
}

}  // namespace ui
