#include "transfer/TableLoad.h"

#include "db/Catalog.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/ImportPlan.h"
#include "transfer/KeyIndex.h"
#include "transfer/Names.h"
#include "transfer/RowConverter.h"
#include "transfer/RowWriter.h"
#include "transfer/TableDiff.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

namespace transfer {

namespace fs = std::filesystem;

namespace {

const std::string kCancelled(msg::kCancelledImport);

std::string count(std::uint64_t n) {
    return std::to_string(n);
}

// ---- Before anything changes

// Whose columns a header names, when it names exactly the columns of another table.
std::string ownerOf(db::Transaction& tra, const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::string>> columns;
    db::Cursor c(
        tra,
        "select trim(trailing from rf.rdb$relation_name), trim(trailing from rf.rdb$field_name)"
        " from rdb$relation_fields rf join rdb$relations r on r.rdb$relation_name = "
        "rf.rdb$relation_name"
        " where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null");
    while (c.fetch()) columns[c.text(0).value_or("")].push_back(c.text(1).value_or(""));
    c.close();
    for (const auto& entry : columns) {
        const std::vector<std::string>& list = entry.second;
        if (list.size() != names.size()) continue;
        const bool all = std::all_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return findName(list, n) >= 0; });
        if (all) return entry.first;
    }
    return {};
}

// The text each NOT NULL column that is no text takes when the file leaves it empty: its
// DEFAULT, evaluated once, in the host's formats.
void absentValues(db::Transaction& tra, ImportPlan& plan, const values::RegionalFormats& formats) {
    for (std::size_t k = 0; k < plan.columns.size(); ++k) {
        const db::ColumnInfo& c = plan.columns[k];
        if (!c.notNull || c.text || c.defaultExpression.empty()) continue;
        // The expression is the database's own, from its catalog.
        db::Cursor value(tra, "select cast(" + c.defaultExpression + " as type of column " +
                                  db::quoteIdentifier(plan.table) + "." +
                                  db::quoteIdentifier(c.name) + ") from rdb$database");
        if (value.fetch() && !db::isNull(value.fields()[0], value.row())) {
            std::string text;
            db::appendText(text, value.fields()[0], value.row(), formats);
            plan.absentValue[k] = std::move(text);
        }
        value.close();
    }
}

// The longest data line whose values a row of the table can hold, with room for what a hand
// may add (blanks around a value, a number or date written longer): so a file without line
// breaks, or with a line no row could take, is refused at once and not read into memory.
std::uint64_t longestLine(const ImportPlan& plan, const std::vector<db::Field>& params) {
    constexpr std::uint64_t kSlack = 64, kBlob = 256ull << 20, kSkipped = 64 << 10;
    std::uint64_t total = 0;
    for (const int k : plan.target) {
        const db::Field* f = k >= 0 ? &params[static_cast<std::size_t>(k)] : nullptr;
        total += tablefile::kDelimiter.size() + (!f            ? kSkipped
                                                 : f->isBlob() ? kBlob
                                                               : f->length + kSlack);
    }
    return total;
}

// ---- The comparison with the table

// One line of the file on its way in.
struct Line {
    std::uint64_t lineNo = 0, offset = 0;
    bool unkeyed = false;  // its key is null: new, and matched to nothing
};

}  // namespace

struct TableLoad::Impl {
    Impl(db::Connection& conn, const fs::path& file, const values::RegionalFormats& formats,
         const Progress& progress, const ImportHook& hook)
        : conn_(conn),
          file_(file),
          formats_(formats),
          progress_(progress),
          hook_(hook),
          fileName_(platform::utf8FromPath(file.filename())),
          hasher_(Hasher::randomKey()) {}

    void prepare(db::Transaction& read, const std::string& table);
    void compare(db::Transaction& tra);
    void erase(db::Transaction& tra);
    void write(db::Transaction& tra);
    void confirmFile();
    void verify(db::Transaction& tra);
    void verifyEmptiedAndFilled(db::Transaction& tra);
    [[noreturn]] void refuseVerified(std::string_view pattern, const KeyIndex::Entry& e,
                                     const std::string& rules);
    std::string rulesThat(bool deleting) const;
    // How a changed line's update names its row, and the stored values it keeps.
    struct Route {
        const std::vector<std::optional<std::string>>* storedKey = nullptr;
        std::vector<std::size_t> kept;
    };
    Route route(std::string_view line, std::uint64_t lineNo);
    [[noreturn]] void explain(const db::Error& e) const;
    void link(const Impl& parent, db::Transaction& tra);
    void fixBefore(const Impl& parent, db::Transaction& tra);

    void openFile();
    void planFile(db::Transaction& tra);
    void checkFile();
    void checkAndCompare(db::Transaction& tra);
    void refuseDroppedParent(std::uint64_t lineNo, const SelfReference& ref, const Digest& parent);
    void deleteDropped(db::Transaction& tra);
    std::vector<Line> linesOf(KeyIndex::State state, bool unkeyed);
    void writeChanged(db::Transaction& tra);
    void writeNew(db::Transaction& tra);
    void retryDeferred(db::Transaction& tra);
    struct Deferred;
    struct Holder {
        std::uint64_t lineNo = 0;
        std::string constraint, columns, values;
    };
    std::vector<Holder> holdersOf(db::Transaction& tra, LineAt& lineAt, const Deferred& d);
    // Returns how many rows, at the end, wait round a circle.
    std::size_t orderDeferred(db::Transaction& tra, LineAt& lineAt);
    bool park(db::Transaction& tra, LineAt& lineAt, std::size_t circling);
    [[noreturn]] void refuseDeferred(db::Transaction& tra, LineAt& lineAt, const Deferred& d);
    RowDigests digestsOf(std::string_view line, std::uint64_t lineNo);
    RowDigests verify(std::string_view line, const Line& at);
    void confirm(const RowDigests& d, std::uint64_t lineNo) const;
    RowWriter::Check checked();
    std::optional<std::uint64_t> unkeyedValues(std::uint64_t lineNo) const;
    std::optional<Digest> pendingParent(std::uint64_t lineNo, const RowDigests& d);
    RowWriter::Batching batching() const;
    std::vector<std::size_t> identityKey() const;
    void pairRenamed(db::Transaction& tra);
    void rename(db::Transaction& tra);
    std::vector<GeneratorAdvance> moveIdentities(db::Transaction& tra, bool apply);
    Progress writing() const;
    std::uintmax_t fileSize() const;

    db::Connection& conn_;
    const fs::path file_;
    const values::RegionalFormats& formats_;
    const Progress& progress_;
    const ImportHook hook_;
    const std::string fileName_;
    ImportResult result_;

    std::optional<tablefile::FileSource> source_, lines_;
    std::string headerLine_;
    std::optional<db::TableCatalog> catalog_;
    ImportPlan plan_;
    std::vector<std::string> columnNames_;
    std::optional<RowConverter> converter_;
    std::optional<db::Statement> probe_;
    ParamMap all_;
    Hasher hasher_;
    std::optional<RowDigester> digester_;
    FileProfile profile_;
    PassCheck pass_;
    std::uintmax_t checkedSize_ = 0;

