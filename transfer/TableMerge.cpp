/*
 * Walks a table's rows in key order beside the file's lines and sorts both into new, unchanged,
 * changed and dropped. KeyOrder turns each key into bytes that compare as the keys do, so the
 * merge needs only string comparison. Rows are digested in batches, on a reading thread or in link
 * form on the caller's, and the batches circulate between `free_` and `full_`. pair() is called
 * once per keyed line in ascending order, then finish(), and then the comparison is taken. An
 * Interrupted thrown on the way leaves the comparison incomplete.
 */
#include "transfer/TableMerge.h"

#include "tablefile/TableFile.h"

#include <charconv>

namespace transfer {

// ---- KeyOrder

std::optional<KeyOrder> KeyOrder::of(const ImportPlan& plan, std::span<const db::Field> params) {
    // `params` is indexed by the plan's column number, not by the place in the key. The parts keep
    // the key's order, since the first one weighs most in the comparison.
    KeyOrder order;
    for (std::size_t k : plan.key) {
        const db::Field& f = params[k];
        const db::ColumnInfo& c = plan.columns[k];
        const bool number = (f.type == db::FieldType::SmallInt ||
                             f.type == db::FieldType::Integer || f.type == db::FieldType::BigInt) &&
                            f.scale == 0;
        const bool text =
            (f.type == db::FieldType::Char || f.type == db::FieldType::VarChar) && !c.collated;
        if (!number && !text) return std::nullopt;
        order.parts_.push_back({k, number, c.binary});
    }
    // With no parts every form would be empty, which the merge reads as a row of no whole key.
    if (order.parts_.empty()) return std::nullopt;
    return order;
}

// On false, `out` may still hold the parts formed before the failing one, so a caller must not use
// it.
bool KeyOrder::form(std::span<const std::optional<std::string_view>> texts,
                    std::string& out) const {
    out.clear();
    for (const Part& p : parts_) {
        if (!texts[p.column]) return false;
        const std::string_view t = *texts[p.column];
        if (p.number) {
            std::int64_t v = 0;
            const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
            // The number must take up the whole text: "12x", an empty text or a value beyond 64
            // bits gives no form.
            if (error != std::errc() || end != t.data() + t.size()) return false;
            // Big-endian with the sign bit turned: bytes that compare as the numbers do.
            const std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
            // The highest byte goes first. So -1 becomes 7F FF .. FF, 0 becomes 80 00 .. 00 and 1
            // becomes 80 00 .. 01, which ascend as unsigned bytes; without the turned sign bit -1
            // would come last.
            for (int shift = 56; shift >= 0; shift -= 8)
                out += static_cast<char>((u >> shift) & 0xff);
            continue;
        }
        // A part ends in 0 0, a 0 of its own is 0 1: a shorter text comes before any it begins.
        // Bytes (OCTETS) are compared as they are, their trailing zero bytes (the pad) aside.
        std::string_view bytes = t;
        if (p.binary)
            while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
        for (const char c : p.binary ? bytes : tablefile::trimmed(t)) {
            out += c;
            if (c == '\0') out += '\1';
        }
        // "a" ends as 61 00 00, before "a" with a zero byte (61 00 01 00 00) and before "ab" (61
        // 62 00 00). The end mark also keeps the next part's bytes from being compared with the
        // rest of a longer text.
        out += '\0';
        out += '\0';
    }
    return true;
}

// ---- TableMerge

std::string_view TableMerge::Batch::form(std::size_t i) const {
    // The ends are cumulative: with ends 3, 3, 8 row 1 has an empty form and row 2 the bytes 3 to
    // 7. The view points into `forms` and dies when the batch is cleared.
    const std::size_t from = i == 0 ? 0 : formEnds[i - 1];
    return std::string_view(forms).substr(from, formEnds[i] - from);
}

void TableMerge::Batch::clear() {
    forms.clear();
    formEnds.clear();
    keys.clear();
    digests.clear();
    respelled.clear();
    reread.clear();
    neutral.clear();
    inexact.clear();
    inexactEnds.clear();
    end = tooShort = false;
}

TableMerge::TableMerge(db::Transaction& tra, const ImportPlan& plan,
                       const values::RegionalFormats& formats, const Hasher& hasher, KeyOrder order,
                       TableReader::Sizing sizing)
    : conn_(tra.connection()),
      plan_(plan),
      order_(std::move(order)),
      digester_(plan, hasher),
      matcher_(plan, hasher),
      tra_(tra),
      formats_(formats) {
    // These batches bound the memory: once all are full or held by the merge, the reading thread
    // waits for one to come back.
    for (std::size_t i = 0; i < kBatches; ++i) free_.push_back(std::make_unique<Batch>());
    // Link form returns before a thread is started; elsewhere a `thread_` that is not joinable
    // means that batches are filled in the caller's thread.
    if (plan.link) {
        digests_.emplace(tra, plan, formats, true);
        return;
    }
    reader_.emplace(tra, plan.table, formats, sizing, Progress{}, Stage::Comparing,
                    TableReader::Order::Key, plan.computed);
    column_ = readColumns(plan, reader_->columnNames());
    // Started last, because run() uses the reader and `column_` at once and without a lock.
    thread_ = std::thread([this] { run(); });
}

TableMerge::~TableMerge() {
    if (!thread_.joinable()) return;
    {
        // Set under the lock, so that run() cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // A fetch the engine works on ends at once; what it then fails with is of no interest.
    const bool raised = !finished_;
    // `stop_` is looked at only between batches, so a read in progress has to be cancelled. The
    // cancel is taken back after the join, when the thread can no longer be using the connection.
    if (raised) conn_.cancelOperation();
    thread_.join();
    if (raised) conn_.clearCancel();
}

// Each row adds one entry to every per-row list, so one index serves them all. At the table's end
// the batch keeps the rows read before it and may be empty.
bool TableMerge::fill(Batch& b) {
    std::vector<std::optional<std::string_view>> texts(plan_.columns.size()),
        parts(plan_.key.size());
    std::string form;
    b.clear();
    while (b.size() < kBatchRows) {
        RowDigests d;
        if (digests_) {
            if (!digests_->next()) {
                b.end = true;
                return false;
            }
            const auto read = digests_->texts();
            std::copy(read.begin(), read.end(), texts.begin());
            d = digester_.of(texts, digests_->digests());
            if (digests_->inexact()) b.neutral.push_back(digests_->neutralKey());
            // The place is counted from 1, after the push, which leaves 0 to say that the digests
            // alone decide.
            b.reread.push_back(digests_->inexact() ? b.neutral.size() : 0);
        } else {
            const TableReader::Next next = reader_->next();
            if (next != TableReader::Next::Row) {
                b.tooShort = next == TableReader::Next::TooShort;
                b.end = true;
                return false;
            }
            const auto values = reader_->values();
            for (std::size_t k = 0; k < texts.size(); ++k)
                texts[k] =
                    column_[k] >= 0 ? values[static_cast<std::size_t>(column_[k])] : std::nullopt;
            d = digester_.of(texts);
            b.reread.push_back(0);
        }
        // A key that forms is never empty, as each part gives at least two bytes; empty can
        // therefore stand for a row of no whole key.
        if (!order_.form(texts, form)) form.clear();
        b.forms += form;
        b.formEnds.push_back(b.forms.size());
        for (std::size_t i = 0; i < plan_.key.size(); ++i) parts[i] = texts[plan_.key[i]];
        b.keys.add(parts);
        b.digests.push_back(d);
        b.respelled.push_back(respelledKey(plan_, texts));
        inexactValues(plan_, digester_, texts, b.inexact);
        b.inexactEnds.push_back(b.inexact.size());
    }
    return true;
}

// Takes an empty batch, fills it without holding the lock and queues it, until the table ends, the
// merge stops it or the read throws. `done_` is set in each case, or nextBatch() would wait for
// ever.
void TableMerge::run() {
    try {
        bool more = true;
        while (more) {
            std::unique_ptr<Batch> b;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
                if (stop_) break;
                b = std::move(free_.front());
                free_.pop_front();
            }
            more = fill(*b);
            {
                std::lock_guard lock(mutex_);
                full_.push_back(std::move(b));
            }
            changed_.notify_all();
        }
    } catch (...) {  // handed to the merge
        // The batch being filled is lost with the exception; those already queued are still merged
        // first, as nextBatch() looks at `error_` only when `full_` is empty.
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_ = true;
    changed_.notify_all();
}

std::unique_ptr<TableMerge::Batch> TableMerge::nextBatch() {
    if (!thread_.joinable()) {
        // Read here, in the caller's thread.
        std::unique_ptr<Batch> b = std::move(free_.front());
        // There is one to take, because nextRow() gives its batch back before asking for the next.
        free_.pop_front();
        fill(*b);
        return b;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || done_; });
    if (full_.empty()) {
        if (error_) std::rethrow_exception(error_);
        // Ended without a last batch: only a stop does that, and nothing waits then.
        throw Interrupted{Interrupted::Why::OutOfOrder};
    }
    std::unique_ptr<Batch> b = std::move(full_.front());
    full_.pop_front();
    return b;
}

void TableMerge::giveBack(std::unique_ptr<Batch> b) {
    if (!thread_.joinable()) {
        free_.push_back(std::move(b));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(b));
    }
    changed_.notify_all();
}

