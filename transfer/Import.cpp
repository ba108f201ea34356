#include "transfer/Import.h"

#include "db/Catalog.h"
#include "db/Error.h"
#include "platform/Platform.h"
#include "tablefile/TableFile.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/TableLoad.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#ifdef TARVOLO_BENCH_SEAMS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#endif

namespace transfer {

namespace fs = std::filesystem;

namespace {

const std::string kCancelled(msg::kCancelledImport);

#ifdef TARVOLO_BENCH_SEAMS
// The bench build's own (bench/guarantee): where an import's time went, one line a run appended
// to the file $TARVOLO_BENCH_TIMES names. Not in the product's build.
struct BenchTimes {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now(), at;
    double check = 0, confirm = 0;
    int reread = 0;
    void begin() { at = Clock::now(); }
    double since() const { return std::chrono::duration<double>(Clock::now() - at).count(); }
    void write() const {
        // Named apart: the product's build reads no such variable, so its manual lists none.
        static constexpr const char* kVariable = "TARVOLO_BENCH_TIMES";
        const char* path = std::getenv(kVariable);
        if (!path) return;
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "import %.6f check %.6f confirm %.6f reread %d\n",
                         std::chrono::duration<double>(Clock::now() - start).count(), check,
                         confirm, reread);
            std::fclose(f);
        }
    }
};
BenchTimes benchTimes;
#define TARVOLO_BENCH(statement) statement
#else
#define TARVOLO_BENCH(statement)
#endif

std::string count(std::uint64_t n) {
    return std::to_string(n);
}

// Collects the tables to reserve by following foreign keys backwards from the loaded table. A
// table whose rows a delete rule removes or alters gets ProtectedWrite; one that refers with
// NoAction gets SharedWrite. Only Cascade deletes further rows, so only then are a table's own
// referrers looked up: if deleting customers cascades to orders, the tables that refer to orders
// are looked at too.
std::vector<db::Reservation> reservationsFor(db::Transaction& tra, const std::string& table,
                                             const db::TableCatalog& catalog) {
    std::map<std::string, db::Reservation::Mode> modes{
        {table, db::Reservation::Mode::ProtectedWrite}};
    std::vector<std::pair<std::string, db::TableCatalog>> todo{{table, catalog}};
    while (!todo.empty()) {
        auto [name, c] = std::move(todo.back());
        todo.pop_back();
        for (const db::Reference& r : c.referencedBy) {
            const bool writes = r.onDelete != db::OnDelete::NoAction;
            const auto mode =
                writes ? db::Reservation::Mode::ProtectedWrite : db::Reservation::Mode::SharedWrite;
            // emplace() leaves a known table's mode alone, so a NoAction reference cannot lower
            // ProtectedWrite, while a rule that writes raises SharedWrite. The fresh test also
            // ends cycles: a table that refers to itself is already in the map and is not queued
            // again.
            auto [at, fresh] = modes.emplace(r.table, mode);
            if (!fresh && writes) at->second = mode;
            if (fresh && r.onDelete == db::OnDelete::Cascade)
                todo.emplace_back(r.table, db::readCatalog(tra, r.table));
        }
    }
    // In the order of their names, so two imports never take them crosswise.
    std::vector<db::Reservation> out;
    for (const auto& [name, mode] : modes) out.push_back({name, mode});
    return out;
}

// Tells tables in use by others from a real failure; one of these three codes found in the error
// is enough.
bool busy(const db::Error& e) {
    for (const auto code : {isc_lock_conflict, isc_lock_timeout, isc_deadlock})
        if (e.find(code)) return true;
    return false;
}

