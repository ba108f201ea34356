/*
 * Builds and reads the delimiter-terminated lines of a table file. Both row writers pass a present
 * value through appendValue, which trims, folds line breaks and refuses what would break the row;
 * they turn a refusal into CannotCarry with the column's index. Header names are checked by
 * problemOf and holdsLineBreak instead and go in unaltered. binaryText and binaryBytes both decide
 * through writesHex, so writer and reader agree on which byte strings take the hexadecimal form.
 */
#include "tablefile/TableFile.h"

#include <cctype>
#include <cstring>

#include "tablefile/Format.h"
#include "tablefile/LineReader.h"

namespace tablefile {

namespace {

// The cast matters where char is signed: the bytes of a UTF-8 'é' would be negative there, count
// as <= 32 and be trimmed away. A zero byte counts as blank too.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// An empty view may have a null data(), which memchr must not be given even for a length of 0.
bool holds(std::string_view text, char c) {
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

bool holdsLineBreak(std::string_view text) {
    return holds(text, '\n') || holds(text, '\r');
}

// Does not report line breaks: a caller that cannot accept them asks holdsLineBreak as well. The
// delimiter wins when a Ctrl-Z is there too.
ValueProblem problemOf(std::string_view text) {
    // Folding turns CR and LF into spaces; the delimiter holds none of the three, so checking
    // before folding finds exactly what checking after would.
    if (text.find(kDelimiter) != std::string_view::npos) return ValueProblem::HoldsDelimiter;
    if (holds(text, kCtrlZ)) return ValueProblem::HoldsCtrlZ;
    return ValueProblem::None;
}
}  // namespace

// The result points into the caller's bytes. For text that is all blanks the first loop brings
// begin up to end, the second does not run, and the view is empty.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// `run` marks the first byte not yet copied, so plain stretches go into `line` in one append. "
// a\r\nb " is trimmed, then gives "a", one space, "b" and the delimiter.
ValueProblem appendValue(std::string& line, std::string_view raw) {
    // One pass over the value, called for every field of every row: only the delimiter's first
    // byte, Ctrl-Z, CR and LF need a second look.
    const std::string_view text = trimmed(raw);
    // The length to go back to on a refusal: earlier stretches of this value may already be in
    // `line`.
    const std::size_t start = line.size();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (c != kDelimiter[0] && c != kCtrlZ && c != '\r' && c != '\n') continue;
        if (c == kDelimiter[0]) {
            if (text.substr(static_cast<std::size_t>(p - begin)).starts_with(kDelimiter)) {
                line.resize(start);
                return ValueProblem::HoldsDelimiter;
            }
            // The first byte of the delimiter without the rest is ordinary text; it stays in the
            // current run and is copied with it.
            continue;
        }
        if (c == kCtrlZ) {
            line.resize(start);
            return ValueProblem::HoldsCtrlZ;
        }
        // CR LF, a lone CR or a lone LF: one space.
        line.append(run, p);
        line.push_back(' ');
        if (c == '\r' && p + 1 != end && p[1] == '\n') ++p;
        run = p + 1;
    }
    line.append(run, end);
    line.append(kDelimiter);
    return ValueProblem::None;
}

// Blanks need a look only at the two ends, since trimming leaves those inside alone. An empty
// value is carried unchanged.
bool carriedUnchanged(std::string_view raw) {
    if (!raw.empty() && (isBlank(raw.front()) || isBlank(raw.back()))) return false;
    return !holdsLineBreak(raw) && problemOf(raw) == ValueProblem::None;
}

namespace {

// x'…' with an even count of hexadecimal digits inside.
bool isHexForm(std::string_view text) {
    // Three bytes of frame and an even count of digits make the length odd. x'' is the shortest
    // form and stands for no bytes.
    if (text.size() < 3 || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' ||
        text.back() != '\'' || text.size() % 2 == 0)
        return false;
    for (char c : text.substr(2, text.size() - 3))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string_view unpadded(std::string_view raw, bool padded) {
    if (padded)
        while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
    return raw;
}

// The one rule for choosing the form. Text that already looks hexadecimal must be encoded, or
// reading would decode it: the five bytes x'41' are written as x'7827343127'. With `padded`, 'AB'
// and two zero bytes are judged as AB and stay text.
bool writesHex(std::string_view raw, bool padded) {
    const std::string_view value = unpadded(raw, padded);
    return !carriedUnchanged(value) || isHexForm(value);
}

// Takes hexadecimal digits only, which isHexForm has checked. Setting bit 0x20 makes a letter
// lower case: 'B' becomes 'b', 1 + 10 = 11.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}  // namespace

// Padding is left out of the decision but not of the digits: padded bytes 00 41 42 00 are judged
// on 00 41 42, whose first byte trimming would remove, and all four are written. `raw` must not
// view `out`, which is overwritten before `raw` is read; on false `out` is untouched.
bool binaryText(std::string_view raw, bool padded, std::string& out) {
    if (!writesHex(raw, padded)) return false;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.assign("x'");
    for (char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    out.push_back('\'');
    return true;
}

// Decodes first, then asks whether the writer would have used this form for those bytes. x'4142'
// decodes to AB, which is written as plain text, so it returns false and the text stands for
// itself.
bool binaryBytes(std::string_view text, bool padded, std::string& out) {
    if (!isHexForm(text)) return false;
    out.clear();
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(digitValue(text[i]) * 16 + digitValue(text[i + 1])));
    return writesHex(out, padded);
}

namespace {

// The number in the message is 0-based like the field, so the first column reads "column 0".
std::string problemText(std::size_t column, ValueProblem problem) {
    std::string text = "column " + std::to_string(column) + ": ";
    switch (problem) {
        case ValueProblem::HoldsDelimiter:
            return text + "holds the field delimiter";
        case ValueProblem::HoldsCtrlZ:
            return text + "holds a Ctrl-Z";
        case ValueProblem::HoldsLineBreak:
            return text + "holds a line break";
        case ValueProblem::None:
            break;
    }
    return text + "cannot be carried";
}

}  // namespace

CannotCarry::CannotCarry(std::size_t column, ValueProblem problem)
    : std::runtime_error(problemText(column, problem)), column(column), problem(problem) {}

// Nothing is folded here, so a line break in a name has to be refused, where in a value it would
// become a space.
std::string delimitarcampos(std::span<const std::string> columnNames) {
    std::string line;
    for (std::size_t k = 0; k < columnNames.size(); ++k) {
        ValueProblem problem = problemOf(columnNames[k]);
        if (problem == ValueProblem::None && holdsLineBreak(columnNames[k]))
            problem = ValueProblem::HoldsLineBreak;
        if (problem != ValueProblem::None) throw CannotCarry(k, problem);
        line.append(columnNames[k]);
        line.append(kDelimiter);
    }
    return line;
}

// A null and a value that trims to nothing both leave just the delimiter, so the line does not
// tell them apart.
void appendDataLine(std::string& line, std::span<const std::optional<std::string_view>> rowValues) {
    for (std::size_t k = 0; k < rowValues.size(); ++k) {
        if (!rowValues[k]) {
            line.append(kDelimiter);
            continue;
        }
        const ValueProblem problem = appendValue(line, *rowValues[k]);
        if (problem != ValueProblem::None) throw CannotCarry(k, problem);
    }
}

std::string pegadados(std::string_view headerLine, std::span<const std::string_view> rowValues) {
    const std::size_t columns = countFields(headerLine);
    if (rowValues.size() != columns) {
        throw std::invalid_argument("row has " + std::to_string(rowValues.size()) + " values for " +
                                    std::to_string(columns) + " columns");
    }
    // An upper bound: trimming and folding can shorten a value but not lengthen it, so the appends
    // below stay within the reserved space.
    std::size_t size = columns * kDelimiter.size();
    for (const std::string_view value : rowValues) size += value.size();
    std::string line;
    line.reserve(size);
    for (std::size_t k = 0; k < columns; ++k) {
        const ValueProblem problem = appendValue(line, rowValues[k]);
        if (problem != ValueProblem::None) throw CannotCarry(k, problem);
    }
    return line;
}

// Each search resumes after the whole delimiter, so two in a row give an empty name. A line with
// no delimiter gives no names.
std::vector<std::string> headerNames(std::string_view headerLine) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t at = headerLine.find(kDelimiter); at != std::string_view::npos;
         at = headerLine.find(kDelimiter, start)) {
        names.emplace_back(trimmed(headerLine.substr(start, at - start)));
        start = at + kDelimiter.size();
    }
    return names;
}

// The first dot counts, not the last: "PEDIDOS.2.txt" gives "PEDIDOS", and ".txt" gives an empty
// name.
std::string tableNameFromFileName(std::string_view fileNameWithoutFolder) {
    const std::size_t dot = fileNameWithoutFolder.find('.');
    if (dot == std::string_view::npos) return {};
    return std::string(trimmed(fileNameWithoutFolder.substr(0, dot)));
}

}  // namespace tablefile
