#pragma once
// Letter case of names: table and column names (UTF-8 in the metadata), file names, setting
// names. One rule for all, so a name matches wherever it is compared.
//
// Upper case is Unicode's one-to-one mapping, code point by code point ("ação" -> "AÇÃO",
// "straße" -> "STRAßE": a letter whose upper case is longer stays as it is); bytes that are no
// UTF-8 pass unchanged. Two names are equal without regard to case when their upper cases are
// equal. Pure functions, safe from any thread.

#include <string>
#include <string_view>

namespace text {

std::string upperCase(std::string_view utf8);

bool equalsNoCase(std::string_view a, std::string_view b);

// Appends the UTF-8 bytes of a code point (no surrogates, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

}  // namespace text
