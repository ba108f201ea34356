/*
 * Assembles table files as text from the format's own rule lines, delimiter and line end, so the
 * tests follow the format's constants. `tableFile` joins the names into a header, wraps it with
 * `headLines` and appends each row through `dataLine`.
 */
#include "tests/support/TableFileBuilder.h"

#include "tablefile/Format.h"

namespace testsupport {

std::string headLines(std::string_view headerLine) {
    std::string out(tablefile::ruleLineA());
    out.append(tablefile::kLineEnd).append(headerLine).append(tablefile::kLineEnd);
    out.append(tablefile::ruleLineB()).append(tablefile::kLineEnd);
    return out;
}

// {"1", "Ana"} gives "1|@#&*Ana|@#&*" and CR LF: the last value has its delimiter too.
std::string dataLine(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values) out.append(v).append(tablefile::kDelimiter);
    return out.append(tablefile::kLineEnd);
}

std::string tableFile(std::initializer_list<std::string_view> names,
                      std::initializer_list<std::initializer_list<std::string_view>> rows) {
    std::string header;
    for (std::string_view n : names) header.append(n).append(tablefile::kDelimiter);
    std::string out = headLines(header);
    for (auto row : rows) out += dataLine(row);
    return out;
}

}  // namespace testsupport
