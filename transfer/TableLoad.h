#pragma once
// One table's load from its file, in the steps an import takes: each step here, the order and
// the transaction the import's (Import.cpp), so several tables can load in one transaction.
//
//   prepare    the table the file names, the file's head, the plan; in a reading transaction
//   compare    the file checked whole while the table's rows are read, then the two matched by
//              key (merged as they come, when both are in key order); in the import's
//              transaction, which holds the table reserved
//   erase      the rows the file no longer holds (children before parents)
//   write      the rows that changed, then the new ones (parents before children), then those
//              a unique value held back
//   verify     (when the transaction wrote more in the table than the load's own statements)
//              the table read again: every row the file keeps is there with the file's values
//   confirm    the file is still the one checked, read whole again
//
// Any step throws what importTable() does (Import.h); the load keeps no transaction of its own.

#include "db/Catalog.h"
#include "db/Connection.h"
#include "transfer/Import.h"
#include "transfer/ImportPlan.h"
#include "values/Regional.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace db {
class Error;
}

namespace transfer {

class TableLoad {
  public:
    TableLoad(db::Connection& conn, const std::filesystem::path& file,
              const values::RegionalFormats& formats, const Progress& progress,
              const ImportHook& hook);
    ~TableLoad();
    TableLoad(const TableLoad&) = delete;
    TableLoad& operator=(const TableLoad&) = delete;

    // `table`: the table as the user named it, else (empty) the one the file's name gives.
    void prepare(db::Transaction& read, const std::string& table = {});
    void compare(db::Transaction& tra);
    // Before compare(): the file's keys all held, whatever its order, for another load of a set
    // that refers to this table (or a test that holds both ways of comparing to each other).
    // Otherwise a file in its primary key's order is compared by a merge and only the keys of
    // the lines to write are held.
    void keepEveryKey();
    void erase(db::Transaction& tra);
    void write(db::Transaction& tra);
    // The table as the writes left it, in `tra`: every row the file keeps is there, with the
    // file's values where the table's own triggers did not set them, and no row the file does
    // not hold. Throws FileRefused naming the line and the rules that could have done it.
    // `ownDeletes`: the engine deleted in the table only the rows the load's statements did.
    void verify(db::Transaction& tra, bool ownDeletes = false);
    void confirm();
    // The identity columns whose generator the loaded keys passed, and the highest key each;
    // with `apply`, the generators are moved there (they do not roll back).
    std::vector<GeneratorAdvance> moveIdentities(db::Transaction& tra, bool apply);

    // In a set of tables loaded together, once both are compared: this table's references to
    // `parent`, another load of the set. A line that refers to a row the parent's file drops is
    // refused, naming it; a row this table keeps that the parent's deletes would take with them
    // (its file moves it to another parent) is noted, for fixBefore().
    void link(const TableLoad& parent, db::Transaction& tra);
    // Just before the parent's erase (this table's own erase done): the noted rows unlinked
    // from the parent's dropped rows, or given their new values now (the parent's new rows they
    // move to written first).
    void fixBefore(TableLoad& parent, db::Transaction& tra);
    // A circle of tables broken at this table's references to `parent`: false (nothing done)
    // unless every one of them is nullable, carried by the file and to the parent's key. The
    // parent is then written after this table: lines that refer to its new rows wait for them,
    // and are written whole at relink().
    bool breakCircleAt(const TableLoad& parent);
    // Once every table of the set is written.
    void relink(db::Transaction& tra);
    // The tables of the set this one refers to (stored names), those it breaks a circle at aside.
    std::vector<std::string> parents() const;

    const std::string& table() const;  // the stored name, once prepared
    const std::string& fileName() const;
    const db::TableCatalog& catalog() const;
    const ImportPlan& plan() const;
    // The counts so far (unchanged, changed, added, removed, rows of the file).
    const ImportResult& result() const;

    // The rows the load's own statements wrote into its table (as they affected them), to tell
    // them from what the database's rules and triggers wrote beside them.
    struct Writes {
        std::uint64_t inserted = 0, updated = 0, deleted = 0;
        // Written, then undone by the engine and tried again: in the engine's counts too.
        std::uint64_t undoneInserted = 0, undoneUpdated = 0;
    };
    Writes writes() const;

    // A failure of the database during the steps, as the user reads it.
    [[noreturn]] void explain(const db::Error& e) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace transfer