// The import's transaction, once the tables are free: a wait that is more than a moment is told
// as such, and ends after `seconds` or at a cancel.
db::Transaction reserve(db::Connection& conn, const std::vector<db::Reservation>& tables,
                        const std::string& table, const std::string& fileName,
                        const Progress& progress, unsigned seconds) {
    // The first try does not wait, so free tables are taken without any word to the user. Only a
    // busy error leads on to the waiting; others are passed on.
    try {
        return conn.startWrite({tables, 0});
    } catch (const db::Error& e) {
        if (!busy(e)) throw;
    }
    const std::string why = msg::fill(msg::kTableBusy, {table, count(seconds)});
    // With a wait of 0 seconds the first refusal is final, and the progress is never told of a
    // wait.
    if (seconds == 0) throw LoadFailed(msg::fill(msg::kImportFailed, {fileName, why}), why, {});
    if (progress && !progress(Stage::Waiting, 0)) throw Cancelled(kCancelled);
    try {
        return conn.startWrite({tables, seconds});
    } catch (const db::Error& e) {
        // A cancel during the wait arrives as a database error too, so it is sorted out before the
        // busy test and becomes Cancelled instead of LoadFailed.
        if (e.find(isc_cancelled)) throw Cancelled(kCancelled);
        if (!busy(e)) throw;
        throw LoadFailed(msg::fill(msg::kImportFailed, {fileName, why}), why, e.what());
    }
}

// Before the commit, what the transaction wrote, as the engine counts it. A table of the loads
// in which it wrote exactly what the load's own statements did holds the file: each of them
// wrote one row as the file has it, and nothing else touched the table. Any other table of the
// loads is read again whole and held to its file (TableLoad::verify). Returns what the
// database's rules and triggers wrote beside the loads.
std::vector<Effect> checkBeforeCommit(db::Connection& conn, db::Transaction& tra,
                                      const std::vector<TableLoad*>& loads) {
    const std::int64_t id = db::transactionId(tra);
    std::vector<db::TableWrites> writes;
    {
        db::Transaction snapshot = conn.startRead();
        writes = db::writesOf(snapshot, id);
        snapshot.commit();
    }
    for (TableLoad* load : loads) {
        db::TableWrites engine;
        for (const db::TableWrites& w : writes)
            if (w.table == load->table()) engine = w;
        const TableLoad::Writes own = load->writes();
        if (engine.inserted != own.inserted + own.undoneInserted ||
            engine.updated != own.updated + own.undoneUpdated || engine.deleted != own.deleted) {
            TARVOLO_BENCH(++benchTimes.reread);
            load->verify(tra, engine.deleted == own.deleted);
        }
    }
    std::vector<Effect> out;
    for (const db::TableWrites& w : writes) {
        std::uint64_t inserted = w.inserted, updated = w.updated, deleted = w.deleted;
        for (const TableLoad* load : loads) {
            if (load->table() != w.table) continue;
            const TableLoad::Writes own = load->writes();
            inserted -= std::min(inserted, own.inserted + own.undoneInserted);
            updated -= std::min(updated, own.updated + own.undoneUpdated);
            deleted -= std::min(deleted, own.deleted);
        }
        if (deleted) out.push_back({w.table, deleted, Effect::Kind::Deleted});
        if (updated) out.push_back({w.table, updated, Effect::Kind::Changed});
        if (inserted) out.push_back({w.table, inserted, Effect::Kind::Added});
    }
    return out;
}

std::string effectsText(const std::vector<Effect>& effects, bool done) {
    // No effects give an empty text, so the callers can put the result into their messages without
    // a test.
    if (effects.empty()) return {};
    std::vector<std::string> items;
    for (const Effect& e : effects) {
        const std::string_view pattern =
            e.kind == Effect::Kind::Deleted ? (done ? msg::kEffectDeletedDone : msg::kEffectDeleted)
            : e.kind == Effect::Kind::Changed
                ? (done ? msg::kEffectChangedDone : msg::kEffectChanged)
                : (done ? msg::kEffectAddedDone : msg::kEffectAdded);
        items.push_back(msg::fill(pattern, {count(e.rows), e.table}));
    }
    return msg::fill(msg::kEffects, {msg::listed(items)});
}

