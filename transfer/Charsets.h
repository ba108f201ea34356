#pragma once
// The text of a file read as UTF-8 (or UTF-16, decoded to UTF-8 at the file's edge) into the
// bytes of a column's Firebird character set. Columns that say nothing of their encoding (NONE,
// OCTETS) and Unicode ones take the UTF-8 bytes as they are.

#include "text/Names.h"

#include <string>
#include <string_view>

namespace transfer {

enum class CharsetTarget {
    AsIs,         // UTF8, UNICODE_FSS, NONE, OCTETS
    Ascii,        // ASCII
    Latin1,       // ISO8859_1
    Win1252,      // WIN1252
    Unsupported,  // any other: its tables are not ours
};

CharsetTarget charsetTarget(unsigned charSetId);
// True for the character sets that say nothing of their encoding (NONE, OCTETS).
bool untoldCharset(unsigned charSetId);

// Well-formed UTF-8 is text::validUtf8 (text/Names.h).
using text::validUtf8;
bool allAscii(std::string_view s);

// `utf8` (well-formed) as bytes of `target` (Ascii, Latin1 or Win1252) into `out`. False when a
// character has no byte there: `bad` is that character.
bool fromUtf8(std::string_view utf8, CharsetTarget target, std::string& out, char32_t& bad);

// "U+00E3", for messages.
std::string codePoint(char32_t c);

}  // namespace transfer