    KeyIndex index_;  // the file's keys
    std::vector<std::pair<Line, std::uint64_t>>
        unkeyed_;  // lines whose key is null, and their values' digest
    Comparison table_;
    std::uint64_t updated_ = 0, inserted_ = 0, unlinked_ = 0, deleted_ = 0, renamed_ = 0,
                  parked_ = 0;
    // Rows the writers' statements wrote and the engine undid, to be tried again.
    std::uint64_t undoneUpdates_ = 0, undoneInserts_ = 0;
    // Changed rows whose stored key the file spells otherwise, by their line: into table_.keys.
    std::unordered_map<std::uint64_t, std::size_t> respelled_;
    std::vector<std::optional<std::string>> storedKey_;
    // Changed rows' stored text values that the export writes otherwise, by their line: into
    // table_.inexact.
    std::unordered_multimap<std::uint64_t, std::size_t> inexact_;
    // New lines that name, as the database compares keys, a row the file seemed to drop.
    struct Rename {
        std::size_t keyText = 0;  // the row's stored key, into table_.keys
        Line at;
        Digest stored;  // that key's digest
    };
    std::vector<Rename> renames_;
    // Rows that wait: for the row they refer to (by its key), or to be tried again.
    std::unordered_multimap<std::uint64_t, std::pair<Digest, Line>> waiting_;
    std::vector<Line> lateUpdates_;
    struct Deferred {
        Line at;
        bool update = false;
    };
    std::vector<Deferred> deferred_;

    // A reference of this table to another of the set, and what its rows need before that
    // table's deletes.
    struct Link {
        const Impl* parent = nullptr;
        std::string constraint;
        std::vector<std::size_t> columns;  // of this plan, in the order of the parent's key
        std::vector<bool> keyIsText;       // per part of the parent's key
        bool nullable = true;
        KeyTexts unlink;          // keys of rows to unlink first
        std::vector<Line> early;  // lines to write first
    };
    std::vector<Link> links_;
};

void TableLoad::Impl::openFile() {
    try {
        source_.emplace(file_);
        lines_.emplace(file_);
        tablefile::LineReader reader(*source_);
        const std::optional<std::string> head = tablefile::readHead(reader);
        if (!head) throw FileRefused(msg::fill(msg::kNotATableFile, {fileName_}));
        headerLine_ = *head;
    } catch (const tablefile::ReadError& e) {
        throw FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(file_), e.reason}),
                        file_);
    } catch (const tablefile::LineTooLong& e) {
        if (e.limit != 0)
            throw FileRefused(
                msg::fill(msg::kHeadLineOverLimit, {fileName_, count(e.line), count(e.limit)}));
        throw FileRefused(
            msg::fill(msg::kLineTooLong, {fileName_, count(e.line), count(e.length)}));
    }
}

void TableLoad::Impl::planFile(db::Transaction& tra) {
    catalog_.emplace(db::readCatalog(tra, result_.table));
    if (catalog_->kind == db::TableKind::GlobalTemporary)
        throw FileRefused(msg::fill(msg::kTemporaryTable, {result_.table}));
    try {
        plan_ = planImport(result_.table, fileName_, *catalog_, headerLine_);
    } catch (const HeaderUnknown& e) {
        const std::string owner = ownerOf(tra, e.names);
        if (owner.empty()) throw;
        throw HeaderUnknown(msg::fill(msg::kHeaderOtherTable,
                                      {fileName_, result_.table, msg::listed(e.names), owner}),
                            e.names);
    }
    absentValues(tra, plan_, formats_);
    for (const db::ColumnInfo& c : plan_.columns) columnNames_.push_back(c.name);
    converter_.emplace(plan_, formats_, source_->encoding());
    digester_.emplace(plan_, hasher_);
    all_ = ParamMap::all(plan_);
    probe_.emplace(RowWriter::rowStatement(tra, plan_));
    plan_.longestLine = longestLine(plan_, probe_->params());
    result_.byDifference = plan_.byDifference();
}

// Every value converts, every line has its fields and the file holds no key twice, before
// anything changes.
void TableLoad::Impl::checkFile() {
    profile_.longestBlob.assign(plan_.columns.size(), 0);
    const bool keyed = plan_.byDifference();
    // The keys' room, once the first lines tell how long a line is.
    constexpr std::uint64_t kSampled = 4096;
    std::uint64_t seen = 0, firstOffset = 0;
    const std::uintmax_t size = fileSize();
    pass_ = forEachDataLine(
        *source_, plan_, hasher_, Stage::Checking, progress_,
        [&](std::string_view line, std::uint64_t lineNo, std::uint64_t offset) {
            converter_->convert(line, lineNo, *probe_, 0, all_, &profile_);
            if (!keyed) return;
            if (seen++ == 0) firstOffset = offset;
            if (const std::uint64_t each = (offset - firstOffset) / (kSampled - 1);
                seen == kSampled && each > 0 && size > firstOffset)
                index_.reserve((size - firstOffset) / each * 21 / 20);
            const RowDigests d = digester_->of(converter_->texts(*probe_, 0, all_));
            if (converter_->keyIsNull(*probe_, 0, all_)) {
                unkeyed_.push_back({{lineNo, offset}, d.values});
                return;
            }
            bool fresh = false;
            const KeyIndex::Entry& e = index_.insert(d.key, lineNo, offset, d.values, fresh);
            if (!fresh)
                throw KeyRepeated(
                    msg::fill(msg::kDuplicateKey, {fileName_, count(e.line()), count(lineNo),
                                                   converter_->keyText(*probe_, 0, all_)}),
                    e.line(), lineNo, plan_.columns[plan_.key.front()].name);
        });
    profile_.rows = pass_.rows;
    profile_.bytes = pass_.bytes;
    checkedSize_ = fileSize();
    result_.rows = pass_.rows;
}

