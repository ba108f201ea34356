#pragma once
// What the database's catalog says of one table: which columns can be written and hold
// text, and which foreign keys of other tables (or of itself) refer to it.

#include "db/Connection.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

struct ColumnInfo {
    std::string name;
    bool readOnly = false;  // COMPUTED BY: its values are the engine's
    bool notNull = false;
    bool text = false;      // CHAR, VARCHAR or a text blob
};

enum class OnDelete { NoAction, Cascade, SetNull, SetDefault };

// A foreign key of `table` that refers to the table the catalog describes.
struct Reference {
    std::string constraint;
    std::string table;
    std::vector<std::string> columns;     // of `table`
    std::vector<std::string> keyColumns;  // of the referenced key, in the same order
    OnDelete onDelete = OnDelete::NoAction;
};

struct TableCatalog {
    std::vector<ColumnInfo> columns;  // in the table's column order
    std::vector<Reference> referencedBy;
    // The key the references point at: the primary key when one of them does, else the
    // first referenced unique key. Empty when nothing refers to the table.
    std::vector<std::string> referencedKey;
};

// `table` is the stored name.
TableCatalog readCatalog(Transaction& tra, std::string_view table);

// Rows of `table` (a stored name) that `where` (SQL of ours, or empty) selects.
std::uint64_t rowCount(Transaction& tra, std::string_view table, std::string_view where = {});

}  // namespace db
