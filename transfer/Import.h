#pragma once
// transfer/: the export (Export.h) and the import (this header), over the table text file format
// and the database layer, with no Qt: the windows and the command line call them and hear of
// them through a Progress (Progress.h). The import is a short sequence over its parts: the plan
// (ImportPlan.h: header and catalog to columns, plain or by key), the row converter
// (RowConverter.h: a line to a statement's parameters, and the passes over the file) and the
// block inserter (BlockInserter.h: rows into the table, several a statement).
//
// The table import: the rows of a table text file replace the rows of the table its name
// gives, all or nothing.

#include "db/Connection.h"
#include "values/Regional.h"
#include "transfer/Progress.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace transfer {

enum class ImportMode {
    Load,   // commit when every row went in
    Check,  // do all of it, then roll back
};

// Rows of another table that the database's rules delete or change with the keys the file
// no longer holds.
struct Effect {
    std::string table;
    std::uint64_t rows = 0;
    bool deleted = true;  // false: changed (the reference set to null or its default)
};

struct ImportResult {
    std::string table;       // the stored name of the table loaded
    std::uint64_t rows = 0;  // data lines loaded (or that would load)
    // A table other tables refer to is loaded by key; then, in a check: rows of new keys,
    // rows of keys already there, rows of keys the file no longer holds, and what that does
    // to the tables that refer to them.
    std::uint64_t inserted = 0, updated = 0, deleted = 0;
    std::vector<Effect> effects;
    std::string notice;
};

// Seam for tests that stop the process at a given point of the load.
enum class ImportPoint { AfterDelete, AfterInsert, BeforeCommit, AfterCommit };
using ImportHook = std::function<void(ImportPoint, std::uint64_t rowsInserted)>;

// The name of the table a file fills (without folder): as the file spells it, before the first
// ".", trimmed; resolveTable says which table it is.
std::string tableForFile(const std::filesystem::path& file);

// Loads `file` (the file the user chose) into the table its name gives. Before anything is deleted: the name is checked, the file opened, its
// three header lines read, its header matched to the columns, every line's fields counted and
// every value converted. Then, in one transaction, all rows are deleted and the file's rows
// inserted; for a table other tables refer to, rows are updated or inserted by key and only
// the keys the file no longer holds are deleted, so nothing that refers to the others
// changes. Any failure rolls everything back and the table keeps exactly its old rows. A
// cancel is honoured until the commit begins. After the commit the replaced rows' space is
// collected. Throws TableNotFound, FileError, FileRefused, BadValue, RowRefused, Cancelled.
ImportResult importTable(db::Connection& conn, const std::filesystem::path& file,
                         const values::RegionalFormats& formats, const Progress& progress = {},
                                  ImportMode mode = ImportMode::Load, const ImportHook& hook = {});

}  // namespace transfer
