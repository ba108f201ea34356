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

// A load (or its preview) of one file or of a set of files, and the view read after it, each
// with its own outcome: a reload that failed is told beside the load's outcome, never hidden
// behind it.
struct LoadAndView {
    // The files loaded (or previewed). One file is a set of one: its table's result, in its
    // tables, carries the words of a single file's load (its notice and summary).
    std::optional<SetResult> imported;
    std::exception_ptr importFailure;  // or why not; Cancelled once the job was stopped
    // The view, its rows (all of the table's when the read ended), or why the read failed.
    bool viewRead = false;
    std::uint64_t viewRows = 0;
    std::exception_ptr viewFailure;
};

// On the job's thread, never throwing: `mode` Load loads `files` (one file into the table its
// name gives, several as a set in one transaction), then reads a table into job.rows as it then
// stands: one file's table also after a failed or cancelled load (the grid shows the rows that
// were kept; not when the file names no table); a set's first table in load order (the one the
// others refer to) only after a load, since a set that did not load changed no table. `mode`
// Preview finds what the load would do (the whole load, counted, then rolled back); the table is
// read only when one file's preview did not come through.
LoadAndView loadAndView(db::Connection& conn, const std::vector<std::filesystem::path>& files,
                        const values::RegionalFormats& formats, JobContext& job,
                        const ImportOptions& options, ImportMode mode);

}  // namespace transfer
