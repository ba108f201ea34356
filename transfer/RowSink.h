#pragma once
// Where the rows of a read go: a table's rows as the window's grid receives them, one row at a
// time, values as the database's bytes. No database here, so the runner (Job.h) can carry rows
// from the job's thread to the caller's.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// What a column's values are, so that whoever shows them can order them as values: their text
// is the file's (the host's regional formats, values/ValueText.h).
enum class ValueKind {
    Text,
    Exact,  // integers and scaled decimals, `scale` as the column's (0 or less)
    Real,   // floating point
    Date,
    Time,
    Timestamp,
    Boolean,  // "True" or "False"
    Binary,
};

// A column of the view: its name (UTF-8, as the metadata holds names), the character set its
// text is stored in, Firebird's id (0 NONE, 1 OCTETS, 4 UTF8, 21 ISO8859_1, 53 WIN1252, ...; 0
// for values that are not text), and its kind. Values stay bytes; whoever shows them decodes.
struct ViewColumn {
    std::string name;
    unsigned charSet = 0;
    ValueKind kind = ValueKind::Text;
    int scale = 0;
};

// Receives the rows of the view as they are read (the window's grid keeps them).
class RowSink {
  public:
    virtual ~RowSink() = default;
    // A new query: the columns, in the table's order. Drops earlier rows.
    virtual void reset(const std::vector<ViewColumn>& columns) = 0;
    // One row's values as text (null: std::nullopt); valid only during the call.
    virtual void addRow(std::span<const std::optional<std::string_view>> values) = 0;
    // The query's last row was handed over: the rows are the whole table.
    virtual void end() {}
};

}  // namespace transfer