// The triggers of `tables`, as "o gatilho P_LOG da tabela P", whose source holds one of `words`
// (upper case, single spaces) however it is spaced and cased.
std::vector<std::string> triggersSaying(db::Transaction& tra,
                                        const std::vector<db::Reservation>& tables,
                                        std::initializer_list<std::string_view> words) {
    std::vector<std::string> out;
    db::Cursor c(tra,
                 "select trim(trailing from rdb$trigger_name), trim(trailing from "
                 "rdb$relation_name), rdb$trigger_source from rdb$triggers"
                 " where coalesce(rdb$trigger_inactive, 0) = 0 and coalesce(rdb$system_flag, 0) = 0"
                 " and rdb$relation_name is not null order by 2, 1");
    std::string source;
    while (c.fetch()) {
        const std::string table = c.text(1).value_or("");
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const db::Reservation& r) { return r.table == table; }))
            continue;
        c.readBlob(c.fields()[2], source);
        std::string text;
        for (char ch : source) {
            const bool space = std::isspace(static_cast<unsigned char>(ch)) != 0;
            if (!space)
                text += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            else if (!text.empty() && text.back() != ' ')
                text += ' ';
        }
        if (std::none_of(words.begin(), words.end(),
                         [&](std::string_view w) { return text.find(w) != std::string::npos; }))
            continue;
        out.push_back(msg::fill(msg::kAutonomousItem, {c.text(0).value_or(""), table}));
    }
    c.close();
    return out;
}

// The triggers of `tables` that write in an autonomous transaction.
std::vector<std::string> autonomousTriggers(db::Transaction& tra,
                                            const std::vector<db::Reservation>& tables) {
    return triggersSaying(tra, tables, {"IN AUTONOMOUS TRANSACTION"});
}

// What a check or a preview of `tables` will not undo, said before it writes; empty when nothing.
std::string beforeCheck(db::Transaction& tra, const std::vector<db::Reservation>& tables,
                        const std::vector<std::string>& autonomous) {
    std::vector<std::string> parts;
    if (!autonomous.empty())
        parts.push_back(msg::fill(msg::kBeforeAutonomous, {msg::listed(autonomous)}));
    const std::vector<std::string> generators =
        triggersSaying(tra, tables, {"GEN_ID", "NEXT VALUE FOR"});
    if (!generators.empty())
        parts.push_back(msg::fill(msg::kBeforeGenerators, {msg::listed(generators)}));
    if (parts.empty()) return {};
    return msg::fill(msg::kBeforeCheck, {msg::listed(parts)});
}

std::string autonomousText(const std::vector<std::string>& triggers) {
    if (triggers.empty()) return {};
    return msg::fill(msg::kAutonomousTriggers, {msg::listed(triggers)});
}

std::string identitiesText(const std::vector<GeneratorAdvance>& moved, bool done) {
    if (moved.empty()) return {};
    std::vector<std::string> items;
    for (const GeneratorAdvance& g : moved)
        items.push_back(msg::fill(msg::kIdentityItem, {g.name, std::to_string(g.by)}));
    return msg::fill(done ? msg::kIdentitiesMoved : msg::kIdentitiesWouldMove,
                     {msg::listed(items)});
}

std::string uncarriedText(const ImportResult& r) {
    if (r.uncarried.empty()) return {};
    return msg::fill(r.byDifference ? msg::kUncarriedKept : msg::kUncarriedNull,
                     {msg::listed(r.uncarried)});
}

std::string generatorsText(const std::vector<GeneratorAdvance>& generators) {
    if (generators.empty()) return {};
    std::vector<std::string> items;
    for (const GeneratorAdvance& g : generators)
        items.push_back(msg::fill(msg::kGeneratorItem, {g.name, std::to_string(g.by)}));
    return msg::fill(msg::kGeneratorsAdvanced, {msg::listed(items)});
}

std::vector<GeneratorAdvance> advances(const std::vector<db::GeneratorValue>& before,
                                       const std::vector<db::GeneratorValue>& after) {
    std::vector<GeneratorAdvance> out;
    // Values are paired by name; a generator that did not move, or that is in only one list, is
    // left out. 100 before and 112 after gives an advance of 12.
    for (const db::GeneratorValue& a : after)
        for (const db::GeneratorValue& b : before)
            if (a.name == b.name && a.value != b.value) out.push_back({a.name, a.value - b.value});
    return out;
}

}  // namespace

