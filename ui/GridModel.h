#pragma once
// The client table of a work window (CliGrid): the rows of the last reload, held compactly,
// shown by the grid through Qt's model interface.
//
// Rows arrive through RowSink while an operation runs; the grid learns of them only at
// publish(), so a reload of a million rows costs a few notifications, not one per row.
// Values are held as the database's bytes and decoded for display by each column's
// character set (ui/Text.h). While rows stream, the model keeps for each column the row
// whose value is widest in the grid's font, so the columns can be fitted to the whole table
// without a second pass over it.

#include "transfer/View.h"
#include "ui/Text.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class GridModel : public QAbstractTableModel, public transfer::RowSink {
    Q_OBJECT
  public:
    explicit GridModel(QObject* parent = nullptr);

    void reset(const std::vector<transfer::ViewColumn>& columns) override;
    void addRow(std::span<const std::optional<std::string_view>> values) override;
    // Shows the rows added since the last call.
    void publish();
    // Drops the columns and rows and gives their memory back.
    void release();
    // Drops the rows, keeping the columns.
    void dropRows();
    // The rows held are not the whole table (a read after them failed).
    void markIncomplete() { complete_ = false; }

    // The font the values are measured in; set before rows arrive.
    void setFont(const QFont& font);

    // Every row received, shown or not yet.
    std::size_t rowsHeld() const { return rowStarts_.size(); }
    // The bytes the rows take.
    std::size_t bytesHeld() const;
    // A value held; valid until the next reset().
    std::optional<std::string_view> value(std::size_t row, std::size_t column) const;
    // The row whose value of `column` is the widest received, -1 when none has a value.
    int widestRow(int column) const;

    void end() override { complete_ = true; }
    // True once the query's last row arrived: the rows are the whole table.
    bool complete() const { return complete_; }
    // True once a query's columns arrived (and until release()).
    bool hasColumns() const { return !columns_.isEmpty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    static constexpr std::uint32_t kNull = 0x80000000u;

    // Per column: how it is decoded, and what a byte adds to a value's width (in 1/64 pixel:
    // a character's advance in the font; nothing for a byte inside a UTF-8 sequence).
    using Advances = std::array<std::uint16_t, 256>;
    struct Column {
        unsigned charSet;
        ColumnText text;
        Advances advance{};
        std::uint64_t widest = 0;
        int widestRow = -1;
    };
    // A column's advances, measured once per character set and font.
    void measure(Column& column);
    void clear();
    void clearRows();

    QFont font_;
    std::map<unsigned, Advances> advances_;
    QStringList columns_;  // the titles
    std::vector<Column> columnInfo_;
    // Every value of every row, back to back, in blocks that are never moved once filled: a
    // million rows grow without copying a hundred megabytes at a time.
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::string> blocks_;
    // Deques, so they too grow without moving what they hold.
    std::deque<std::uint64_t> rowStarts_;  // block << 32 | offset of each row's first value
    std::deque<std::uint32_t> cellEnds_;   // per value: its end from the row start; kNull bit
    int shown_ = 0;
    bool complete_ = false;
};

}  // namespace ui
