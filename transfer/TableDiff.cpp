/*
 * Compares the rows stored in a table with the rows of a file, which a KeyIndex holds as digests
 * of their keys and values. A thread reads the table; until ready_ is set it keeps the digests of
 * the rows it reads, and afterwards it matches each row straight away, marking the index entry and
 * counting the outcome. What the file's text cannot give back exactly is collected along the way
 * in the same Comparison. settle and match touch the thread's data without a lock, so the thread
 * must have ended first, and settle must come before match, which moves the counts out.
 * nameDropped then reads the table again and relies on the entry states the matching left.
 */
#include "transfer/TableDiff.h"

#include "tablefile/TableFile.h"
#include "transfer/Errors.h"
#include "transfer/LinkDigest.h"
#include "transfer/Names.h"
#include "transfer/TableReader.h"

#include <algorithm>
#include <cstring>

namespace transfer {

// ---- KeyTexts

void KeyTexts::add(std::span<const std::optional<std::string_view>> parts) {
    // Entries lie end to end in one string, and starts_ holds where each begins. A part is a
    // presence byte, a four-byte length and the text: the parts "ab" and null take 7 + 5 = 12
    // bytes.
    starts_.push_back(bytes_.size());
    for (const auto& p : parts) {
        // A null and an empty text both have length 0, so only this byte tells them apart.
        bytes_ += p ? '\1' : '\0';
        const auto n = static_cast<std::uint32_t>(p ? p->size() : 0);
        char length[sizeof n];
        std::memcpy(length, &n, sizeof n);
        bytes_.append(length, sizeof n);
        if (p) bytes_.append(*p);
    }
}

// Copies the entry still encoded. Its lengths are relative, so the bytes mean the same at their
// new place; the last entry has no following start and ends with bytes_.
void KeyTexts::add(const KeyTexts& from, std::size_t i) {
    const std::size_t end = i + 1 < from.starts_.size() ? from.starts_[i + 1] : from.bytes_.size();
    starts_.push_back(bytes_.size());
    bytes_.append(from.bytes_, from.starts_[i], end - from.starts_[i]);
}

// Decodes until the next entry's start, so the number of parts need not be stored. The texts are
// copies and stay valid when more keys are added; i must be the index of an added entry.
std::vector<std::optional<std::string>> KeyTexts::operator[](std::size_t i) const {
    std::vector<std::optional<std::string>> out;
    std::size_t at = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    while (at < end) {
        const bool present = bytes_[at++] != '\0';
        std::uint32_t n;
        // The length may lie at any offset, so it is copied out rather than read through a pointer
        // that could be misaligned.
        std::memcpy(&n, bytes_.data() + at, sizeof n);
        at += sizeof n;
        out.push_back(present ? std::optional<std::string>(bytes_.substr(at, n)) : std::nullopt);
        at += n;
    }
    return out;
}

// Gives a text such as "A = 1, B = null". Part k is named after the k-th key column, so the entry
// must have been added in the order of plan.key.
std::string KeyTexts::shown(std::size_t i, const ImportPlan& plan) const {
    std::string out;
    const auto parts = (*this)[i];
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k ? ", " : "") + plan.columns[plan.key[k]].name + " = " + parts[k].value_or("null");
    return out;
}

// ---- TableScan

TableScan::TableScan(db::Connection& conn, const ImportPlan& plan,
                     const values::RegionalFormats& formats, Hasher hasher, KeyIndex& index)
    : conn_(conn), plan_(plan), formats_(formats), digester_(plan, hasher), index_(index) {
    // Started in the constructor's body, when all members are initialised, since run uses them at
    // once.
    thread_ = std::thread([this] { run(); });
}

// A std::thread destroyed while still joinable would terminate the program.
TableScan::~TableScan() {
    stop();
}

// Maps each column of the plan to its place among the names read. A negative place makes
// forEachTableRow hand the column on as null.
std::vector<int> readColumns(const ImportPlan& plan, const std::vector<std::string>& names) {
    std::vector<int> column(plan.columns.size(), -1);
    for (std::size_t k = 0; k < plan.columns.size(); ++k)
        column[k] = findName(names, plan.columns[k].name);
    return column;
}

