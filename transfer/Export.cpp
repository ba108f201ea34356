#include "transfer/Export.h"

#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tablefile/TableFile.h"
#include "text/Names.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Import.h"
#include "transfer/Names.h"
#include "transfer/TableReader.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace transfer {

namespace fs = std::filesystem;

namespace {

// Turns the file format's reason into the export's own. A problem that is neither Ctrl-Z nor a
// line break comes out as Delimiter, so a new ValueProblem needs its own case here to be told
// apart.
CannotCarry::Why why(tablefile::ValueProblem p) {
    switch (p) {
        case tablefile::ValueProblem::HoldsCtrlZ:
            return CannotCarry::Why::CtrlZ;
        case tablefile::ValueProblem::HoldsLineBreak:
            return CannotCarry::Why::LineBreak;
        default:
            return CannotCarry::Why::Delimiter;
    }
}

// A table's file, whole on disk under its temporary name, not yet in its place (null for an
// empty table: no file), and its rows.
struct Written {
    std::uint64_t rows = 0;
    std::unique_ptr<OutputFile> file;
};

// The table's rows into `file` and `view`; an empty table touches no file, unless
// `headerWhenEmpty` (a set's export: its folder is one moment), when its file holds the three
// header lines alone. Nothing when the reader's guess fell short (no file then, the view to be
// filled again).
std::optional<Written> writeFile(TableReader& reader, const std::filesystem::path& file,
                                 RowSink* view, const Progress& progress, FileIo& io,
                                 bool headerWhenEmpty = false) {
    using Next = TableReader::Next;
    const std::string& table = reader.table();
    const std::vector<std::string>& names = reader.columnNames();
    if (view) view->reset(reader.columns());
    Next next = reader.next();
    if (next == Next::TooShort) return std::nullopt;
    if (next == Next::End && !headerWhenEmpty) {
        if (view) view->end();
        return Written{};
    }

    std::string header;
    try {
        header = tablefile::delimitarcampos(names);
    } catch (const tablefile::CannotCarry& e) {
        throw CannotCarry(table, 0, names[e.column], why(e.problem));
    }

    auto written = std::make_unique<OutputFile>(file, io);
    OutputFile& out = *written;
    std::string& buf = out.buffer();
    buf.append(tablefile::ruleLineA()).append(tablefile::kLineEnd);
    buf.append(header).append(tablefile::kLineEnd);
    buf.append(tablefile::ruleLineB()).append(tablefile::kLineEnd);

    std::vector<std::size_t> binaryColumns, arrayColumns, zonedColumns;
    std::vector<std::optional<std::string_view>> line;  // a row with binary values as written
    std::vector<std::string> hex(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (reader.isBinary(k)) binaryColumns.push_back(k);
        if (reader.isArray(k)) arrayColumns.push_back(k);
        if (reader.isZoned(k)) zonedColumns.push_back(k);
    }

    ProgressGate gate(progress, Stage::Exporting);
    std::uint64_t row = 0;
    if (next == Next::End) {
        if (view) view->end();
        out.finish();
        return Written{0, std::move(written)};
    }
    do {
        ++row;
        auto values = reader.values();
        std::span<const std::optional<std::string_view>> written = values;
        for (std::size_t k : binaryColumns) {
            if (!values[k] || !tablefile::binaryText(*values[k], reader.isPadded(k), hex[k]))
                continue;
            if (written.data() == values.data()) {
                line.assign(values.begin(), values.end());
                written = line;
            }
            line[k] = hex[k];
        }
        // An array's elements have no place in the file; an empty (null) array is written empty.
        for (std::size_t k : arrayColumns)
            if (values[k]) throw CannotCarry(table, row, names[k], CannotCarry::Why::Array);
        for (std::size_t k : zonedColumns)
            if (reader.readsBackAsAnother(k))
                throw CannotCarry(table, row, names[k], CannotCarry::Why::RepeatedHour);
        try {
            tablefile::appendDataLine(buf, written);
        } catch (const tablefile::CannotCarry& e) {
            throw CannotCarry(table, row, names[e.column], why(e.problem));
        }
        buf.append(tablefile::kLineEnd);
        out.flushIfFull();
        if (view) view->addRow(values);
        if (!gate.row(row)) throw Cancelled(std::string(msg::kCancelledExport));
    } while ((next = reader.next()) == Next::Row);
    if (next == Next::TooShort) return std::nullopt;  // the temporary file goes with `out`
    if (view) view->end();
    if (!gate.finish(row)) throw Cancelled(std::string(msg::kCancelledExport));
    out.finish();
    return Written{row, std::move(written)};
}

ReadRefused readRefused(const std::string& table, const db::Error& e) {
    // The message is filled from r.reason before the constructor call moves that string away.
    db::Refusal r = db::explain(e);
    std::string message = msg::fill(msg::kExportFailed, {table, r.reason});
    return ReadRefused(std::move(message), std::move(r.reason), std::move(r.detail));
}

std::string shownFolder(std::string folder) {
    // For display only: "data/" is shown as "data", while a lone "/" stays, since removing it
    // would leave nothing.
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

// The file of `typed` in the folder: the one there already whatever the case of its name, as on
// Windows, so a folder keeps one file a table; else folder + typed + ".TXT". A file counts as
// the table's when an import would load it into `table` (of the connection's `tables`): another
// table's of a name differing only in case is not. Two of them (left by an earlier version) are
// refused, naming both: which one to keep is the user's to say.
fs::path tableFileIn(const std::string& folder, std::string_view typed, const std::string& table,
                     const std::vector<std::string>& tables) {
    const std::string wanted = std::string(typed) + ".TXT";
    const fs::path exact = platform::pathFromUtf8(folder + wanted);
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(platform::pathFromUtf8(folder), error), end; !error && it != end;
         it.increment(error)) {
        if (!text::equalsNoCase(platform::utf8FromPath(it->path().filename()), wanted)) continue;
        const int i = findName(tables, tableForFile(it->path()));
        if (i >= 0 && tables[static_cast<std::size_t>(i)] == table) found.push_back(it->path());
    }
    // An unreadable folder: the export's own writing says why.
    if (error || found.empty()) return exact;
    std::sort(found.begin(), found.end());
    if (found.size() > 1)
        throw FileError(
            msg::fill(msg::kTwoFilesOfTable, {platform::utf8FromPath(found[0].filename()),
                                              platform::utf8FromPath(found[1].filename()),
                                              shownFolder(folder), std::string(typed)}),
            found[0]);
    return found.front();
}

}  // namespace