// Loops because a batch can be empty: a table of exactly 4096 rows gives one full batch without
// `end`, then one of no rows with it. Giving a batch back invalidates `current_`, which advance()
// sets anew.
bool TableMerge::nextRow() {
    if (batch_) ++pos_;
    while (!batch_ || pos_ >= batch_->size()) {
        if (batch_ && batch_->end) return false;
        if (batch_) giveBack(std::move(batch_));
        batch_ = nextBatch();
        pos_ = 0;
        // Thrown before any row of this batch is merged, even when some were read whole before the
        // one too long.
        if (batch_->tooShort) throw Interrupted{Interrupted::Why::TooShort};
    }
    return true;
}

bool TableMerge::advance() {
    while (nextRow()) {
        ++rows_;
        current_ = batch_->form(pos_);
        // A row of no whole key matches no line: it goes, outside the order.
        if (current_.empty()) {
            drop();
            continue;
        }
        // Equal forms are refused as well: two rows that trimming makes alike could not be told
        // apart when a line is paired.
        if (started_ && !(std::string_view(last_) < current_))
            throw Interrupted{Interrupted::Why::OutOfOrder};
        started_ = true;
        // Copied, since the batch behind `current_` may be refilled before the next row is
        // compared.
        last_.assign(current_);
        return true;
    }
    atEnd_ = true;
    return false;
}

