#pragma once
// The table export: every row of one table into its table text file in the ZEV folder.

#include "db/Connection.h"
#include "transfer/OutputFile.h"
#include "transfer/Progress.h"
#include "transfer/View.h"
#include "values/Regional.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

struct ExportResult {
    bool empty = false;  // the table has no rows: no file was created or changed
    std::string table;   // the stored name of the table
    std::uint64_t rows = 0;
    std::filesystem::path file;
    std::string notice;  // what the user is told
};

// Writes folder + typed + ".TXT" (typed as the user gave it; the table is found without
// regard to case) through a temporary file renamed into place, so a failure leaves any
// earlier file as it was. A file of that name in any case that is there already is the one
// replaced, as on Windows: a folder holds one file a table; two such files throw FileError
// naming both. Rows go in primary-key order (as stored when the table has none),
// also to `view` when given. Throws TableNotFound,
// BadFileName, CannotCarry, FileError, Cancelled, ReadRefused (the database refused or failed the
// read). An array column is written as an empty value when its array is null; one that holds an
// array throws CannotCarry (Why::Array) naming the row, since its elements have no place in the
// file.
ExportResult exportTable(db::Connection& conn, std::string_view typed, const std::string& folder,
                         const values::RegionalFormats& formats, RowSink* view = nullptr,
                         const Progress& progress = {}, FileIo& io = systemFileIo());

// Several tables, or all (`typed` empty), each into its file as exportTable() writes it, all
// read at one moment (one snapshot), so the files agree with each other; a failure of any
// leaves every earlier file as it was: the new ones replace them only once all are written.
// An empty table's file holds its three header lines alone (its result `empty`, and said so), so
// the folder loads back as the database was. The progress counts the rows of all.
struct SetExportResult {
    std::vector<ExportResult> tables;
};
SetExportResult exportSet(db::Connection& conn, const std::vector<std::string>& typed,
                          const std::string& folder, const values::RegionalFormats& formats,
                          const Progress& progress = {}, FileIo& io = systemFileIo());

// The same into `target`, a file the caller names (in a folder that exists), whatever the
// table's name; the notice is left empty but for an empty table.
ExportResult exportTableTo(db::Connection& conn, std::string_view typed,
                           const std::filesystem::path& target,
                           const values::RegionalFormats& formats, RowSink* view = nullptr,
                           const Progress& progress = {}, FileIo& io = systemFileIo());

// True when `name` can be a file name inside a folder on every platform we run on: no path
// separator, no "..", no control character, none of the characters Windows forbids, and none
// of the names Windows keeps for its devices (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, also
// followed by an extension and in any case), on every system.
bool usableAsFileName(std::string_view name);

}  // namespace transfer
