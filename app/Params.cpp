/*
 * Holds connection parameters as an ordered list and turns them into db::AttachOptions. set()
 * keeps at most one line per name and no empty values, which lets get() stop at its first match;
 * attachOptions() reads the list through get() alone.
 */
#include "app/Params.h"

#include "db/Error.h"

#include "text/Names.h"

#include <algorithm>

namespace app {

void ConnectionParams::set(std::string_view name, std::string_view value) {
    auto it = std::find_if(lines_.begin(), lines_.end(),
                           [&](const Line& l) { return text::equalsNoCase(l.name, name); });
    if (value.empty()) {
        if (it != lines_.end()) lines_.erase(it);
    } else if (it != lines_.end()) {
        // The line keeps its place and the spelling of its name: setting "password" after
        // "Password" changes only the value.
        it->value = value;
    } else {
        lines_.push_back({std::string(name), std::string(value)});
    }
}

std::optional<std::string> ConnectionParams::get(std::string_view name) const {
    for (const Line& l : lines_)
        if (text::equalsNoCase(l.name, name)) return l.value;
    return std::nullopt;
}

std::vector<std::string> ConnectionParams::lines() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) out.push_back(l.name + "=" + l.value);
    return out;
}

std::vector<std::string> ConnectionParams::safeLines() const {
    std::vector<std::string> out;
    // The mask has a fixed length, so it does not show how long the password is, and the name is
    // matched in any case.
    for (const Line& l : lines_)
        out.push_back(l.name + "=" +
                      (text::equalsNoCase(l.name, "Password") ? "********" : l.value));
    return out;
}

db::AttachOptions attachOptions(const ConnectionParams& params) {
    // A list without "SQLDialect" passes.
    if (auto dialect = params.get("SQLDialect"); dialect && *dialect != "3")
        throw db::Error("SQL dialect " + *dialect + " is not supported; only dialect 3");
    db::AttachOptions options;
    options.database = params.get("Database").value_or("");
    options.user = params.get("User_Name").value_or("");
    options.password = params.get("Password").value_or("");
    const auto compression = params.get("WireCompression");
    // Only "True", in any case, turns it on; "1" or a missing line leaves it off.
    options.wireCompression = compression && text::equalsNoCase(*compression, "True");
    return options;
}

}  // namespace app