namespace {

// Before anything is kept: the rows the load deleted roll back with its transaction.
void refuseEmptying(const TableLoad& load) {
    const ImportResult& r = load.result();
    if (r.wouldEmpty())
        throw EmptiesTable(
            msg::fill(msg::kEmptiesTable, {load.fileName(), r.table, std::to_string(r.removed)}),
            r.table, r.removed);
}

// Parents before children: a table goes once every table of the set it refers to went. Tables
// that refer to each other in a circle are refused, naming the circle's.
std::vector<TableLoad*> parentsFirst(const std::vector<std::unique_ptr<TableLoad>>& loads) {
    std::vector<TableLoad*> order, left;
    for (const auto& l : loads) left.push_back(l.get());
    auto inSet = [&](const std::string& table) {
        return std::any_of(loads.begin(), loads.end(),
                           [&](const auto& l) { return l->table() == table; });
    };
    while (!left.empty()) {
        const auto ready = std::find_if(left.begin(), left.end(), [&](const TableLoad* l) {
            const auto parents = l->parents();
            return std::all_of(parents.begin(), parents.end(), [&](const std::string& p) {
                return !inSet(p) ||
                       std::any_of(order.begin(), order.end(),
                                   [&](const TableLoad* o) { return o->table() == p; });
            });
        });
        if (ready == left.end()) {
            // Every table left waits for another left: walking from one to a parent it waits
            // for meets a table twice, and the tables between are the circle (the others only
            // hang from it). A circle whose references one table may leave empty for a moment
            // is broken there; any other is refused.
            auto waitsFor = [&](TableLoad* l) {
                for (const std::string& p : l->parents())
                    for (TableLoad* o : left)
                        if (o->table() == p) return o;
                return l;
            };
            std::vector<TableLoad*> path{left.front()};
            for (;;) {
                TableLoad* next = waitsFor(path.back());
                const auto seen = std::find(path.begin(), path.end(), next);
                if (seen != path.end()) {
                    path.erase(path.begin(), seen);
                    break;
                }
                path.push_back(next);
            }
            bool broken = false;
            for (TableLoad* l : path)
                if (!broken) broken = l->breakCircleAt(*waitsFor(l));
            if (broken) continue;
            std::vector<std::string> names;
            for (const TableLoad* l : path) names.push_back(l->table());
            std::sort(names.begin(), names.end());
            throw FileRefused(msg::fill(msg::kSetCycle, {msg::listed(names)}));
        }
        order.push_back(*ready);
        left.erase(ready);
    }
    return order;
}

// The loads of one import, a file or a set of them, and what they found and did.
struct Loads {
    std::vector<std::unique_ptr<TableLoad>> all;
    std::vector<TableLoad*> order;  // parents first
    SetResult result;               // the tables in that order; no words yet
};

// The one way every import runs: each file prepared and its tables' reservations taken in a
// reading transaction; then, in the import's transaction, every table compared, the references
// between them linked, the deletes children first, the writes parents first, the check before
// commit and the files confirmed. A check and a preview roll back; a load commits, unless
// cancelled before. `options.table` names the table of a single file.
Loads runLoads(db::Connection& conn, const std::vector<fs::path>& files,
               const values::RegionalFormats& formats, const Progress& progress, ImportMode mode,
               const ImportHook& hook, const ImportOptions& options) {
    TARVOLO_BENCH(benchTimes.start = BenchTimes::Clock::now());
    Loads run;
    std::map<std::string, db::Reservation::Mode> modes;
    {
        db::Transaction read = conn.startRead();
        for (const fs::path& f : files) {
            run.all.push_back(std::make_unique<TableLoad>(conn, f, formats, progress, hook));
            TableLoad& load = *run.all.back();
            load.prepare(read, files.size() == 1 ? options.table : std::string());
            for (std::size_t i = 0; i + 1 < run.all.size(); ++i)
                if (run.all[i]->table() == load.table())
                    throw FileRefused(
                        msg::fill(msg::kSetSameTable,
                                  {run.all[i]->fileName(), load.fileName(), load.table()}));
            for (const db::Reservation& r : reservationsFor(read, load.table(), load.catalog())) {
                auto [at, fresh] = modes.emplace(r.table, r.mode);
                if (!fresh && r.mode == db::Reservation::Mode::ProtectedWrite) at->second = r.mode;
            }
        }
        if (mode != ImportMode::Load) {
            std::vector<db::Reservation> all;
            for (const auto& [name, m] : modes) all.push_back({name, m});
            run.result.autonomous = autonomousTriggers(read, all);
            if (options.before)
                if (const std::string said = beforeCheck(read, all, run.result.autonomous);
                    !said.empty())
                    options.before(said);
        }
        read.commit();
    }
    run.order = parentsFirst(run.all);
    const std::vector<TableLoad*>& order = run.order;

    std::vector<db::Reservation> tables;
    for (const auto& [name, m] : modes) tables.push_back({name, m});
    std::vector<std::string> names;
    for (const TableLoad* l : order) names.push_back(l->table());
    db::Transaction tra = reserve(conn, tables, msg::listed(names), order.front()->fileName(),
                                  progress, options.lockWaitSeconds);
    SetResult& result = run.result;
    const TableLoad* current = order.front();
    std::uint64_t rows = 0;
    try {
        const std::vector<db::GeneratorValue> before =
            mode != ImportMode::Load ? db::generatorValues(tra) : std::vector<db::GeneratorValue>{};
        // A table another of the set refers to is looked up by key when that one is linked.
        for (TableLoad* l : order) {
            const std::vector<std::string> parents = l->parents();
            for (TableLoad* p : order)
                if (options.keyIndex ||
                    std::find(parents.begin(), parents.end(), p->table()) != parents.end())
                    p->keepEveryKey();
        }
        for (TableLoad* l : order) {
            current = l;
            l->compare(tra);
        }
        for (TableLoad* child : order)
            for (const TableLoad* parent : order)
                if (parent != child) {
                    current = child;
                    child->link(*parent, tra);
                }
        // Children's deletes before their parents'.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            for (TableLoad* child : order)
                if (child != *it) {
                    current = child;
                    child->fixBefore(**it, tra);
                }
            current = *it;
            (*it)->erase(tra);
        }
        if (mode == ImportMode::Load && !options.mayEmpty)
            for (const TableLoad* l : order) refuseEmptying(*l);
        if (hook) hook(ImportPoint::AfterDelete, 0);
        // A preview runs the whole load too: what the triggers and rules write beside it is
        // only known so.
        for (TableLoad* l : order) {
            current = l;
            l->write(tra);
        }
        for (TableLoad* l : order) {
            current = l;
            l->relink(tra);
        }
        TARVOLO_BENCH(benchTimes.begin());
        result.effects = checkBeforeCommit(conn, tra, order);
        TARVOLO_BENCH(benchTimes.check = benchTimes.since());
        TARVOLO_BENCH(benchTimes.begin());
        for (TableLoad* l : order) l->confirm();
        TARVOLO_BENCH(benchTimes.confirm = benchTimes.since());
        std::uint64_t inserted = 0;
        for (TableLoad* l : order) {
            result.tables.push_back(l->result());
            rows += l->result().rows;
            inserted += l->writes().inserted;
        }
        if (hook) hook(ImportPoint::BeforeCommit, inserted);
        if (mode != ImportMode::Load) {
            result.generators = advances(before, db::generatorValues(tra));
            for (std::size_t i = 0; i < order.size(); ++i)
                result.tables[i].identities = order[i]->moveIdentities(tra, false);
            tra.rollback();
            return run;
        }
        // The last moment a cancel keeps the old rows; once the commit begins, it is not offered.
        if (progress && !progress(Stage::Saving, rows)) throw Cancelled(kCancelled);
        for (std::size_t i = 0; i < order.size(); ++i)
            result.tables[i].identities = order[i]->moveIdentities(tra, true);
        tra.commit();
        TARVOLO_BENCH(benchTimes.write());
    } catch (const db::Error& e) {
        current->explain(e);
    }
    if (progress)
        progress(Stage::Saving, rows);  // the outcome is the commit's, whatever it answers
    if (hook) hook(ImportPoint::AfterCommit, rows);
    return run;
}

}  // namespace

