#include "transfer/BlockInserter.h"

#include "db/Error.h"
#include "text/messages.h"
#include "transfer/Errors.h"

#include <algorithm>

namespace transfer {

namespace {

constexpr std::size_t kMaxInlineBlob = 8000;
// Rows a block: over a server as many as fit (and fewer than 8 are not worth a block). A
// statement may name at most 255 contexts; an UPDATE OR INSERT takes three.
constexpr std::size_t kMaxRemoteRows = 255, kMaxRemoteKeyedRows = 85, kMinRemoteRows = 8, kInProcessRows = 8;
// The parameter message must stay well inside what one statement may carry.
constexpr std::size_t kMessageBudget = 60000;

std::string columnList(const ImportPlan& plan) {
    std::string out;
    for (const db::ColumnInfo& c : plan.columns) out += (out.empty() ? "" : ", ") + db::quoteIdentifier(c.name);
    return out;
}

// The statement that writes one row, its values given by `values` (a list of parameters).
std::string rowSql(const ImportPlan& plan, const std::string& values, bool keyed) {
    std::string sql = (keyed ? "update or insert into " : "insert into ") + db::quoteIdentifier(plan.table) + " (" +
                      columnList(plan) + ") values (" + values + ")";
    if (!keyed) return sql;
    std::string key;
    for (std::size_t k : plan.key) key += (key.empty() ? "" : ", ") + db::quoteIdentifier(plan.columns[k].name);
    return sql + " matching (" + key + ")";
}

std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += k ? ", ?" : "?";
    return out;
}

}  // namespace

db::Statement BlockInserter::rowStatement(db::Transaction& tra, const ImportPlan& plan) {
    return db::Statement(tra, rowSql(plan, marks(plan.columns.size()), false));
}

BlockInserter::BlockInserter(db::Transaction& tra, RowConverter& converter, const FileProfile& profile, bool remote,
                             const ImportHook& hook)
    : tra_(tra),
      converter_(converter),
      plan_(converter.plan()),
      hook_(hook),
      inlineLength_(plan_.columns.size(), 0),
      single_(tra, rowSql(plan_, marks(plan_.columns.size()), plan_.keyed())) {
    if (plan_.keyed() && plan_.nullableKey) plainInsert_.emplace(rowStatement(tra, plan_));
    sendBlobsAsText(profile);
    const bool inlineBlobs = std::any_of(inlineLength_.begin(), inlineLength_.end(), [](std::size_t n) { return n > 0; });
    if (remote) {
        prepareBlocks(plan_.keyed() ? kMaxRemoteKeyedRows : kMaxRemoteRows, kMinRemoteRows);
    } else if (inlineBlobs) {
        // A blob the engine makes from the text of a plain INSERT stays listed in the
        // transaction until it ends, some 30 bytes a row; one made inside a block does not.
        // In-process a few rows a block cost no more than one.
        prepareBlocks(kInProcessRows, 1);
    }
}

void BlockInserter::sendBlobsAsText(const FileProfile& profile) {
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const db::Field& f = single_.params()[k];
        if (!f.isBlob()) continue;
        const std::size_t longest = std::max<std::size_t>(profile.longestBlob[k], 1);
        // A VARCHAR of a multi-byte character set holds a quarter of its bytes in characters.
        const bool singleByte = f.type == db::FieldType::BinaryBlob || f.charSet <= 1;
        const std::size_t bytes = singleByte ? longest : 4 * longest;
        if (bytes > kMaxInlineBlob) continue;
        single_.sendBlobAsText(k, static_cast<unsigned>(bytes));
        if (plainInsert_) plainInsert_->sendBlobAsText(k, static_cast<unsigned>(bytes));
        inlineLength_[k] = longest;
    }
}

