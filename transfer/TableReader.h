#pragma once
// Reading all rows of one table, each value as text in the host's formats.

#include "db/Connection.h"
#include "transfer/Progress.h"
#include "transfer/View.h"
#include "values/Regional.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace transfer {

// All rows of one table in a read-only transaction, each value as text in the host's formats.
// Text blobs are read inline when they fit a VARCHAR, else through the blob API; the bytes
// are the same either way.
//
// The statement's preparation and any length scan run on the caller's thread (a job's); the
// fetches run a batch ahead on a thread of the reader's own. Whenever the caller waits for a
// batch (a first fetch that collects the garbage of a million deleted rows can take many
// seconds), `waiting` is called every few tens of milliseconds with `stage` and the rows handed
// out so far; a false return in a cancellable stage throws Cancelled. A reader that goes while
// a fetch is in flight (a cancel, a value the file cannot carry) stops that fetch instead of
// waiting for it, and takes back the cancel it raised for it.
class TableReader {
  public:
    // How long the VARCHARs that text blobs are read into are.
    enum class Sizing {
        Measured,  // each column's longest value, from a scan of the table first
        Guessed,   // from the first kSampledRows rows only; next() says TooShort at a longer value
    };
    static constexpr unsigned kSampledRows = 1000;

    // The order of the rows. By key, files of one table compare line by line between two days
    // and the grid opens in the order users know; a table without a primary key has no such
    // order and is read as stored. In stored order the engine reads the pages one after
    // another, which a read that only compares (the import's) wants.
    enum class Order { Stored, Key };

    // A guess first, embedded or over a network: it spares a scan of every blob before the
    // read (in-process about a quarter of the read; through a server a second reading of every
    // blob on the server's side), and a longer value is rare. The last never ends in TooShort.
    static std::vector<Sizing> sizingsFor(const db::Connection& conn);

    // `table` is the stored name (see resolveTable). Throws CannotCarry for a column of a
    // type the file cannot hold, db::Error for the database's refusals, Cancelled. An array
    // column is read only as far as whether it holds an array: its value is absent when the
    // array is null, and the empty text when it holds one (isArray() tells these columns).
    // `unread`: columns whose values are not read at all (null in every row).
    TableReader(db::Connection& conn, const std::string& table,
                const values::RegionalFormats& formats, Sizing sizing = Sizing::Measured,
                const Progress& waiting = {}, Stage stage = Stage::Reloading,
                Order order = Order::Stored, std::vector<std::string> unread = {});
    // The same, read in `snapshot`, a reading transaction of the caller's that outlives the
    // reader: several tables read at one moment.
    TableReader(db::Transaction& snapshot, const std::string& table,
                const values::RegionalFormats& formats, Sizing sizing = Sizing::Measured,
                const Progress& waiting = {}, Stage stage = Stage::Exporting,
                Order order = Order::Stored, std::vector<std::string> unread = {});
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    const std::string& table() const { return table_; }
    const std::vector<std::string>& columnNames() const { return names_; }
    const std::vector<ViewColumn>& columns() const { return viewColumns_; }
    enum class Next {
        Row,       // values() holds the next row
        End,       // the last row was handed out
        TooShort,  // a text blob is longer than the guess: the read must start over, measured
    };
    Next next();
    // The current row, in column order; valid until next().
    std::span<const std::optional<std::string_view>> values() const { return values_; }
    // Bytes rather than text (CHARACTER SET OCTETS, a blob not of text), and whether zero bytes
    // at their end are a CHAR's padding.
    bool isBinary(std::size_t column) const { return columns_[column].binary; }
    bool isPadded(std::size_t column) const { return columns_[column].padded; }
    bool isArray(std::size_t column) const { return columns_[column].arrayField >= 0; }
    bool isZoned(std::size_t column) const { return columns_[column].rereadField >= 0; }
    // The current row's value of `column` is a time with a region's zone whose text names two
    // moments, and the engine would read it back as the other one.
    bool readsBackAsAnother(std::size_t column) const { return rereads_[column]; }

  private:
    struct Column {
        int inlineField = -1;  // the query's field with the value, or its inline text
        int blobField = -1;    // the query's field with the blob, when read through the API
        int arrayField = -1;   // the query's field with the id of an array column's array
        // TIMESTAMP WITH TIME ZONE: the query's field that is true when the value's text reads
        // back as another moment (the repeated hour of a region leaving daylight saving time)
        int rereadField = -1;
        bool binary = false;
        bool padded = false;
    };

    struct Batch;
    class Prefetch;

    void start(Sizing sizing, Order order);
    // The statement, its fields and the cursor; runs on a thread of its own.
    void open(Sizing sizing, Order order);
    // The next batch of the prefetch thread, reporting while it is awaited.
    Batch* take();

    db::Connection& conn_;
    Progress waiting_;
    Stage stage_;
    std::uint64_t handedOut_ = 0;
    values::RegionalFormats formats_;
    std::string table_;
    std::vector<std::string> unread_;
    std::vector<std::string> names_;
    std::vector<ViewColumn> viewColumns_;
    std::vector<Column> columns_;
    db::Transaction own_;  // the reader's own snapshot, when the caller gave none
    db::Transaction& tra_;
    std::optional<db::Cursor> cursor_;
    std::unique_ptr<Prefetch>
        prefetch_;  // uses cursor_ on its thread: declared after it, ends first
    Batch* batch_ = nullptr;
    std::size_t pos_ = 0;  // the next row of batch_
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::optional<std::string_view>> values_;
    std::vector<bool> rereads_;
};

}  // namespace transfer
