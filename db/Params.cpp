/*
 * Keeps connection parameters as an ordered list of names and values, matched without regard to
 * case, and renders them as name=value lines.
 */
#include "db/Params.h"

#include "text/Names.h"

#include <algorithm>

namespace db {

// An empty value removes the entry. Replacing one keeps its place and the spelling of its name
// from the first call.
void ConnectionParams::set(std::string_view name, std::string_view value) {
    auto it = std::find_if(lines_.begin(), lines_.end(),
                           [&](const Line& l) { return text::equalsNoCase(l.name, name); });
    if (value.empty()) {
        if (it != lines_.end()) lines_.erase(it);
    } else if (it != lines_.end()) {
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

// The mask has a fixed length, so it does not show how long the password is.
std::vector<std::string> ConnectionParams::safeLines() const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
        out.push_back(l.name + "=" + (text::equalsNoCase(l.name, "Password") ? "********" : l.value));
    return out;
}

}  // namespace db
