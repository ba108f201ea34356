#include "transfer/TableLoadImpl.h"

#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tablefile/TableFile.h"
#include "transfer/Errors.h"
#include "transfer/LinkDigest.h"
#include "transfer/Names.h"

#include <ibase.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace transfer {

namespace fs = std::filesystem;

using loading::count;
using loading::kCancelled;
using loading::Line;

namespace {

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

}  // namespace

TableLoad::Impl::Impl(db::Connection& conn, const fs::path& file,
                      const values::RegionalFormats& formats, const Progress& progress,
                      const ImportHook& hook)
    : conn_(conn),
      file_(file),
      formats_(formats),
      progress_(progress),
      hook_(hook),
      fileName_(platform::utf8FromPath(file.filename())),
      hasher_(Hasher::randomKey()) {}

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
    if (conn_.isRemote() && plan_.byDifference() && linkDigests(tra))
        plan_.link = linkFormOf(plan_, probe_->params(), conn_.carriesText());
    result_.byDifference = plan_.byDifference();
}

// Every value converts, every line has its fields and the file holds no key twice, before
// anything changes.
// In a merge, the lines are paired with the table's rows as they come, and only the lines to
// write are kept.
void TableLoad::Impl::checkFile(TableMerge* merge, const KeyOrder* order) {
    profile_.longestBlob.assign(plan_.columns.size(), 0);
    std::string key, last;
    std::uint64_t lastLine = 0;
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
                !merge && seen == kSampled && each > 0 && size > firstOffset)
                index_.reserve((size - firstOffset) / each * 21 / 20);
            const auto texts = converter_->texts(*probe_, 0, all_);
            const RowDigests d = digester_->of(texts);
            if (converter_->keyIsNull(*probe_, 0, all_)) {
                unkeyed_.push_back({{lineNo, offset}, d.values});
                return;
            }
            ++fileKeys_;
            bool fresh = false;
            if (merge) {
                // Each key after the one before: the same key twice is next to itself.
                if (!order->form(texts, key))
                    throw TableMerge::Interrupted{TableMerge::Interrupted::Why::OutOfOrder};
                if (lastLine != 0 && key == last)
                    throw KeyRepeated(
                        msg::fill(msg::kDuplicateKey, {fileName_, count(lastLine), count(lineNo),
                                                       converter_->keyText(*probe_, 0, all_)}),
                        lastLine, lineNo, plan_.columns[plan_.key.front()].name);
                if (lastLine != 0 && key < last)
                    throw TableMerge::Interrupted{TableMerge::Interrupted::Why::OutOfOrder};
                const TableMerge::Pairing p = merge->pair(key, d);
                if (p != TableMerge::Pairing::Unchanged) {
                    KeyIndex::Entry& e = index_.insert(d.key, lineNo, offset, d.values, fresh);
                    if (p == TableMerge::Pairing::Changed) e.set(KeyIndex::State::Changed);
                }
                last.swap(key);
                lastLine = lineNo;
                return;
            }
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

std::uintmax_t TableLoad::Impl::fileSize() const {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file_, error);
    return error ? 0 : size;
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
    result_.merged = merged_;
    if (plan_.byDifference()) {
        result_.unchanged = table_.unchanged;
        result_.changed = table_.changed;
        result_.removed = table_.dropped;
        result_.added = fileKeys_ - table_.unchanged - table_.changed + unkeyed_.size();
        chooseRewrite();
    } else {
        result_.added = result_.rows;
    }
}

