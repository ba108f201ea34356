#pragma once
// The table or column a name from the user (typed, or taken from a file) stands for.

#include "db/Connection.h"

#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// Which of `names` `name` stands for: the name spelled exactly so, else the one spelled as its
// upper case (what SQL makes of an unquoted name), else the one name equal to it without regard
// to case (Unicode letters, text/Names.h). Past the exact bytes, names are compared in their NFC
// form, so "ação" with its marks apart is "AÇÃO". `index` is -1 when none is; when several are
// and the spelling cannot decide, `candidates` lists them.
struct NameMatch {
    int index = -1;
    std::vector<std::size_t> candidates;
};
NameMatch matchName(const std::vector<std::string>& names, std::string_view name);
// The index alone: -1 for no name, or several.
int findName(const std::vector<std::string>& names, std::string_view name);

// The connection's own spelling of the table `name` stands for, by matchName. Throws
// TableNotFound for an empty or unknown name, and for one that several tables differ from only
// in case (naming them).
std::string resolveTable(db::Connection& conn, std::string_view name);

}  // namespace transfer
