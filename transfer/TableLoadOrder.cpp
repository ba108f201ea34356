// In which order the writes go: rows dropped before the values they held are taken, parents
// before children, rows held back by a unique value after its holder, circles parked; and, in a
// set, the references between its tables.
#include "transfer/TableLoadImpl.h"

#include "db/Error.h"
#include "transfer/Errors.h"
#include "transfer/Names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace transfer {

using loading::count;
using loading::kCancelled;
using loading::Line;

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
    // Each try is a statement of its own: a cancel is heard between them.
    ProgressGate gate(progress_, Stage::Loading);
    std::uint64_t tried = 0;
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
            if ((++tried & 63) == 0 && !gate.finish(updated_ + inserted_))
                throw Cancelled(kCancelled);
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

// Changed rows from `from` on, and those refused so far for a unique value, in the order the
// values move: a row that takes a value another of them still holds goes after it, so a chain
// loads in one pass whatever the file's order; where every row left waits round a circle, one is
// parked and frees its value. The table read once, its key and unique columns. The values are
// compared as texts: where the database compares them otherwise, a row is refused and tried
// again as before.
void TableLoad::Impl::orderMoves(db::Transaction& tra, std::vector<Line>& lines, std::size_t from) {
    std::vector<std::vector<std::size_t>> keys;  // per unique key the file carries whole
    std::vector<std::size_t> columns;
    for (const db::UniqueKey& u : catalog_->uniqueKeys) {
        std::vector<std::size_t> ks;
        for (const std::string& name : u.columns) {
            const int k = findName(columnNames_, name);
            if (k < 0 || probe_->params()[static_cast<std::size_t>(k)].isBlob()) {
                ks.clear();
                break;
            }
            ks.push_back(static_cast<std::size_t>(k));
        }
        if (ks.empty()) continue;
        for (std::size_t k : ks)
            if (std::find(columns.begin(), columns.end(), k) == columns.end()) columns.push_back(k);
        keys.push_back(std::move(ks));
    }
    if (keys.empty() || std::any_of(deferred_.begin(), deferred_.end(),
                                    [](const Deferred& d) { return !d.update; }))
        return;
    std::vector<Line> todo;
    for (const Deferred& d : deferred_) todo.push_back(d.at);
    // Counted again when written.
    updated_ -= deferred_.size();
    deferred_.clear();
    todo.insert(todo.end(), lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
    lines.resize(from);
    const std::size_t n = todo.size();

    std::string joined;
    auto valueOf = [&](std::span<const std::optional<std::string_view>> texts,
                       const std::vector<std::size_t>& ks) -> std::optional<std::size_t> {
        joined.clear();
        for (std::size_t k : ks) {
            if (!texts[k]) return std::nullopt;
            joined += *texts[k];
            joined += '\x1f';
        }
        return std::hash<std::string>{}(joined);
    };
    std::vector<std::unordered_map<std::size_t, std::size_t>> wanted(keys.size());
    std::unordered_map<std::uint64_t, std::size_t> at;  // line -> index into todo
    LineAt lineAt(*lines_, plan_);
    for (std::size_t i = 0; i < n; ++i) {
        at.emplace(todo[i].lineNo, i);
        verify(lineAt.read(todo[i].offset, todo[i].lineNo), todo[i]);
        const auto texts = converter_->texts(*probe_, 0, all_);
        for (std::size_t u = 0; u < keys.size(); ++u)
            if (const auto v = valueOf(texts, keys[u])) wanted[u].emplace(*v, i);
    }
    std::vector<std::vector<std::size_t>> waiting(n);  // by the row they wait for
    std::vector<std::size_t> waitsFor(n, 0);
    forEachKeyRow(tra, plan_, formats_, columns, [&](auto texts) {
        const KeyIndex::Entry* e = index_.find(digester_->keyOf(texts));
        const auto holder = e ? at.find(e->line()) : at.end();
        if (holder == at.end()) return;
        for (std::size_t u = 0; u < keys.size(); ++u) {
            const auto v = valueOf(texts, keys[u]);
            const auto w = v ? wanted[u].find(*v) : wanted[u].end();
            if (w == wanted[u].end() || w->second == holder->second) continue;
            waiting[holder->second].push_back(w->second);
            ++waitsFor[w->second];
        }
    });

    std::vector<bool> placed(n, false), parked(n, false);
    std::vector<std::size_t> ready;
    auto release = [&](std::size_t i) {
        for (std::size_t w : waiting[i])
            if (--waitsFor[w] == 0) ready.push_back(w);
        waiting[i].clear();
    };
    for (std::size_t i = n; i-- > 0;)
        if (waitsFor[i] == 0) ready.push_back(i);
    std::optional<Parking> parking;
    std::size_t next = 0;  // where to look for a row to park
    for (;;) {
        while (!ready.empty()) {
            const std::size_t i = ready.back();
            ready.pop_back();
            lines.push_back(todo[i]);
            placed[i] = true;
            release(i);
        }
        while (next < n && (placed[next] || parked[next])) ++next;
        if (next == n) break;
        if (!parking) parking = this->parking(tra);
        if (!parking || parking->sql.empty()) break;
        const Line& row = todo[next];
        const std::string_view text = lineAt.read(row.offset, row.lineNo);
        const Route route = this->route(text, row.lineNo);
        verify(text, row);
        if (route.storedKey) converter_->storeKey(*route.storedKey, *probe_, 0, all_);
        if (!parkRow(tra, *parking)) break;
        parked[next] = true;
        release(next);
    }
    // What is left goes as the file has it, and the database says what it refuses.
    for (std::size_t i = 0; i < n; ++i)
        if (!placed[i]) lines.push_back(todo[i]);
}

// The statement that parks a row's unique values, by its key, on values of their own that no row
// holds: the text '~tarvolo n', or the column's highest number + n. None when a unique key of the
// table (the one rows are matched by aside) is not of one column of numbers or of text of 12 or
// more.
std::optional<TableLoad::Impl::Parking> TableLoad::Impl::parking(db::Transaction& tra) {
    std::vector<std::size_t> columns;
    for (const db::UniqueKey& u : catalog_->uniqueKeys) {
        if (u.columns.size() != 1) return std::nullopt;
        const int k = findName(columnNames_, u.columns[0]);
        if (k < 0) return std::nullopt;
        if (plan_.key.size() == 1 && plan_.key[0] == static_cast<std::size_t>(k)) continue;
        const db::FieldType t = probe_->params()[static_cast<std::size_t>(k)].type;
        const bool number = t == db::FieldType::SmallInt || t == db::FieldType::Integer ||
                            t == db::FieldType::BigInt;
        const bool text = t == db::FieldType::VarChar || t == db::FieldType::Char;
        if (!number && !text) return std::nullopt;
        if (text && probe_->params()[static_cast<std::size_t>(k)].length < 12) return std::nullopt;
        columns.push_back(static_cast<std::size_t>(k));
    }
    Parking p;
    if (columns.empty()) return p;
    const std::string table = db::quoteIdentifier(plan_.table);
    for (std::size_t k : columns) {
        const db::FieldType t = probe_->params()[k].type;
        if (t == db::FieldType::VarChar || t == db::FieldType::Char) {
            p.base.emplace_back();
            continue;
        }
        const auto row =
            db::queryRow(tra, "select coalesce(max(" + db::quoteIdentifier(plan_.columns[k].name) +
                                  "), 0) from " + table);
        p.base.push_back(row.empty() || !row[0] ? "0" : *row[0]);
    }
    // execute block (n, the numbers' bases, the key): the row parked on a value of its own.
    std::string declare = "n integer = ?", set, where;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = db::quoteIdentifier(plan_.columns[columns[i]].name);
        if (!p.base[i].empty()) declare += ", b" + std::to_string(i) + " bigint = ?";
        set += (set.empty() ? "" : ", ") + name + " = " +
               (p.base[i].empty() ? std::string("'~tarvolo ' || :n")
                                  : ":b" + std::to_string(i) + " + :n");
    }
    for (std::size_t i = 0; i < plan_.key.size(); ++i) {
        const std::string name = db::quoteIdentifier(plan_.columns[plan_.key[i]].name);
        declare += ", k" + std::to_string(i) + " type of column " + table + "." + name + " = ?";
        where += (where.empty() ? " where " : " and ") + name + " = :k" + std::to_string(i);
    }
    p.sql = "execute block (" + declare + ") returns (c integer) as begin update " + table +
            " set " + set + where + "; c = row_count; suspend; end";
    return p;
}