// Updates under a snapshot another reader holds (a desktop left on all day) chain each row's
// versions, and the first reader after it collects them row by row: five loads of every row take
// the next reader some twenty times a delete and an insert's, whose dead rows go at once. So
// where the file changes most rows of a table that nothing refers to, and nothing can tell a
// row deleted and inserted from one updated (no trigger, no column the file leaves out, no
// unique value but the key's to move between rows), the changed rows are deleted and inserted.
// Rows whose update keeps stored forms stay updates.
void TableLoad::Impl::chooseRewrite() {
    if (plan_.referenced || !plan_.selfReferences.empty() || !catalog_->triggers.empty() ||
        !catalog_->uniqueKeys.empty() || !result_.uncarried.empty() || !renames_.empty())
        return;
    // Below some thousand rows the chains cost the next reader next to nothing.
    constexpr std::uint64_t kFewRows = 1000;
    const std::uint64_t rows = table_.unchanged + table_.changed + table_.dropped;
    if (table_.changed < kFewRows || table_.changed * 2 <= rows) return;
    if (table_.unchanged * 4 < table_.changed) {
        // Nearly every row: one delete of them all and every line inserted cost less than a
        // delete a changed row (a round trip for every block of keys over a link).
        emptied_ = true;
        result_.rewritten = table_.changed;
        result_.planNote =
            msg::fill(msg::kEmptiedAndFilledRows, {result_.table, count(result_.rows)});
        return;
    }
    index_.forEach([&](const KeyIndex::Entry& e) {
        if (e.state() != KeyIndex::State::Changed || respelled_.count(e.line()) ||
            inexact_.count(e.line()))
            return;
        rewrite_.push_back({e.line(), e.offset, false});
    });
    // In the file's order: each line is read once more, going forwards.
    std::sort(rewrite_.begin(), rewrite_.end(),
              [](const Line& a, const Line& b) { return a.offset < b.offset; });
    result_.rewritten = rewrite_.size();
    if (!rewrite_.empty())
        result_.planNote = msg::fill(msg::kRewrittenRows, {result_.table, count(rewrite_.size())});
}

// What chooseRewrite() chose, undone.
void TableLoad::Impl::keepUpdates() {
    rewrite_.clear();
    emptied_ = false;
    result_.rewritten = 0;
    result_.planNote.clear();
}

// The rows chooseRewrite() took, deleted by the key their line gives (the key they are stored
// by: a respelled one is updated instead); their lines are then new ones, inserted with them.
void TableLoad::Impl::deleteRewritten(db::Transaction& tra) {
    if (rewrite_.empty()) return;
    RowWriter erase(tra, *converter_, RowWriter::Kind::Delete, profile_, batching());
    LineAt lineAt(*lines_, plan_);
    ProgressGate gate(progress_, Stage::Deleting);
    std::vector<std::optional<std::string>> key(plan_.key.size());
    std::uint64_t done = deleted_;
    for (const Line& at : rewrite_) {
        const RowDigests d = verify(lineAt.read(at.offset, at.lineNo), at);
        const auto texts = converter_->texts(*probe_, 0, all_);
        for (std::size_t i = 0; i < plan_.key.size(); ++i)
            key[i] = texts[plan_.key[i]] ? std::optional<std::string>(*texts[plan_.key[i]])
                                         : std::nullopt;
        erase.addKey(key);
        index_.find(d.key)->set(KeyIndex::State::New);
        if (!gate.row(++done)) throw Cancelled(kCancelled);
    }
    erase.flush();
    deleted_ += erase.written();
    if (!gate.finish(done)) throw Cancelled(kCancelled);
}

void TableLoad::Impl::erase(db::Transaction& tra) {
    if (plan_.byDifference() && !emptied_) {
        rename(tra);
        deleteDropped(tra);
        deleteRewritten(tra);
        return;
    }
    if (progress_ && !progress_(Stage::Deleting, 0)) throw Cancelled(kCancelled);
    db::Statement all(tra, "delete from " + db::quoteIdentifier(plan_.table));
    all.execute();
    deleted_ = all.affectedRows();
    if (!emptied_) result_.removed = deleted_;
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
void TableLoad::keepEveryKey() {
    impl_->keepEveryKey_ = true;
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
void TableLoad::verify(db::Transaction& tra, bool ownDeletes) {
    impl_->verify(tra, ownDeletes);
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
bool TableLoad::breakCircleAt(const TableLoad& parent) {
    return impl_->breakCircleAt(*parent.impl_);
}

void TableLoad::relink(db::Transaction& tra) {
    impl_->relink(tra);
}

void TableLoad::fixBefore(TableLoad& parent, db::Transaction& tra) {
    impl_->fixBefore(*parent.impl_, tra);
}

std::vector<std::string> TableLoad::parents() const {
    std::vector<std::string> out;
    for (const db::Reference& r : impl_->catalog_->references)
        if (r.keyTable != r.table && std::find(out.begin(), out.end(), r.keyTable) == out.end() &&
            std::find(impl_->circleParents_.begin(), impl_->circleParents_.end(), r.keyTable) ==
                impl_->circleParents_.end())
            out.push_back(r.keyTable);
    return out;
}

TableLoad::Writes TableLoad::writes() const {
    return {
        impl_->inserted_,
        impl_->updated_ + impl_->unlinked_ + impl_->renamed_ + impl_->parked_ + impl_->relinked_,
        impl_->deleted_, impl_->undoneInserts_, impl_->undoneUpdates_};
}

}  // namespace transfer
