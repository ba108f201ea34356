/*
 * Folds letter case and normalizes UTF-8 names so that different spellings of one name compare
 * equal. Each byte goes through decode(), which either gives a code point or tells the caller to
 * copy that byte as it is. upperCase() then maps single code points, while nfc() gathers a whole
 * run, decomposes it, orders and joins its marks in compose(), and writes it back through
 * appendUtf8(). equalsNoCase() chains the two, with normalization first. The lookups are binary
 * searches over constant tables, so the order of the table rows is a precondition of every result
 * here.
 */
#include "text/Names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace text {

namespace {

// One row covers the code points first, first + stride, first + 2 * stride and so on up to last,
// which share one delta. With first 0x101, stride 2 and delta -1, 0x103 maps to 0x102 while 0x102
// itself is left alone.
struct CaseRange {
    char32_t first, last;
    std::int32_t delta;
    std::uint32_t stride;
};

// Rows must ascend by first without overlapping, because upperOf() looks at a single candidate
// row.
constexpr CaseRange kUpper[] = {
#include "text/CaseTable.inc"
};

char32_t upperOf(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    // upper_bound finds the first row starting after c, so the row before it is the last one that
    // starts at or before c. If there is none, c lies below the whole table and maps to itself.
    const auto* r =
        std::upper_bound(std::begin(kUpper), std::end(kUpper), c,
                         [](char32_t v, const CaseRange& range) { return v < range.first; });
    if (r == std::begin(kUpper)) return c;
    --r;
    // A code point past the row's end, or between its strides, has no mapping and is returned
    // unchanged.
    if (c > r->last || (c - r->first) % r->stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta);
}

// ---- Normalization

struct ClassRange {
    // Inclusive at both ends. A code point in no row has class 0, a starter.
    char32_t first, last;
    std::uint8_t combiningClass;
};
struct Decomposition {
    char32_t code, first, second;  // second 0: a single code point
};
struct Composition {
    char32_t first, second, composite;
};

// The same data file is included three times, with a different macro selecting the section each
// time. Each macro is undefined afterwards so that the next inclusion yields its own rows only.
// This table must ascend by first.
constexpr ClassRange kCombiningClass[] = {
#define NORMALIZATION_COMBINING_CLASS
#include "text/NormalizationTable.inc"
#undef NORMALIZATION_COMBINING_CLASS
};
// Must ascend by code for the lower_bound in decomposeInto().
constexpr Decomposition kDecomposition[] = {
#define NORMALIZATION_DECOMPOSITION
#include "text/NormalizationTable.inc"
#undef NORMALIZATION_DECOMPOSITION
};
// Must ascend by first and then by second, the order composed() searches in.
constexpr Composition kComposition[] = {
#define NORMALIZATION_COMPOSITION
#include "text/NormalizationTable.inc"
#undef NORMALIZATION_COMPOSITION
};

// Hangul syllables: leading consonant, vowel and trailing consonant by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// 21 * 28 gives 588 syllables for each leading consonant, and 19 * 588 gives 11172 in all. kTCount
// includes the case of no trailing consonant, so index 0 stands for none.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

unsigned combiningClass(char32_t c) {
    // Unicode has no combining marks below U+0300, so Latin text skips the search.
    if (c < 0x300) return 0;
    const auto* r =
        std::upper_bound(std::begin(kCombiningClass), std::end(kCombiningClass), c,
                         [](char32_t v, const ClassRange& range) { return v < range.first; });
    if (r == std::begin(kCombiningClass)) return 0;
    --r;
    return c <= r->last ? r->combiningClass : 0;
}

// Appends the full decomposition of c. A table row gives one step, and the recursion carries it on
// until no part has a row of its own, so the rows must not form a cycle.
void decomposeInto(std::u32string& out, char32_t c) {
    if (c >= kSBase && c < kSBase + kSCount) {
        // U+AC01 gives s = 1, hence U+1100, U+1161 and the trailing U+11A8. U+AC00 gives s = 0 and
        // stops after two code points.
        const char32_t s = c - kSBase;
        out += kLBase + s / kNCount;
        out += kVBase + (s % kNCount) / kTCount;
        if (s % kTCount != 0) out += kTBase + s % kTCount;
        return;
    }
    const auto* d = std::lower_bound(std::begin(kDecomposition), std::end(kDecomposition), c,
                                     [](const Decomposition& e, char32_t v) { return e.code < v; });
    if (d == std::end(kDecomposition) || d->code != c) {
        out += c;
        return;
    }
    decomposeInto(out, d->first);
    if (d->second != 0) decomposeInto(out, d->second);
}

// The one code point canonical composition makes of the pair, or 0.
char32_t composed(char32_t first, char32_t second) {
    // U+1100 with U+1161 makes U+AC00. A trailing consonant is joined by a second call, with this
    // result as first.
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
        second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    // Only a syllable without a trailing consonant, a multiple of 28 from the base, can take one.
    // The test on kTBase is strict because that value means none: U+AC00 with U+11A8 makes U+AC01.
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
        second > kTBase && second < kTBase + kTCount)
        return first + (second - kTBase);
    const auto* e =
        std::lower_bound(std::begin(kComposition), std::end(kComposition), std::pair{first, second},
                         [](const Composition& x, const std::pair<char32_t, char32_t>& v) {
                             return x.first != v.first ? x.first < v.first : x.second < v.second;
                         });
    return e != std::end(kComposition) && e->first == first && e->second == second ? e->composite
                                                                                   : 0;
}

