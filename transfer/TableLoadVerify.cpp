// The table as the writes left it, read again when the engine wrote more than the load's own
// statements: every row the file keeps is there, with the file's values.
#include "transfer/TableLoadImpl.h"

#include "db/Error.h"
#include "transfer/Errors.h"

#include <algorithm>
#include <cstring>

namespace transfer {

using loading::count;
using loading::kCancelled;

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

// The check before commit holds every line with a key to the table: after a merge, the lines it
// left unwritten are read again (and must be as they were).
void TableLoad::Impl::fillIndex() {
    if (!merged_) return;
    index_.reserve(fileKeys_);
    forEachDataLine(
        *source_, plan_, hasher_, Stage::Comparing, {},
        [&](std::string_view line, std::uint64_t lineNo, std::uint64_t offset) {
            const RowDigests d = digestsOf(line, lineNo);
            if (converter_->keyIsNull(*probe_, 0, all_)) return;
            bool fresh = false;
            KeyIndex::Entry& e = index_.insert(d.key, lineNo, offset, d.values, fresh);
            if (fresh) e.set(KeyIndex::State::Unchanged);
        },
        &pass_);
    merged_ = false;
}

void TableLoad::Impl::verify(db::Transaction& tra, bool ownDeletes) {
    if (!plan_.byDifference()) {
        verifyEmptiedAndFilled(tra);
        return;
    }
    if (verifyWritten(tra, ownDeletes)) return;
    fillIndex();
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

// Where the table has triggers of its own, a row the load wrote may hold what they set, so only
// where the rows are is held to the file: the keys of the rows this transaction wrote, each a row
// the load wrote and every one of those among them, and as many rows in all as the file has
// lines (the others untouched since the comparison, in the same transaction, which found them as
// the file has them); that count is not needed when nothing but the load deleted rows, since a
// row goes only by a delete. A fraction of reading every row again. False where that does not
// settle it: the whole reading then names the line.
bool TableLoad::Impl::verifyWritten(db::Transaction& tra, bool ownDeletes) {
    if (catalog_->triggers.empty() || !unkeyed_.empty()) return false;
    const std::string table = db::quoteIdentifier(plan_.table);
    std::string keys;
    for (std::size_t k : plan_.key)
        keys += (keys.empty() ? "" : ", ") + db::quoteIdentifier(plan_.columns[k].name);
    std::vector<KeyIndex::Entry*> seen;
    bool sound = true;
    try {
        if (!ownDeletes) {
            const auto rows = db::queryRow(tra, "select count(*) from " + table);
            if (rows.empty() || !rows[0] || std::stoull(*rows[0]) != result_.rows) return false;
        }
        db::Cursor written(tra, "select " + keys + " from " + table +
                                    " where rdb$record_version = current_transaction");
        std::vector<std::string> held(plan_.key.size());
        std::vector<std::optional<std::string_view>> parts(plan_.columns.size());
        while (sound && written.fetch()) {
            for (std::size_t i = 0; i < plan_.key.size(); ++i) {
                held[i].clear();
                if (db::isNull(written.fields()[i], written.row())) sound = false;
                db::appendText(held[i], written.fields()[i], written.row(), formats_);
                parts[plan_.key[i]] = held[i];
            }
            KeyIndex::Entry* e = sound ? index_.find(digester_->keyOf(parts)) : nullptr;
            if (!e || e->state() == KeyIndex::State::Unchanged ||
                e->state() == KeyIndex::State::Verified) {
                sound = false;
                break;
            }
            e->set(KeyIndex::State::Verified);
            seen.push_back(e);
        }
        written.close();
    } catch (const db::Error&) {
        sound = false;
    }
    if (sound)
        index_.forEach([&](KeyIndex::Entry& e) {
            if (e.state() != KeyIndex::State::Unchanged && e.state() != KeyIndex::State::Verified)
                sound = false;
        });
    // The whole reading sees them anew, as rows the load wrote.
    if (!sound)
        for (KeyIndex::Entry* e : seen) e->set(KeyIndex::State::Written);
    return sound;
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

}  // namespace transfer