// The row whose key the probe holds, parked: false when the database refuses it. Every parked
// row of the load takes a number of its own.
bool TableLoad::Impl::parkRow(db::Transaction& tra, const Parking& p) {
    if (p.sql.empty()) return true;
    const values::RegionalFormats neutral = values::RegionalFormats::neutral();
    std::vector<std::string> params{std::to_string(parked_ + 1)};
    for (const std::string& b : p.base)
        if (!b.empty()) params.push_back(b);
    for (std::size_t k : plan_.key) {
        std::string v;
        db::appendText(v, probe_->params()[k], probe_->buffer(), neutral);
        params.push_back(std::move(v));
    }
    try {
        const auto row = db::queryRow(tra, p.sql, params);
        if (row.empty() || row[0] != "1") return false;
    } catch (const db::Error&) {
        return false;
    }
    ++parked_;
    return true;
}

// Rows that trade unique values round a circle (a swap, a rotation) cannot go one after another:
// each first takes a value of its own that no row holds (its unique columns parked), so the others
// find theirs free; each then takes its value from the file with the rest. False when a row of the
// circle cannot be parked, or the database refuses a parked value.
bool TableLoad::Impl::park(db::Transaction& tra, LineAt& lineAt, std::size_t circling) {
    const std::optional<Parking> p = parking(tra);
    if (!p || p->sql.empty()) return false;
    const std::size_t first = deferred_.size() - circling;
    for (std::size_t r = first; r < deferred_.size(); ++r) {
        const Deferred& d = deferred_[r];
        if (!d.update) return false;
        const Route route = this->route(lineAt.read(d.at.offset, d.at.lineNo), d.at.lineNo);
        verify(lineAt.read(d.at.offset, d.at.lineNo), d.at);
        if (route.storedKey) converter_->storeKey(*route.storedKey, *probe_, 0, all_);
        if (!parkRow(tra, *p)) return false;
    }
    return true;
}

