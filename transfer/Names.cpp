#include "transfer/Names.h"

#include "text/Names.h"
#include "transfer/Errors.h"

namespace transfer {

NameMatch matchName(const std::vector<std::string>& names, std::string_view name) {
    NameMatch m;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return {static_cast<int>(k), {}};
    // Spelled with other code points (its marks apart, as a Mac stores a file name), a name is
    // still the same: each is taken in its NFC form from here on.
    const std::string spelled = text::nfc(name);
    std::vector<std::string> stored;
    stored.reserve(names.size());
    for (const std::string& n : names) stored.push_back(text::nfc(n));
    for (std::size_t k = 0; k < stored.size(); ++k)
        if (stored[k] == spelled) return {static_cast<int>(k), {}};
    // An unquoted SQL name is its upper case: "Clientes" is CLIENTES even beside "clientes".
    const std::string upper = text::upperCase(spelled);
    for (std::size_t k = 0; k < stored.size(); ++k)
        if (stored[k] == upper) return {static_cast<int>(k), {}};
    for (std::size_t k = 0; k < stored.size(); ++k)
        if (text::upperCase(stored[k]) == upper) m.candidates.push_back(k);
    if (m.candidates.size() == 1) {
        m.index = static_cast<int>(m.candidates.front());
        m.candidates.clear();
    }
    return m;
}

int findName(const std::vector<std::string>& names, std::string_view name) {
    return matchName(names, name).index;
}

std::string resolveTable(db::Connection& conn, std::string_view name) {
    if (name.empty()) throw TableNotFound(std::string(name));
    const std::vector<std::string> tables = conn.tableNames();
    const NameMatch m = matchName(tables, name);
    if (m.index < 0) {
        std::vector<std::string> candidates;
        for (std::size_t k : m.candidates) candidates.push_back(tables[k]);
        throw TableNotFound(std::string(name), std::move(candidates));
    }
    return tables[static_cast<std::size_t>(m.index)];
}

}  // namespace transfer
