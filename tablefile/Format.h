#pragma once

// The constants of the table text file, shared by the writer and the reader.
// FORMAT.md describes the grammar they belong to.

#include <cstddef>
#include <string_view>

namespace tablefile {

// Terminates every field of a header or data line, the last one included.
inline constexpr std::string_view kDelimiter = "|@#&*";

// Hyphen counts of line 1 and line 3. They differ on purpose: files in use have them so.
inline constexpr std::size_t kRuleALength = 690, kRuleBLength = 687;

inline constexpr std::string_view kLineEnd = "\r\n";

// Ends the input wherever it occurs; the writer never lets a value carry one.
inline constexpr char kCtrlZ = '\x1a';

// The rule lines without line end, in static storage valid for the whole program.
std::string_view ruleLineA();
std::string_view ruleLineB();

}  // namespace tablefile