// The file checked while the table's rows are read, under the import's reservation; then the
// two compared by key.
void TableLoad::Impl::checkAndCompare(db::Transaction& tra) {
    if (!plan_.byDifference()) {
        checkFile();
        return;
    }
    TableScan scan(conn_, plan_, formats_, hasher_, index_);
    checkFile();
    scan.ready();
    // The rest of the table's read, reported as it goes.
    while (!scan.finished()) {
        if (progress_ && !progress_(Stage::Comparing, scan.rows())) throw Cancelled(kCancelled);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    scan.join();
    table_ = scan.match();
    if (table_.dropped > 0 || !plan_.selfReferences.empty())
        nameDropped(tra, plan_, formats_, *digester_, index_, table_);
    pairRenamed(tra);
    if (progress_ && !progress_(Stage::Comparing, scan.rows())) throw Cancelled(kCancelled);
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

void TableLoad::Impl::refuseDroppedParent(std::uint64_t lineNo, const SelfReference& ref,
                                          const Digest& parent) {
    std::string columns, key;
    for (std::size_t k : ref.columns)
        columns += (columns.empty() ? "" : ", ") + plan_.columns[k].name;
    if (const KeyIndex::Entry* d = table_.droppedKeys.find(parent))
        key = table_.keys.shown(table_.droppedRows[d->line() - 1].keyText, plan_);
    throw FileRefused(msg::fill(msg::kRefersToDropped, {fileName_, count(lineNo), columns, key}));
}

// Rows the file dropped go first, so the unique values they held are free; a row the file
// keeps that still refers to one of them is unlinked before, and rows referring to each other
// go children first.
void TableLoad::Impl::deleteDropped(db::Transaction& tra) {
    if (progress_ && !progress_(Stage::Deleting, 0)) throw Cancelled(kCancelled);
    if (!plan_.selfReferences.empty()) {
        RowWriter unlink(tra, *converter_, RowWriter::Kind::Unlink, profile_, batching());
        for (const TableRow& r : table_.linked) {
            if (!table_.droppedKeys.find(*r.parent)) continue;
            const KeyIndex::Entry* e = index_.find(r.key);
            // Kept as it is, it would go with the row it refers to.
            if (e->state() == KeyIndex::State::Unchanged)
                refuseDroppedParent(e->line(), plan_.selfReferences[0], *r.parent);
            unlink.addKey(table_.keys[r.keyText]);
        }
        unlink.flush();
        unlinked_ = unlink.written();
    }

    // Children first: a row goes once no dropped row refers to it any more.
    std::vector<std::uint32_t> children(table_.droppedRows.size(), 0);
    std::vector<std::size_t> parentOf(table_.droppedRows.size(), SIZE_MAX);
    for (std::size_t i = 0; i < table_.droppedRows.size(); ++i)
        if (const auto& p = table_.droppedRows[i].parent)
            if (const KeyIndex::Entry* d = table_.droppedKeys.find(*p)) {
                parentOf[i] = d->line() - 1;
                ++children[parentOf[i]];
            }
    RowWriter erase(tra, *converter_, RowWriter::Kind::Delete, profile_, batching());
    ProgressGate gate(progress_, Stage::Deleting);
    std::uint64_t done = 0;
    std::vector<std::size_t> ready;
    auto remove = [&](std::size_t first) {
        ready.push_back(first);
        while (!ready.empty()) {
            const std::size_t i = ready.back();
            ready.pop_back();
            erase.addKey(table_.keys[table_.droppedRows[i].keyText]);
            children[i] = UINT32_MAX;
            if (!gate.row(++done)) throw Cancelled(kCancelled);
            if (parentOf[i] != SIZE_MAX && --children[parentOf[i]] == 0)
                ready.push_back(parentOf[i]);
        }
    };
    for (std::size_t i = 0; i < table_.droppedRows.size(); ++i)
        if (children[i] == 0) remove(i);
    // What is left refers round in a circle: unlinked, it goes in any order.
    std::vector<std::size_t> circle;
    for (std::size_t i = 0; i < table_.droppedRows.size(); ++i)
        if (children[i] != UINT32_MAX) circle.push_back(i);
    if (!circle.empty()) {
        erase.flush();
        RowWriter unlink(tra, *converter_, RowWriter::Kind::Unlink, profile_, batching());
        for (std::size_t i : circle) unlink.addKey(table_.keys[table_.droppedRows[i].keyText]);
        unlink.flush();
        unlinked_ += unlink.written();
        for (std::size_t i : circle) erase.addKey(table_.keys[table_.droppedRows[i].keyText]);
    }
    erase.flush();
    deleted_ = erase.written();
    if (!gate.finish(done)) throw Cancelled(kCancelled);
}

RowDigests TableLoad::Impl::digestsOf(std::string_view line, std::uint64_t lineNo) {
    converter_->convert(line, lineNo, *probe_, 0, all_, &profile_);
    return digester_->of(converter_->texts(*probe_, 0, all_));
}

// A line read again by its place in the file: it must be the line that was checked.
RowDigests TableLoad::Impl::verify(std::string_view line, const Line& at) {
    const RowDigests d = digestsOf(line, at.lineNo);
    confirm(d, at.lineNo);
    return d;
}

void TableLoad::Impl::confirm(const RowDigests& d, std::uint64_t lineNo) const {
    const KeyIndex::Entry* e = index_.find(d.key);
    const bool same =
        (e && e->line() == lineNo && e->values == d.values) || unkeyedValues(lineNo) == d.values;
    if (!same) throw FileChanged(msg::fill(msg::kFileChanged, {fileName_}));
}

// The same for a line a writer converted for its statement: no second conversion.
RowWriter::Check TableLoad::Impl::checked() {
    return [this](const db::Statement& st, std::size_t first, const ParamMap& map,
                  std::uint64_t lineNo, std::uint64_t) {
        confirm(digester_->of(converter_->texts(st, first, map)), lineNo);
    };
}

std::optional<std::uint64_t> TableLoad::Impl::unkeyedValues(std::uint64_t lineNo) const {
    const auto at =
        std::lower_bound(unkeyed_.begin(), unkeyed_.end(), lineNo,
                         [](const auto& u, std::uint64_t n) { return u.first.lineNo < n; });
    if (at == unkeyed_.end() || at->first.lineNo != lineNo) return std::nullopt;
    return at->second;
}

// The other row of the table this line's row refers to, when it is not there yet; refused
// when the file drops it.
std::optional<Digest> TableLoad::Impl::pendingParent(std::uint64_t lineNo, const RowDigests& d) {
    const auto texts = converter_->texts(*probe_, 0, all_);
    for (const SelfReference& r : plan_.selfReferences) {
        const std::optional<Digest> parent = digester_->referenceOf(r, texts);
        if (!parent || *parent == d.key) continue;
        const KeyIndex::Entry* e = index_.find(*parent);
        if (!e) {
            if (table_.droppedKeys.find(*parent)) refuseDroppedParent(lineNo, r, *parent);
            continue;  // in neither: the database says so
        }
        if (e->state() == KeyIndex::State::New) return parent;
    }
    return std::nullopt;
}

// The key's identity columns, which the database numbers in a new row that leaves them empty.
std::vector<std::size_t> TableLoad::Impl::identityKey() const {
    std::vector<std::size_t> out;
    for (std::size_t k : plan_.key)
        if (!plan_.columns[k].identityGenerator.empty()) out.push_back(k);
    return out;
}

// Explicit values loaded into an identity column leave its generator behind them: it is moved
// to the column's highest value, so the application's next row gets a key of its own. With
// `apply` false, only said (a generator does not roll back).
std::vector<GeneratorAdvance> TableLoad::Impl::moveIdentities(db::Transaction& tra, bool apply) {
    std::vector<GeneratorAdvance> out;
    for (const db::ColumnInfo& c : plan_.columns) {
        if (c.identityGenerator.empty()) continue;
        const auto row =
            db::queryRow(tra, "select max(" + db::quoteIdentifier(c.name) + "), gen_id(" +
                                  db::quoteIdentifier(c.identityGenerator) + ", 0) from " +
                                  db::quoteIdentifier(plan_.table));
        if (row.size() < 2 || !row[0] || !row[1]) continue;
        const std::int64_t highest = std::stoll(*row[0]), current = std::stoll(*row[1]);
        if (highest <= current) continue;
        if (apply)
            db::queryRow(tra, "select gen_id(" + db::quoteIdentifier(c.identityGenerator) + ", " +
                                  std::to_string(highest - current) + ") from rdb$database");
        out.push_back({c.name, highest});
    }
    return out;
}

RowWriter::Batching TableLoad::Impl::batching() const {
    return conn_.isRemote() ? RowWriter::Batching::Remote : RowWriter::Batching::InProcess;
}

// The writing passes report the rows written so far, however many lines they read past.
Progress TableLoad::Impl::writing() const {
    if (!progress_) return {};
    return [this](Stage stage, std::uint64_t) { return progress_(stage, updated_ + inserted_); };
}

// The lines of `state`, in the file's order (and the unkeyed ones with them, for new rows).
std::vector<Line> TableLoad::Impl::linesOf(KeyIndex::State state, bool unkeyed) {
    std::vector<Line> lines;
    index_.forEach([&](KeyIndex::Entry& e) {
        if (e.state() == state) lines.push_back({e.line(), e.offset});
    });
    if (unkeyed)
        for (const auto& u : unkeyed_) {
            Line l = u.first;
            l.unkeyed = true;
            lines.push_back(l);
        }
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.offset < b.offset; });
    return lines;
}