bool usableAsFileName(std::string_view name) {
    // Two dots are refused anywhere in the name, so "A..B" fails as well as "..".
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127 ||
            std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    // Windows opens a device for these names whatever follows the first dot ("NUL.TXT" too) and
    // whatever blanks end them; a file of that name written elsewhere could not be copied there.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // For "nul .txt" the base is "nul ", then "nul", and "NUL" is refused; "NULL.TXT" gives "NULL"
    // and passes this test.
    const std::string device = text::upperCase(base);
    for (std::string_view reserved : {"CON", "PRN", "AUX", "NUL"})
        if (device == reserved) return false;
    if (device.size() >= 4 && (device.starts_with("COM") || device.starts_with("LPT"))) {
        // The view is cut from a view of device, because device.substr(3) would return a temporary
        // string and leave digit dangling. "COM1" gives "1" and is refused; "COM10" gives "10" and
        // passes.
        const std::string_view digit = std::string_view(device).substr(3);
        // COM1 to COM9, and the superscript digits one to three that Windows takes for them too.
        if ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" ||
            digit == "\u00B2" || digit == "\u00B3")
            return false;
    }
    return true;
}

namespace {

ExportResult exportResolved(db::Connection& conn, const std::string& table, const fs::path& target,
                            const values::RegionalFormats& formats, RowSink* view,
                            const Progress& progress, FileIo& io) {
    ExportResult result;
    result.table = table;
    result.file = target;
    try {
        // A guessed read that meets a longer text starts over, measured, with nothing kept.
        for (const TableReader::Sizing sizing : TableReader::sizingsFor(conn)) {
            TableReader reader(conn, table, formats, sizing, progress, Stage::Exporting,
                               TableReader::Order::Key);
            if (auto written = writeFile(reader, result.file, view, progress, io)) {
                result.rows = written->rows;
                // An empty table comes back without a file, so nothing is published and a file
                // already at the target stays.
                if (written->file) written->file->publish();
                break;
            }
        }
    } catch (const db::Error& e) {
        throw readRefused(table, e);
    }
    if (result.rows == 0) {
        result.empty = true;
        result.notice = msg::kEmptyTable;
    }
    return result;
}

}  // namespace

