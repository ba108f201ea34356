// The writes themselves: changed rows, new rows, identity keys and their generators.
#include "transfer/TableLoadImpl.h"

#include "transfer/Errors.h"

#include <algorithm>
#include <cstring>

namespace transfer {

using loading::count;
using loading::kCancelled;
using loading::Line;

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
    if (table_.changed == 0 || emptied_) return;
    RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching(), hook_);
    update.setUndoneCounter(&undoneUpdates_);
    update.setDefer([&](std::uint64_t lineNo, std::uint64_t offset) {
        deferred_.push_back({{lineNo, offset}, true});
    });
    const bool linked = !plan_.selfReferences.empty();
    if (!linked) update.setCheck(checked());
    LineAt lineAt(*lines_, plan_);
    ProgressGate gate(progress_, Stage::Loading);
    std::vector<Line> lines = linesOf(KeyIndex::State::Changed, false);
    bool ordered = catalog_->uniqueKeys.empty();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A unique value that another changed row still holds: the rest go in the order the
        // values move, rather than each refused and tried again.
        if (!ordered && !deferred_.empty()) {
            ordered = true;
            update.flush();
            orderMoves(tra, lines, i);
        }
        const Line at = lines[i];
        if (postponed_.count(at.lineNo)) {
            relinkLater_.push_back(at);
            continue;
        }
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
    // A new row that refers to a row of a table written after this one goes in without that
    // reference, and takes it once every table is written.
    std::optional<RowWriter> unreferring;
    if (!withoutRefs_.empty()) {
        unreferring.emplace(tra, *converter_, RowWriter::Kind::Insert, profile_, batching(), hook_,
                            relinkColumns_);
        unreferring->setUndoneCounter(&undoneInserts_);
    }
    auto writerFor = [&](const Line& at) -> RowWriter& {
        if (unreferring && !at.unkeyed && withoutRefs_.count(at.lineNo)) {
            relinkLater_.push_back(at);
            return *unreferring;
        }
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

    if (!plan_.byDifference() || emptied_) {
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
    if (unreferring) unreferring->flush();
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
        updateLines(update, std::move(lateUpdates_), updated_, false);
    }
    for (const Deferred& d : deferred_) --(d.update ? updated_ : inserted_);
}

// Changed lines written after the others, in the file's order: each through the key its row is
// stored by, keeping the stored values its text stands for; `counted` counts them. With
// `markWritten`, the key index says so, and the changed rows' pass leaves them.
void TableLoad::Impl::updateLines(RowWriter& update, std::vector<Line> lines,
                                  std::uint64_t& counted, bool markWritten) {
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.offset < b.offset; });
    LineAt lineAt(*lines_, plan_);
    for (const Line& at : lines) {
        const std::string_view line = lineAt.read(at.offset, at.lineNo);
        const RowDigests d = verify(line, at);
        const Route r = route(line, at.lineNo);
        update.add(line, at.lineNo, at.offset, r.storedKey, &r.kept);
        ++counted;
        if (markWritten)
            if (KeyIndex::Entry* e = index_.find(d.key)) e->set(KeyIndex::State::Written);
    }
    update.flush();
}

void TableLoad::Impl::insertEarly(db::Transaction& tra, std::vector<Line> lines) {
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.offset < b.offset; });
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const Line& a, const Line& b) { return a.offset == b.offset; }),
                lines.end());
    if (lines.empty()) return;
    RowWriter insert(tra, *converter_, RowWriter::Kind::Insert, profile_, batching());
    LineAt lineAt(*lines_, plan_);
    for (const Line& at : lines) {
        const std::string_view line = lineAt.read(at.offset, at.lineNo);
        const RowDigests d = verify(line, at);
        KeyIndex::Entry* e = index_.find(d.key);
        if (!e || e->state() != KeyIndex::State::New) continue;  // in already
        insert.add(line, at.lineNo, at.offset);
        ++inserted_;
        e->set(KeyIndex::State::Written);
    }
    insert.flush();
}

}  // namespace transfer
