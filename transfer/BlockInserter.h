#pragma once
// Writes the rows of a file into its table: one prepared statement a row, or several rows a
// statement (an EXECUTE BLOCK) where that saves round trips or engine memory. A plain plan
// inserts; a keyed one updates the row of the same key or inserts a new one.

#include "db/Connection.h"
#include "transfer/ImportPlan.h"
#include "transfer/Import.h"
#include "transfer/RowConverter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

class BlockInserter {
public:
    // `profile` comes from the first pass over the same file: blob values up to its longest
    // travel inline. `remote`: the database is reached through a server.
    BlockInserter(db::Transaction& tra, RowConverter& converter, const FileProfile& profile, bool remote,
                  const ImportHook& hook);

    // Writes the row of `line` now or with the next ones. Throws BadValue, RowRefused (naming
    // the line even when the row went in a block), db::Error for a lost connection.
    void add(std::string_view line, std::uint64_t lineNo);
    // Writes the rows still pending; returns every row written.
    std::uint64_t finish();

    // A statement whose parameters are one row of the plan's columns, for converting rows
    // without writing them.
    static db::Statement rowStatement(db::Transaction& tra, const ImportPlan& plan);

private:
    void sendBlobsAsText(const FileProfile& profile);
    void prepareBlocks(std::size_t maxRows, std::size_t minRows);
    db::Statement makeBlock(std::size_t rows);
    std::string charSetOf(const db::Field& f);
    void execute(db::Statement& st, std::uint64_t lineNo);
    void executeBlock(db::Statement& st);
    void written(std::uint64_t rows);

    db::Transaction& tra_;
    RowConverter& converter_;
    const ImportPlan& plan_;
    const ImportHook& hook_;
    std::vector<std::size_t> inlineLength_;  // per column: the VARCHAR its blob values travel in, 0 if none
    db::Statement single_;
    std::optional<db::Statement> plainInsert_;  // rows whose key is null, when keyed
    std::optional<db::Statement> block_;
    std::size_t blockRows_ = 0;
    std::size_t pending_ = 0;
    std::vector<std::string> pendingLines_;
    std::vector<std::uint64_t> pendingNo_;
    std::uint64_t written_ = 0;
};

}  // namespace transfer