void forEachTableRow(
    db::Connection& conn, db::Transaction* tra, const ImportPlan& plan,
    const values::RegionalFormats& formats, const std::function<void()>& restart,
    const std::function<bool(std::span<const std::optional<std::string_view>>)>& each) {
    // A guessed read that meets a longer text starts over, measured.
    for (const TableReader::Sizing sizing : TableReader::sizingsFor(conn)) {
        // Called before every attempt, the first too, so the caller can drop what it gathered from
        // an abandoned read.
        restart();
        std::optional<TableReader> reader;
        if (tra)
            reader.emplace(*tra, plan.table, formats, sizing, Progress{}, Stage::Comparing,
                           TableReader::Order::Stored, plan.computed);
        else
            reader.emplace(conn, plan.table, formats, sizing, Progress{}, Stage::Comparing,
                           TableReader::Order::Stored, plan.computed);
        const std::vector<int> column = readColumns(plan, reader->columnNames());
        // Indexed by the plan's columns and reused for every row: a callback must copy what it
        // wants to keep.
        std::vector<std::optional<std::string_view>> texts(plan.columns.size());
        TableReader::Next next{};
        while ((next = reader->next()) == TableReader::Next::Row) {
            const auto values = reader->values();
            for (std::size_t k = 0; k < texts.size(); ++k)
                texts[k] =
                    column[k] >= 0 ? values[static_cast<std::size_t>(column[k])] : std::nullopt;
            // A false from the callback ends the whole read, not just this attempt.
            if (!each(texts)) return;
        }
        if (next == TableReader::Next::End) return;
    }
}

// The read for plans with a link: rows arrive with digests, and digester_ completes them. Rows
// whose texts are inexact only leave their key here, for settle to read them whole if needed.
void TableScan::readDigests() {
    DigestRead read(conn_, plan_, formats_);
    while (!stop_ && read.next()) {
        const auto texts = read.texts();
        const RowDigests d = digester_.of(texts, read.digests());
        std::size_t flagged = 0;
        if (read.inexact()) {
            // Its stored forms are read whole, if the file changes it.
            flaggedKeys_.push_back(read.neutralKey());
            // The position counted from one, so that 0 can mean not flagged: the first flagged row
            // gets 1 and its key is flaggedKeys_[0].
            flagged = flaggedKeys_.size();
        } else {
            keepStoredForms(plan_, digester_, d.key, texts, counts_);
        }
        // The acquire pairs with a release store of the flag: once it is seen set, the index
        // entries written before it are visible here too.
        if (ready_.load(std::memory_order_acquire)) {
            matchFound();
            matchRow(d.key, d.values, flagged);
        } else {
            keep({d.key, d.values}, flagged);
        }
        ++rows_;
    }
}

// Decides the rows matchRow put off, by digests made here from their whole texts. Without any such
// row no further read takes place.
void TableScan::settle(db::Transaction& tra) {
    matchFound();
    if (reread_.empty()) return;
    std::vector<std::vector<std::string>> keys;
    for (std::size_t i : reread_) keys.push_back(std::move(flaggedKeys_[i - 1]));
    // Swapping with an empty vector gives the memory back before the read; clear would keep the
    // capacity.
    std::vector<std::vector<std::string>>().swap(flaggedKeys_);
    forEachKeyedRow(tra, plan_, formats_, keys, [&](auto texts) {
        // The file's line and the stored row compared whole, as the export writes both.
        const RowDigests d = digester_.of(texts);
        keepStoredForms(plan_, digester_, d.key, texts, counts_);
        KeyIndex::Entry* e = index_.find(d.key);
        // A flagged row without an entry was already counted as dropped by matchRow; it was reread
        // only for its stored forms, so it must not be counted again.
        if (!e || e->state() != KeyIndex::State::New) return;
        const bool same = e->values == d.values;
        e->set(same ? KeyIndex::State::Unchanged : KeyIndex::State::Changed);
        ++(same ? counts_.unchanged : counts_.changed);
    });
}

void TableScan::run() {
    try {
        if (plan_.link) {
            readDigests();
            finished_ = true;
            return;
        }
        forEachTableRow(
            conn_, nullptr, plan_, formats_,
            [&] {
                // A read that starts over matches anew.
                found_.clear();
                foundFlagged_.clear();
                foundRows_ = 0;
                counts_ = Comparison{};
                // Entries marked by the abandoned read go back to New. Otherwise matchRow would
                // take each of them for already matched and count its row as dropped.
                if (rows_ > 0)
                    index_.forEach([](KeyIndex::Entry& e) {
                        if (e.state() != KeyIndex::State::New) e.set(KeyIndex::State::New);
                    });
                rows_ = 0;
            },
            [&](std::span<const std::optional<std::string_view>> texts) {
                if (stop_) return false;
                const RowDigests d = digester_.of(texts);
                keepStoredForms(plan_, digester_, d.key, texts, counts_);
                if (ready_.load(std::memory_order_acquire)) {
                    // The rows kept while the file was checked first, then this one.
                    matchFound();
                    // Flagged 0, because the digests come from the whole texts and a difference is
                    // final.
                    matchRow(d.key, d.values, 0);
                } else {
                    keep({d.key, d.values}, 0);
                }
                ++rows_;
                return true;
            });
    } catch (...) {  // handed to whoever joins
        // An exception leaving the thread's function would terminate the program; join rethrows
        // this one.
        error_ = std::current_exception();
    }
    finished_ = true;
}