// Dropped rows whose children move to a new row of the file (a key renumbered across the files)
// give up their unique values first: the new row most often keeps them (ARTIST 1 'AC/DC' becomes
// 1000 'AC/DC'). They are deleted after the children moved; a row that cannot be parked keeps its
// values, and the database's refusal of the new row then says why.
void TableLoad::Impl::parkDropped(db::Transaction& tra, std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty() || catalog_->uniqueKeys.empty()) return;
    const std::optional<Parking> p = parking(tra);
    if (!p || p->sql.empty()) return;
    for (std::size_t i : rows) {
        converter_->storeKey(table_.keys[table_.droppedRows[i].keyText], *probe_, 0, all_);
        if (!parkRow(tra, *p)) return;
    }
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

void TableLoad::Impl::link(const Impl& parent, db::Transaction& tra) {
    if (!plan_.byDifference() || !parent.plan_.byDifference()) return;
    // Rows ordered against another table's writes stay updates.
    keepUpdates();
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
            l.keyIsText.push_back(trimmedKey(parent.plan_.columns[parent.plan_.key[i]]));
            if (plan_.columns[static_cast<std::size_t>(k)].notNull) l.nullable = false;
        }
        // A reference to another key of the parent than the one it is matched by is left to the
        // database.
        if (l.columns.size() == parentKey.size()) links_.push_back(std::move(l));
    }
    if (links_.size() == first) return;
    // Written after this table (a circle of tables broken at this reference): a line that refers
    // to one of its new rows waits for it.
    const bool after = std::find(circleParents_.begin(), circleParents_.end(),
                                 parent.plan_.table) != circleParents_.end();
    for (std::size_t i = first; i < links_.size(); ++i) links_[i].after = after;
    // Only the parent's deletes can leave a reference of this file pointing nowhere or reach
    // rows of this table: without them, neither reading is needed.
    if (parent.table_.dropped == 0 && !after) return;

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
    // it adds (2, with that row's line), or none (0).
    struct Target {
        int goes = 0;
        Line parentLine;
    };
    std::unordered_map<std::uint64_t, std::vector<Target>> target;
    forEachDataLine(
        *source_, plan_, hasher_, Stage::Comparing, {},
        [&](std::string_view line, std::uint64_t lineNo, std::uint64_t) {
            const RowDigests d = digestsOf(line, lineNo);
            const auto texts = converter_->texts(*probe_, 0, all_);
            const KeyIndex::Entry* own = index_.find(d.key);
            const bool changed = own && own->state() == KeyIndex::State::Changed;
            std::vector<Target> where;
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
                if (!e)
                    where.push_back({});
                else if (e->state() == KeyIndex::State::New)
                    where.push_back({2, {e->line(), e->offset}});
                else
                    where.push_back({1, {}});
                if (l.after && e && e->state() == KeyIndex::State::New && own) {
                    if (own->state() == KeyIndex::State::New) {
                        withoutRefs_.insert(lineNo);
                        for (std::size_t k : l.columns)
                            if (std::find(relinkColumns_.begin(), relinkColumns_.end(), k) ==
                                relinkColumns_.end())
                                relinkColumns_.push_back(k);
                    } else if (own->state() == KeyIndex::State::Changed) {
                        postponed_.insert(lineNo);
                    }
                }
            }
            if (changed) target.emplace(d.key.lo, std::move(where));
        },
        &pass_);

    if (parent.table_.dropped == 0) return;
    // The rows of the table that the parent's deletes would reach: read again, key and
    // references.
    std::vector<std::size_t> references;
    for (std::size_t i = first; i < links_.size(); ++i)
        references.insert(references.end(), links_[i].columns.begin(), links_[i].columns.end());
    std::vector<std::optional<std::string_view>> key(plan_.key.size());
    forEachKeyRow(tra, plan_, formats_, references, [&](auto texts) {
        const Digest own = digester_->keyOf(texts);
        const KeyIndex::Entry* e = index_.find(own);
        // A row the file drops goes before, unless its table goes after the parent's (a circle
        // broken here): then it lets go of the parent's dropped rows first.
        if (!e) {
            for (std::size_t i = first; i < links_.size(); ++i) {
                Link& l = links_[i];
                const auto ref =
                    digester_->referenceOf(l.columns, l.keyIsText, parent.hasher_, texts);
                if (!l.after || !ref || !parent.table_.droppedKeys.find(*ref)) continue;
                for (std::size_t j = 0; j < plan_.key.size(); ++j) key[j] = texts[plan_.key[j]];
                l.unlink.add(key);
            }
            return;
        }
        // One it keeps as it is refers where the file does.
        if (e->state() != KeyIndex::State::Changed) return;
        for (std::size_t i = first; i < links_.size(); ++i) {
            Link& l = links_[i];
            const auto ref = digester_->referenceOf(l.columns, l.keyIsText, parent.hasher_, texts);
            if (!ref || !parent.table_.droppedKeys.find(*ref)) continue;
            const Target to = target.count(own.lo) ? target[own.lo][i - first] : Target{};
            if (l.nullable) {
                for (std::size_t j = 0; j < plan_.key.size(); ++j) key[j] = texts[plan_.key[j]];
                l.unlink.add(key);
            } else if (to.goes == 1) {
                l.early.push_back({e->line(), e->offset});
            } else if (to.goes == 2) {
                // Renumbered across the files (ARTIST 1 to 1000, its albums with it): the new
                // parent goes in first, the row moves to it, the old parent goes after.
                l.early.push_back({e->line(), e->offset});
                l.parentFirst.push_back(to.parentLine);
                l.parentDropped.push_back(parent.table_.droppedKeys.find(*ref)->line() - 1);
            } else {
                throw FileRefused(
                    msg::fill(msg::kMovesToNewParent, {fileName_, count(e->line()), columnsOf(l),
                                                       parent.plan_.table, parent.fileName_}));
            }
        }
    });
}

