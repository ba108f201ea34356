#pragma once
// The values of one data line turned into the parameters of one row of a statement, and
// the passes over the data lines of a file.

#include "db/Connection.h"
#include "values/Regional.h"
#include "tablefile/LineReader.h"
#include "transfer/ImportPlan.h"
#include "transfer/Progress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace transfer {

// What the first pass over a file found, and what the load then depends on: its blob values
// travel inline in the statements' messages when they fit, sized by the longest one.
struct FileProfile {
    std::uint64_t rows = 0;
    std::vector<std::size_t> longestBlob;  // per column of the plan: bytes of its longest value
};

class RowConverter {
public:
    RowConverter(const ImportPlan& plan, const values::RegionalFormats& formats);

    // Converts `line` into the parameters first .. first + columns of `st`: columns the line
    // gives no value stay null, except a NOT NULL text column, whose absent value is ''
    // (the file writes '' and null alike, and such a column can only have held ''). Blob
    // parameters get a blob of the value, or, with `profile`, are only measured into it.
    // Throws BadValue naming the line and column.
    void convert(std::string_view line, std::uint64_t lineNo, db::Statement& st, std::size_t first,
                 FileProfile* profile = nullptr);

    // True when a key column of the row at `first` of `st` is null.
    bool keyIsNull(const db::Statement& st, std::size_t first) const;
    // "ID = 5, SERIE = A": the key of the row at `first` of `st`, as the user reads it.
    std::string keyText(const db::Statement& st, std::size_t first) const;

    const ImportPlan& plan() const { return plan_; }

private:
    const ImportPlan& plan_;
    const values::RegionalFormats& formats_;
    std::vector<std::optional<std::string_view>> values_;
};

// Calls `perLine` with every data line of the file and its line number, after the three
// header lines; the progress hears of it as `stage`. A data line must hold exactly the
// header's delimiters; empty lines at the very end are ignored. Throws FileRefused for a
// line of the wrong count or one too long to hold, FileError when the file cannot be read,
// Cancelled. Returns the data lines.
std::uint64_t forEachDataLine(tablefile::FileSource& file, const ImportPlan& plan, Stage stage,
                              const Progress& progress,
                              const std::function<void(std::string_view line, std::uint64_t lineNo)>& perLine);

}  // namespace transfer
