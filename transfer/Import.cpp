#include "transfer/Import.h"

#include "db/Catalog.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "transfer/BlockInserter.h"
#include "transfer/Errors.h"
#include "transfer/ImportPlan.h"
#include "transfer/Names.h"
#include "transfer/RowConverter.h"

#include <map>
#include <set>

namespace transfer {

namespace fs = std::filesystem;

namespace {

// Every value converts, and every line has its fields, before anything changes.
FileProfile check(tablefile::FileSource& file, RowConverter& converter, db::Statement& probe, const Progress& progress) {
    FileProfile profile;
    profile.longestBlob.assign(converter.plan().columns.size(), 0);
    profile.rows = forEachDataLine(file, converter.plan(), Stage::Checking, progress,
                                   [&](std::string_view line, std::uint64_t lineNo) {
                                       converter.convert(line, lineNo, probe, 0, &profile);
                                   });
    return profile;
}

std::uint64_t load(tablefile::FileSource& file, BlockInserter& inserter, const ImportPlan& plan,
                   const Progress& progress) {
    forEachDataLine(file, plan, Stage::Loading, progress,
                    [&](std::string_view line, std::uint64_t lineNo) { inserter.add(line, lineNo); });
    return inserter.finish();
}

// A keyed load merges rows of one key; the file must not hold a key twice. Finds the two lines.
[[noreturn]] void refuseRepeatedKey(tablefile::FileSource& file, RowConverter& converter, db::Statement& probe) {
    const ImportPlan& plan = converter.plan();
    std::map<std::string, std::uint64_t> seen;
    forEachDataLine(file, plan, Stage::Checking, {}, [&](std::string_view line, std::uint64_t lineNo) {
        converter.convert(line, lineNo, probe, 0);
        if (converter.keyIsNull(probe, 0)) return;
        const std::string key = converter.keyText(probe, 0);
        const auto [at, fresh] = seen.emplace(key, lineNo);
        if (!fresh)
            throw FileRefused(msg::fill(msg::kDuplicateKey,
                                        {plan.fileName, std::to_string(at->second), std::to_string(lineNo), key}));
    });
    throw FileRefused(msg::fill(msg::kImportFailed, {plan.fileName, "a chave se repete."}));
}

std::string keyJoin(const db::Reference& r, const std::string& parent, const std::string& child) {
    std::string out;
    for (std::size_t i = 0; i < r.columns.size(); ++i)
        out += (i ? " and " : "") + parent + "." + db::quoteIdentifier(r.keyColumns[i]) + " = " + child + "." +
               db::quoteIdentifier(r.columns[i]);
    return out;
}

constexpr std::string_view kNotWritten = "rdb$record_version <> current_transaction";

// What the database's rules would do to other tables when the keys absent from the file are
// deleted: measured inside the transaction that a check rolls back.
class Effects {
public:
    Effects(db::Transaction& tra, const std::string& table, const db::TableCatalog& catalog) : tra_(tra) {
        // Rows that refer to a key about to go and lose the reference (SET NULL / SET DEFAULT).
        for (const db::Reference& r : catalog.referencedBy) {
            if (r.onDelete != db::OnDelete::SetNull && r.onDelete != db::OnDelete::SetDefault) continue;
            const auto row = db::queryRow(
                tra, "select count(*) from " + db::quoteIdentifier(r.table) + " c where exists (select 1 from " +
                         db::quoteIdentifier(table) + " p where " + keyJoin(r, "p", "c") + " and p." +
                         std::string(kNotWritten) + ")");
            changed_.push_back({r.table, row.empty() || !row[0] ? 0 : std::stoull(*row[0])});
        }
        // Tables whose rows cascade away with them, directly or further down.
        std::set<std::string> seen{table};
        std::vector<std::string> todo{table};
        while (!todo.empty()) {
            const std::string t = todo.back();
            todo.pop_back();
            const db::TableCatalog c = t == table ? catalog : db::readCatalog(tra, t);
            for (const db::Reference& r : c.referencedBy) {
                if (r.onDelete != db::OnDelete::Cascade || !seen.insert(r.table).second) continue;
                todo.push_back(r.table);
                deleted_.push_back({r.table, db::rowCount(tra, r.table)});
            }
        }
    }

    // After the delete: the rows each cascade took.
    void measure() {
        for (Effect& e : deleted_) e.rows -= db::rowCount(tra_, e.table);
    }

