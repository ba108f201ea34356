#pragma once
// The table view: a table's rows as the window's grid receives them (RowSink.h).

#include "db/Connection.h"
#include "transfer/Progress.h"
#include "transfer/RowSink.h"
#include "values/Regional.h"

#include <cstdint>
#include <string_view>

namespace transfer {

// Reloads the view for a table: every row of it into `sink`, in primary-key order. The stage is
// reported before the first statement, then as rows come; a reload cannot be cancelled. Returns the
// row count.
std::uint64_t loadView(db::Connection& conn, std::string_view table,
                       const values::RegionalFormats& formats, RowSink& sink,
                       const Progress& progress = {});

}  // namespace transfer