ExportResult exportTableTo(db::Connection& conn, std::string_view typed, const fs::path& target,
                           const values::RegionalFormats& formats, RowSink* view,
                           const Progress& progress, FileIo& io) {
    // The typed name only finds the table here and never becomes a file name, so it is not put
    // through usableAsFileName().
    return exportResolved(conn, resolveTable(conn, typed), target, formats, view, progress, io);
}

ExportResult exportTable(db::Connection& conn, std::string_view typed, const std::string& folder,
                         const values::RegionalFormats& formats, RowSink* view,
                         const Progress& progress, FileIo& io) {
    const std::string table = resolveTable(conn, typed);
    if (!usableAsFileName(typed)) throw BadFileName(std::string(typed));
    ExportResult result =
        exportResolved(conn, table, tableFileIn(folder, typed, table, conn.tableNames()), formats,
                       view, progress, io);
    if (result.empty) return result;

    result.notice = msg::fill(msg::kExported, {typed, shownFolder(folder)});
    return result;
}

SetExportResult exportSet(db::Connection& conn, const std::vector<std::string>& typed,
                          const std::string& folder, const values::RegionalFormats& formats,
                          const Progress& progress, FileIo& io) {
    // Every name checked before anything is read.
    const std::vector<std::string> all = conn.tableNames();
    std::vector<std::string> names = typed.empty() ? all : typed;
    std::vector<std::string> tables;
    std::vector<fs::path> targets;
    for (const std::string& name : names) {
        tables.push_back(resolveTable(conn, name));
        if (!usableAsFileName(name)) throw BadFileName(name);
        targets.push_back(tableFileIn(folder, name, tables.back(), all));
    }

    SetExportResult result;
    std::vector<std::unique_ptr<OutputFile>> files;
    // Each table's rows count on from the earlier ones'.
    std::uint64_t done = 0;
    const Progress total =
        progress ? Progress([&](Stage s, std::uint64_t rows) { return progress(s, done + rows); })
                 : Progress{};
    db::Transaction snapshot = conn.startRead();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        ExportResult one;
        one.table = tables[i];
        one.file = targets[i];
        try {
            for (const TableReader::Sizing sizing : TableReader::sizingsFor(conn)) {
                TableReader reader(snapshot, tables[i], formats, sizing, total, Stage::Exporting,
                                   TableReader::Order::Key);
                if (auto written = writeFile(reader, one.file, nullptr, total, io, true)) {
                    one.rows = written->rows;
                    if (written->file) files.push_back(std::move(written->file));
                    break;
                }
            }
        } catch (const db::Error& e) {
            throw readRefused(tables[i], e);
        }
        done += one.rows;
        one.empty = one.rows == 0;
        one.notice = one.empty ? msg::fill(msg::kSetEmptyTableHeader,
                                           {names[i], platform::utf8FromPath(one.file.filename())})
                               : msg::fill(msg::kExported, {names[i], shownFolder(folder)});
        result.tables.push_back(std::move(one));
    }
    snapshot.commit();
    // Only now, every file whole: each takes its place.
    for (const auto& f : files) f->publish();
    return result;
}

}  // namespace transfer
