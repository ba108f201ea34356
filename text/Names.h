#pragma once
// Letter case and spelling of names: table and column names (UTF-8 in the metadata), file
// names, setting names. One rule for all, so a name matches wherever it is compared.
//
// Upper case is Unicode's one-to-one mapping, code point by code point ("ação" -> "AÇÃO",
// "straße" -> "STRAßE": a letter whose upper case is longer stays as it is); bytes that are no
// UTF-8 pass unchanged. A name is compared in its NFC form, since one name has many spellings in
// code points ("ç" as one, or as "c" and a combining cedilla, as a Mac or some shares store file
// names). Two names are equal without regard to case when the upper cases of their NFC forms are
// equal. Pure functions, safe from any thread.

#include <string>
#include <string_view>

namespace text {

std::string upperCase(std::string_view utf8);

bool equalsNoCase(std::string_view a, std::string_view b);

// Unicode's Normalization Form C: the full canonical decomposition, the combining marks in
// canonical order, then canonical composition (Hangul syllables by their arithmetic), as
// Unicode's data of the table's version has them (NormalizationTable.inc). Bytes that are no
// UTF-8 pass unchanged, and nothing composes across them.
std::string nfc(std::string_view utf8);

// Appends the UTF-8 bytes of a code point (no surrogates, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// Well-formed UTF-8: the lead bytes, their continuations, no overlong form, no surrogate.
bool validUtf8(std::string_view s);

}  // namespace text