namespace {

// Whether the file's text of a stored value loads back as another value.
bool inexact(const db::ColumnInfo& c, std::optional<std::string_view> value) {
    // A null is exact. An empty text is inexact only where the column takes null. In a
    // fixed-length column trailing blanks do not count, so "ab  " is exact there but inexact
    // elsewhere; " ab" is inexact in both.
    if (!value) return false;
    std::string_view t = *value;
    if (t.empty()) return !c.notNull;
    if (c.fixed)
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) return false;
    // Without the casts, bytes from 0x80 up would be negative where char is signed and pass for
    // blanks, flagging texts that begin or end with a non-ASCII letter.
    return static_cast<unsigned char>(t.front()) <= ' ' ||
           static_cast<unsigned char>(t.back()) <= ' ' ||
           t.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Trailing blanks are dropped before the comparison, so they alone never make a key respelled; a
// leading blank, as in " A1", does.
bool respelledKey(const ImportPlan& plan, std::span<const std::optional<std::string_view>> texts) {
    bool respelled = false;
    for (std::size_t k : plan.key) {
        if (!trimmedKey(plan.columns[k]) || !texts[k]) continue;
        std::string_view t = *texts[k];
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        respelled = respelled || t != tablefile::trimmed(t);
    }
    return respelled;
}

// Appends to `out` without clearing it. Key columns are left out, as respelledKey looks after
// them.
void inexactValues(const ImportPlan& plan, RowDigester& digester,
                   std::span<const std::optional<std::string_view>> texts,
                   std::vector<std::pair<std::size_t, std::uint64_t>>& out) {
    for (std::size_t k = 0; k < plan.columns.size(); ++k) {
        const db::ColumnInfo& c = plan.columns[k];
        // A binary value's file text loads back as its bytes.
        if (!c.text || c.binary || !plan.isCarried(k) || !inexact(c, texts[k])) continue;
        if (std::find(plan.key.begin(), plan.key.end(), k) != plan.key.end()) continue;
        out.emplace_back(k, digester.imageOf(texts[k]));
    }
}

void keepStoredForms(const ImportPlan& plan, RowDigester& digester, const Digest& key,
                     std::span<const std::optional<std::string_view>> texts,
                     Comparison& comparison) {
    if (respelledKey(plan, texts)) {
        std::vector<std::optional<std::string_view>> parts;
        for (std::size_t k : plan.key) parts.push_back(texts[k]);
        // The size before the add is the index the key is about to get, so this line must stay
        // ahead of it.
        comparison.respelled.emplace_back(key, comparison.keys.size());
        comparison.keys.add(parts);
    }
    std::vector<std::pair<std::size_t, std::uint64_t>> values;
    inexactValues(plan, digester, texts, values);
    for (const auto& [k, image] : values) comparison.inexact.push_back({key, k, image});
}

// Emptying error_ as it is thrown keeps a second join from throwing it again.
void TableScan::join() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TableScan::stop() noexcept {
    if (!thread_.joinable()) return;
    // Set before the cancel: a thread between two fetches sees the flag, one inside a fetch is
    // interrupted.
    stop_ = true;
    // A fetch the engine works on ends at once; what it then fails with is of no interest.
    const bool raised = !finished_;
    // The choice is remembered in `raised` because finished_ turns true before the thread ends.
    // The cancel is cleared only after the thread is gone, leaving the connection usable.
    if (raised) conn_.cancelOperation();
    thread_.join();
    if (raised) conn_.clearCancel();
    error_ = nullptr;
}

// An entry is matched once: a second stored row with the same key counts as dropped. If the index
// holds keys 1 and 2 and the table has 1 with equal values, 2 with others, and 3, the counts are
// one unchanged, one changed, one dropped. Entries still New at the end met no stored row.
void TableScan::matchRow(const Digest& key, std::uint64_t values, std::size_t flagged) {
    KeyIndex::Entry* e = index_.find(key);
    if (!e || e->state() != KeyIndex::State::New) {
        // A dropped row may yet be renamed, and then keeps its stored forms as a changed row.
        if (!e && flagged != 0) reread_.push_back(flagged);
        ++counts_.dropped;
        return;
    }
    const bool same = e->values == values;
    // Not counted yet and the entry stays New, which settle requires to decide it. Equal digests
    // need no second look, flagged or not.
    if (!same && flagged != 0) {
        // Differs perhaps only where its stored value is written otherwise: read whole.
        reread_.push_back(flagged);
        return;
    }
    e->set(same ? KeyIndex::State::Unchanged : KeyIndex::State::Changed);
    ++(same ? counts_.unchanged : counts_.changed);
}

// In blocks: a vector that doubles would hold its old rows beside the new.
void TableScan::keep(const Row& r, std::size_t flagged) {
    // Flags are kept beside the rows, as pairs of position and flag in rising order, so a Row need
    // not carry one.
    if (flagged != 0) foundFlagged_.emplace_back(foundRows_, flagged);
    ++foundRows_;
    if (found_.empty() || found_.back().size() == kFoundBlock) {
        found_.emplace_back();
        found_.back().reserve(kFoundBlock);
    }
    found_.back().push_back(r);
}

// Walks rows and flags in step, which works because both are in reading order: with the single
// pair (2, 1), the third row gets flag 1 and the others 0. The lists are emptied, so calling it
// again costs next to nothing.
void TableScan::matchFound() {
    std::uint64_t at = 0;
    auto flag = foundFlagged_.begin();
    for (const std::vector<Row>& block : found_)
        for (const Row& r : block) {
            const bool flagged = flag != foundFlagged_.end() && flag->first == at;
            matchRow(r.key, r.values, flagged ? (flag++)->second : 0);
            ++at;
        }
    found_.clear();
    foundFlagged_.clear();
    foundRows_ = 0;
}

// Covers rows kept by a thread that ended before ready_ was set. The result is moved out, so call
// it once.
Comparison TableScan::match() {
    matchFound();
    return std::move(counts_);
}

// ---- The keys of the rows the file drops

void forEachKeyRow(
    db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
    const std::vector<std::size_t>& more,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& each) {
    // Key columns first, then the extra ones without repeats: a key of column 0 and extras 3 and 0
    // read columns 0 and 3. The callback still finds the texts by the plan's column numbers.
    std::vector<std::size_t> read = plan.key;
    for (std::size_t k : more)
        if (std::find(read.begin(), read.end(), k) == read.end()) read.push_back(k);
    std::string sql;
    for (std::size_t k : read)
        sql += (sql.empty() ? "select " : ", ") + db::quoteIdentifier(plan.columns[k].name);
    db::Cursor cursor(tra, sql + " from " + db::quoteIdentifier(plan.table));

    std::vector<std::optional<std::string_view>> texts(plan.columns.size());
    std::string text;
    std::vector<std::size_t> ends(read.size());
    while (cursor.fetch()) {
        db::rowTexts(cursor.fields(), cursor.row(), read, formats, text, ends, texts);
        each(texts);
    }
    cursor.close();
}

// Records each stored row the file lacks, and each kept row that refers to another row of the
// table. Only entry states tell kept from dropped, so the matching must be complete.
void nameDropped(db::Transaction& tra, const ImportPlan& plan,
                 const values::RegionalFormats& formats, RowDigester& digester,
                 const KeyIndex& index, Comparison& comparison) {
    std::vector<std::size_t> references;
    for (const SelfReference& r : plan.selfReferences)
        references.insert(references.end(), r.columns.begin(), r.columns.end());
    std::vector<std::optional<std::string_view>> key(plan.key.size());
    forEachKeyRow(tra, plan, formats, references, [&](auto texts) {
        const Digest own = digester.keyOf(texts);
        std::optional<Digest> parent;
        // The first self-reference that yields a digest gives the parent; later ones are not
        // looked at.
        for (const SelfReference& r : plan.selfReferences)
            if (!parent) parent = digester.referenceOf(r, texts);
        // A row that refers to itself depends on no other row.
        if (parent && *parent == own) parent.reset();
        bool nullKey = false;
        for (std::size_t i = 0; i < plan.key.size(); ++i) {
            key[i] = texts[plan.key[i]];
            nullKey = nullKey || !key[i];
        }
        // A key with a null part is not looked up, so its row counts as dropped.
        const KeyIndex::Entry* e = nullKey ? nullptr : index.find(own);
        const bool kept = e && e->state() != KeyIndex::State::New;
        if (kept && !parent) return;
        if (kept) {
            comparison.linked.push_back({own, parent, comparison.keys.size()});
        } else {
            bool fresh = false;
            // Numbered from one: the first dropped row gets 1 and stands at droppedRows[0].
            comparison.droppedKeys.insert(own, comparison.droppedRows.size() + 1, 0, 0, fresh);
            comparison.droppedRows.push_back({own, parent, comparison.keys.size()});
        }
        // Must follow the branches above, which stored the size before this add as the key's
        // index.
        comparison.keys.add(key);
    });
}

}  // namespace transfer
