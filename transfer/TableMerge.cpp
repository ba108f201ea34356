#include "transfer/TableMerge.h"

#include "tablefile/TableFile.h"

#include <algorithm>
#include <charconv>

namespace transfer {

// ---- KeyOrder

std::optional<KeyOrder> KeyOrder::of(const ImportPlan& plan, std::span<const db::Field> params) {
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
    if (order.parts_.empty()) return std::nullopt;
    return order;
}

bool KeyOrder::form(std::span<const std::optional<std::string_view>> texts,
                    std::string& out) const {
    out.clear();
    for (const Part& p : parts_) {
        if (!texts[p.column]) return false;
        const std::string_view t = *texts[p.column];
        if (p.number) {
            std::int64_t v = 0;
            const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (error != std::errc() || end != t.data() + t.size()) return false;
            // Big-endian with the sign bit turned: bytes that compare as the numbers do.
            const std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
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
        out += '\0';
        out += '\0';
    }
    return true;
}

// ---- TableMerge

TableMerge::TableMerge(db::Transaction& tra, const ImportPlan& plan,
                       const values::RegionalFormats& formats, const Hasher& hasher, KeyOrder order,
                       TableReader::Sizing sizing)
    : plan_(plan),
      order_(std::move(order)),
      digester_(plan, hasher),
      tra_(tra),
      formats_(formats),
      texts_(plan.columns.size()) {
    if (plan.link) {
        digests_.emplace(tra, plan, formats, true);
        return;
    }
    reader_.emplace(tra, plan.table, formats, sizing, Progress{}, Stage::Comparing,
                    TableReader::Order::Key, plan.computed);
    column_ = readColumns(plan, reader_->columnNames());
}

// The table's next row into texts_; false at its end.
bool TableMerge::read() {
    if (digests_) {
        if (!digests_->next()) return false;
        const auto texts = digests_->texts();
        std::copy(texts.begin(), texts.end(), texts_.begin());
        return true;
    }
    const TableReader::Next next = reader_->next();
    if (next == TableReader::Next::TooShort) throw Interrupted{Interrupted::Why::TooShort};
    if (next == TableReader::Next::End) return false;
    const auto values = reader_->values();
    for (std::size_t k = 0; k < texts_.size(); ++k)
        texts_[k] = column_[k] >= 0 ? values[static_cast<std::size_t>(column_[k])] : std::nullopt;
    return true;
}

bool TableMerge::advance() {
    while (!atEnd_) {
        if (!read()) {
            atEnd_ = true;
            break;
        }
        ++rows_;
        // A row of no whole key matches no line: it goes, outside the order.
        if (!order_.form(texts_, current_)) {
            drop();
            continue;
        }
        if (started_ && !(last_ < current_)) throw Interrupted{Interrupted::Why::OutOfOrder};
        started_ = true;
        last_ = current_;
        return true;
    }
    return false;
}

void TableMerge::prime() {
    if (primed_) return;
    primed_ = true;
    advance();
}

void TableMerge::drop() {
    const Digest key = digester_.keyOf(texts_);
    std::vector<std::optional<std::string_view>> parts;
    for (std::size_t k : plan_.key) parts.push_back(texts_[k]);
    bool fresh = false;
    comparison_.droppedKeys.insert(key, comparison_.droppedRows.size() + 1, 0, 0, fresh);
    comparison_.droppedRows.push_back({key, std::nullopt, comparison_.keys.size()});
    comparison_.keys.add(parts);
    ++comparison_.dropped;
}

TableMerge::Pairing TableMerge::pair(std::string_view key, const RowDigests& digests) {
    prime();
    // The table's rows before the line's key are not in the file.
    while (!atEnd_ && std::string_view(current_) < key) {
        drop();
        advance();
    }
    if (atEnd_ || std::string_view(current_) != key) return Pairing::New;
    const RowDigests stored =
        digests_ ? digester_.of(texts_, digests_->digests()) : digester_.of(texts_);
    // Keys of one form are one key to the digests too; were they not, the merge would not know
    // which row is the line's.
    if (!(stored.key == digests.key)) throw Interrupted{Interrupted::Why::OutOfOrder};
    bool same = stored.values == digests.values;
    if (!same && digests_ && digests_->inexact()) {
        // Its digests may differ only where a value is stored otherwise than the export writes
        // it: the row read whole decides, and gives its stored forms.
        forEachKeyedRow(tra_, plan_, formats_, {digests_->neutralKey()}, [&](auto texts) {
            same = digester_.of(texts).values == digests.values;
            if (!same) keepStoredForms(plan_, digester_, stored.key, texts, comparison_);
        });
    } else if (!same) {
        keepStoredForms(plan_, digester_, stored.key, texts_, comparison_);
    }
    ++(same ? comparison_.unchanged : comparison_.changed);
    advance();
    return same ? Pairing::Unchanged : Pairing::Changed;
}

void TableMerge::finish() {
    prime();
    while (!atEnd_) {
        drop();
        advance();
    }
}

}  // namespace transfer
