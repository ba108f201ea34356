#pragma once
// Table files for tests: as the export writes them, or broken on purpose, byte by byte.

#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

// Rule line A, `headerLine` exactly as given, rule line B; each ended by CR LF.
std::string headLines(std::string_view headerLine);
// Each value followed by the delimiter, then CR LF.
std::string dataLine(std::initializer_list<std::string_view> values);
// The head lines of a header with these names, then one data line per row.
std::string tableFile(std::initializer_list<std::string_view> names,
                      std::initializer_list<std::initializer_list<std::string_view>> rows = {});

}  // namespace testsupport