void TableLoad::Impl::fixBefore(Impl& parent, db::Transaction& tra) {
    for (Link& l : links_) {
        if (l.parent != &parent) continue;
        parent.parkDropped(tra, l.parentDropped);
        parent.insertEarly(tra, l.parentFirst);
        if (l.unlink.size() > 0) {
            RowWriter unlink(tra, *converter_, RowWriter::Kind::Unlink, profile_, batching(), {},
                             l.columns);
            for (std::size_t i = 0; i < l.unlink.size(); ++i) unlink.addKey(l.unlink[i]);
            unlink.flush();
            unlinked_ += unlink.written();
        }
        if (l.early.empty()) continue;
        RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching());
        // Written now, not again with the others.
        updateLines(update, std::move(l.early), updated_, true);
    }
}

bool TableLoad::Impl::breakCircleAt(const Impl& parent) {
    if (!plan_.byDifference() || !parent.plan_.byDifference()) return false;
    std::vector<std::string> parentKey;
    for (std::size_t k : parent.plan_.key) parentKey.push_back(parent.plan_.columns[k].name);
    std::sort(parentKey.begin(), parentKey.end());
    bool any = false;
    for (const db::Reference& r : catalog_->references) {
        if (r.keyTable != parent.plan_.table || r.table == r.keyTable) continue;
        std::vector<std::string> to = r.keyColumns;
        std::sort(to.begin(), to.end());
        if (to != parentKey) return false;
        for (const std::string& c : r.columns) {
            const int k = findName(columnNames_, c);
            if (k < 0 || plan_.columns[static_cast<std::size_t>(k)].notNull) return false;
        }
        any = true;
    }
    if (any) circleParents_.push_back(parent.plan_.table);
    return any;
}

void TableLoad::Impl::relink(db::Transaction& tra) {
    if (relinkLater_.empty()) return;
    RowWriter update(tra, *converter_, RowWriter::Kind::Update, profile_, batching());
    updateLines(update, std::move(relinkLater_), relinked_, false);
}

}  // namespace transfer
