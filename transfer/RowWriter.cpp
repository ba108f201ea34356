#include "transfer/RowWriter.h"

#include "db/Error.h"
#include "db/Refusal.h"
#include "text/messages.h"
#include "transfer/Errors.h"

#include <ibase.h>

#include <algorithm>

namespace transfer {

namespace {

constexpr std::size_t kMaxInlineBlob = 8000;
// Rows a block: over a server as many as fit (and fewer than 8 are not worth a block); a
// statement may name at most 255 contexts: an insert or delete takes one, an update two.
constexpr std::size_t kMaxRemoteRows = 255, kMaxRemoteUpdates = 127, kMinRemoteRows = 8,
                      kInProcessRows = 8;
// The parameter message of a block. Its rows are what saves round trips, so a table of long
// rows (text blobs of a few hundred bytes) still gets full blocks; the engine takes far larger
// messages.
constexpr std::size_t kMessageBudget = 1 << 20;

ParamMap mapFor(const ImportPlan& plan, RowWriter::Kind kind,
                const std::vector<std::size_t>& numbered) {
    using Kind = RowWriter::Kind;
    auto isKey = [&](std::size_t k) {
        return std::find(plan.key.begin(), plan.key.end(), k) != plan.key.end();
    };
    // A column the file does not carry keeps its value, and takes its default in a new row of
    // a keyed table (an emptied one takes null, as it always did).
    if (kind == Kind::Insert && !plan.byDifference()) return ParamMap::all(plan);
    ParamMap m;
    m.param.assign(plan.columns.size(), -1);
    if (kind == Kind::Insert) {
        for (std::size_t k = 0; k < plan.columns.size(); ++k)
            if ((plan.isCarried(k) || isKey(k)) &&
                std::find(numbered.begin(), numbered.end(), k) == numbered.end())
                m.param[k] = static_cast<int>(m.count++);
        return m;
    }
    if (kind == Kind::Update)
        for (std::size_t k = 0; k < plan.columns.size(); ++k)
            if (!isKey(k) && plan.isCarried(k) &&
                std::find(numbered.begin(), numbered.end(), k) == numbered.end())
                m.param[k] = static_cast<int>(m.count++);
    for (std::size_t k : plan.key) m.param[k] = static_cast<int>(m.count++);
    return m;
}

std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += k ? ", ?" : "?";
    return out;
}

bool keyNullable(const ImportPlan& plan) {
    return std::any_of(plan.key.begin(), plan.key.end(),
                       [&](std::size_t k) { return !plan.columns[k].notNull; });
}

bool isCancel(const db::Error& e) {
    return e.find(isc_cancelled) != nullptr;
}

bool isWait(const db::Error& e) {
    for (const auto code : {isc_lock_timeout, isc_lock_conflict, isc_deadlock, isc_update_conflict})
        if (e.find(code)) return true;
    return false;
}

}  // namespace

db::Statement RowWriter::rowStatement(db::Transaction& tra, const ImportPlan& plan) {
    std::string columns;
    for (const db::ColumnInfo& c : plan.columns)
        columns += (columns.empty() ? "" : ", ") + db::quoteIdentifier(c.name);
    return db::Statement(tra, "insert into " + db::quoteIdentifier(plan.table) + " (" + columns +
                                  ") values (" + marks(plan.columns.size()) + ")");
}

// The statement of one row; `value(i)` is the text of its parameter i.
std::string RowWriter::statementSql(const std::string& prefix) const {
    auto value = [&](std::size_t k) {
        const int p = map_.param[k];
        return prefix.empty() ? std::string("?") : ":" + prefix + std::to_string(p);
    };
    const std::string table = db::quoteIdentifier(plan_.table);
    std::string where;
    const char* equals = keyNullable(plan_) ? " is not distinct from " : " = ";
    for (std::size_t k : plan_.key)
        where += (where.empty() ? " where " : " and ") +
                 db::quoteIdentifier(plan_.columns[k].name) + equals + value(k);
    switch (kind_) {
        case Kind::Insert: {
            std::string columns, values;
            for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
                if (map_.param[k] < 0) continue;
                columns +=
                    (columns.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name);
                values += (values.empty() ? "" : ", ") + value(k);
            }
            return "insert into " + table + " (" + columns + ") values (" + values + ")";
        }
        case Kind::Update: {
            std::string set;
            for (std::size_t k = 0; k < plan_.columns.size(); ++k)
                if (map_.param[k] >= 0 &&
                    std::find(plan_.key.begin(), plan_.key.end(), k) == plan_.key.end())
                    set += (set.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name) +
                           " = " + value(k);
            // A file that carries only the key changes nothing of a row it keeps.
            if (set.empty())
                for (std::size_t k : plan_.key)
                    set += (set.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name) +
                           " = " + db::quoteIdentifier(plan_.columns[k].name);
            return "update " + table + " set " + set + where;
        }
        case Kind::Delete:
            return "delete from " + table + where;
        case Kind::Unlink: {
            // Null where the columns allow it, else the row's own key: a row may always refer
            // to itself.
            std::string set;
            for (std::size_t k : cleared_)
                set += (set.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name) +
                       " = null";
            if (!cleared_.empty()) return "update " + table + " set " + set + where;
            for (const SelfReference& r : plan_.selfReferences)
                for (std::size_t i = 0; i < r.columns.size(); ++i)
                    set += (set.empty() ? "" : ", ") +
                           db::quoteIdentifier(plan_.columns[r.columns[i]].name) + " = " +
                           (r.nullable ? "null"
                                       : db::quoteIdentifier(plan_.columns[plan_.key[i]].name));
            return "update " + table + " set " + set + where;
        }
    }
    return {};
}