void TableLoad::Impl::writeChanged(db::Transaction& tra) {
    if (table_.changed == 0) return;
    RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching(), hook_);
    update.setUndoneCounter(&undoneUpdates_);
    update.setDefer([&](std::uint64_t lineNo, std::uint64_t offset) {
        deferred_.push_back({{lineNo, offset}, true});
    });
    const bool linked = !plan_.selfReferences.empty();
    if (!linked) update.setCheck(checked());
    LineAt lineAt(*lines_, plan_);
    ProgressGate gate(progress_, Stage::Loading);
    for (const Line& at : linesOf(KeyIndex::State::Changed, false)) {
        const std::string_view line = lineAt.read(at.offset, at.lineNo);
        // A row that now refers to a new one waits until that one is in.
        if (linked && pendingParent(at.lineNo, verify(line, at))) {
            lateUpdates_.push_back(at);
            continue;
        }
        const Route r = route(line, at.lineNo);
        update.add(line, at.lineNo, at.offset, r.storedKey, &r.kept);
        if (!gate.row(++updated_)) throw Cancelled(kCancelled);
    }
    update.flush();
    if (!gate.finish(updated_)) throw Cancelled(kCancelled);
}

void TableLoad::Impl::writeNew(db::Transaction& tra) {
    RowWriter insert(tra, *converter_, RowWriter::Kind::Insert, profile_, batching(), hook_);
    insert.setUndoneCounter(&undoneInserts_);
    // A new row whose identity key the file leaves empty is numbered by the database, which
    // takes no explicit null there.
    std::optional<RowWriter> numbered;
    if (!identityKey().empty() && !unkeyed_.empty())
        numbered.emplace(tra, *converter_, RowWriter::Kind::Insert, profile_, batching(), hook_,
                         identityKey());
    if (numbered) numbered->setUndoneCounter(&undoneInserts_);
    auto writerFor = [&](const Line& at) -> RowWriter& {
        return at.unkeyed && numbered ? *numbered : insert;
    };
    // Emptied first, the table holds nothing a row could wait for.
    if (plan_.byDifference())
        for (RowWriter* w : {&insert, numbered ? &*numbered : nullptr})
            if (w)
                w->setDefer([&](std::uint64_t lineNo, std::uint64_t offset) {
                    deferred_.push_back(
                        {{lineNo, offset, unkeyedValues(lineNo).has_value()}, false});
                });
    const bool linked = !plan_.selfReferences.empty();
    LineAt lineAt(*lines_, plan_), waitedAt(*lines_, plan_);
    ProgressGate gate(progress_, Stage::Loading);
    // A row written lets the rows that wait for it go in after it.
    std::vector<Line> released;
    auto written = [&](const Digest& key) {
        if (KeyIndex::Entry* e = index_.find(key)) e->set(KeyIndex::State::Written);
        auto [from, to] = waiting_.equal_range(key.lo);
        for (auto it = from; it != to;)
            if (it->second.first == key) {
                released.push_back(it->second.second);
                it = waiting_.erase(it);
            } else {
                ++it;
            }
    };
    auto write = [&](std::string_view line, const Line& at, const RowDigests& d) {
        writerFor(at).add(line, at.lineNo, at.offset);
        if (!gate.row(updated_ + ++inserted_)) throw Cancelled(kCancelled);
        if (!linked || at.unkeyed) return;
        written(d.key);
        while (!released.empty()) {
            const Line next = released.back();
            released.pop_back();
            const std::string_view text = waitedAt.read(next.offset, next.lineNo);
            const RowDigests r = verify(text, next);
            insert.add(text, next.lineNo, next.offset);
            if (!gate.row(updated_ + ++inserted_)) throw Cancelled(kCancelled);
            written(r.key);
        }
    };

    if (!plan_.byDifference()) {
        // Emptied and filled: every line, in one pass that must find the file as it was checked.
        forEachDataLine(
            *source_, plan_, hasher_, Stage::Loading, writing(),
            [&](std::string_view line, std::uint64_t lineNo, std::uint64_t offset) {
                insert.add(line, lineNo, offset);
                ++inserted_;
            },
            &pass_);
    } else {
        if (!linked) {
            insert.setCheck(checked());
            if (numbered) numbered->setCheck(checked());
        }
        for (const Line& at : linesOf(KeyIndex::State::New, true)) {
            const std::string_view line = lineAt.read(at.offset, at.lineNo);
            if (!linked) {
                write(line, at, {});
                continue;
            }
            const RowDigests d = verify(line, at);
            if (!at.unkeyed)
                if (const auto parent = pendingParent(at.lineNo, d)) {
                    waiting_.emplace(parent->lo, std::make_pair(*parent, at));
                    continue;
                }
            write(line, at, d);
        }
    }
    insert.flush();
    if (numbered) numbered->flush();
    if (!gate.finish(updated_ + inserted_)) throw Cancelled(kCancelled);
    if (!waiting_.empty()) {
        // Rows that refer to each other round in a circle: none can go in first.
        const Line a = waiting_.begin()->second.second;
        const Digest parent = waiting_.begin()->second.first;
        std::string columns;
        for (std::size_t k : plan_.selfReferences[0].columns)
            columns += (columns.empty() ? "" : ", ") + plan_.columns[k].name;
        const std::uint64_t b = index_.find(parent)->line();
        throw FileRefused(msg::fill(msg::kSelfCycle, {fileName_, count(std::min(a.lineNo, b)),
                                                      count(std::max(a.lineNo, b)), columns}));
    }

    // Rows that changed to refer to a new row, now that it is there.
    if (!lateUpdates_.empty()) {
        RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching());
        update.setUndoneCounter(&undoneUpdates_);
        update.setDefer([&](std::uint64_t lineNo, std::uint64_t offset) {
            deferred_.push_back({{lineNo, offset}, true});
        });
        for (const Line& at : lateUpdates_) {
            const std::string_view text = lineAt.read(at.offset, at.lineNo);
            verify(text, at);
            const Route r = route(text, at.lineNo);
            update.add(text, at.lineNo, at.offset, r.storedKey, &r.kept);
            ++updated_;
        }
        update.flush();
    }
    for (const Deferred& d : deferred_) --(d.update ? updated_ : inserted_);
}

