#pragma once
// What the front ends run as one job each (Job.h), with every outcome they must present: the
// window and the command line only start the job and say what came of it.

#include "db/Connection.h"
#include "transfer/Import.h"
#include "transfer/Job.h"
#include "values/Regional.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

namespace transfer {

// The connection's cancel, as the runner takes it.
Cancel cancelOf(db::Connection& conn);

// An import and the view of its table read after it, each with its own outcome: a reload that
// failed is told beside the import's outcome, never hidden behind it.
struct ImportAndView {
    std::optional<ImportResult> imported;  // the import loaded (or previewed) the file
    std::exception_ptr importFailure;      // or why not; Cancelled once the job was stopped
    // The view, read after the import whatever became of it: its rows (all of the table's when
    // the read ended), or why the read failed. Not read when the file names no table.
    bool viewRead = false;
    std::uint64_t viewRows = 0;
    std::exception_ptr viewFailure;
};

// On the job's thread: imports `file` into the table its name gives, then reads that table into
// job.rows, as it then stands (also after a failed or cancelled import: the grid shows the rows
// that were kept). Never throws.
ImportAndView importAndReload(db::Connection& conn, const std::filesystem::path& file,
                              const values::RegionalFormats& formats, JobContext& job,
                              const ImportOptions& options = {});

// On the job's thread: what a load of `file` would do (ImportMode::Preview: compared, and what
// the file drops deleted to count what the database's rules do, then rolled back). The table is
// read into job.rows only when the preview did not come through (a refused file, a cancel), so
// the grid shows the rows that were kept, as after a failed import; not when the file names no
// table. Never throws.
ImportAndView previewImport(db::Connection& conn, const std::filesystem::path& file,
                            const values::RegionalFormats& formats, JobContext& job,
                            const ImportOptions& options = {});

// A set of files loaded together (importSet) and the view read after it, each with its own
// outcome, as ImportAndView has them for one file.
struct SetAndView {
    std::optional<SetResult> imported;  // the set loaded (or previewed)
    std::exception_ptr importFailure;   // or why not; Cancelled once the job was stopped
    // The view of the set's first table in load order (the one the others refer to), read after
    // a load; not read when nothing changed.
    bool viewRead = false;
    std::uint64_t viewRows = 0;
    std::exception_ptr viewFailure;
};

// On the job's thread: what a load of the set would do (ImportMode::Preview), for every table
// of it and the tables outside it that the database's rules reach. Nothing is read for the view:
// whatever came of it, no table changed. Never throws.
SetAndView previewSet(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                      const values::RegionalFormats& formats, JobContext& job,
                      const ImportOptions& options = {});

// On the job's thread: loads the set in one transaction, then reads the first table of the load
// order into job.rows as it then stands. A set that did not load (refused, cancelled) changed no
// table, and nothing is read. Never throws.
SetAndView importSetAndReload(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                              const values::RegionalFormats& formats, JobContext& job,
                              const ImportOptions& options = {});

}  // namespace transfer
