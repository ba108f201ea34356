#include "text/Names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace text {

namespace {

struct CaseRange {
    char32_t first, last;
    std::int32_t delta;
    std::uint32_t stride;
};

constexpr CaseRange kUpper[] = {
#include "text/CaseTable.inc"
};

char32_t upperOf(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    const auto* r = std::upper_bound(std::begin(kUpper), std::end(kUpper), c,
                                     [](char32_t v, const CaseRange& range) { return v < range.first; });
    if (r == std::begin(kUpper)) return c;
    --r;
    if (c > r->last || (c - r->first) % r->stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta);
}

// The code point at text[i] and its length in bytes; 0 for a byte that starts no well-formed
// sequence (it is then taken as it is).
std::size_t decode(std::string_view text, std::size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
        return 0;
    return n;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string upperCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = decode(utf8, i, c);
        if (n == 0) {
            out += utf8[i++];
            continue;
        }
        appendUtf8(out, upperOf(c));
        i += n;
    }
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // ASCII, the common case of setting and parameter names, needs no decoding.
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return static_cast<char>(upperOf(static_cast<unsigned char>(x))) ==
                          static_cast<char>(upperOf(static_cast<unsigned char>(y)));
               });
    }
    return upperCase(a) == upperCase(b);
}

}  // namespace text