// Rows refused while a unique value they take was still another's, or while the row they refer
// to was not in yet: tried again, alternately from the end, for as long as each round writes
// some; when a round writes none, the first one's refusal stands.
void TableLoad::Impl::retryDeferred(db::Transaction& tra) {
    if (deferred_.empty()) return;
    LineAt lineAt(*lines_, plan_);
    RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_,
                     RowWriter::Batching::OneByOne);
    RowWriter insert(tra, *converter_, RowWriter::Kind::Insert, profile_,
                     RowWriter::Batching::OneByOne);
    RowWriter numbered(tra, *converter_, RowWriter::Kind::Insert, profile_,
                       RowWriter::Batching::OneByOne, {}, identityKey());
    std::vector<Deferred> round;
    const Deferred* current = nullptr;
    auto again = [&](std::uint64_t, std::uint64_t) { deferred_.push_back(*current); };
    update.setDefer(again);
    insert.setDefer(again);
    numbered.setDefer(again);
    update.setUndoneCounter(&undoneUpdates_);
    insert.setUndoneCounter(&undoneInserts_);
    numbered.setUndoneCounter(&undoneInserts_);
    if (const std::size_t circling = orderDeferred(tra, lineAt); circling > 0)
        park(tra, lineAt, circling);
    bool backwards = false;
    while (!deferred_.empty()) {
        round.clear();
        round.swap(deferred_);
        if (backwards) std::reverse(round.begin(), round.end());
        backwards = !backwards;
        for (const Deferred& d : round) {
            current = &d;
            const std::string_view text = lineAt.read(d.at.offset, d.at.lineNo);
            verify(text, d.at);
            RowWriter& writer = d.update ? update : d.at.unkeyed ? numbered : insert;
            const std::uint64_t before = writer.written();
            const Route r = d.update ? route(text, d.at.lineNo) : Route{};
            writer.add(text, d.at.lineNo, d.at.offset, r.storedKey, &r.kept);
            if (writer.written() > before) ++(d.update ? updated_ : inserted_);
        }
        if (deferred_.size() < round.size()) continue;
        refuseDeferred(tra, lineAt, deferred_.front());
    }
}

// The rows of the file that hold, in the table as it is now, a unique value the line of `d`
// asks for: each with the key, its columns and the values asked.
std::vector<TableLoad::Impl::Holder> TableLoad::Impl::holdersOf(db::Transaction& tra,
                                                                LineAt& lineAt, const Deferred& d) {
    std::vector<Holder> out;
    const std::string_view text = lineAt.read(d.at.offset, d.at.lineNo);
    const RowDigests own = verify(text, d.at);
    const auto texts = converter_->texts(*probe_, 0, all_);
    const values::RegionalFormats neutral = values::RegionalFormats::neutral();
    std::string keys;
    for (std::size_t k : plan_.key)
        keys += (keys.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name);
    for (const db::UniqueKey& u : catalog_->uniqueKeys) {
        std::string where;
        std::vector<std::string> params;
        bool usable = true;
        for (const std::string& name : u.columns) {
            const int k = findName(columnNames_, name);
            if (k < 0 || !texts[static_cast<std::size_t>(k)] ||
                probe_->params()[static_cast<std::size_t>(k)].isBlob()) {
                usable = false;
                break;
            }
            std::string value;
            db::appendText(value, probe_->params()[static_cast<std::size_t>(k)], probe_->buffer(),
                           neutral);
            params.push_back(std::move(value));
            where += (where.empty() ? " where " : " and ") + db::quoteIdentifier(name) + " = ?";
        }
        if (!usable) continue;
        db::Cursor holder(
            tra, "select " + keys + " from " + db::quoteIdentifier(plan_.table) + where, params);
        if (!holder.fetch()) continue;
        std::vector<std::string> held;
        std::vector<std::optional<std::string_view>> parts(plan_.columns.size());
        for (std::size_t i = 0; i < plan_.key.size(); ++i) {
            std::string v;
            db::appendText(v, holder.fields()[i], holder.row(), formats_);
            held.push_back(std::move(v));
        }
        for (std::size_t i = 0; i < plan_.key.size(); ++i) parts[plan_.key[i]] = held[i];
        holder.close();
        const Digest key = digester_->of(parts).key;
        const KeyIndex::Entry* e = key == own.key ? nullptr : index_.find(key);
        if (!e) continue;
        std::string values;
        for (const std::string& p : params) values += (values.empty() ? "" : ", ") + p;
        out.push_back({e->line(), u.constraint, msg::listed(u.columns), std::move(values)});
    }
    return out;
}

// Rows refused for a unique value another of them still holds go after that one: a chain of
// values moving from row to row loads in one pass, whatever the file's order. Rows in a circle
// keep their place, after the others.
std::size_t TableLoad::Impl::orderDeferred(db::Transaction& tra, LineAt& lineAt) {
    if (deferred_.size() < 2 || catalog_->uniqueKeys.empty()) return 0;
    std::unordered_map<std::uint64_t, std::size_t> at;  // line -> index into deferred_
    for (std::size_t i = 0; i < deferred_.size(); ++i) at.emplace(deferred_[i].at.lineNo, i);
    std::vector<std::vector<std::size_t>> waiting(deferred_.size());  // by the row they wait for
    std::vector<std::size_t> waitsFor(deferred_.size(), 0);
    for (std::size_t i = 0; i < deferred_.size(); ++i)
        for (const Holder& h : holdersOf(tra, lineAt, deferred_[i]))
            if (const auto j = at.find(h.lineNo); j != at.end() && j->second != i) {
                waiting[j->second].push_back(i);
                ++waitsFor[i];
            }
    std::vector<Deferred> ordered;
    std::vector<std::size_t> ready;
    std::vector<bool> placed(deferred_.size(), false);
    for (std::size_t i = 0; i < deferred_.size(); ++i)
        if (waitsFor[i] == 0) ready.push_back(i);
    while (!ready.empty()) {
        const std::size_t i = ready.back();
        ready.pop_back();
        ordered.push_back(deferred_[i]);
        placed[i] = true;
        for (std::size_t w : waiting[i])
            if (--waitsFor[w] == 0) ready.push_back(w);
    }
    std::size_t circling = 0;
    for (std::size_t i = 0; i < deferred_.size(); ++i)
        if (!placed[i]) {
            // Those that others of the circle wait for first: they are the ones to park.
            ordered.push_back(deferred_[i]);
            ++circling;
        }
    deferred_ = std::move(ordered);
    return circling;
}

