#pragma once

// Writing the lines of a table text file, and the names a file carries.
// Everything here is pure text work: no I/O, no state, safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tablefile {

enum class ValueProblem { None, HoldsDelimiter, HoldsCtrlZ, HoldsLineBreak };

// Appends the file text of `raw` followed by the delimiter: every byte <= 32 is removed at both
// ends, and every line break inside (CR LF, lone LF, lone CR) becomes one space, so no value can
// split its row. When the result would hold the delimiter or a Ctrl-Z, `line` is left as it was
// and the problem is returned. Allocates nothing beyond the growth of `line`.
ValueProblem appendValue(std::string& line, std::string_view raw);

// True when appendValue would write `raw` exactly as it is.
bool carriedUnchanged(std::string_view raw);

// Binary values (CHARACTER SET OCTETS, blobs not of text) are bytes, which the text rule's
// trimming and folding would change. One the rule carries unchanged is written as it is, as it
// always was; any other, and one that reads as the hexadecimal form, is written in that form:
// x' and its bytes in hexadecimal followed by ' (x'00414200'), which the rule carries. `padded`:
// a CHAR's zero bytes at its end are the engine's padding, given back on loading, and do not
// count. Returns true when `out` got the hexadecimal form; false: `raw` is the value's text.
bool binaryText(std::string_view raw, bool padded, std::string& out);

// The bytes a binary column's file text stands for, into `out`: the hexadecimal form is read
// only where binaryText writes it for those bytes, so any other text (every older file's) is
// its own bytes. Returns false when `text` is its own bytes (`out` is then scratch).
bool binaryBytes(std::string_view text, bool padded, std::string& out);

// A value (or a column name) the format cannot carry. `column` is 0-based.
struct CannotCarry : std::runtime_error {
    CannotCarry(std::size_t column, ValueProblem problem);

    std::size_t column;
    ValueProblem problem;
};

// Header line without line end: each name exactly as given, followed by the delimiter.
// Throws CannotCarry for a name holding the delimiter, a Ctrl-Z, a CR or an LF, which would
// shift the columns or split the header.
std::string delimitarcampos(std::span<const std::string> columnNames);

// Data line without line end for one row. `rowValues` are the raw values in the header's column
// order; the header's delimiter count is the column count, and a different number of values
// throws std::invalid_argument. Throws CannotCarry naming the first value that cannot be carried.
std::string pegadados(std::string_view headerLine, std::span<const std::string_view> rowValues);

// The same appended to `line`, for a row whose nulls are absent values (written as the
// delimiter alone). On CannotCarry, `line` holds a part of the row.
void appendDataLine(std::string& line, std::span<const std::optional<std::string_view>> rowValues);

// `text` without the bytes of code 32 or less at both ends: how the format trims values on
// writing and names on reading.
std::string_view trimmed(std::string_view text);

// The names a header line holds: the text before each delimiter, trimmed of bytes <= 32 at both
// ends; empty names are kept so positions stay right, and text after the last delimiter is ignored.
std::vector<std::string> headerNames(std::string_view headerLine);

// The name of the table a file fills, from the file's name without folder, as the file spells
// it: cut at the first '.', trimmed of bytes <= 32 at both ends. No '.' gives "". Which table
// the spelling stands for (the same, its upper case, or the one equal without regard to case)
// is the connection's to say.
std::string tableNameFromFileName(std::string_view fileNameWithoutFolder);

}  // namespace tablefile
