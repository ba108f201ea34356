#pragma once
// The table's side of a replace by difference: its rows read and turned into digests on a
// thread of their own while the file is checked, then matched with the file's keys; and the
// keys of the rows the file no longer holds (or that refer to others of the table), which the
// deletes need.

#include "db/Connection.h"
#include "transfer/Digest.h"
#include "transfer/ImportPlan.h"
#include "transfer/KeyIndex.h"
#include "transfer/RowConverter.h"
#include "values/Regional.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace transfer {

// Keys of the table's rows, as texts in the host's formats, kept compactly.
class KeyTexts {
  public:
    void add(std::span<const std::optional<std::string_view>> parts);
    // The key `i` of `from`, added as it is.
    void add(const KeyTexts& from, std::size_t i);
    std::size_t size() const { return starts_.size(); }
    void clear() {
        bytes_.clear();
        starts_.clear();
    }
    std::vector<std::optional<std::string>> operator[](std::size_t i) const;
    // "ID = 5, SERIE = A", as the user reads it.
    std::string shown(std::size_t i, const ImportPlan& plan) const;

  private:
    std::string bytes_;
    std::vector<std::size_t> starts_;
};

// A row of the table the file no longer holds, or one it keeps that refers to another row of
// the table: what the deletes need to know of it.
struct TableRow {
    Digest key;
    std::optional<Digest> parent;  // the row its self-reference names, when not null nor itself
    std::size_t keyText = 0;       // into KeyTexts
};

struct Comparison {
    std::uint64_t unchanged = 0, changed = 0, dropped = 0;
    std::vector<TableRow> droppedRows;  // in the table only
    std::vector<TableRow> linked;       // in both, referring to another row of the table
    KeyTexts keys;
    KeyIndex droppedKeys;  // line: index into `droppedRows` + 1
    // Rows whose stored key the export writes otherwise ('  001' as '001'): their key's digest
    // and the stored key (into `keys`), which their update must name.
    std::vector<std::pair<Digest, std::size_t>> respelled;
    // Text values the export writes otherwise than they are stored (blanks at their ends, line
    // breaks, '' in a column that takes null): the row's key, the column, and the digest of the
    // value's image in the file. A changed line whose text is that image leaves the value as
    // stored.
    struct Inexact {
        Digest key;
        std::size_t column = 0;
        std::uint64_t image = 0;
    };
    std::vector<Inexact> inexact;
};

// Reads every row of the table on a thread of its own, from a snapshot taken as it starts, and
// matches it with `index`: until the index is complete (ready()), each row is kept as a digest
// of its key and one of its values (24 bytes a row, in blocks); from then on, and for the rows
// kept, the index's entries are marked Unchanged or Changed. The caller must not use the
// connection's statements, nor the index, meanwhile; stop() (or the destructor) ends the read at
// once.
class TableScan {
  public:
    TableScan(db::Connection& conn, const ImportPlan& plan, const values::RegionalFormats& formats,
              Hasher hasher, KeyIndex& index);
    ~TableScan();
    TableScan(const TableScan&) = delete;
    TableScan& operator=(const TableScan&) = delete;

    // Rows read so far, from any thread.
    std::uint64_t rows() const { return rows_.load(); }
    // True once the read ended, whichever way.
    bool finished() const { return finished_.load(); }
    // The index holds every key of the file now: the scan may match with it.
    void ready() { ready_.store(true, std::memory_order_release); }
    // Waits for the end of the read and rethrows what ended it, if that was a failure.
    void join();
    // Stops the read where it is and waits for it; never throws.
    void stop() noexcept;

    // After join(), in the import's transaction, when the table was read in its link form: the
    // rows the file changes whose digests the server said may differ only by a stored form are
    // read whole and compared so.
    void settle(db::Transaction& tra);
    // After join() (and settle()): the counts; the rows the table holds alone are counted as
    // dropped, not yet named.
    Comparison match();

  private:
    void run();
    void readDigests();
    // `flagged`: the row's stored forms are read again if it changed (into flaggedKeys_ + 1).
    void matchRow(const Digest& key, std::uint64_t values, std::size_t flagged);

    struct Row {
        Digest key;
        std::uint64_t values;
    };
    void keep(const Row& r, std::size_t flagged);
    void matchFound();
    db::Connection& conn_;
    const ImportPlan& plan_;
    const values::RegionalFormats& formats_;
    RowDigester digester_;
    KeyIndex& index_;
    static constexpr std::size_t kFoundBlock = 1 << 15;
    std::vector<std::vector<Row>> found_;
    // The kept rows that are flagged, rare: their place among found_'s and their flag.
    std::vector<std::pair<std::uint64_t, std::size_t>> foundFlagged_;
    std::uint64_t foundRows_ = 0;
    std::vector<std::vector<std::string>> flaggedKeys_;  // neutral forms, per part
    std::vector<std::size_t> reread_;                    // into flaggedKeys_ + 1
    Comparison counts_;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint64_t> rows_{0};
    std::atomic<bool> stop_{false}, finished_{false};
    std::exception_ptr error_;
    std::thread thread_;
};

// What a row of the table (`texts` per column of the plan, `key` its key's digest) that the
// file may change is stored as otherwise than the export writes it, kept in `comparison`: its
// key (respelled), its text values (inexact).
void keepStoredForms(const ImportPlan& plan, RowDigester& digester, const Digest& key,
                     std::span<const std::optional<std::string_view>> texts,
                     Comparison& comparison);
// The same in parts: whether the row's key is respelled, and its inexact values (the column and
// the digest of the value's image in the file), added to `out`.
bool respelledKey(const ImportPlan& plan, std::span<const std::optional<std::string_view>> texts);
void inexactValues(const ImportPlan& plan, RowDigester& digester,
                   std::span<const std::optional<std::string_view>> texts,
                   std::vector<std::pair<std::size_t, std::uint64_t>>& out);

// Per column of the plan, the reader's column of the same name, or -1.
std::vector<int> readColumns(const ImportPlan& plan, const std::vector<std::string>& names);

// Every row of the table as texts per column of the plan in the host's formats (its computed
// columns unread), read in `tra`, or without one in a snapshot of the reader's own. A read that
// meets a text blob longer than it guessed starts over: `restart` is called before each start.
// `each` returns false to stop.
void forEachTableRow(
    db::Connection& conn, db::Transaction* tra, const ImportPlan& plan,
    const values::RegionalFormats& formats, const std::function<void()>& restart,
    const std::function<bool(std::span<const std::optional<std::string_view>>)>& each);

// Every row of the table read again in `tra`, its key's columns and `more` only, handed to
// `each` as texts per column of the plan in the host's formats (null where not read), as the
// digester takes them.
void forEachKeyRow(
    db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
    const std::vector<std::size_t>& more,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& each);

// The rows of the table the file no longer holds, and those it keeps that refer to another row
// of the table, with their keys: read again, the key and the self-references' columns only.
// Read in `tra`, which must see the table as the scan did.
void nameDropped(db::Transaction& tra, const ImportPlan& plan,
                 const values::RegionalFormats& formats, RowDigester& digester,
                 const KeyIndex& index, Comparison& comparison);

}  // namespace transfer