// Rows that trade unique values round a circle (a swap, a rotation) cannot go one after another:
// each first takes a value of its own that no row holds (its unique columns parked), so the others
// find theirs free; each then takes its value from the file with the rest. Only single-column
// unique keys of numbers or text can be parked; false when a row of the circle has another, or
// the database refuses a parked value.
bool TableLoad::Impl::park(db::Transaction& tra, LineAt& lineAt, std::size_t circling) {
    std::vector<std::size_t> columns;
    for (const db::UniqueKey& u : catalog_->uniqueKeys) {
        if (u.columns.size() != 1) return false;
        const int k = findName(columnNames_, u.columns[0]);
        if (k < 0) return false;
        const db::FieldType t = probe_->params()[static_cast<std::size_t>(k)].type;
        const bool number = t == db::FieldType::SmallInt || t == db::FieldType::Integer ||
                            t == db::FieldType::BigInt;
        const bool text = t == db::FieldType::VarChar || t == db::FieldType::Char;
        if (!number && !text) return false;
        if (text && probe_->params()[static_cast<std::size_t>(k)].length < 12) return false;
        columns.push_back(static_cast<std::size_t>(k));
    }
    const std::string table = db::quoteIdentifier(plan_.table);
    std::vector<std::string> base;  // per column: the highest number held, or empty for text
    for (std::size_t k : columns) {
        const db::FieldType t = probe_->params()[k].type;
        if (t == db::FieldType::VarChar || t == db::FieldType::Char) {
            base.emplace_back();
            continue;
        }
        const auto row =
            db::queryRow(tra, "select coalesce(max(" + db::quoteIdentifier(plan_.columns[k].name) +
                                  "), 0) from " + table);
        base.push_back(row.empty() || !row[0] ? "0" : *row[0]);
    }
    // execute block (n, the numbers' bases, the key): each row parked on a value of its own.
    std::string declare = "n integer = ?", set, where;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = db::quoteIdentifier(plan_.columns[columns[i]].name);
        if (!base[i].empty()) declare += ", b" + std::to_string(i) + " bigint = ?";
        set += (set.empty() ? "" : ", ") + name + " = " +
               (base[i].empty() ? std::string("'~tarvolo ' || :n")
                                : ":b" + std::to_string(i) + " + :n");
    }
    for (std::size_t i = 0; i < plan_.key.size(); ++i) {
        const std::string name = db::quoteIdentifier(plan_.columns[plan_.key[i]].name);
        declare += ", k" + std::to_string(i) + " type of column " + table + "." + name + " = ?";
        where += (where.empty() ? " where " : " and ") + name + " = :k" + std::to_string(i);
    }
    const std::string sql = "execute block (" + declare + ") returns (c integer) as begin update " +
                            table + " set " + set + where + "; c = row_count; suspend; end";
    const values::RegionalFormats neutral = values::RegionalFormats::neutral();
    const std::size_t first = deferred_.size() - circling;
    for (std::size_t r = first; r < deferred_.size(); ++r) {
        const Deferred& d = deferred_[r];
        if (!d.update) return false;
        const Route route = this->route(lineAt.read(d.at.offset, d.at.lineNo), d.at.lineNo);
        verify(lineAt.read(d.at.offset, d.at.lineNo), d.at);
        if (route.storedKey) converter_->storeKey(*route.storedKey, *probe_, 0, all_);
        std::vector<std::string> params{std::to_string(r - first + 1)};
        for (const std::string& b : base)
            if (!b.empty()) params.push_back(b);
        for (std::size_t k : plan_.key) {
            std::string v;
            db::appendText(v, probe_->params()[k], probe_->buffer(), neutral);
            params.push_back(std::move(v));
        }
        try {
            const auto row = db::queryRow(tra, sql, params);
            if (row.empty() || row[0] != "1") return false;
        } catch (const db::Error&) {
            return false;
        }
        ++parked_;
    }
    return true;
}

// The refusal of a row that no order of the writes lets in, with the line whose row holds the
// unique value it asks for, when there is one.
[[noreturn]] void TableLoad::Impl::refuseDeferred(db::Transaction& tra, LineAt& lineAt,
                                                  const Deferred& d) {
    for (const Holder& h : holdersOf(tra, lineAt, d)) {
        // The holder waits too: each asks for what the other has. Otherwise the value is
        // simply taken, and the database's refusal says so.
        const bool waits = std::any_of(deferred_.begin(), deferred_.end(),
                                       [&](const Deferred& o) { return o.at.lineNo == h.lineNo; });
        if (!waits) continue;
        const std::uint64_t a = d.at.lineNo, b = h.lineNo;
        throw FileRefused(
            msg::fill(msg::kUniqueHeldBy, {fileName_, count(std::min(a, b)), count(std::max(a, b)),
                                           count(a), h.constraint, h.columns, h.values, count(b)}));
    }
    const std::string_view text = lineAt.read(d.at.offset, d.at.lineNo);
    verify(text, d.at);
    RowWriter writer(tra, *converter_, d.update ? RowWriter::Kind::Update : RowWriter::Kind::Insert,
                     profile_, RowWriter::Batching::OneByOne);
    // Nothing was written since it was refused in this very round: it is refused again.
    writer.add(text, d.at.lineNo, d.at.offset);
    throw FileChanged(msg::fill(msg::kFileChanged, {fileName_}));
}

// ---- The table as the writes left it

// The database's rules that could delete (or change) rows of this table behind the load's
// back: this table's foreign keys with an action, and triggers, named as the catalog has them.
std::string TableLoad::Impl::rulesThat(bool deleting) const {
    std::vector<std::string> rules;
    for (const db::Reference& r : catalog_->references) {
        const char* action = r.onDelete == db::OnDelete::Cascade      ? "ON DELETE CASCADE"
                             : r.onDelete == db::OnDelete::SetNull    ? "ON DELETE SET NULL"
                             : r.onDelete == db::OnDelete::SetDefault ? "ON DELETE SET DEFAULT"
                                                                      : nullptr;
        if (!action || deleting != (r.onDelete == db::OnDelete::Cascade)) continue;
        rules.push_back(msg::fill(msg::kRuleReference, {r.constraint, action, r.keyTable}));
    }
    for (const std::string& t : catalog_->triggers)
        rules.push_back(msg::fill(msg::kRuleOwnTrigger, {t, plan_.table}));
    if (rules.empty()) return std::string(msg::kRuleTrigger);
    return msg::listed(rules);
}

[[noreturn]] void TableLoad::Impl::refuseVerified(std::string_view pattern,
                                                  const KeyIndex::Entry& e,
                                                  const std::string& rules) {
    LineAt lineAt(*lines_, plan_);
    digestsOf(lineAt.read(e.offset, e.line()), e.line());
    throw FileRefused(msg::fill(
        pattern,
        {fileName_, count(e.line()), converter_->keyText(*probe_, 0, all_), plan_.table, rules}));
}

void TableLoad::Impl::verify(db::Transaction& tra) {
    if (!plan_.byDifference()) {
        verifyEmptiedAndFilled(tra);
        return;
    }
    const bool triggers = !catalog_->triggers.empty();
    std::optional<KeyIndex::Entry> wrong;
    bool missing = false;
    std::uint64_t extra = 0;
    std::string extraKey;
    ProgressGate gate(progress_, Stage::Comparing);
    std::uint64_t rows = 0;
    forEachTableRow(
        conn_, &tra, plan_, formats_,
        [&] {
            // A read that starts over sees every row anew.
            index_.forEach([](KeyIndex::Entry& e) {
                if (e.state() == KeyIndex::State::Verified) e.set(KeyIndex::State::Written);
            });
            extra = rows = 0;
            extraKey.clear();
            wrong.reset();
        },
        [&](std::span<const std::optional<std::string_view>> texts) {
            bool nullKey = false;
            for (std::size_t k : plan_.key) nullKey = nullKey || !texts[k];
            const RowDigests d = digester_->of(texts);
            KeyIndex::Entry* e = nullKey ? nullptr : index_.find(d.key);
            if (!e || e->state() == KeyIndex::State::Verified) {
                if (extra++ == 0)
                    for (std::size_t k : plan_.key)
                        extraKey += (extraKey.empty() ? "" : ", ") + plan_.columns[k].name + " = " +
                                    std::string(texts[k].value_or("null"));
                return true;
            }
            // A row the load left alone must be as it was; one it wrote may differ only where
            // the table's own triggers set it.
            const bool wrote = e->state() != KeyIndex::State::Unchanged;
            if (e->values != d.values && (!wrote || !triggers) &&
                (!wrong || e->line() < wrong->line())) {
                wrong = *e;
                missing = false;
            }
            e->set(KeyIndex::State::Verified);
            if (!gate.row(++rows)) throw Cancelled(kCancelled);
            return true;
        });
    // The first line of the file that the table would not hold as the file has it.
    index_.forEach([&](KeyIndex::Entry& e) {
        if (e.state() != KeyIndex::State::Verified && (!wrong || e.line() < wrong->line())) {
            wrong = e;
            missing = true;
        }
    });
    if (wrong)
        refuseVerified(missing ? msg::kKeptRowMissing : msg::kKeptRowChanged, *wrong,
                       rulesThat(missing));
    // New rows of no key of their own were numbered by the database.
    if (extra != unkeyed_.size())
        throw FileRefused(
            msg::fill(msg::kTableHasExtraRows,
                      {plan_.table, count(extra - std::min<std::uint64_t>(extra, unkeyed_.size())),
                       fileName_, msg::fill(msg::kForExample, {extraKey})}));
}

