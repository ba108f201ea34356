/*
 * Turns UTF-8 text into the single bytes of a column's character set, and tells from a metadata id
 * which conversion the column needs. charsetTarget() picks the target; for the single-byte ones
 * fromUtf8() decodes one character at a time and stops at the first that has no byte there.
 * Nothing here checks that the UTF-8 is well-formed, so callers must have done so. No state is
 * kept between calls.
 */
#include "transfer/Charsets.h"

#include <cstdio>

namespace transfer {

namespace {

// WIN1252's bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char32_t kWin1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The next character of well-formed UTF-8 at `i`, moving `i` past it.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The first byte alone gives the length, and it is not compared with the end of `s`. For E2 82
    // AC, n is 3 and c goes from 2 to 0x82 to 0x20AC.
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return c;
}

}  // namespace

// The metadata's id carries the collation in its high byte (UTF8 with UNICODE_CI_AI: 1028).
CharsetTarget charsetTarget(unsigned id) {
    // The mask drops the collation: 1028 is 0x404, whose low byte 4 is UTF8.
    switch (id & 0xFF) {
        case 0:  // NONE
        case 1:  // OCTETS
        case 3:  // UNICODE_FSS
        case 4:  // UTF8
            return CharsetTarget::AsIs;
        case 2:
            return CharsetTarget::Ascii;
        case 21:
            return CharsetTarget::Latin1;
        case 53:
            return CharsetTarget::Win1252;
        default:
            return CharsetTarget::Unsupported;
    }
}

bool untoldCharset(unsigned id) {
    return (id & 0xFF) == 0 || (id & 0xFF) == 1;
}

bool allAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool fromUtf8(std::string_view utf8, CharsetTarget target, std::string& out, char32_t& bad) {
    out.clear();
    // A character gives one byte at most, so `out` never outgrows the input.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = decode(utf8, i);
        int byte = -1;
        if (c < 0x80) {
            byte = static_cast<int>(c);
        } else if (target == CharsetTarget::Latin1 && c <= 0xFF) {
            byte = static_cast<int>(c);
        } else if (target == CharsetTarget::Win1252) {
            if (c >= 0xA0 && c <= 0xFF) byte = static_cast<int>(c);
            // U+20AC matches at k = 0 and becomes 0x80. Here c is at least 0x80, so the table's 0
            // entries match nothing.
            for (int k = 0; k < 32 && byte < 0; ++k)
                if (kWin1252High[k] == c) byte = 0x80 + k;
        }
        if (byte < 0) {
            // `out` still holds the bytes of the characters before this one.
            bad = c;
            return false;
        }
        out += static_cast<char>(byte);
    }
    return true;
}

std::string codePoint(char32_t c) {
    // Room for "U+", eight hex digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

}  // namespace transfer
