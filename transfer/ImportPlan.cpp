/*
 * Works out where each value of a data line goes and which key the table's rows are matched by.
 * Three numberings meet here: value positions in the file, indexes into the catalog's columns, and
 * indexes into the plan's narrower `columns`. Header names are resolved to catalog indexes first,
 * then `written` turns those into plan indexes, which `target`, `carried`, `key` and the self
 * references use. The key is chosen after `target` is filled, since a key counts only if the file
 * supplies its columns. Self references are gathered last, in the chosen key's order.
 */
#include "transfer/ImportPlan.h"

#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Names.h"

#include <algorithm>

namespace transfer {

namespace {

// Indexes into `columns` of `names`, or nothing when one is not among them.
std::optional<std::vector<std::size_t>> indexesOf(const std::vector<db::ColumnInfo>& columns,
                                                  const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (const std::string& n : names) {
        auto at = std::find_if(columns.begin(), columns.end(),
                               [&](const db::ColumnInfo& c) { return c.name == n; });
        // One missing name fails the whole list. An empty list of names gives an empty vector
        // instead, so a caller must test for that separately.
        if (at == columns.end()) return std::nullopt;
        out.push_back(static_cast<std::size_t>(at - columns.begin()));
    }
    return out;
}

}  // namespace

std::vector<std::string> ImportPlan::uncarried() const {
    std::vector<std::string> out;
    // With `carried` still empty, isCarried() is true for every column and the result is empty.
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (!isCarried(k)) out.push_back(columns[k].name);
    return out;
}

ImportPlan planImport(const std::string& table, const std::string& fileName,
                      const db::TableCatalog& catalog, std::string_view headerLine) {
    ImportPlan p;
    p.table = table;
    p.fileName = fileName;
    p.fields = tablefile::countFields(headerLine);
    if (p.fields == 0) throw FileRefused(msg::fill(msg::kNoHeaderLine, {fileName}));

    // Header names are read trimmed, so the columns' names are compared trimmed too.
    std::vector<std::string> names;
    // Maps a catalog index to a plan index, -1 for a column that is not written. With A, read-only
    // B and C, it becomes 0, -1, 1.
    std::vector<int> written(catalog.columns.size(), -1);
    for (std::size_t k = 0; k < catalog.columns.size(); ++k) {
        const db::ColumnInfo& c = catalog.columns[k];
        names.emplace_back(tablefile::trimmed(c.name));
        if (c.readOnly) p.computed.push_back(c.name);
        if (c.readOnly || c.array) continue;
        written[k] = static_cast<int>(p.columns.size());
        p.columns.push_back(c);
    }

    const std::vector<std::string> header = tablefile::headerNames(headerLine);
    std::vector<int> byName(header.size(), -1);
    std::vector<std::string> unknown;
    std::size_t named = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // A blank name keeps -1, so its values go to no column.
        if (header[i].empty()) continue;
        ++named;
        // `names` also holds read-only and array columns, so a header naming one is accepted,
        // though its target stays -1.
        byName[i] = findName(names, header[i]);
        if (byName[i] < 0) unknown.push_back(header[i]);
    }
    std::vector<int> source(p.fields, -1);  // per value position: the catalog's column
    if (named > 0) {
        // Tested before the general mismatch, which would otherwise catch this case too and lose
        // the separate exception type with its list of names.
        if (unknown.size() == named) {
            std::vector<std::string> all;
            for (const std::string& h : header)
                if (!h.empty()) all.push_back(h);
            throw HeaderUnknown(
                msg::fill(msg::kHeaderAllUnknown, {fileName, table, msg::listed(all)}), all);
        }
        if (!unknown.empty())
            throw FileRefused(
                msg::fill(msg::kHeaderMismatch, {fileName, table, msg::listed(unknown)}));
        // Blank names share -1 and are not duplicates of each other.
        for (std::size_t i = 0; i < byName.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (byName[i] >= 0 && byName[i] == byName[j])
                    throw FileRefused(msg::fill(msg::kHeaderDuplicate, {fileName, header[i]}));
        for (std::size_t i = 0; i < byName.size() && i < source.size(); ++i) source[i] = byName[i];
    } else {
        // Positions count all catalog columns, read-only ones included: with A, read-only B and C,
        // the third value goes to C. Values beyond the last column keep -1.
        for (std::size_t i = 0; i < p.fields && i < catalog.columns.size(); ++i)
            source[i] = static_cast<int>(i);
    }
    p.target.assign(p.fields, -1);
    p.carried.assign(p.columns.size(), false);
    for (std::size_t i = 0; i < p.fields; ++i) {
        if (source[i] < 0) continue;
        const auto k = static_cast<std::size_t>(source[i]);
        p.target[i] = written[k];
        if (written[k] >= 0) p.carried[static_cast<std::size_t>(written[k])] = true;
        if (catalog.columns[k].array) {
            p.arrayFields.push_back(i);
            p.arrayNames.push_back(catalog.columns[k].name);
        }
    }
    p.absentValue.assign(p.columns.size(), std::nullopt);

    // True for an empty list, hence the separate empty() test on the primary key below.
    auto inFile = [&](const std::vector<std::size_t>& columns) {
        return std::all_of(columns.begin(), columns.end(), [&](std::size_t k) {
            return std::find(p.target.begin(), p.target.end(), static_cast<int>(k)) !=
                   p.target.end();
        });
    };
    p.referenced = !catalog.referencedBy.empty();
    // Nothing when a key column is read-only or an array, since `p.columns` leaves those out.
    const auto primary = indexesOf(p.columns, catalog.primaryKey);
    if (primary && !primary->empty() && inFile(*primary)) {
        p.key = *primary;
    } else if (p.referenced) {
        // What refers to the table must keep its rows: they are matched by the key referred to.
        for (const std::string& k : catalog.referencedKey) {
            // Looked up one by one so that the refusal can name the column; once the loop passes,
            // the lookup of the whole key cannot fail.
            const auto column = indexesOf(p.columns, {k});
            if (!column || !inFile(*column))
                throw FileRefused(msg::fill(msg::kKeyNotInFile, {fileName, k, table}));
        }
        p.key = *indexesOf(p.columns, catalog.referencedKey);
        if (catalog.referencedKey != catalog.primaryKey)
            for (const db::UniqueKey& u : catalog.uniqueKeys)
                if (u.columns == catalog.referencedKey) p.keyConstraint = u.constraint;
    }
    if (!p.byDifference()) return p;

    std::vector<std::string> keyNames;
    for (std::size_t k : p.key) keyNames.push_back(p.columns[k].name);
    for (const db::Reference& r : catalog.references) {
        if (r.keyTable != table || r.keyColumns.size() != keyNames.size()) continue;
        SelfReference s;
        s.constraint = r.constraint;
        s.onDelete = r.onDelete;
        bool matches = true;
        // The referring columns in the order of the matching key's.
        for (const std::string& k : keyNames) {
            // For key (A, B) and a reference from (X, Y) to (B, A), A is found at 1 and gives Y,
            // then B gives X: the stored order is Y, X.
            const auto at = std::find(r.keyColumns.begin(), r.keyColumns.end(), k);
            const auto column = at == r.keyColumns.end()
                                    ? std::nullopt
                                    : indexesOf(p.columns, {r.columns[at - r.keyColumns.begin()]});
            // Either the reference points at other columns than the key, or a referring column is
            // not written; the reference is then left out.
            if (!column) {
                matches = false;
                break;
            }
            s.columns.push_back(column->front());
            if (p.columns[column->front()].notNull) s.nullable = false;
        }
        if (matches) p.selfReferences.push_back(std::move(s));
    }
    return p;
}

}  // namespace transfer
