/*
 * Writes the header and data lines of the table text format, and takes names out of a header line
 * or a file name. Data values go through appendValue(), which trims and folds them;
 * delimitarcampos() writes names as given, so it also refuses the line breaks that a value may
 * have. appendValue() returns a problem as a code, and the functions that build a whole line turn
 * it into CannotCarry with the 0-based column.
 */
#include "tablefile/TableFile.h"

#include <cstring>

#include "tablefile/Format.h"
#include "tablefile/LineReader.h"

namespace tablefile {

namespace {

bool isBlank(char c) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter beyond ASCII would
    // be negative and count as blank.
    return static_cast<unsigned char>(c) <= 32;
}

bool holds(std::string_view text, char c) {
    // An empty view may have a null data pointer, which memchr must not be given even for 0 bytes.
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

bool holdsLineBreak(std::string_view text) {
    return holds(text, '\n') || holds(text, '\r');
}

ValueProblem problemOf(std::string_view text) {
    // Folding turns CR and LF into spaces; the delimiter holds none of the three, so checking
    // before folding finds exactly what checking after would.
    if (text.find(kDelimiter) != std::string_view::npos) return ValueProblem::HoldsDelimiter;
    if (holds(text, kCtrlZ)) return ValueProblem::HoldsCtrlZ;
    return ValueProblem::None;
}
}  // namespace

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

ValueProblem appendValue(std::string& line, std::string_view raw) {
    // One pass over the value, called for every field of every row: only the delimiter's first
    // byte, Ctrl-Z, CR and LF need a second look.
    const std::string_view text = trimmed(raw);
    // Pieces of the value may be in `line` before a problem turns up further on; cutting back to
    // this size takes them off again.
    const std::size_t start = line.size();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // The first byte not copied yet. For a, CR, LF, b: "a" is appended, then a space, `run` moves
    // to b, and the code after the loop appends "b" and the delimiter.
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (c != kDelimiter[0] && c != kCtrlZ && c != '\r' && c != '\n') continue;
        if (c == kDelimiter[0]) {
            if (text.substr(static_cast<std::size_t>(p - begin)).starts_with(kDelimiter)) {
                line.resize(start);
                return ValueProblem::HoldsDelimiter;
            }
            // The delimiter's first byte alone stays in the run as plain text: a| is written as
            // a||@#&*, where the first full match still begins right after the value.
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

bool carriedUnchanged(std::string_view raw) {
    if (!raw.empty() && (isBlank(raw.front()) || isBlank(raw.back()))) return false;
    return !holdsLineBreak(raw) && problemOf(raw) == ValueProblem::None;
}

namespace {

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

// appendValue() takes back only the field that failed, so the columns before it stay in `line`; a
// caller that goes on using `line` after CannotCarry has to cut them off.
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
    // An upper bound, since trimming and folding never lengthen a value: "ab" and "c" in two
    // columns reserve 10 + 3 = 13 bytes.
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

// The header A |@#&*|@#&*x gives "A" and an empty name; x has no delimiter after it and is
// dropped.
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

std::string tableNameFromFileName(std::string_view fileNameWithoutFolder) {
    const std::size_t dot = fileNameWithoutFolder.find('.');
    // A name that starts with the dot, such as .txt, ends as an empty string too, so a caller
    // cannot tell the two apart.
    if (dot == std::string_view::npos) return {};
    return std::string(trimmed(fileNameWithoutFolder.substr(0, dot)));
}

}  // namespace tablefile
