#include "transfer/View.h"

#include "transfer/Names.h"
#include "transfer/TableReader.h"

#include <stdexcept>

namespace transfer {

std::uint64_t loadView(db::Connection& conn, std::string_view table,
                       const values::RegionalFormats& formats, RowSink& sink,
                       const Progress& progress) {
    // Told before anything runs: a runner that cancelled the work before takes its cancel back
    // here, and the statements that follow cannot meet it.
    if (progress) progress(Stage::Reloading, 0);
    const std::string stored = resolveTable(conn, table);
    for (const TableReader::Sizing sizing : TableReader::sizingsFor(conn)) {
        TableReader reader(conn, stored, formats, sizing, progress, Stage::Reloading,
                           TableReader::Order::Key);
        sink.reset(reader.columns());
        ProgressGate gate(progress, Stage::Reloading);
        std::uint64_t rows = 0;
        TableReader::Next next;
        while ((next = reader.next()) == TableReader::Next::Row) {
            sink.addRow(reader.values());
            gate.row(++rows);
        }
        if (next == TableReader::Next::TooShort) continue;  // read again, measured
        sink.end();
        gate.finish(rows);
        return rows;
    }
    throw std::logic_error("a measured read cannot be too short");
}

}  // namespace transfer