// A table emptied and filled holds the file's lines, as many and, where no trigger of its own
// sets values, with the same values.
void TableLoad::Impl::verifyEmptiedAndFilled(db::Transaction& tra) {
    const std::uint64_t rows = db::rowCount(tra, plan_.table);
    if (rows > result_.rows)
        throw FileRefused(msg::fill(msg::kTableHasExtraRows,
                                    {plan_.table, count(rows - result_.rows), fileName_, ""}));
    if (rows < result_.rows)
        throw FileRefused(msg::fill(msg::kRowsMissing, {fileName_, count(result_.rows - rows),
                                                        plan_.table, rulesThat(true)}));
}

std::uintmax_t TableLoad::Impl::fileSize() const {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file_, error);
    return error ? 0 : size;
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

// A failure of the database that reached this far, as the user reads it.
void TableLoad::Impl::explain(const db::Error& e) const {
    if (e.find(isc_cancelled)) throw Cancelled(kCancelled);
    if (catalog_ && e.foreignKey()) {
        db::Refusal r = db::explain(e);
        for (const db::Reference& ref : catalog_->referencedBy)
            if (r.constraint == ref.constraint) {
                // The database's reason names the first such key.
                std::string example = r.reason;
                if (!example.empty() && example.back() == '.') example.pop_back();
                std::string message = msg::fill(
                    msg::kStillReferenced, {fileName_, ref.table, result_.table, ref.constraint,
                                            r.known ? msg::fill(msg::kForExample, {example}) : ""});
                throw RowRefused(std::move(message), 0, {}, std::move(r.reason),
                                 std::move(r.detail));
            }
    }
    db::Refusal r = db::explain(e);
    throw LoadFailed(msg::fill(msg::kImportFailed, {fileName_, r.reason}), r.reason, r.detail);
}

// ---- The steps

void TableLoad::Impl::prepare(db::Transaction& read, const std::string& table) {
    result_.table = resolveTable(conn_, table.empty() ? tableForFile(file_) : table);
    openFile();
    planFile(read);
    probe_.reset();
}

void TableLoad::Impl::compare(db::Transaction& tra) {
    probe_.emplace(RowWriter::rowStatement(tra, plan_));
    checkAndCompare(tra);
    result_.encodingNote = converter_->readNote(tra);
    // Only the lines that update their row need them.
    // A renamed row's values were read under its stored key.
    std::unordered_map<std::uint64_t, const Rename*> renamed;
    for (const Rename& r : renames_) renamed.emplace(r.stored.lo, &r);
    auto changedLine = [&](const Digest& key) -> std::uint64_t {
        const KeyIndex::Entry* e = index_.find(key);
        if (e && e->state() == KeyIndex::State::Changed) return e->line();
        const auto r = renamed.find(key.lo);
        return r != renamed.end() && r->second->stored == key ? r->second->at.lineNo : 0;
    };
    for (const auto& [key, text] : table_.respelled)
        if (const std::uint64_t line = changedLine(key)) respelled_.emplace(line, text);
    for (std::size_t i = 0; i < table_.inexact.size(); ++i)
        if (const std::uint64_t line = changedLine(table_.inexact[i].key))
            inexact_.emplace(line, i);
    result_.uncarried = plan_.uncarried();
    if (plan_.byDifference()) {
        result_.unchanged = table_.unchanged;
        result_.changed = table_.changed;
        result_.removed = table_.dropped;
        result_.added = index_.size() - table_.unchanged - table_.changed + unkeyed_.size();
    } else {
        result_.added = result_.rows;
    }
}

void TableLoad::Impl::erase(db::Transaction& tra) {
    if (plan_.byDifference()) {
        rename(tra);
        deleteDropped(tra);
        return;
    }
    if (progress_ && !progress_(Stage::Deleting, 0)) throw Cancelled(kCancelled);
    db::Statement all(tra, "delete from " + db::quoteIdentifier(plan_.table));
    all.execute();
    result_.removed = deleted_ = all.affectedRows();
}

void TableLoad::Impl::write(db::Transaction& tra) {
    writeChanged(tra);
    writeNew(tra);
    retryDeferred(tra);
}

// Lines it did not need again may not have changed either: a file that grew or shrank since its
// check is not the file checked.
void TableLoad::Impl::confirmFile() {
    if (fileSize() != checkedSize_) throw FileChanged(msg::fill(msg::kFileChanged, {fileName_}));
    // An emptied and filled table took every line in one pass that found the file as checked.
    if (!plan_.byDifference()) return;
    forEachDataLine(
        *source_, plan_, hasher_, Stage::Saving, {},
        [](std::string_view, std::uint64_t, std::uint64_t) {}, &pass_);
}

// ---- In a set of tables