RowWriter::RowWriter(db::Transaction& tra, RowConverter& converter, Kind kind,
                     const FileProfile& profile, Batching batching, const ImportHook& hook,
                     std::vector<std::size_t> cleared)
    : tra_(tra),
      converter_(converter),
      plan_(converter.plan()),
      kind_(kind),
      hook_(hook),
      cleared_(std::move(cleared)),
      map_(mapFor(plan_, kind, kind == Kind::Unlink ? std::vector<std::size_t>{} : cleared_)),
      inlineLength_(map_.count, 0),
      single_(tra, statementSql({})),
      profile_(profile) {
    keyTexts_.resize(plan_.columns.size());
    const bool lines = kind == Kind::Insert || kind == Kind::Update;
    if (lines) sendBlobsAsText(profile);
    const bool inlineBlobs = std::any_of(inlineLength_.begin(), inlineLength_.end(),
                                         [](std::size_t n) { return n > 0; });
    if (batching == Batching::Remote) {
        const bool updates = kind == Kind::Update || kind == Kind::Unlink;
        prepareBlocks(updates ? kMaxRemoteUpdates : kMaxRemoteRows, kMinRemoteRows);
    } else if (batching == Batching::InProcess && inlineBlobs) {
        // A blob the engine makes from the text of a plain statement stays listed in the
        // transaction until it ends, some 30 bytes a row; one made inside a block does not.
        // In-process a few rows a block cost no more than one.
        prepareBlocks(kInProcessRows, 1);
    }
    pending_.resize(std::max<std::size_t>(blockRows_, 1));
}

void RowWriter::sendBlobsAsText(const FileProfile& profile) {
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const int p = map_.param[k];
        if (p < 0) continue;
        const db::Field& f = single_.params()[static_cast<std::size_t>(p)];
        if (!f.isBlob()) continue;
        // The longest value in bytes; the parameter's message holds bytes, whatever the
        // character set.
        const std::size_t longest = std::max<std::size_t>(profile.longestBlob[k], 1);
        if (longest > kMaxInlineBlob) continue;
        single_.sendBlobAsText(static_cast<std::size_t>(p), static_cast<unsigned>(longest));
        inlineLength_[static_cast<std::size_t>(p)] = longest;
    }
}

void RowWriter::prepareBlocks(std::size_t maxRows, std::size_t minRows) {
    std::size_t rowBytes = 0;
    for (std::size_t i = 0; i < single_.params().size(); ++i) {
        const db::Field& f = single_.params()[i];
        if (f.isBlob()) return;  // too long to travel inline
        // A block declares a blob's text in characters of the column's set: its message holds
        // as many bytes as the set takes for the longest character.
        rowBytes += (inlineLength_[i] > 0 ? inlineLength_[i] * bytesPerCharacter(f) : f.length) + 8;
    }
    std::size_t rows = std::min(maxRows, kMessageBudget / std::max<std::size_t>(rowBytes, 1));
    // A table's triggers and rules may take contexts of their own: fewer rows then.
    for (; rows >= minRows; rows /= 2) try {
            block_.emplace(makeBlock(rows));
            blockRows_ = rows;
            return;
        } catch (const db::Error& e) {
            if (!e.find(isc_too_many_contexts) || rows / 2 < minRows) throw;
        }
}

