/*
 * Runs an import of one file or a set, then reads a table to show, and returns both outcomes in
 * one object. What the import or the view throws is kept there as an exception pointer, so a
 * failed view does not hide a finished import. A single file's table is shown even after most
 * failed imports; a set shows its first table, and only after a load that succeeded.
 */
#include "transfer/Operations.h"

#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/View.h"

namespace transfer {

Cancel cancelOf(db::Connection& conn) {
    // Both functions hold `conn` by reference, so the connection must outlive them.
    return {[&conn] { conn.cancelOperation(); }, [&conn] { conn.clearCancel(); }};
}

LoadAndView loadAndView(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                        const values::RegionalFormats& formats, JobContext& job,
                        const ImportOptions& options, ImportMode mode) {
    LoadAndView out;
    const bool single = files.size() == 1;
    ImportOptions said = options;
    // A `before` the caller has set is kept; the job's notice only fills the gap.
    if (!said.before && job.notice)
        said.before = [&job](const std::string& text) { job.notice(text); };
    // A stopped set is said of every table of it: none changed.
    const std::string cancelled(single ? msg::kCancelledImport : msg::kCancelledSetImport);
    try {
        if (single) {
            ImportResult r =
                importTable(conn, files.front(), formats, job.progress, mode, {}, said);
            SetResult one;
            // The shared results are copied out before `r` is moved into the list.
            one.effects = r.effects;
            one.generators = r.generators;
            one.autonomous = r.autonomous;
            one.notice = r.notice;
            one.tables.push_back(std::move(r));
            out.imported = std::move(one);
        } else {
            out.imported = importSet(conn, files, formats, job.progress, mode, said);
        }
    } catch (const TableNotFound&) {
        out.importFailure = std::current_exception();
        if (single) return out;  // no table: nothing to show
    } catch (const Cancelled&) {
        // A set's stop is given anew with the set's own wording.
        out.importFailure =
            single ? std::current_exception() : std::make_exception_ptr(Cancelled(cancelled));
    } catch (...) {
        // What a stopped load met (a cancelled statement fails) is the stop's doing.
        out.importFailure = job.stopped() ? std::make_exception_ptr(Cancelled(cancelled))
                                          : std::current_exception();
    }
    std::string table;
    if (single) {
        // A preview that worked ends here, without a view.
        if (mode == ImportMode::Preview && out.imported) return out;
        table = out.imported            ? out.imported->tables.front().table
                : options.table.empty() ? tableForFile(files.front())
                                        : options.table;
    } else {
        if (mode != ImportMode::Load || !out.imported || out.imported->tables.empty()) return out;
        table = out.imported->tables.front().table;
    }
    try {
        out.viewRows = loadView(conn, table, formats, job.rows, job.progress);
        // Reached only when loadView() has returned, so viewRead and viewFailure are not both set.
        out.viewRead = true;
    } catch (...) {
        out.viewFailure = std::current_exception();
    }
    return out;
}

}  // namespace transfer