// `text` decomposed in NFC, in place: canonical order of every run of combining marks, then
// each mark joined to the last starter when no mark between blocks it.
void compose(std::u32string& text) {
    // Canonical order: a stable sort of each run of non-starters by class.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned cc = combiningClass(text[i]);
        if (cc == 0) continue;
        // An insertion sort that carries the mark leftwards. It stops at a starter, which marks
        // must not cross, and at an equal class, whose order is significant.
        for (std::size_t j = i; j > 0; --j) {
            const unsigned before = combiningClass(text[j - 1]);
            if (before == 0 || before <= cc) break;
            std::swap(text[j - 1], text[j]);
        }
    }
    // kept is the write position and can't pass the read position i, so text is compacted over
    // elements already read.
    std::size_t starter = std::u32string::npos, kept = 0;
    unsigned lastClass = 0;  // of the last code point kept after the starter; 0 right after it
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const unsigned cc = combiningClass(c);
        if (starter != std::u32string::npos) {
            const bool adjacent = starter + 1 == kept;
            // Right after the starter anything may join, even another starter, as Hangul needs.
            // Further on, a mark joins only if its class is above that of the last mark kept; an
            // equal class blocks it.
            if (adjacent || (lastClass != 0 && lastClass < cc)) {
                if (const char32_t joined = composed(text[starter], c)) {
                    text[starter] = joined;
                    continue;
                }
            }
        }
        // Marks ahead of the first starter have nothing to join and are kept as they stand.
        if (cc == 0) {
            starter = kept;
            lastClass = 0;
        } else {
            lastClass = cc;
        }
        text[kept++] = c;
    }
    text.resize(kept);
}

// The code point at text[i] and its length in bytes; 0 for a byte that starts no well-formed
// sequence (it is then taken as it is).
std::size_t decode(std::string_view text, std::size_t i, char32_t& c) {
    // Needs i < text.size(). On a return of 0, c may hold a partial value, so callers must not use
    // it.
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // C0 and C1 could only begin overlong forms, so they are no lead bytes here.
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
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000))
        return 0;
    return n;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E7 becomes C3 A7: its upper bits, 3, go into the lead byte and its lower six, 0x27,
        // into the continuation.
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
            // Advancing by one byte lets decoding resume at the very next byte, so one bad byte
            // can't swallow a good character after it.
            out += utf8[i++];
            continue;
        }
        appendUtf8(out, upperOf(c));
        i += n;
    }
    return out;
}

std::string nfc(std::string_view utf8) {
    // ASCII is its own NFC form, and most names are ASCII.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::u32string run;
    auto flush = [&] {
        compose(run);
        for (char32_t c : run) appendUtf8(out, c);
        run.clear();
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = decode(utf8, i, c);
        if (n == 0) {
            // The pending run must be written before the raw byte, both to keep the order and to
            // stop marks from joining across it.
            flush();
            out += utf8[i++];
            continue;
        }
        decomposeInto(run, c);
        i += n;
    }
    flush();
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // ASCII, the common case of setting and parameter names, needs no decoding.
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) {
        // The sizes are compared first because std::equal reads as many characters of b as a has.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return static_cast<char>(upperOf(static_cast<unsigned char>(x))) ==
                          static_cast<char>(upperOf(static_cast<unsigned char>(y)));
               });
    }
    // One ASCII side isn't enough for the short path: the Kelvin sign U+212A has the plain letter
    // K as its canonical form.
    return upperCase(nfc(a)) == upperCase(nfc(b));
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80                ? 1
                              : b >= 0xC2 && b < 0xE0 ? 2
                              : b >= 0xE0 && b < 0xF0 ? 3
                              : b >= 0xF0 && b < 0xF5 ? 4
                                                      : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        const auto c = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0);
        // The second byte alone settles these cases: after E0 and F0 a low one means an overlong
        // form, after ED a high one means a surrogate, and after F4 a high one passes U+10FFFF. ED
        // A0 80 would be U+D800 and is refused.
        if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0) || (b == 0xF0 && c < 0x90) ||
            (b == 0xF4 && c >= 0x90))
            return false;
        i += n;
    }
    return true;
}

}  // namespace text
