#pragma once
// The client table of a work window (CliGrid): the rows of the last reload, held compactly,
// shown by the grid through Qt's model interface.
//
// Rows arrive through RowSink while an operation runs; the grid learns of them only at
// publish(), so a reload of a million rows costs a few notifications, not one per row.
// Values are bytes as the database holds them, decoded for display with the host's code page.

#include "transfer/TableView.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class GridModel : public QAbstractTableModel, public transfer::RowSink {
    Q_OBJECT
  public:
    explicit GridModel(QObject* parent = nullptr);

    void reset(const std::vector<std::string>& columns) override;
    void addRow(std::span<const std::optional<std::string_view>> values) override;
    // Shows the rows added since the last call.
    void publish();

    // Every row received, shown or not yet.
    std::size_t rowsHeld() const { return rowStarts_.size(); }
    // A value held; valid until the next reset().
    std::optional<std::string_view> value(std::size_t row, std::size_t column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    static constexpr std::uint32_t kNull = 0x80000000u;

    QStringList columns_;
    std::string bytes_;                     // every value of every row, back to back
    std::vector<std::uint64_t> rowStarts_;  // where each row's values begin in bytes_
    std::vector<std::uint32_t> cellEnds_;   // per value: its end from the row start; kNull bit
    int shown_ = 0;
};

}  // namespace ui