db::Statement RowWriter::makeBlock(std::size_t rows) {
    const std::string table = db::quoteIdentifier(plan_.table);
    std::vector<std::string> types(map_.count);
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const int p = map_.param[k];
        if (p < 0) continue;
        const auto i = static_cast<std::size_t>(p);
        const db::Field& f = single_.params()[i];
        if (inlineLength_[i] > 0) {
            // Blob values travel inline as text of the column's own character set.
            types[i] =
                "varchar(" + std::to_string(inlineLength_[i]) + ") character set " + charSetOf(f);
        } else {
            types[i] = "type of column " + table + "." + db::quoteIdentifier(plan_.columns[k].name);
        }
    }
    std::string declare, body;
    const bool counted = kind_ == Kind::Update;
    for (std::size_t r = 0; r < rows; ++r) {
        // Appended, not "p" + std::to_string(r): GCC 12 at -O2 takes the text put in front of the
        // temporary for an overlapping copy (-Wrestrict), which it cannot be.
        std::string prefix = "p";
        prefix += std::to_string(r);
        prefix += '_';
        for (std::size_t i = 0; i < types.size(); ++i)
            declare += (declare.empty() ? "" : ", ") + prefix + std::to_string(i) + " " + types[i] +
                       " = ?";
        body += statementSql(prefix) + "; ";
        // An update that finds no row is no error to the engine, but a line lost to us: the
        // division fails the block, and its rows are tried one by one.
        if (counted) body += "n = 1 / row_count; ";
    }
    return db::Statement(tra_, "execute block (" + declare + ") as" +
                                   (counted ? " declare n integer;" : "") + " begin " + body +
                                   "end");
}

std::string RowWriter::charSetOf(const db::Field& f) {
    const auto row = db::queryRow(tra_,
                                  "select trim(rdb$character_set_name) from rdb$character_sets"
                                  " where rdb$character_set_id = ?",
                                  {std::to_string(f.charSet)});
    return row.empty() || !row[0] ? "none" : *row[0];
}

std::size_t RowWriter::bytesPerCharacter(const db::Field& f) {
    if (f.type == db::FieldType::BinaryBlob) return 1;
    const auto row = db::queryRow(tra_,
                                  "select rdb$bytes_per_character from rdb$character_sets"
                                  " where rdb$character_set_id = ?",
                                  {std::to_string(f.charSet)});
    return row.empty() || !row[0] ? 4 : std::max<std::size_t>(std::stoul(*row[0]), 1);
}

void RowWriter::fill(db::Statement& st, std::size_t row, std::size_t first) {
    Pending& p = pending_[row];
    if (kind_ == Kind::Insert || kind_ == Kind::Update) {
        converter_.convert(p.line, p.lineNo, st, first, map_);
        if (!p.key.empty()) converter_.storeKey(p.key, st, first, map_);
    } else {
        converter_.store(p.key, st, first, map_);
    }
}

void RowWriter::add(std::string_view line, std::uint64_t lineNo, std::uint64_t offset,
                    const std::vector<std::optional<std::string>>* storedKey,
                    const std::vector<std::size_t>* kept) {
    if (kept && !kept->empty()) {
        std::unique_ptr<RowWriter>& w = keeping_[*kept];
        if (!w) {
            w = std::make_unique<RowWriter>(tra_, converter_, kind_, profile_, Batching::OneByOne,
                                            hook_, *kept);
            w->setDefer(defer_);
            w->setUndoneCounter(undone_);
        }
        w->add(line, lineNo, offset, storedKey);
        return;
    }
    Pending& p = pending_[queued_];
    p.lineNo = lineNo;
    p.offset = offset;
    if (storedKey)
        p.key = *storedKey;
    else
        p.key.clear();
    if (blockRows_ == 0) {
        converter_.convert(line, lineNo, single_, 0, map_);
        if (storedKey) converter_.storeKey(*storedKey, single_, 0, map_);
        if (check_) check_(single_, 0, map_, lineNo, offset);
        execute(single_, 0);
        return;
    }
    // Kept for the block's rows to be tried one by one.
    p.line.assign(line);
    db::Statement& st = block();
    fill(st, queued_, queued_ * map_.count);
    if (check_) check_(st, queued_ * map_.count, map_, lineNo, offset);
    if (++queued_ == blockRows_) {
        executeBlock(st, queued_);
        queued_ = 0;
    }
}

void RowWriter::addKey(std::span<const std::optional<std::string>> key) {
    Pending& p = pending_[queued_];
    p.lineNo = 0;
    p.key.assign(plan_.columns.size(), std::nullopt);
    for (std::size_t i = 0; i < plan_.key.size() && i < key.size(); ++i)
        p.key[plan_.key[i]] = key[i];
    if (blockRows_ == 0) {
        fill(single_, 0, 0);
        execute(single_, 0);
        return;
    }
    db::Statement& st = block();
    fill(st, queued_, queued_ * map_.count);
    if (++queued_ == blockRows_) {
        executeBlock(st, queued_);
        queued_ = 0;
    }
}