void TableMerge::prime() {
    if (primed_) return;
    primed_ = true;
    advance();
}

// Records the current row as one the file lacks, so it must run before advance(). The index gets
// the row's number counted from 1, and the row the position its key texts are about to take; both
// are read before the lists grow.
void TableMerge::drop() {
    const Digest key = batch_->digests[pos_].key;
    bool fresh = false;
    comparison_.droppedKeys.insert(key, comparison_.droppedRows.size() + 1, 0, 0, fresh);
    comparison_.droppedRows.push_back({key, std::nullopt, comparison_.keys.size()});
    comparison_.keys.add(batch_->keys, pos_);
    ++comparison_.dropped;
}

TableMerge::Pairing TableMerge::pair(std::string_view key, const RowDigests& digests) {
    prime();
    // The table's rows before the line's key are not in the file.
    while (!atEnd_ && current_ < key) {
        drop();
        advance();
    }
    if (atEnd_ || current_ != key) return Pairing::New;
    const RowDigests& stored = batch_->digests[pos_];
    // Keys of one form are one key to the digests too; were they not, the merge would not know
    // which row is the line's.
    if (!(stored.key == digests.key)) throw Interrupted{Interrupted::Why::OutOfOrder};
    bool same = stored.values == digests.values;
    // If the row is not found again by its neutral key, `same` stays false and it counts as
    // changed.
    if (!same && batch_->reread[pos_] != 0) {
        // Its digests may differ only where a value is stored otherwise than the export writes
        // it: the row read whole decides, and gives its stored forms.
        forEachKeyedRow(tra_, plan_, formats_, {batch_->neutral[batch_->reread[pos_] - 1]},
                        [&](auto texts) {
                            same = matcher_.of(texts).values == digests.values;
                            if (!same)
                                keepStoredForms(plan_, matcher_, stored.key, texts, comparison_);
                        });
    } else if (!same) {
        if (batch_->respelled[pos_]) {
            comparison_.respelled.emplace_back(stored.key, comparison_.keys.size());
            comparison_.keys.add(batch_->keys, pos_);
        }
        // The row's slice of the batch's list: from where the previous row's values end to where
        // its own do.
        for (std::size_t i = pos_ == 0 ? 0 : batch_->inexactEnds[pos_ - 1];
             i < batch_->inexactEnds[pos_]; ++i)
            comparison_.inexact.push_back(
                {stored.key, batch_->inexact[i].first, batch_->inexact[i].second});
    }
    ++(same ? comparison_.unchanged : comparison_.changed);
    // Comes last, as it may give back the batch that `stored` refers to.
    advance();
    return same ? Pairing::Unchanged : Pairing::Changed;
}

// A file without a keyed line never calls pair(), so the first row may still have to be read here;
// every row is then dropped.
void TableMerge::finish() {
    prime();
    while (!atEnd_) {
        drop();
        advance();
    }
}

}  // namespace transfer
