#pragma once
// The comparison of a file in key order with its table read in key order, as a merge: the file's
// next line and the table's next row, the lesser key taken first. Nothing of the table is held but
// its current row and the rows the file drops, nothing of the file but the keys it writes; so a
// table of any size is compared in the memory of a few rows. The export writes a table with a
// primary key in that key's order, so its files come back so.
//
// The merge pairs rows only where both sides come in one strict order, the one KeyOrder compares
// by: each side's next key is checked to come after the last. A line or a row out of that order
// (a file sorted by hand, a key the database orders otherwise than its bytes) interrupts the
// merge (Interrupted), and the caller compares by the index of the file's keys instead; never is
// a line paired with another row than its own.

#include "db/Connection.h"
#include "db/Fields.h"
#include "transfer/Digest.h"
#include "transfer/ImportPlan.h"
#include "transfer/LinkDigest.h"
#include "transfer/RowConverter.h"
#include "transfer/TableDiff.h"
#include "transfer/TableReader.h"
#include "values/Regional.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace transfer {

// The order a merge walks keys in: each part compared as the database's ORDER BY compares it,
// whole numbers by value, texts of their character set's plain collation by their bytes once
// trimmed as the digests trim them. The database ignores trailing blanks as the trim does; where
// it tells apart what the trim makes equal (blanks before a text), the table's rows come out of
// this order and the merge says so.
class KeyOrder {
  public:
    // The order of the plan's key, when every part is a whole number (SMALLINT, INTEGER, BIGINT
    // without a scale) or a CHAR or VARCHAR of no other collation than its character set's
    // own; none for any other key (a language's or an insensitive collation, dates, scaled
    // numbers), whose order the program does not know as the database does. `params`: the
    // plan's columns as a statement's parameters (RowWriter::rowStatement).
    static std::optional<KeyOrder> of(const ImportPlan& plan, std::span<const db::Field> params);

    // The key of `texts` (per column of the plan, in the host's formats) as bytes that compare,
    // one by one and as unsigned, as the keys do. False when a part is null or is no number.
    bool form(std::span<const std::optional<std::string_view>> texts, std::string& out) const;

  private:
    struct Part {
        std::size_t column = 0;
        bool number = false;
        bool binary = false;  // OCTETS: its bytes, not trimmed
    };
    std::vector<Part> parts_;
};

class TableMerge {
  public:
    // Why a merge stopped before its end: a side out of the order (the caller compares by the
    // index), or a text blob longer than the guessed read holds (the caller merges again with
    // the next sizing).
    struct Interrupted {
        enum class Why { OutOfOrder, TooShort } why;
    };

    // The table of `plan` read in `tra` by its primary key, which must be the plan's key in the
    // same order, with `sizing`: its rows read, turned into texts and digested on a thread of
    // the merge's own, a few thousand rows ahead (the caller must not use the connection's
    // statements until the merge is gone); in the plan's link form (ImportPlan::link) on the
    // caller's thread, which reads a row whole when its digests may differ only by a stored form.
    TableMerge(db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
               const Hasher& hasher, KeyOrder order, TableReader::Sizing sizing);
    // Stops the read where it is.
    ~TableMerge();
    TableMerge(const TableMerge&) = delete;
    TableMerge& operator=(const TableMerge&) = delete;

    enum class Pairing { New, Unchanged, Changed };
    // The file's next line with a key: `key` its form (KeyOrder::form), which the caller has
    // checked comes after the previous line's, `digests` its digests. The table's rows before it
    // are dropped. Throws Interrupted, what the read throws.
    Pairing pair(std::string_view key, const RowDigests& digests);
    // After the file's last line: the table's rows left are dropped.
    void finish();

    // Rows of the table merged so far.
    std::uint64_t rows() const { return rows_; }
    // After finish(): the counts, the rows the file drops (named), and the stored forms of the
    // changed rows' keys and values that the export writes otherwise.
    Comparison take() { return std::move(comparison_); }

  private:
    // Rows of the table as the reading thread hands them over: per row the key's form (empty
    // when a part is null), its stored key, its digests and what of it the export writes
    // otherwise.
    struct Batch {
        std::string forms;
        std::vector<std::size_t> formEnds;
        KeyTexts keys;
        std::vector<RowDigests> digests;
        std::vector<bool> respelled;
        // Link form: the rows to read whole if they differ (their neutral keys, into `neutral`
        // + 1), else 0.
        std::vector<std::size_t> reread;
        std::vector<std::vector<std::string>> neutral;
        std::vector<std::pair<std::size_t, std::uint64_t>> inexact;  // column, image
        std::vector<std::size_t> inexactEnds;
        bool end = false, tooShort = false;

        std::size_t size() const { return digests.size(); }
        void clear();
        std::string_view form(std::size_t i) const;
    };
    static constexpr std::size_t kBatchRows = 4096, kBatches = 4;

    void run();
    // Rows of the table into `b`, up to kBatchRows; returns false when the read ended.
    bool fill(Batch& b);
    // The next batch from the reading thread; rethrows what ended its read.
    std::unique_ptr<Batch> nextBatch();
    void giveBack(std::unique_ptr<Batch> b);
    // The table's next row; false at its end.
    bool nextRow();
    // The next row with a whole key into `current_`; false at the table's end.
    bool advance();
    // The first row, before the first pairing.
    void prime();
    void drop();

    db::Connection& conn_;
    const ImportPlan& plan_;
    KeyOrder order_;
    RowDigester digester_;  // the reading thread's
    RowDigester matcher_;   // the merge's, for the rows read whole
    db::Transaction& tra_;
    const values::RegionalFormats& formats_;
    // The table read whole, or in the plan's link form.
    std::optional<TableReader> reader_;
    std::optional<DigestRead> digests_;
    std::vector<int> column_;  // per column of the plan, the reader's, or -1

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_, free_;
    bool stop_ = false, done_ = false;
    std::exception_ptr error_;
    std::atomic<bool> finished_{false};
    std::thread thread_;

    std::unique_ptr<Batch> batch_;
    std::size_t pos_ = 0;  // the current row in batch_
    bool atEnd_ = false, started_ = false, primed_ = false;
    std::string_view current_;  // the current row's key form, valid with batch_
    std::string last_;          // the one before it
    std::uint64_t rows_ = 0;
    Comparison comparison_;
};

}  // namespace transfer
