#pragma once
// Writes rows into the table: inserts of a file's lines, updates of the rows of their keys,
// deletes and unlinks of rows by a key taken from the table. One prepared statement a row, or
// several rows a statement (an EXECUTE BLOCK) where that saves round trips or engine memory.

#include "db/Connection.h"
#include "transfer/Import.h"
#include "transfer/ImportPlan.h"
#include "transfer/RowConverter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Error;
}

namespace transfer {

class RowWriter {
  public:
    enum class Kind {
        Insert,  // a new row with the line's values
        Update,  // the row of the line's key takes the line's values
        Delete,  // the row of a key goes
        Unlink,  // the row of a key refers to no other row of the table through its self-references
    };

    // A line the database refused for a reason a later write may take away (a unique value that
    // another row still holds, a row of the table referred to that is not there yet): the
    // writer's owner keeps it to try again.
    using Defer = std::function<void(std::uint64_t lineNo, std::uint64_t offset)>;

    enum class Batching {
        InProcess,  // one row a statement, but for blob values that travel inline
        Remote,     // as many rows a statement as fit: each statement is a round trip
        OneByOne,   // one row a statement, written at once
    };

    // `profile` comes from the first pass over the file: blob values up to its longest travel
    // inline. Deletes and unlinks refused pass db::Error through, for the caller to explain.
    // An Unlink sets `cleared` (indexes into the plan's columns) to null, or, without them, the
    // self-references' columns (to null, or to the row's own key where they take no null). An
    // Insert into a keyed table leaves the `cleared` columns out, for the database to number
    // (identity columns).
    RowWriter(db::Transaction& tra, RowConverter& converter, Kind kind, const FileProfile& profile,
              Batching batching, const ImportHook& hook = {},
              std::vector<std::size_t> cleared = {});

    void setDefer(Defer defer) { defer_ = std::move(defer); }
    // Counts into `*undone` the rows its statements wrote and the engine then undid (a block
    // refused whole, a row deferred): the engine's own counts of the transaction's writes hold
    // them too.
    void setUndoneCounter(std::uint64_t* undone) { undone_ = undone; }

    // Called with each line's row once converted into a statement's parameters (at `first`, as
    // `map` places the plan's columns), before it is written: the owner's chance to check the
    // line is the one it expects. What it throws passes through.
    using Check =
        std::function<void(const db::Statement& st, std::size_t first, const ParamMap& map,
                           std::uint64_t lineNo, std::uint64_t offset)>;
    void setCheck(Check check) { check_ = std::move(check); }

    // Writes the row of `line` now or with the next ones (Insert, Update). Throws BadValue,
    // RowRefused (naming the line even when the row went in a block), LoadFailed, Cancelled.
    // An Update of a row whose stored key the file spells otherwise names it by `storedKey`
    // (texts per key column of the plan).
    // An Update that keeps the stored value of `kept` columns (the file's text of them is the
    // export's of what is stored) leaves them out.
    void add(std::string_view line, std::uint64_t lineNo, std::uint64_t offset,
             const std::vector<std::optional<std::string>>* storedKey = nullptr,
             const std::vector<std::size_t>* kept = nullptr);
    // The same for a row named by its key's texts in the host's formats, per key column of the
    // plan (Delete, Unlink).
    void addKey(std::span<const std::optional<std::string>> key);
    // Writes the rows still pending.
    void flush();
    // Rows the statements wrote (or, for Delete, removed); deferred ones not counted.
    std::uint64_t written() const;

    // A statement whose parameters are one row of the plan's columns, for converting rows
    // without writing them.
    static db::Statement rowStatement(db::Transaction& tra, const ImportPlan& plan);

  private:
    std::string statementSql(const std::string& values) const;
    void sendBlobsAsText(const FileProfile& profile);
    void prepareBlocks(std::size_t maxRows, std::size_t minRows);
    db::Statement makeBlock(std::size_t rows);
    // The block of blockRows_ rows, prepared again after a flush released it.
    db::Statement& block();
    std::string charSetOf(const db::Field& f);
    std::size_t bytesPerCharacter(const db::Field& f);
    void fill(db::Statement& st, std::size_t row, std::size_t first);
    void execute(db::Statement& st, std::size_t row);
    void executeBlock(db::Statement& st, std::size_t rows);
    struct Pending;
    [[noreturn]] void fail(const db::Error& e, std::uint64_t lineNo, const Pending* row = nullptr);
    bool deferrable(const db::Error& e) const;
    void written(std::uint64_t rows);

    db::Transaction& tra_;
    RowConverter& converter_;
    const ImportPlan& plan_;
    const Kind kind_;
    const ImportHook hook_;
    const std::vector<std::size_t> cleared_;
    ParamMap map_;
    std::vector<std::size_t>
        inlineLength_;  // per column: the VARCHAR its blob values travel in, 0 if none
    db::Statement single_;
    const FileProfile& profile_;
    std::optional<db::Statement> block_;  // none after a flush, until the next row
    std::size_t blockRows_ = 0;           // 0: one statement a row
    // The rows waiting for the block: a line (its number and offset) or a key.
    struct Pending {
        std::string line;
        std::uint64_t lineNo = 0, offset = 0;
        std::vector<std::optional<std::string>> key;  // or, for a line, its stored key
    };
    std::vector<Pending> pending_;
    std::size_t queued_ = 0;
    std::vector<std::optional<std::string>> keyTexts_;
    std::uint64_t written_ = 0;
    Defer defer_;
    Check check_;
    std::uint64_t* undone_ = nullptr;
    // Updates that keep some stored values, one by one, by the columns they keep.
    std::map<std::vector<std::size_t>, std::unique_ptr<RowWriter>> keeping_;
};

}  // namespace transfer