void BlockInserter::prepareBlocks(std::size_t maxRows, std::size_t minRows) {
    std::size_t rowBytes = 0;
    for (const db::Field& f : single_.params()) {
        if (f.isBlob()) return;  // too long to travel inline
        rowBytes += f.length + 8;
    }
    const std::size_t rows = std::min(maxRows, kMessageBudget / std::max<std::size_t>(rowBytes, 1));
    if (rows < minRows) return;
    block_.emplace(makeBlock(rows));
    blockRows_ = rows;
    pendingLines_.resize(rows);
    pendingNo_.resize(rows);
}

db::Statement BlockInserter::makeBlock(std::size_t rows) {
    const std::string table = db::quoteIdentifier(plan_.table);
    std::vector<std::string> types;
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const db::Field& f = single_.params()[k];
        if (inlineLength_[k] > 0) {
            // Blob values travel inline as text of the column's own character set.
            types.push_back("varchar(" + std::to_string(inlineLength_[k]) + ") character set " + charSetOf(f));
        } else {
            types.push_back("type of column " + table + "." + db::quoteIdentifier(plan_.columns[k].name));
        }
    }
    std::string declare, body;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string values;
        for (std::size_t k = 0; k < types.size(); ++k) {
            const std::string p = "p" + std::to_string(r) + "_" + std::to_string(k);
            declare += (declare.empty() ? "" : ", ") + p + " " + types[k] + " = ?";
            values += (k ? ", :" : ":") + p;
        }
        body += rowSql(plan_, values, plan_.keyed()) + "; ";
    }
    return db::Statement(tra_, "execute block (" + declare + ") as begin " + body + "end");
}

std::string BlockInserter::charSetOf(const db::Field& f) {
    const auto row = db::queryRow(tra_, "select trim(rdb$character_set_name) from rdb$character_sets"
                                        " where rdb$character_set_id = ?",
                                  {std::to_string(f.charSet)});
    return row.empty() || !row[0] ? "none" : *row[0];
}

void BlockInserter::add(std::string_view line, std::uint64_t lineNo) {
    if (plainInsert_) {
        // A null key matches nothing (and, matched, would merge rows): inserted as it is.
        converter_.convert(line, lineNo, *plainInsert_, 0);
        if (converter_.keyIsNull(*plainInsert_, 0)) {
            execute(*plainInsert_, lineNo);
            written(1);
            return;
        }
    }
    if (!block_) {
        converter_.convert(line, lineNo, single_, 0);
        execute(single_, lineNo);
        written(1);
        return;
    }
    const std::size_t r = pending_;
    pendingLines_[r].assign(line);
    pendingNo_[r] = lineNo;
    converter_.convert(line, lineNo, *block_, r * plan_.columns.size());
    if (++pending_ == blockRows_) {
        executeBlock(*block_);
        written(pending_);
        pending_ = 0;
    }
}

std::uint64_t BlockInserter::finish() {
    if (pending_ > 0) {
        db::Statement tail = makeBlock(pending_);
        for (std::size_t r = 0; r < pending_; ++r)
            converter_.convert(pendingLines_[r], pendingNo_[r], tail, r * plan_.columns.size());
        executeBlock(tail);
        written(pending_);
        pending_ = 0;
    }
    return written_;
}

void BlockInserter::written(std::uint64_t rows) {
    written_ += rows;
    if (hook_) hook_(ImportPoint::AfterInsert, written_);
}

void BlockInserter::execute(db::Statement& st, std::uint64_t lineNo) {
    try {
        st.execute();
    } catch (const db::Error& e) {
        if (e.connectionLost()) throw;
        throw refused(e, &tra_, plan_.fileName, lineNo);
    }
}

// A refused block names no row: its rows go in one by one to find the line to blame (the
// block's own work was undone with it).
void BlockInserter::executeBlock(db::Statement& st) {
    try {
        st.execute();
    } catch (const db::Error& e) {
        if (e.connectionLost()) throw;
        for (std::size_t r = 0; r < pending_; ++r) {
            converter_.convert(pendingLines_[r], pendingNo_[r], single_, 0);
            execute(single_, pendingNo_[r]);
        }
        throw;
    }
}

}  // namespace transfer