    std::vector<Effect> all() const {
        std::vector<Effect> out;
        for (Effect e : deleted_)
            if (e.rows > 0) out.push_back({e.table, e.rows, true});
        for (Effect e : changed_)
            if (e.rows > 0) out.push_back({e.table, e.rows, false});
        return out;
    }

private:
    db::Transaction& tra_;
    std::vector<Effect> deleted_, changed_;
};

std::string effectsText(const std::vector<Effect>& effects) {
    if (effects.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const Effect& e = effects[i];
        if (i) list += i + 1 == effects.size() ? " e " : ", ";
        list += msg::fill(e.deleted ? msg::kEffectDeleted : msg::kEffectChanged, {std::to_string(e.rows), e.table});
    }
    return msg::fill(msg::kEffects, {list});
}

}  // namespace

std::string tableForFile(const fs::path& file) {
    // The name's UTF-8 spelling, as the metadata has it, whatever the system's own encoding.
    return tablefile::tableNameFromFileName(platform::utf8FromPath(file.filename()));
}

ImportResult importTable(db::Connection& conn, const fs::path& file, const values::RegionalFormats& formats,
                                  const Progress& progress, ImportMode mode, const ImportHook& hook) {
    const std::string fileName = platform::utf8FromPath(file.filename());
    ImportResult result;
    result.table = resolveTable(conn, tableForFile(file));
    const std::string cancelled(msg::kCancelledImport);
    const std::string table = db::quoteIdentifier(result.table);

    std::optional<tablefile::FileSource> source;
    std::string headerLine;
    try {
        source.emplace(file);
        tablefile::LineReader reader(*source);
        const std::optional<std::string> head = tablefile::readHead(reader);
        if (!head) throw FileRefused(msg::fill(msg::kNotATableFile, {fileName}));
        headerLine = *head;
    } catch (const tablefile::ReadError& e) {
        throw FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(file), e.reason}), file);
    } catch (const tablefile::LineTooLong& e) {
        throw FileRefused(msg::fill(msg::kLineTooLong, {fileName, std::to_string(e.line), std::to_string(e.length)}));
    }

    std::optional<db::TableCatalog> catalog;
    try {
        db::Transaction tra = conn.startWrite();
        catalog.emplace(db::readCatalog(tra, result.table));
        const ImportPlan plan = planImport(result.table, fileName, *catalog, headerLine);
        RowConverter converter(plan, formats);
        db::Statement probe = BlockInserter::rowStatement(tra, plan);
        const FileProfile profile = check(*source, converter, probe, progress);
        BlockInserter inserter(tra, converter, profile, conn.isRemote(), hook);

        if (!plan.keyed()) {
            runReporting(conn, progress, Stage::Deleting, 0, [&] { tra.execute("delete from " + table); }, cancelled);
            if (hook) hook(ImportPoint::AfterDelete, 0);
            result.rows = load(*source, inserter, plan, progress);
        } else {
            // Rows of a key the file holds are updated in place, so what refers to them stays;
            // then only the rows this transaction did not write go, under the database's rules.
            const std::uint64_t before = mode == ImportMode::Check ? db::rowCount(tra, result.table) : 0;
            result.rows = load(*source, inserter, plan, progress);
            if (db::rowCount(tra, result.table, "rdb$record_version = current_transaction") != result.rows)
                refuseRepeatedKey(*source, converter, probe);
            std::optional<Effects> effects;
            if (mode == ImportMode::Check) effects.emplace(tra, result.table, *catalog);
            db::Statement absent(tra, "delete from " + table + " where " + std::string(kNotWritten));
            runReporting(conn, progress, Stage::Deleting, result.rows, [&] { absent.execute(); }, cancelled);
            result.deleted = absent.affectedRows();
            if (hook) hook(ImportPoint::AfterDelete, result.rows);
            if (effects) {
                result.updated = before - result.deleted;
                result.inserted = result.rows - result.updated;
                effects->measure();
                result.effects = effects->all();
            }
        }
        if (hook) hook(ImportPoint::BeforeCommit, result.rows);
        if (mode == ImportMode::Check) {
            tra.rollback();
            result.notice = plan.keyed() ? msg::fill(msg::kCheckedKeyed,
                                                     {std::to_string(result.rows), result.table,
                                                      std::to_string(result.inserted), std::to_string(result.updated),
                                                      std::to_string(result.deleted), effectsText(result.effects)})
                                         : msg::fill(msg::kChecked, {std::to_string(result.rows), result.table});
            return result;
        }
        // The last moment a cancel keeps the old rows; once the commit begins, it is not offered.
        if (progress && !progress(Stage::Saving, result.rows)) throw Cancelled(cancelled);
        runReporting(conn, progress, Stage::Saving, result.rows, [&] { tra.commit(); }, cancelled);
        if (hook) hook(ImportPoint::AfterCommit, result.rows);
    } catch (const db::Error& e) {
        if (catalog && e.foreignKey()) {
            db::Refusal r = db::explain(e);
            for (const db::Reference& ref : catalog->referencedBy)
                if (r.constraint == ref.constraint)
                {
                    // The database's reason names the first such key.
                    std::string example = r.reason;
                    if (!example.empty() && example.back() == '.') example.pop_back();
                    std::string message =
                        msg::fill(msg::kStillReferenced, {fileName, ref.table, result.table, ref.constraint,
                                                          r.known ? msg::fill(msg::kForExample, {example}) : ""});
                    throw RowRefused(std::move(message), 0, {}, std::move(r.reason), std::move(r.detail));
                }
        }
        throw refused(e, nullptr, fileName, 0);
    }
    result.notice = msg::kImported;
    return result;
}

}  // namespace transfer
