#pragma once
// How the values of a table file's lines reach the columns of its table, decided from the
// file's header line and the database's catalog before anything is changed.
//
// Values follow the header's names when every name is a column (columns it does not name
// stay null); by position when no name is one (a hand-made file); a header naming some
// columns and some unknown ones is refused. Read-only columns take no value. A table that
// other tables refer to is loaded by key, so rows whose key the file still holds are updated
// in place rather than deleted: the key's columns must then be in the file.

#include "db/Catalog.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

struct ImportPlan {
    std::string table;     // the stored name
    std::string fileName;  // the file's name, for messages
    // The columns the statements write, in the table's order; read-only ones are left out.
    std::vector<db::ColumnInfo> columns;
    // Per value position of a data line: the index into `columns` it goes to, or -1.
    std::vector<int> target;
    // The delimiters every data line holds: the header line's.
    std::size_t fields = 0;
    // Keyed loading: indexes into `columns` of the key the references point at. Empty for the
    // plain delete and insert.
    std::vector<std::size_t> key;
    // Some key column may hold null; a row with a null key matches nothing and is inserted.
    bool nullableKey = false;

    bool keyed() const { return !key.empty(); }
};

// Pure: no database work. Throws FileRefused.
ImportPlan planImport(const std::string& table, const std::string& fileName, const db::TableCatalog& catalog,
                      std::string_view headerLine);

}  // namespace transfer