std::string tableForFile(const fs::path& file) {
    // The name's UTF-8 spelling, as the metadata has it, whatever the system's own encoding.
    return tablefile::tableNameFromFileName(platform::utf8FromPath(file.filename()));
}

ImportResult importTable(db::Connection& conn, const fs::path& file,
                         const values::RegionalFormats& formats, const Progress& progress,
                         ImportMode mode, const ImportHook& hook, const ImportOptions& options) {
    const Loads run = runLoads(conn, {file}, formats, progress, mode, hook, options);
    ImportResult result = run.result.tables.front();
    result.effects = run.result.effects;
    if (mode != ImportMode::Load) {
        result.generators = run.result.generators;
        result.autonomous = run.result.autonomous;
        const std::string effects = uncarriedText(result) + effectsText(result.effects, false) +
                                    generatorsText(result.generators) +
                                    identitiesText(result.identities, false) +
                                    autonomousText(result.autonomous);
        result.notice = result.byDifference
                            ? msg::fill(msg::kCheckedDifference,
                                        {count(result.rows), result.table, count(result.unchanged),
                                         count(result.changed), count(result.added),
                                         count(result.removed), effects})
                            : msg::fill(msg::kChecked, {count(result.rows), result.table,
                                                        count(result.removed), effects});
        if (!result.encodingNote.empty()) result.notice += "\n" + result.encodingNote;
        if (!result.planNote.empty()) result.notice += "\n" + result.planNote;
        return result;
    }
    result.notice = msg::kImported;
    const std::string effects = uncarriedText(result) + effectsText(result.effects, true) +
                                identitiesText(result.identities, true);
    result.summary = result.byDifference
                         ? msg::fill(msg::kImportedDifference,
                                     {result.table, count(result.unchanged), count(result.changed),
                                      count(result.added), count(result.removed), effects})
                         : msg::fill(msg::kImportedReplace, {result.table, count(result.added),
                                                             count(result.removed), effects});
    if (!result.encodingNote.empty()) result.summary += "\n" + result.encodingNote;
    if (!result.planNote.empty()) result.summary += "\n" + result.planNote;
    return result;
}