void TableLoad::Impl::link(const Impl& parent, db::Transaction& tra) {
    if (!plan_.byDifference() || !parent.plan_.byDifference()) return;
    std::vector<std::string> parentKey;
    for (std::size_t k : parent.plan_.key) parentKey.push_back(parent.plan_.columns[k].name);
    const std::size_t first = links_.size();
    for (const db::Reference& r : catalog_->references) {
        if (r.keyTable != parent.plan_.table || r.table == r.keyTable ||
            r.keyColumns.size() != parentKey.size())
            continue;
        Link l;
        l.parent = &parent;
        l.constraint = r.constraint;
        for (std::size_t i = 0; i < parentKey.size(); ++i) {
            const auto at = std::find(r.keyColumns.begin(), r.keyColumns.end(), parentKey[i]);
            const int k = at == r.keyColumns.end()
                              ? -1
                              : findName(columnNames_, r.columns[at - r.keyColumns.begin()]);
            if (k < 0) break;
            l.columns.push_back(static_cast<std::size_t>(k));
            l.keyIsText.push_back(parent.plan_.columns[parent.plan_.key[i]].text);
            if (plan_.columns[static_cast<std::size_t>(k)].notNull) l.nullable = false;
        }
        // A reference to another key of the parent than the one it is matched by is left to the
        // database.
        if (l.columns.size() == parentKey.size()) links_.push_back(std::move(l));
    }
    if (links_.size() == first) return;
    // Only the parent's deletes can leave a reference of this file pointing nowhere or reach
    // rows of this table: without them, neither reading is needed.
    if (parent.table_.dropped == 0) return;

    auto columnsOf = [&](const Link& l) {
        std::string out;
        for (std::size_t k : l.columns) out += (out.empty() ? "" : ", ") + plan_.columns[k].name;
        return out;
    };
    auto droppedKey = [&](const Impl& p, const Digest& d) {
        const KeyIndex::Entry* e = p.table_.droppedKeys.find(d);
        return e ? p.table_.keys.shown(p.table_.droppedRows[e->line() - 1].keyText, p.plan_)
                 : std::string();
    };
    // Every line's reference: to a row the parent's file holds, or to none of the parent's.
    // Of the rows this file changes, where the reference goes: a row the parent keeps (1), one
    // it adds (2), or none (0).
    std::unordered_map<std::uint64_t, std::vector<int>> target;
    forEachDataLine(
        *source_, plan_, hasher_, Stage::Comparing, {},
        [&](std::string_view line, std::uint64_t lineNo, std::uint64_t) {
            const RowDigests d = digestsOf(line, lineNo);
            const auto texts = converter_->texts(*probe_, 0, all_);
            const KeyIndex::Entry* own = index_.find(d.key);
            const bool changed = own && own->state() == KeyIndex::State::Changed;
            std::vector<int> where;
            for (std::size_t i = first; i < links_.size(); ++i) {
                const Link& l = links_[i];
                const auto ref =
                    digester_->referenceOf(l.columns, l.keyIsText, parent.hasher_, texts);
                const KeyIndex::Entry* e = ref ? parent.index_.find(*ref) : nullptr;
                if (ref && !e && parent.table_.droppedKeys.find(*ref))
                    throw FileRefused(
                        msg::fill(msg::kRefersToDroppedOf,
                                  {fileName_, count(lineNo), columnsOf(l), droppedKey(parent, *ref),
                                   parent.plan_.table, parent.fileName_}));
                where.push_back(!e ? 0 : e->state() == KeyIndex::State::New ? 2 : 1);
            }
            if (changed) target.emplace(d.key.lo, std::move(where));
        },
        &pass_);

    // The rows of the table that the parent's deletes would reach: read again, key and
    // references.
    std::vector<std::size_t> references;
    for (std::size_t i = first; i < links_.size(); ++i)
        references.insert(references.end(), links_[i].columns.begin(), links_[i].columns.end());
    std::vector<std::optional<std::string_view>> key(plan_.key.size());
    forEachKeyRow(tra, plan_, formats_, references, [&](auto texts) {
        const Digest own = digester_->keyOf(texts);
        const KeyIndex::Entry* e = index_.find(own);
        // A row the file drops goes before; one it keeps as it is refers where the file does.
        if (!e || e->state() != KeyIndex::State::Changed) return;
        for (std::size_t i = first; i < links_.size(); ++i) {
            Link& l = links_[i];
            const auto ref = digester_->referenceOf(l.columns, l.keyIsText, parent.hasher_, texts);
            if (!ref || !parent.table_.droppedKeys.find(*ref)) continue;
            const int goes = target.count(own.lo) ? target[own.lo][i - first] : 0;
            if (l.nullable) {
                for (std::size_t j = 0; j < plan_.key.size(); ++j) key[j] = texts[plan_.key[j]];
                l.unlink.add(key);
            } else if (goes == 1) {
                l.early.push_back({e->line(), e->offset});
            } else {
                throw FileRefused(
                    msg::fill(msg::kMovesToNewParent, {fileName_, count(e->line()), columnsOf(l),
                                                       parent.plan_.table, parent.fileName_}));
            }
        }
    });
}

void TableLoad::Impl::fixBefore(const Impl& parent, db::Transaction& tra) {
    for (Link& l : links_) {
        if (l.parent != &parent) continue;
        if (l.unlink.size() > 0) {
            RowWriter unlink(tra, *converter_, RowWriter::Kind::Unlink, profile_, batching(), {},
                             l.columns);
            for (std::size_t i = 0; i < l.unlink.size(); ++i) unlink.addKey(l.unlink[i]);
            unlink.flush();
            unlinked_ += unlink.written();
        }
        if (l.early.empty()) continue;
        std::sort(l.early.begin(), l.early.end(),
                  [](const Line& a, const Line& b) { return a.offset < b.offset; });
        RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching());
        LineAt lineAt(*lines_, plan_);
        for (const Line& at : l.early) {
            const std::string_view line = lineAt.read(at.offset, at.lineNo);
            const RowDigests d = verify(line, at);
            const Route r = route(line, at.lineNo);
            update.add(line, at.lineNo, at.offset, r.storedKey, &r.kept);
            ++updated_;
            // Written now, not again with the others.
            if (KeyIndex::Entry* e = index_.find(d.key)) e->set(KeyIndex::State::Written);
        }
        update.flush();
    }
}

// ---- TableLoad

TableLoad::TableLoad(db::Connection& conn, const fs::path& file,
                     const values::RegionalFormats& formats, const Progress& progress,
                     const ImportHook& hook)
    : impl_(std::make_unique<Impl>(conn, file, formats, progress, hook)) {}
TableLoad::~TableLoad() = default;

void TableLoad::prepare(db::Transaction& read, const std::string& table) {
    impl_->prepare(read, table);
}
void TableLoad::compare(db::Transaction& tra) {
    impl_->compare(tra);
}
void TableLoad::erase(db::Transaction& tra) {
    impl_->erase(tra);
}
void TableLoad::write(db::Transaction& tra) {
    impl_->write(tra);
}
void TableLoad::confirm() {
    impl_->confirmFile();
}
void TableLoad::verify(db::Transaction& tra) {
    impl_->verify(tra);
}
std::vector<GeneratorAdvance> TableLoad::moveIdentities(db::Transaction& tra, bool apply) {
    return impl_->moveIdentities(tra, apply);
}
const std::string& TableLoad::table() const {
    return impl_->plan_.table;
}
const std::string& TableLoad::fileName() const {
    return impl_->fileName_;
}
const db::TableCatalog& TableLoad::catalog() const {
    return *impl_->catalog_;
}
const ImportPlan& TableLoad::plan() const {
    return impl_->plan_;
}
const ImportResult& TableLoad::result() const {
    return impl_->result_;
}
void TableLoad::explain(const db::Error& e) const {
    impl_->explain(e);
}
void TableLoad::link(const TableLoad& parent, db::Transaction& tra) {
    impl_->link(*parent.impl_, tra);
}
void TableLoad::fixBefore(const TableLoad& parent, db::Transaction& tra) {
    impl_->fixBefore(*parent.impl_, tra);
}

std::vector<std::string> TableLoad::parents() const {
    std::vector<std::string> out;
    for (const db::Reference& r : impl_->catalog_->references)
        if (r.keyTable != r.table && std::find(out.begin(), out.end(), r.keyTable) == out.end())
            out.push_back(r.keyTable);
    return out;
}

TableLoad::Writes TableLoad::writes() const {
    return {impl_->inserted_, impl_->updated_ + impl_->unlinked_ + impl_->renamed_ + impl_->parked_,
            impl_->deleted_, impl_->undoneInserts_, impl_->undoneUpdates_};
}

}  // namespace transfer
