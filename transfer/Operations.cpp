/*
 * Runs an import and then the read of its table for the view, turning what either throws into an
 * exception_ptr of the result, so that one failure does not hide the other. The four entry points
 * differ only in the ImportMode they pass to importThenView (one file) or setThenView (a set).
 * Both work on the caller's connection and JobContext: progress goes to job.progress, the rows
 * read go to job.rows, and job.stopped() decides whether a failure is told as a cancel.
 */
#include "transfer/Operations.h"

#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/View.h"

namespace transfer {

// Both functions hold the connection by reference, so it must outlive the Cancel.
Cancel cancelOf(db::Connection& conn) {
    return {[&conn] { conn.cancelOperation(); }, [&conn] { conn.clearCancel(); }};
}

namespace {

ImportAndView importThenView(db::Connection& conn, const std::filesystem::path& file,
                             const values::RegionalFormats& formats, JobContext& job,
                             const ImportOptions& options, ImportMode mode) {
    ImportAndView out;
    try {
        out.imported = importTable(conn, file, formats, job.progress, mode, {}, options);
    } catch (const TableNotFound&) {
        out.importFailure = std::current_exception();
        return out;  // no table: nothing to show
    } catch (const Cancelled&) {
        out.importFailure = std::current_exception();
    } catch (...) {
        // What a stopped import met (a cancelled statement fails) is the stop's doing.
        out.importFailure =
            job.stopped() ? std::make_exception_ptr(Cancelled(std::string(msg::kCancelledImport)))
                          : std::current_exception();
    }
    // A preview that came through leaves the grid alone; any other outcome that gets here, a
    // completed load or a failure in either mode, goes on to read the table.
    if (mode == ImportMode::Preview && out.imported) return out;
    try {
        // A finished import says which table it used; after a failure it is the one named in the
        // options, else the one the file gives. tableForFile runs inside the try, so what it
        // throws becomes viewFailure too.
        out.viewRows = loadView(conn,
                                out.imported            ? out.imported->table
                                : options.table.empty() ? tableForFile(file)
                                                        : options.table,
                                formats, job.rows, job.progress);
        // Set last: when loadView throws, viewRead stays false and viewRows 0.
        out.viewRead = true;
    } catch (...) {
        out.viewFailure = std::current_exception();
    }
    return out;
}

SetAndView setThenView(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                       const values::RegionalFormats& formats, JobContext& job,
                       const ImportOptions& options, ImportMode mode) {
    SetAndView out;
    try {
        out.imported = importSet(conn, files, formats, job.progress, mode, options);
    } catch (const Cancelled&) {
        // Said of every table of the set: none changed.
        out.importFailure =
            std::make_exception_ptr(Cancelled(std::string(msg::kCancelledSetImport)));
    } catch (...) {
        out.importFailure =
            job.stopped()
                ? std::make_exception_ptr(Cancelled(std::string(msg::kCancelledSetImport)))
                : std::current_exception();
    }
    // The test for an empty set of tables also keeps front() below valid.
    if (mode != ImportMode::Load || !out.imported || out.imported->tables.empty()) return out;
    try {
        out.viewRows =
            loadView(conn, out.imported->tables.front().table, formats, job.rows, job.progress);
        out.viewRead = true;
    } catch (...) {
        out.viewFailure = std::current_exception();
    }
    return out;
}

}  // namespace

ImportAndView importAndReload(db::Connection& conn, const std::filesystem::path& file,
                              const values::RegionalFormats& formats, JobContext& job,
                              const ImportOptions& options) {
    return importThenView(conn, file, formats, job, options, ImportMode::Load);
}

ImportAndView previewImport(db::Connection& conn, const std::filesystem::path& file,
                            const values::RegionalFormats& formats, JobContext& job,
                            const ImportOptions& options) {
    return importThenView(conn, file, formats, job, options, ImportMode::Preview);
}

SetAndView previewSet(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                      const values::RegionalFormats& formats, JobContext& job,
                      const ImportOptions& options) {
    return setThenView(conn, files, formats, job, options, ImportMode::Preview);
}

SetAndView importSetAndReload(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                              const values::RegionalFormats& formats, JobContext& job,
                              const ImportOptions& options) {
    return setThenView(conn, files, formats, job, options, ImportMode::Load);
}

}  // namespace transfer
