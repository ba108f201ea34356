#pragma once
// The table view: a table's rows read from the connection, handed to whoever shows them.

#include "db/Connection.h"
#include "values/Regional.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// A column of the view: its name (UTF-8, as the metadata holds names) and the character set
// its text is stored in, Firebird's id (0 NONE, 1 OCTETS, 4 UTF8, 21 ISO8859_1, 53 WIN1252,
// ...; 0 for values that are not text). Values stay bytes; whoever shows them decodes.
struct ViewColumn {
    std::string name;
    unsigned charSet = 0;
};

// Receives the rows of the view as they are read (the window's grid keeps them).
class RowSink {
public:
    virtual ~RowSink() = default;
    // A new query: the columns, in the table's order. Drops earlier rows.
    virtual void reset(const std::vector<ViewColumn>& columns) = 0;
    // One row's values as text (null: std::nullopt); valid only during the call.
    virtual void addRow(std::span<const std::optional<std::string_view>> values) = 0;
    // The query's last row was handed over: the rows are the whole table.
    virtual void end() {}
};

// What a long operation is doing when it reports, and so what its row count counts.
enum class Stage {
    Exporting,   // rows read from the table and written to the file
    Checking,    // lines of the file read and converted; nothing changed yet
    Deleting,    // the table's old rows (or the keys the file no longer holds) being removed
    Loading,     // the file's rows being written into the table
    Saving,      // the commit: once it has begun, a cancel can no longer keep the old rows
    Reloading,   // the table read again for the view
};

// True while a cancel still leaves everything as it was; in the later stages a cancel is
// not offered and the operation ignores it.
bool cancellable(Stage stage);

// Called with the stage and its rows done so far, at most every few tens of milliseconds;
// returning false cancels the operation where the stage allows it.
using Progress = std::function<bool(Stage stage, std::uint64_t rowsDone)>;

// Calls a Progress at a bounded rate, however fast rows go by.
class ProgressGate {
public:
    ProgressGate(const Progress& p, Stage stage) : progress_(p), stage_(stage) {}
    // True to go on.
    bool row(std::uint64_t rowsDone) {
        if (!progress_ || (rowsDone & 63) != 0) return true;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(20)) return true;
        last_ = now;
        return report(rowsDone);
    }
    bool finish(std::uint64_t rowsDone) { return !progress_ || report(rowsDone); }
    bool active() const { return static_cast<bool>(progress_); }

private:
    bool report(std::uint64_t rowsDone) { return progress_(stage_, rowsDone) || !cancellable(stage_); }

    const Progress& progress_;
    const Stage stage_;
    std::chrono::steady_clock::time_point last_{};
};

// Runs one long statement (`work`) on another thread while the caller's progress is called
// before it, every few tens of milliseconds during it and once after it, so a window stays
// alive through it. In a cancellable stage a cancel (a false answer) asks the database to stop
// the statement and throws Cancelled with `cancelText`; in the other stages it is ignored and
// the work runs to its end. The work's own exceptions pass through. Without a progress, the
// work simply runs here.
void runReporting(db::Connection& conn, const Progress& progress, Stage stage, std::uint64_t rowsDone,
                  const std::function<void()>& work, const std::string& cancelText);

// Runs `work`, which reports through the progress it is handed (an import, say), on another
// thread, and returns what it returns. Each report of the work is answered by the caller's
// progress on the caller's thread, the work waiting for the answer, so the caller sees every
// stage as it comes; while the work is inside one statement (the engine at work, a round
// trip, a lock) the caller's progress is called every few tens of milliseconds with the last
// stage and count, so a window stays alive. A cancel there, while the stage can still undo
// all, stops the statement and is the answer to every later report; Cancelled comes out (with
// `cancelText` when the work failed otherwise once stopped). Without a progress, the work
// simply runs here.
std::uint64_t runCounting(db::Connection& conn, const Progress& progress,
                          const std::function<std::uint64_t(const Progress&)>& work, const std::string& cancelText);

