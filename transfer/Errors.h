#pragma once
// What can go wrong in an export or import. Each error carries its data; what() is the
// finished text for the user, and `detail` what lies behind it when there is more to show (the
// database's own text of a refusal): the command line writes it on a line of its own, the
// windows under "Mostrar detalhes".

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {
class Error;
class Transaction;
}  // namespace db

namespace transfer {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    Error(const std::string& message, std::string detailText)
        : std::runtime_error(message), detail(std::move(detailText)) {}
    std::string detail;  // empty when the message says it all
};

// The name is no table of the connection (or is empty), or stands for several tables that
// differ only in case (`candidates`); nothing was queried or written.
class TableNotFound : public Error {
  public:
    explicit TableNotFound(std::string name, std::vector<std::string> candidates = {});
    std::string name;
    std::vector<std::string> candidates;
};

// The table exists, but its name cannot be a file name in the ZEV folder.
class BadFileName : public Error {
  public:
    explicit BadFileName(std::string name);
    std::string name;
};

// A value the format cannot carry; `row` is 1-based, 0 for the column's name itself.
class CannotCarry : public Error {
  public:
    // Array: an array column that holds an array (only an empty one, null, can be written).
    // RepeatedHour: a timestamp with a region's zone in the hour the region repeats on leaving
    // daylight saving time, whose text would be read back as the first of the two.
    enum class Why { Delimiter, CtrlZ, LineBreak, Unsupported, Array, RepeatedHour };
    CannotCarry(std::string table, std::uint64_t row, std::string column, Why why);
    std::string table;
    std::uint64_t row;
    std::string column;
    Why why;
};

// The file could not be written, or read.
class FileError : public Error {
  public:
    FileError(std::string message, std::filesystem::path path);
    std::filesystem::path path;
};

// The import refused the file before changing anything.
class FileRefused : public Error {
  public:
    using Error::Error;
};

// The header names columns and none of them is the table's; `names` are the header's names.
class HeaderUnknown : public FileRefused {
  public:
    HeaderUnknown(std::string message, std::vector<std::string> names);
    std::vector<std::string> names;
};

// The file holds a key twice: on `firstLine` and on `line`. `column` is the key's first.
class KeyRepeated : public FileRefused {
  public:
    KeyRepeated(std::string message, std::uint64_t firstLine, std::uint64_t line,
                std::string column);
    std::uint64_t firstLine, line;
    std::string column;
};

// The file holds no row and would empty `table`, which has `rows`; a load not told it may
// (ImportOptions::mayEmpty) refuses it, and nothing was changed.
class EmptiesTable : public FileRefused {
  public:
    EmptiesTable(std::string message, std::string tableName, std::uint64_t tableRows)
        : FileRefused(std::move(message)), table(std::move(tableName)), rows(tableRows) {}
    std::string table;
    std::uint64_t rows;
};

// The file changed while it was being loaded; nothing was kept.
class FileChanged : public FileRefused {
  public:
    using FileRefused::FileRefused;
};

// A value of the file that does not convert to its column; `line` is the file's line.
class BadValue : public Error {
  public:
    BadValue(std::string message, std::uint64_t line, std::string column);
    std::uint64_t line;
    std::string column;
};

// The load failed in the database, and no line of the file is to blame: a lock that did not
// come free in time, the connection lost. Everything was rolled back.
class LoadFailed : public Error {
  public:
    LoadFailed(std::string message, std::string reason, std::string detail);
    std::string reason;
};

// The database refused a row, or the load failed in the database; everything was rolled back.
class RowRefused : public Error {
  public:
    RowRefused(std::string message, std::uint64_t line, std::string column, std::string reason,
               std::string detail);
    std::uint64_t line;  // 0 when no single line is to blame
    std::string column;  // empty when the reason names no column of the row
    std::string
        reason;  // the database's reason, in Portuguese (db/Refusal.h); the detail has its own text
};

// The refusal of the database while loading `fileName`, at its line `line` (0 when no single
// line is to blame), with the reason in Portuguese; `lookup` as db::explain takes it.
RowRefused refused(const db::Error& error, db::Transaction* lookup, const std::string& fileName,
                   std::uint64_t line);

// What to show of any failure: its message (for a db::Error that reached this far, the
// refusal's reason in Portuguese) and the text behind it, empty when there is none.
struct Shown {
    std::string message, detail;
};
Shown shown(const std::exception& error);

// The database failed an export's read (no permission, the connection lost); the earlier file
// was kept.
class ReadRefused : public Error {
  public:
    ReadRefused(std::string message, std::string reason, std::string detail);
    std::string reason;
};

// The user cancelled; nothing changed.
class Cancelled : public Error {
  public:
    using Error::Error;
};

}  // namespace transfer