db::Statement& RowWriter::block() {
    if (!block_) block_.emplace(makeBlock(blockRows_));
    return *block_;
}

void RowWriter::flush() {
    if (queued_ == 0) return;
    // The tail's statement may be nearly the block's size (each costs megabytes of metadata and
    // message over a server): the block's goes first, made again if more rows come.
    block_.reset();
    db::Statement tail = makeBlock(queued_);
    for (std::size_t r = 0; r < queued_; ++r) fill(tail, r, r * map_.count);
    executeBlock(tail, queued_);
    queued_ = 0;
}

std::uint64_t RowWriter::written() const {
    std::uint64_t n = written_;
    for (const auto& [kept, w] : keeping_) n += w->written();
    return n;
}

void RowWriter::written(std::uint64_t rows) {
    written_ += rows;
    if (hook_ && (kind_ == Kind::Insert || kind_ == Kind::Update))
        hook_(ImportPoint::AfterInsert, written_);
}

bool RowWriter::deferrable(const db::Error& e) const {
    if (e.find(isc_unique_key_violation) || e.find(isc_no_dup)) return true;
    // A row of the table referred to that a later line brings.
    if (const db::StatusCode* fk = e.find(isc_foreign_key);
        fk && !e.find(isc_foreign_key_references_present))
        for (const SelfReference& r : plan_.selfReferences)
            if (!fk->args.empty() && fk->args[0] == r.constraint) return true;
    return false;
}

[[noreturn]] void RowWriter::fail(const db::Error& e, std::uint64_t lineNo, const Pending* row) {
    if (isCancel(e)) throw Cancelled(std::string(msg::kCancelledImport));
    if (kind_ == Kind::Delete || kind_ == Kind::Unlink) {
        // A reference that keeps the row is the load's to explain; anything else (a trigger's
        // exception, a permission) is said of the row, by its key.
        if (!row || e.foreignKey() || e.connectionLost() || isWait(e)) throw e;
        std::string key;
        for (std::size_t k : plan_.key)
            key += (key.empty() ? "" : ", ") + plan_.columns[k].name + " = " +
                   (k < row->key.size() && row->key[k] ? *row->key[k] : std::string("null"));
        db::Refusal r = db::explain(e, &tra_);
        std::string message =
            msg::fill(kind_ == Kind::Delete ? msg::kDeleteRefused : msg::kUnlinkRefused,
                      {plan_.fileName, plan_.table, key, r.reason});
        throw RowRefused(std::move(message), 0, std::move(r.column), std::move(r.reason),
                         std::move(r.detail));
    }
    if (e.connectionLost() || isWait(e) || lineNo == 0) {
        db::Refusal r = db::explain(e, &tra_);
        throw LoadFailed(msg::fill(msg::kImportFailed, {plan_.fileName, r.reason}), r.reason,
                         r.detail);
    }
    throw refused(e, &tra_, plan_.fileName, lineNo);
}

void RowWriter::execute(db::Statement& st, std::size_t row) {
    const Pending& p = pending_[row];
    try {
        st.execute();
    } catch (const db::Error& e) {
        if (defer_ && p.lineNo != 0 && deferrable(e)) {
            if (undone_) ++*undone_;
            defer_(p.lineNo, p.offset);
            return;
        }
        fail(e, p.lineNo, &p);
    }
    const std::uint64_t n = st.affectedRows();
    if (kind_ == Kind::Update && n == 0)
        throw RowRefused(msg::fill(msg::kRowVanished, {plan_.fileName, std::to_string(p.lineNo)}),
                         p.lineNo, {}, {}, {});
    written(kind_ == Kind::Insert ? 1 : n);
}

// A refused block names no row: its rows go in one by one to find the line to blame (the
// block's own work was undone with it).
void RowWriter::executeBlock(db::Statement& st, std::size_t rows) {
    try {
        st.execute();
        written(kind_ == Kind::Delete ? st.affectedRows() : rows);
        return;
    } catch (const db::Error& e) {
        if (isCancel(e) || e.connectionLost() || isWait(e)) fail(e, 0);
    }
    // One by one, the refused row is found; the others go in. The block had written the rows
    // before it, and it, when the engine undid them.
    const std::uint64_t before = undone_ ? *undone_ : 0;
    bool counted = false;
    for (std::size_t r = 0; r < rows; ++r) {
        fill(single_, r, 0);
        execute(single_, r);
        if (!counted && undone_ && *undone_ != before) {
            *undone_ += r + 1;
            counted = true;
        }
    }
}

}  // namespace transfer
