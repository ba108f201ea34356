#include "transfer/ImportPlan.h"

#include "text/messages.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "transfer/Errors.h"
#include "transfer/Names.h"

namespace transfer {

ImportPlan planImport(const std::string& table, const std::string& fileName, const db::TableCatalog& catalog,
                      std::string_view headerLine) {
    ImportPlan p;
    p.table = table;
    p.fileName = fileName;
    p.fields = tablefile::countFields(headerLine);
    if (p.fields == 0) throw FileRefused(msg::fill(msg::kNoHeaderLine, {fileName}));

    // Header names are read trimmed, so the columns' names are compared trimmed too.
    std::vector<std::string> names;
    std::vector<int> written(catalog.columns.size(), -1);
    for (std::size_t k = 0; k < catalog.columns.size(); ++k) {
        names.emplace_back(tablefile::trimmed(catalog.columns[k].name));
        if (catalog.columns[k].readOnly) continue;
        written[k] = static_cast<int>(p.columns.size());
        p.columns.push_back(catalog.columns[k]);
    }

    const std::vector<std::string> header = tablefile::headerNames(headerLine);
    std::vector<int> byName(header.size(), -1);
    std::vector<std::string> unknown;
    std::size_t named = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].empty()) continue;
        ++named;
        byName[i] = findName(names, header[i]);
        if (byName[i] < 0) unknown.push_back(header[i]);
    }
    p.target.assign(p.fields, -1);
    if (named > 0 && unknown.size() < named) {
        if (!unknown.empty()) {
            std::string list;
            for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
            throw FileRefused(msg::fill(msg::kHeaderMismatch, {fileName, table, list}));
        }
        for (std::size_t i = 0; i < byName.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (byName[i] >= 0 && byName[i] == byName[j])
                    throw FileRefused(msg::fill(msg::kHeaderDuplicate, {fileName, header[i]}));
        for (std::size_t i = 0; i < byName.size(); ++i)
            if (byName[i] >= 0) p.target[i] = written[static_cast<std::size_t>(byName[i])];
    } else {
        for (std::size_t i = 0; i < p.fields && i < written.size(); ++i) p.target[i] = written[i];
    }

    for (const std::string& keyColumn : catalog.referencedKey) {
        int column = -1;
        for (std::size_t k = 0; k < catalog.columns.size(); ++k)
            if (catalog.columns[k].name == keyColumn) column = written[k];
        bool inFile = false;
        for (int t : p.target) inFile = inFile || (column >= 0 && t == column);
        if (!inFile) throw FileRefused(msg::fill(msg::kKeyNotInFile, {fileName, keyColumn, table}));
        p.key.push_back(static_cast<std::size_t>(column));
        if (!p.columns[static_cast<std::size_t>(column)].notNull) p.nullableKey = true;
    }
    return p;
}

}  // namespace transfer