// Which of `names` `name` stands for: the name spelled exactly so, else the one spelled as its
// upper case (what SQL makes of an unquoted name), else the one name equal to it without regard
// to case (Unicode letters, db/Names.h). `index` is -1 when none is; when several are and the
// spelling cannot decide, `candidates` lists them.
struct NameMatch {
    int index = -1;
    std::vector<std::size_t> candidates;
};
NameMatch matchName(const std::vector<std::string>& names, std::string_view name);
// The index alone: -1 for no name, or several.
int findName(const std::vector<std::string>& names, std::string_view name);

// The connection's own spelling of the table `name` stands for, by matchName. Throws
// TableNotFound for an empty or unknown name, and for one that several tables differ from only
// in case (naming them).
std::string resolveTable(db::Connection& conn, std::string_view name);

// All rows of one table in a read-only transaction, each value as text in the host's formats.
// Text blobs are read inline when they fit a VARCHAR, else through the blob API; the bytes
// are the same either way.
//
// The database's work runs on a thread of its own: the statement's preparation, the length
// scan and every fetch. Whenever the caller has to wait for it (a first fetch that collects
// the garbage of a million deleted rows can take many seconds), `waiting` is called every
// few tens of milliseconds with `stage` and the rows handed out so far; a false return in a
// cancellable stage asks the database to stop and throws Cancelled.
class TableReader {
public:
    // How long the VARCHARs that text blobs are read into are.
    enum class Sizing {
        Measured,  // each column's longest value, from a scan of the table first
        Guessed,   // from the first kSampledRows rows only; next() throws InlineTooShort at a longer value
    };
    static constexpr unsigned kSampledRows = 1000;
    struct InlineTooShort {};

    // `table` is the stored name (see resolveTable). Throws CannotCarry for a column of a
    // type the file cannot hold, db::Error for the database's refusals, Cancelled.
    TableReader(db::Connection& conn, const std::string& table, const values::RegionalFormats& formats,
                Sizing sizing = Sizing::Measured, const Progress& waiting = {},
                Stage stage = Stage::Reloading);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    const std::string& table() const { return table_; }
    const std::vector<std::string>& columnNames() const { return names_; }
    const std::vector<ViewColumn>& columns() const { return viewColumns_; }
    // False after the last row.
    bool next();
    // The current row, in column order; valid until next().
    std::span<const std::optional<std::string_view>> values() const { return values_; }
    bool isBinary(std::size_t column) const { return columns_[column].binary; }

private:
    struct Column {
        int inlineField = -1;  // the query's field with the value, or its inline text
        int blobField = -1;    // the query's field with the blob, when read through the API
        bool binary = false;
    };

    struct Batch;
    class Prefetch;

    // The statement, its fields and the cursor; runs on a thread of its own.
    void open(Sizing sizing);
    // The next batch of the prefetch thread, reporting while it is awaited.
    Batch* take();

    db::Connection& conn_;
    Progress waiting_;
    Stage stage_;
    std::uint64_t handedOut_ = 0;
    values::RegionalFormats formats_;
    std::string table_;
    std::vector<std::string> names_;
    std::vector<ViewColumn> viewColumns_;
    std::vector<Column> columns_;
    db::Transaction tra_;
    std::optional<db::Cursor> cursor_;
    std::unique_ptr<Prefetch> prefetch_;  // uses cursor_ on its thread: declared after it, ends first
    Batch* batch_ = nullptr;
    std::size_t pos_ = 0;  // the next row of batch_
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::optional<std::string_view>> values_;
};

// Calls `read` with a reader of `table`. In-process the first reader guesses the length of
// text blobs from the first rows, which spares a scan that costs about a quarter of the read;
// should a longer value turn up, `read` is called again, to start afresh, with a measured one.
// Over a network the length is always measured: a longer message means more round trips.
// `waiting` and `stage` go to the readers (see TableReader).
void readTable(db::Connection& conn, const std::string& table, const values::RegionalFormats& formats,
               const std::function<void(TableReader&)>& read, const Progress& waiting = {},
               Stage stage = Stage::Reloading);

// Reloads the view for a table: every row of it into `sink`. Returns the row count.
std::uint64_t loadView(db::Connection& conn, std::string_view table, const values::RegionalFormats& formats,
                       RowSink& sink, const Progress& progress = {});

}  // namespace transfer
