#pragma once
// transfer/: the export (Export.h) and the import (this header), over the table text file format
// and the database layer, with no Qt: the windows and the command line call them and hear of
// them through a Progress (Progress.h). The import is a short sequence over its parts: the plan
// (ImportPlan.h: header and catalog to columns, and how rows are matched), the row converter
// (RowConverter.h: a line to a statement's parameters and to digests, and the passes over the
// file), the key index (KeyIndex.h: the file's keys, to compare with the table), the merge
// (TableMerge.h: a file in key order compared with the table read in that order, no index of all
// its keys) and the row writer (RowWriter.h: rows into the table, several a statement).
//
// The table import: the rows of a table text file replace the rows of the table its name
// gives, all or nothing.

#include "db/Connection.h"
#include "transfer/Progress.h"
#include "values/Regional.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace transfer {

enum class ImportMode {
    Load,     // commit when every row went in
    Check,    // do all of it, then roll back
    Preview,  // the same as Check, for the windows: the whole load, counted, then rolled back
};

struct ImportOptions {
    // How long the import waits for other users to release the tables it must reserve (and
    // for a row another user holds) before it gives up, in seconds.
    unsigned lockWaitSeconds = 60;
    // The table to load, as the user names it (found as a file's name is found); empty: the
    // one the file's name gives (tableForFile()). Initialized, so {seconds} still needs no more.
    std::string table{};
    // False: a load that would leave a table that has rows with none (its file holds no data
    // line: a partial copy, a download stopped early) throws EmptiesTable, nothing changed. A
    // check and a preview are not refused: their results say it (wouldEmpty()).
    bool mayEmpty = true;
    // True: the file is compared with its table through an index of all its keys, as a file out
    // of its key's order is, even when it is in that order; for the tests and benchmarks that
    // hold the two ways to each other.
    bool keyIndex = false;
    // A check or a preview says here, before it writes, what its rollback will not undo: the
    // tables' triggers that write in an autonomous transaction or move a generator.
    std::function<void(const std::string& text)> before{};
};

// Rows of a table that the database's rules (its foreign keys' actions, its triggers) wrote
// beyond what the file asked for.
struct Effect {
    enum class Kind { Deleted, Changed, Added };
    std::string table;
    std::uint64_t rows = 0;
    Kind kind = Kind::Deleted;
};

// A generator (sequence) that a check moved on: generators do not roll back.
struct GeneratorAdvance {
    std::string name;
    std::int64_t by = 0;
};

struct ImportResult {
    std::string table;       // the stored name of the table loaded
    std::uint64_t rows = 0;  // data lines of the file
    // A table with a key is replaced by difference: rows of the file equal to the table's
    // (not written), rows whose values differ (updated), rows of new keys (inserted), rows the
    // file no longer holds (deleted). Otherwise the table is emptied (`removed` rows) and
    // every line inserted (`added`).
    bool byDifference = false;
    std::uint64_t unchanged = 0, changed = 0, added = 0, removed = 0;
    // Compared by a merge: the file and the table both walked in the key's order, no index of
    // all the file's keys held.
    bool merged = false;
    std::vector<Effect> effects;
    std::vector<GeneratorAdvance> generators;  // a check's only
    // Triggers of the tables the load writes that write in an autonomous transaction: what they
    // write stays even when a check rolls back.
    std::vector<std::string> autonomous;
    // Columns of the table the file does not carry: kept in kept rows, their default in new
    // ones (null where the table is emptied and filled).
    std::vector<std::string> uncarried;
    // Identity columns whose generator was (or, in a check, would be) moved to the highest key
    // the file loaded: the column's name and that key.
    std::vector<GeneratorAdvance> identities;
    std::string notice;   // the system's text (a load) or the check's report
    std::string summary;  // what the load did, in one sentence
    // What the file's text was read as, when it was not the table's own bytes (UTF-8, UTF-16),
    // and what became of it; empty otherwise.
    std::string encodingNote;
    // Changed rows written as a delete and an insert rather than updated in place (a table
    // nothing refers to, most of its rows changed: no version chains for the readers after),
    // and the sentence that says so; empty when none.
    std::uint64_t rewritten = 0;
    std::string planNote;

    // The file holds no row and the table had some: the load empties it.
    bool wouldEmpty() const { return rows == 0 && removed > 0; }
};

// Seam for tests that stop the process at a given point of the load; AfterInsert counts the
// rows a writing pass (the updates, the inserts) has written so far.
enum class ImportPoint { AfterDelete, AfterInsert, BeforeCommit, AfterCommit };
using ImportHook = std::function<void(ImportPoint, std::uint64_t rowsInserted)>;

// The name of the table a file fills (without folder): as the file spells it, before the first
// ".", trimmed; resolveTable says which table it is.
std::string tableForFile(const std::filesystem::path& file);

// Loads `file` (the file the user chose) into the table its name gives. Before anything
// changes: the name is checked, the file opened, its three header lines read, its header
// matched to the columns, every line's fields counted and every value converted, and the file's
// keys taken. Then, in one transaction that first reserves the table (and the tables the
// database's rules would write with it), the table is compared with the file and only the
// difference written: the rows whose key the file dropped deleted, the rows whose values differ
// updated, the new rows inserted, parents before children. A table without a key is emptied
// and filled. Any failure rolls everything back and the table keeps exactly its old rows; the
// file is read again for the writing and must be what was checked. A cancel is honoured until
// the commit begins. Throws TableNotFound, FileError, FileRefused, BadValue, RowRefused,
// LoadFailed, Cancelled.
ImportResult importTable(db::Connection& conn, const std::filesystem::path& file,
                         const values::RegionalFormats& formats, const Progress& progress = {},
                         ImportMode mode = ImportMode::Load, const ImportHook& hook = {},
                         const ImportOptions& options = {});

// A set of tables loaded together.
struct SetResult {
    std::vector<ImportResult> tables;  // in the order they were loaded: parents first
    std::vector<Effect> effects;       // rows of tables outside the set the rules wrote
    std::vector<GeneratorAdvance> generators;
    std::vector<std::string> autonomous;  // as ImportResult's
    std::string notice;  // the system's text (a load) or the check's report, one line a table
};

// The table files of `folder` (those named *.TXT, any case), in the order of their names.
// Throws FileError when it cannot be read, FileRefused when it holds none.
std::vector<std::filesystem::path> tableFilesOf(const std::filesystem::path& folder);

// Loads every file of `files` into the table its name gives, all in one transaction, as
// importTable() loads one: every file is checked and every table compared first, then the rows
// the files drop are deleted children first, and the files' rows written parents first, so the
// references between the tables hold at every step. A line that refers to a row another file
// of the set drops is refused, naming it; one refused row of any file leaves every table as it
// was. Two files of one table, and tables that refer to each other in a circle, are refused.
SetResult importSet(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                    const values::RegionalFormats& formats, const Progress& progress = {},
                    ImportMode mode = ImportMode::Load, const ImportOptions& options = {});

}  // namespace transfer
