#include "ui/GridModel.h"

#include <climits>
#include <stdexcept>

namespace ui {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridModel::reset(const std::vector<std::string>& columns) {
    beginResetModel();
    columns_.clear();
    for (const auto& c : columns)
        columns_.append(QString::fromLocal8Bit(c.data(), static_cast<qsizetype>(c.size())));
    bytes_.clear();
    bytes_.shrink_to_fit();
    rowStarts_.clear();
    rowStarts_.shrink_to_fit();
    cellEnds_.clear();
    cellEnds_.shrink_to_fit();
    shown_ = 0;
    endResetModel();
}

void GridModel::addRow(std::span<const std::optional<std::string_view>> values) {
    const std::size_t start = bytes_.size();
    const auto n = static_cast<std::size_t>(columns_.size());
    for (std::size_t c = 0; c < n; ++c) {
        const auto& v = c < values.size() ? values[c] : std::nullopt;
        if (v) bytes_.append(*v);
        const std::size_t end = bytes_.size() - start;
        if (end >= kNull) throw std::length_error("row too long for the grid");
        cellEnds_.push_back(static_cast<std::uint32_t>(end) | (v ? 0 : kNull));
    }
    rowStarts_.push_back(start);
}

void GridModel::publish() {
    const std::size_t held = rowStarts_.size() > INT_MAX ? INT_MAX : rowStarts_.size();
    const int target = static_cast<int>(held);
    if (target <= shown_) return;
    beginInsertRows({}, shown_, target - 1);
    shown_ = target;
    endInsertRows();
}

std::optional<std::string_view> GridModel::value(std::size_t row, std::size_t column) const {
    const auto n = static_cast<std::size_t>(columns_.size());
    const std::size_t i = row * n + column;
    const std::uint32_t end = cellEnds_[i];
    if (end & kNull) return std::nullopt;
    const std::uint32_t begin = column == 0 ? 0 : cellEnds_[i - 1] & ~kNull;
    return std::string_view(bytes_).substr(rowStarts_[row] + begin, end - begin);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto v =
        value(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
    if (!v) return QString();
    return QString::fromLocal8Bit(v->data(), static_cast<qsizetype>(v->size()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns_.size())
        return columns_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace ui
