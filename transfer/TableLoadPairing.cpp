// Which row of the table each line of the file is: the comparison by key, the rows whose key the
// file spells otherwise (trimmed, or as an insensitive collation compares), and the stored values
// a changed row keeps.
#include "transfer/TableLoadImpl.h"

#include "db/Error.h"
#include "transfer/Errors.h"
#include "transfer/Names.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace transfer {

using loading::count;
using loading::kCancelled;
using loading::Line;

// The file checked while the table's rows are read, under the import's reservation; then the
// two compared by key.
void TableLoad::Impl::checkAndCompare(db::Transaction& tra) {
    if (!plan_.byDifference()) {
        checkFile();
        return;
    }
    if (mergeCompare(tra)) return;
    TableScan scan(conn_, plan_, formats_, hasher_, index_);
    checkFile();
    scan.ready();
    // The rest of the table's read, reported as it goes.
    while (!scan.finished()) {
        if (progress_ && !progress_(Stage::Comparing, scan.rows())) throw Cancelled(kCancelled);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    scan.join();
    scan.settle(tra);
    table_ = scan.match();
    if (table_.dropped > 0 || !plan_.selfReferences.empty())
        nameDropped(tra, plan_, formats_, *digester_, index_, table_);
    pairRenamed(tra);
    if (progress_ && !progress_(Stage::Comparing, scan.rows())) throw Cancelled(kCancelled);
}

// Whether the file's first lines come in the key's order: a file in another (shuffled, sorted by
// another column) goes to the index before the merge has read, and dropped, rows of the table up
// to its first key.
bool TableLoad::Impl::startsInOrder(const KeyOrder& order) {
    constexpr std::uint64_t kLines = 1024;
    struct Enough {};
    std::string key, last;
    std::uint64_t lines = 0;
    bool ordered = true;
    try {
        forEachDataLine(*source_, plan_, hasher_, Stage::Checking, {},
                        [&](std::string_view line, std::uint64_t lineNo, std::uint64_t) {
                            converter_->convert(line, lineNo, *probe_, 0, all_, nullptr);
                            if (converter_->keyIsNull(*probe_, 0, all_)) return;
                            ordered = order.form(converter_->texts(*probe_, 0, all_), key) &&
                                      (lines == 0 || !(key < last));
                            if (!ordered || ++lines == kLines) throw Enough{};
                            last.swap(key);
                        });
    } catch (const Enough&) {
    } catch (const Error&) {  // the check that follows says what, and where
    }
    return ordered;
}

// A file in its key's order, compared with the table read in that order: true when the merge
// went to its end. A line or a row out of that order leaves everything as before, for the index.
bool TableLoad::Impl::mergeCompare(db::Transaction& tra) {
    if (keepEveryKey_ || !plan_.keyConstraint.empty() || !plan_.selfReferences.empty())
        return false;
    // Over a slow link the table's digests are read by the scan, on a thread of its own while the
    // file is checked: the merge took 71 s against the scan's 4.6 s for 50,000 rows over the VPN
    // profile.
    if (plan_.link) return false;
    std::vector<std::string> key;
    for (std::size_t k : plan_.key) key.push_back(plan_.columns[k].name);
    if (key != catalog_->primaryKey) return false;
    const std::optional<KeyOrder> order = KeyOrder::of(plan_, probe_->params());
    if (!order || !startsInOrder(*order)) return false;
    for (const TableReader::Sizing sizing : TableReader::sizingsFor(conn_)) {
        std::uint64_t rows = 0;
        try {
            TableMerge merge(tra, plan_, formats_, hasher_, *order, sizing);
            checkFile(&merge, &*order);
            merge.finish();
            table_ = merge.take();
            rows = merge.rows();
        } catch (const TableMerge::Interrupted& i) {
            index_ = KeyIndex();
            unkeyed_.clear();
            fileKeys_ = 0;
            if (i.why == TableMerge::Interrupted::Why::OutOfOrder) break;
            continue;
        }
        merged_ = true;
        pairRenamed(tra);
        if (progress_ && !progress_(Stage::Comparing, rows)) throw Cancelled(kCancelled);
        return true;
    }
    return false;
}

// A new line and a row the file seems to drop can be one row whose key the file changed: under a
// case- or accent-insensitive collation the database holds 'joão' and 'JOAO' one key, and a row
// renumbered while it keeps the unique key other rows refer to (EMP.CHEFE to EMP.COD) is still
// the row they refer to. The database itself says which row a new line names; the row then takes
// the line's key in place, and what refers to it stays.
void TableLoad::Impl::pairRenamed(db::Transaction& tra) {
    if (table_.droppedRows.empty()) return;
    std::vector<std::vector<std::size_t>> passes;
    // The unique key others refer to, when the rows are paired by another.
    if (!catalog_->referencedKey.empty() && catalog_->referencedKey != catalog_->primaryKey) {
        std::vector<std::size_t> by;
        for (const std::string& name : catalog_->referencedKey) {
            const int k = findName(columnNames_, name);
            if (k < 0 || !plan_.isCarried(static_cast<std::size_t>(k)) ||
                probe_->params()[static_cast<std::size_t>(k)].isBlob())
                break;
            by.push_back(static_cast<std::size_t>(k));
        }
        if (by.size() == catalog_->referencedKey.size() && by != plan_.key) passes.push_back(by);
    }
    if (std::any_of(plan_.key.begin(), plan_.key.end(),
                    [&](std::size_t k) { return plan_.columns[k].collated; }) &&
        std::all_of(plan_.key.begin(), plan_.key.end(),
                    [&](std::size_t k) { return plan_.columns[k].text; }))
        passes.push_back(plan_.key);
    if (passes.empty()) return;
    const values::RegionalFormats neutral = values::RegionalFormats::neutral();
    std::string keys;
    for (std::size_t k : plan_.key)
        keys += (keys.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name);
    LineAt lineAt(*lines_, plan_);
    std::vector<bool> renamed(table_.droppedRows.size(), false);
    std::vector<std::optional<std::string_view>> stored(plan_.columns.size());
    for (const std::vector<std::size_t>& by : passes) {
        std::string where;
        for (std::size_t k : by)
            where += (where.empty() ? " where " : " and ") +
                     db::quoteIdentifier(plan_.columns[k].name) + " = ?";
        const std::string sql =
            "select first 2 " + keys + " from " + db::quoteIdentifier(plan_.table) + where;
        for (const Line& at : linesOf(KeyIndex::State::New, false)) {
            const RowDigests d = verify(lineAt.read(at.offset, at.lineNo), at);
            std::vector<std::string> params;
            for (std::size_t k : by) {
                const db::Field& f = probe_->params()[k];
                if (db::isNull(f, probe_->buffer())) break;
                std::string v;
                db::appendText(v, f, probe_->buffer(), neutral);
                params.push_back(std::move(v));
            }
            if (params.size() != by.size()) continue;
            std::vector<std::string> held;
            {
                db::Cursor c(tra, sql, params);
                const bool one = c.fetch();
                for (std::size_t i = 0; one && i < plan_.key.size(); ++i) {
                    std::string v;
                    db::appendText(v, c.fields()[i], c.row(), formats_);
                    held.push_back(std::move(v));
                }
                // Two rows the line names: not one row renamed.
                if (one && c.fetch()) held.clear();
                c.close();
            }
            if (held.empty()) continue;
            for (std::size_t i = 0; i < plan_.key.size(); ++i) stored[plan_.key[i]] = held[i];
            const KeyIndex::Entry* dropped = table_.droppedKeys.find(digester_->keyOf(stored));
            if (!dropped || renamed[dropped->line() - 1]) continue;
            renamed[dropped->line() - 1] = true;
            renames_.push_back({table_.droppedRows[dropped->line() - 1].keyText, at, dropped->key});
            index_.find(d.key)->set(KeyIndex::State::Changed);
        }
    }
    if (renames_.empty()) return;
    // The renamed rows are kept, not dropped.
    std::vector<TableRow> rows;
    KeyIndex keysLeft;
    for (std::size_t i = 0; i < table_.droppedRows.size(); ++i) {
        if (renamed[i]) continue;
        bool fresh = false;
        keysLeft.insert(table_.droppedRows[i].key, rows.size() + 1, 0, 0, fresh);
        rows.push_back(table_.droppedRows[i]);
    }
    table_.droppedRows = std::move(rows);
    table_.droppedKeys = std::move(keysLeft);
    table_.dropped -= renames_.size();
    table_.changed += renames_.size();
}

// The renamed rows take the file's spelling of their key first: from then on the file's key
// names them, as any other changed row's.
void TableLoad::Impl::rename(db::Transaction& tra) {
    if (renames_.empty()) return;
    std::string declare, set, where;
    for (std::size_t i = 0; i < plan_.key.size(); ++i) {
        const std::string name = db::quoteIdentifier(plan_.columns[plan_.key[i]].name);
        const std::string type = "type of column " + db::quoteIdentifier(plan_.table) + "." + name;
        declare += (declare.empty() ? "" : ", ") + ("n" + std::to_string(i)) + " " + type +
                   " = ?, o" + std::to_string(i) + " " + type + " = ?";
        set += (set.empty() ? "" : ", ") + name + " = :n" + std::to_string(i);
        where += (where.empty() ? " where " : " and ") + name + " = :o" + std::to_string(i);
    }
    const std::string sql = "execute block (" + declare + ") returns (n integer) as begin update " +
                            db::quoteIdentifier(plan_.table) + " set " + set + where +
                            "; n = row_count; suspend; end";
    const values::RegionalFormats neutral = values::RegionalFormats::neutral();
    auto keyTexts = [&] {
        std::vector<std::string> out;
        for (std::size_t k : plan_.key) {
            std::string v;
            db::appendText(v, probe_->params()[k], probe_->buffer(), neutral);
            out.push_back(std::move(v));
        }
        return out;
    };
    LineAt lineAt(*lines_, plan_);
    for (const Rename& r : renames_) {
        verify(lineAt.read(r.at.offset, r.at.lineNo), r.at);
        const std::vector<std::string> fresh = keyTexts();
        converter_->storeKey(table_.keys[r.keyText], *probe_, 0, all_);
        const std::vector<std::string> old = keyTexts();
        std::vector<std::string> params;
        for (std::size_t i = 0; i < plan_.key.size(); ++i) {
            params.push_back(fresh[i]);
            params.push_back(old[i]);
        }
        try {
            const auto row = db::queryRow(tra, sql, params);
            if (row.empty() || row[0] != "1")
                throw RowRefused(msg::fill(msg::kRowVanished, {fileName_, count(r.at.lineNo)}),
                                 r.at.lineNo, {}, {}, {});
        } catch (const db::Error& e) {
            throw refused(e, &tra, fileName_, r.at.lineNo);
        }
        ++renamed_;
    }
}

// The key by which the row a changed line updates is stored, when the file spells it otherwise
// (the export trims it), and the text columns whose file text is the export's of the stored
// value: a multi-line note, blanks at a value's ends, '' where null is allowed stay as stored
// when the operator changed another column.
TableLoad::Impl::Route TableLoad::Impl::route(std::string_view line, std::uint64_t lineNo) {
    Route r;
    const auto stored = respelled_.find(lineNo);
    const auto [from, to] = inexact_.equal_range(lineNo);
    if (stored == respelled_.end() && from == to) return r;
    confirm(digestsOf(line, lineNo), lineNo);
    if (stored != respelled_.end()) {
        storedKey_ = table_.keys[stored->second];
        r.storedKey = &storedKey_;
    }
    const auto texts = converter_->texts(*probe_, 0, all_);
    for (auto it = from; it != to; ++it) {
        const Comparison::Inexact& v = table_.inexact[it->second];
        if (digester_->imageOf(texts[v.column]) == v.image) r.kept.push_back(v.column);
    }
    std::sort(r.kept.begin(), r.kept.end());
    return r;
}

}  // namespace transfer
