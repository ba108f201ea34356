// The line reader and splitter against a plain model of the format's reading rules, over any
// bytes and any way of cutting them into reads; and the value text rule read back.

#include "tablefile/Format.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborting is what makes the fuzzer treat a broken property as a crash and keep the input that
// caused it.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Lines end at LF; every CR is dropped; Ctrl-Z ends the input; a last line counts when not empty.
std::vector<std::string> modelLines(std::string_view bytes) {
    // `cur` gathers the kept bytes of the current line; `open` tells whether a byte other than LF
    // has come since the last line end.
    std::vector<std::string> lines;
    std::string cur;
    bool open = false;
    for (char c : bytes) {
        // Leaves the loop but not the function, so text before Ctrl-Z still goes through the
        // last-line rule below.
        if (c == tablefile::kCtrlZ) break;
        if (c == '\n') {
            // LF completes a line even when nothing was kept: "\n\n" gives two empty lines.
            lines.push_back(cur);
            cur.clear();
            open = false;
            continue;
        }
        open = true;
        if (c != '\r') cur += c;
    }
    // A remainder of CRs alone makes no line: "a\n\r" gives just "a".
    if (open && !cur.empty()) lines.push_back(cur);
    return lines;
}

// Runs the real reader to its end, with `chunk` deciding how the source delivers the bytes, and
// checks the reader's line count on the way.
std::vector<std::string> readLines(const std::string& bytes, std::size_t chunk) {
    tablefile::StringSource source(bytes, chunk);
    tablefile::LineReader reader(source);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) {
        lines.push_back(line);
        // Compared after the push, so the first line must be number 1.
        check(reader.lineNumber() == lines.size(), "line numbers count the lines");
    }
    check(line.empty(), "the line is empty at the end");
    return lines;
}

// Value k lies between delimiter occurrences k-1 and k, searched left to right.
std::vector<std::optional<std::string>> modelSplit(std::string_view line, std::size_t n) {
    // Starts with n absent values; those the loop does not reach stay absent.
    std::vector<std::optional<std::string>> out(n);
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t at = line.find(tablefile::kDelimiter, pos);
        if (at == std::string_view::npos) break;
        // An empty value stays absent. Writing D for the delimiter, "aDDb" with n = 3 gives "a",
        // absent, absent: the "b" has no delimiter after it.
        if (at > pos) out[k] = std::string(line.substr(pos, at - pos));
        pos = at + tablefile::kDelimiter.size();
    }
    return out;
}

// Counts occurrences that do not overlap, stepping over a whole delimiter as modelSplit does, so
// text after the last delimiter counts as no field.
std::size_t occurrences(std::string_view line) {
    std::size_t n = 0;
    for (std::size_t pos = 0;
         (pos = line.find(tablefile::kDelimiter, pos)) != std::string_view::npos;
         pos += tablefile::kDelimiter.size())
        ++n;
    return n;
}

void checkValueText(std::string_view raw) {
    // The line starts with a byte of its own, so the check after a refusal can tell "left alone"
    // from "cleared".
    std::string line = "x";
    const tablefile::ValueProblem p = tablefile::appendValue(line, raw);
    if (p != tablefile::ValueProblem::None) {
        check(line == "x", "a value that cannot be carried leaves the line as it was");
        return;
    }
    // Must come before the substr below, whose start would wrap around on a shorter line.
    check(line.size() >= 1 + tablefile::kDelimiter.size(), "the value ends with the delimiter");
    check(std::string_view(line).substr(line.size() - tablefile::kDelimiter.size()) ==
              tablefile::kDelimiter,
          "the value ends with the delimiter");
    // Cuts off the leading "x" and the closing delimiter, leaving the value's text as written.
    const std::string written = line.substr(1, line.size() - 1 - tablefile::kDelimiter.size());
    check(written.find('\r') == std::string::npos && written.find('\n') == std::string::npos,
          "no line break inside");
    check(written.find(tablefile::kCtrlZ) == std::string::npos, "no Ctrl-Z inside");
    check(written.find(tablefile::kDelimiter) == std::string::npos, "no delimiter inside");
    if (!written.empty()) {
        // The cast matters where char is signed: bytes above 127, as in UTF-8 text, would
        // otherwise be negative and look like blanks.
        check(static_cast<unsigned char>(written.front()) > 32 &&
                  static_cast<unsigned char>(written.back()) > 32,
              "trimmed at both ends");
    }
    check(tablefile::carriedUnchanged(raw) == (written == raw),
          "carriedUnchanged says whether the text is the value");
    // Read back through the splitter, the written value is the value.
    std::vector<std::optional<std::string_view>> back;
    // A named string, because the views splitLine puts in `back` point into it. An empty value is
    // expected back as absent, as in modelSplit.
    const std::string data = written + std::string(tablefile::kDelimiter);
    tablefile::splitLine(data, 1, back);
    check(written.empty() ? !back[0] : back[0] && *back[0] == written,
          "the written value reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte steers both sizes: chunk is 1 to 17 and columns 1 to 8. For 0x45 (69) they
    // are 2 and 3.
    const std::size_t chunk = 1 + data[0] % 17;
    const std::size_t columns = 1 + (data[0] >> 5);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // The largest chunk size gives the reference result, which is compared with the model and then
    // with the small reads.
    const std::vector<std::string> lines = readLines(bytes, SIZE_MAX);
    check(lines == modelLines(bytes), "the reader follows the reading rules");
    check(readLines(bytes, chunk) == lines, "how the bytes arrive changes no line");

    std::vector<std::optional<std::string_view>> values;
    for (const std::string& line : lines) {
        check(line.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string::npos,
              "no line end inside a line");
        tablefile::splitLine(line, columns, values);
        check(values.size() == columns, "exactly n values");
        const auto model = modelSplit(line, columns);
        for (std::size_t k = 0; k < columns; ++k) {
            check(values[k].has_value() == model[k].has_value(),
                  "absent where the model is absent");
            if (!values[k]) continue;
            check(*values[k] == *model[k], "the value the model cuts");
            // splitLine must return views of the caller's line, not of a temporary that would be
            // gone by now.
            check(values[k]->data() >= line.data() &&
                      values[k]->data() + values[k]->size() <= line.data() + line.size(),
                  "values point into the line");
            checkValueText(*values[k]);
        }
        check(tablefile::countFields(line) == occurrences(line),
              "fields are delimiter occurrences");
        check(tablefile::headerNames(line).size() == occurrences(line), "one name per field");
    }
    // Raw bytes can hold line breaks, Ctrl-Z and delimiters, which values cut from a line cannot.
    // The cap bounds the work for each input.
    checkValueText(bytes.substr(0, 4096));

    const std::string_view fileName = std::string_view(bytes).substr(0, 512);
    // Without a dot, find returns npos and the substr below takes the whole name, so both cases
    // share one check.
    const std::string table = tablefile::tableNameFromFileName(fileName);
    check(table.find('.') == std::string::npos, "the table name stops before the first dot");
    check(table.empty() ||
              fileName.substr(0, fileName.find('.')).find(table) != std::string_view::npos,
          "the table name is spelled as the file spells it");
    if (!table.empty()) {
        check(static_cast<unsigned char>(table.front()) > 32 &&
                  static_cast<unsigned char>(table.back()) > 32,
              "the table name is trimmed");
    }
    return 0;
}
