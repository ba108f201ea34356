#pragma once
// cli/: the command line: `tarvolo init [--demo] | tables | export [-o FILE] TABLE |
// import [-t TABLE] FILE | check [-t TABLE] FILE | help [COMMAND] | --help | --version`, each
// command with its own --help, over the session the connection module opens; Interruption.h turns
// Ctrl+C and the other ending signals into a cancel.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Runs one command; returns the exit code: 0 done, 1 failed, 2 usage error, 3 no connection (the
// settings, the database file or the server), 4 refused data (nothing changed), 5 an empty table
// (nothing written), 6 a check whose load would empty a table that has rows (import needs
// --esvaziar), 130 interrupted.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The usage of every command.
std::string usage();
// The program's version, as the project's build sets it.
std::string_view version();

}  // namespace cli