std::vector<fs::path> tableFilesOf(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    // The error_code forms report a failure instead of throwing. A failed step ends the loop, and
    // the test after it tells that from the end of the folder.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string extension = platform::utf8FromPath(it->path().extension());
        // toupper() is undefined for negative values other than EOF, which bytes above 127 can be
        // where char is signed, hence the cast. Both "a.txt" and "a.TXT" end up as ".TXT".
        for (char& c : extension)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (extension == ".TXT" && it->is_regular_file(error)) out.push_back(it->path());
    }
    if (error)
        throw FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(folder),
                                                     platform::errorText(error.value())}),
                        folder);
    if (out.empty()) throw FileRefused(msg::fill(msg::kSetEmpty, {platform::utf8FromPath(folder)}));
    // A directory is listed in no fixed order; sorting gives the same files the same order on each
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

SetResult importSet(db::Connection& conn, const std::vector<fs::path>& files,
                    const values::RegionalFormats& formats, const Progress& progress,
                    ImportMode mode, const ImportOptions& options) {
    const Loads run = runLoads(conn, files, formats, progress, mode, ImportHook{}, options);
    SetResult result = run.result;
    // Rows that rules wrote in the set's own tables stay with those tables' lines.
    auto lines = [&](bool done) {
        std::string out;
        for (std::size_t i = 0; i < result.tables.size(); ++i) {
            const ImportResult& r = result.tables[i];
            const std::string& file = run.order[i]->fileName();
            out += "\n" +
                   (r.byDifference ? msg::fill(msg::kSetTableLine,
                                               {r.table, count(r.rows), file, count(r.unchanged),
                                                count(r.changed), count(r.added), count(r.removed)})
                                   : msg::fill(msg::kSetTableReplaced,
                                               {r.table, count(r.rows), file, count(r.removed)})) +
                   uncarriedText(r) + identitiesText(r.identities, done);
            if (!r.encodingNote.empty()) out += "\n" + r.encodingNote;
            if (!r.planNote.empty()) out += "\n" + r.planNote;
        }
        return out;
    };
    if (mode != ImportMode::Load) {
        result.notice = msg::fill(msg::kSetChecked, {count(result.tables.size()),
                                                     effectsText(result.effects, false) +
                                                         generatorsText(result.generators) +
                                                         autonomousText(result.autonomous)}) +
                        lines(false);
        return result;
    }
    result.notice = std::string(msg::kImported) + "\n" +
                    msg::fill(msg::kSetImported,
                              {count(result.tables.size()), effectsText(result.effects, true)}) +
                    lines(true);
    return result;
}

}  // namespace transfer
