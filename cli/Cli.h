#pragma once
// The command line: `tarvolo tables | export TABLE | import FILE | check FILE | --help`.

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs one command; returns the exit code (0 done, 1 failed, 2 usage error).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The usage of every command.
std::string usage();

}  // namespace cli
