#pragma once
// What the database's catalog says of one table: its columns, its keys, the foreign keys that
// refer to it and those it holds, its generators' neighbours. Read in one transaction, so the
// answers agree with each other.

#include "db/Connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

struct ColumnInfo {
    std::string name;
    bool readOnly = false;  // COMPUTED BY: its values are the engine's
    bool notNull = false;
    bool text = false;   // CHAR, VARCHAR or a text blob
    bool fixed = false;  // CHAR: blanks at its end are the engine's padding, not the value's
    // CHARACTER SET OCTETS or a blob not of text: bytes, which no rule of text may change (a
    // CHAR's padding is then zero bytes).
    bool binary = false;
    bool array = false;  // an array: the file cannot carry its values
    // The DEFAULT clause's expression (of the column, else of its domain), as the catalog
    // keeps its source; empty when there is none.
    std::string defaultExpression;
    // A text column whose collation is not its character set's plain one (case- or
    // accent-insensitive, a language's): values the bytes tell apart may be equal to it.
    bool collated = false;
    // An identity column's generator; empty for any other column.
    std::string identityGenerator;
};

enum class OnDelete { NoAction, Cascade, SetNull, SetDefault };

// A foreign key: `table`.`columns` refer to `keyColumns` of `keyTable`.
struct Reference {
    std::string constraint;
    std::string table;
    std::vector<std::string> columns;  // of `table`
    std::string keyTable;
    std::vector<std::string> keyColumns;  // of the referenced key, in the same order
    OnDelete onDelete = OnDelete::NoAction;
};

struct UniqueKey {
    std::string constraint;
    std::vector<std::string> columns;
};

enum class TableKind { Persistent, GlobalTemporary };

struct TableCatalog {
    TableKind kind = TableKind::Persistent;
    std::vector<ColumnInfo> columns;      // in the table's column order
    std::vector<std::string> primaryKey;  // empty when the table has none
    // UNIQUE constraints, and unique indexes of columns that back none; not the primary key
    std::vector<UniqueKey> uniqueKeys;
    std::vector<Reference> referencedBy;  // foreign keys of any table (itself too) to this one
    std::vector<Reference> references;    // this table's own foreign keys (to itself too)
    // The key the references point at: the primary key when one of them does, else the
    // first referenced unique key. Empty when nothing refers to the table.
    std::vector<std::string> referencedKey;
    // Active triggers of the table's own, by name: they may set values of the rows written.
    std::vector<std::string> triggers;
};

// `table` is the stored name.
TableCatalog readCatalog(Transaction& tra, std::string_view table);

// Rows of `table` (a stored name) that `where` (SQL of ours, or empty) selects.
std::uint64_t rowCount(Transaction& tra, std::string_view table, std::string_view where = {});

// The database's own generators (sequences), by name, with their current values.
struct GeneratorValue {
    std::string name;
    std::int64_t value = 0;
};
std::vector<GeneratorValue> generatorValues(Transaction& tra);

// Rows the transaction `tra` inserted, updated and deleted, per table, as the engine counts
// them (the database's rules and triggers included). Read from the monitoring tables, whose
// snapshot is taken once per transaction: `snapshot` must be a transaction that has not read
// them yet.
struct TableWrites {
    std::string table;
    std::uint64_t inserted = 0, updated = 0, deleted = 0;
};
std::vector<TableWrites> writesOf(Transaction& snapshot, std::int64_t transactionId);

// The id of transaction `tra` (CURRENT_TRANSACTION).
std::int64_t transactionId(Transaction& tra);

}  // namespace db
