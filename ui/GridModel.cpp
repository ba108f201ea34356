#include "ui/GridModel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace ui {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridModel::setFont(const QFont& font) {
    font_ = font;
    advances_.clear();
    for (Column& c : columnInfo_) measure(c);
}

void GridModel::measure(Column& column) {
    if (const auto known = advances_.find(column.charSet); known != advances_.end()) {
        column.advance = known->second;
        return;
    }
    const QFontMetricsF metrics(font_);
    const auto units = [](qreal px) {
        return static_cast<std::uint16_t>(std::min(std::lround(px * 64), 65535L));
    };
    // A character of several bytes is counted at its lead byte, as wide as the widest
    // accented letter: the guess only picks the candidate, which is then measured for real.
    qreal wide = metrics.horizontalAdvance(QLatin1Char('W'));
    for (char16_t ch = 0xC0; ch <= 0xFF; ++ch)
        wide = std::max(wide, metrics.horizontalAdvance(QChar(ch)));
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        qreal px = 0;
        if (b < 0x80) {
            px = b < 0x20 ? 0 : metrics.horizontalAdvance(QChar(char16_t(b)));
        } else {
            if (const QChar ch = column.text.byteChar(byte); !ch.isNull())
                px = metrics.horizontalAdvance(ch);
            if (!column.text.singleByte() && (!column.text.mayBeUtf8() || b >= 0xC0))
                px = std::max(px, wide);
        }
        column.advance[b] = units(px);
    }
    advances_[column.charSet] = column.advance;
}

void GridModel::clear() {
    columns_.clear();
    columnInfo_.clear();
    clearRows();
}

void GridModel::clearRows() {
    for (Column& c : columnInfo_) {
        c.widest = 0;
        c.widestRow = -1;
    }
    blocks_.clear();
    blocks_.shrink_to_fit();
    rowStarts_.clear();
    rowStarts_.shrink_to_fit();
    cellEnds_.clear();
    cellEnds_.shrink_to_fit();
    shown_ = 0;
    complete_ = false;
}

void GridModel::reset(const std::vector<transfer::ViewColumn>& columns) {
    beginResetModel();
    clear();
    for (const auto& c : columns) {
        columns_.append(utf8OrWindows1252(c.name));
        columnInfo_.push_back(Column{c.charSet, ColumnText(c.charSet), {}, 0, -1});
        measure(columnInfo_.back());
    }
    endResetModel();
}

void GridModel::release() {
    beginResetModel();
    clear();
    endResetModel();
}

void GridModel::dropRows() {
    beginResetModel();
    clearRows();
    endResetModel();
}

void GridModel::addRow(std::span<const std::optional<std::string_view>> values) {
    const std::size_t n = columnInfo_.size();
    std::size_t size = 0;
    for (std::size_t c = 0; c < n && c < values.size(); ++c)
        if (values[c]) size += values[c]->size();
    if (size >= kNull) throw std::length_error("row too long for the grid");
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlock, size));
    }
    std::string& block = blocks_.back();
    const std::size_t start = block.size();
    const int row = rowStarts_.size() > INT_MAX ? INT_MAX : static_cast<int>(rowStarts_.size());
    for (std::size_t c = 0; c < n; ++c) {
        const auto& v = c < values.size() ? values[c] : std::nullopt;
        if (v) {
            block.append(*v);
            Column& column = columnInfo_[c];
            std::uint64_t width = 0;
            for (unsigned char b : *v) width += column.advance[b];
            if (width > column.widest) {
                column.widest = width;
                column.widestRow = row;
            }
        }
        cellEnds_.push_back(static_cast<std::uint32_t>(block.size() - start) | (v ? 0 : kNull));
    }
    rowStarts_.push_back((std::uint64_t{blocks_.size() - 1} << 32) | start);
}

void GridModel::publish() {
    const std::size_t held = rowStarts_.size() > INT_MAX ? INT_MAX : rowStarts_.size();
    const int target = static_cast<int>(held);
    if (target <= shown_) return;
    beginInsertRows({}, shown_, target - 1);
    shown_ = target;
    endInsertRows();
}

std::size_t GridModel::bytesHeld() const {
    std::size_t bytes = blocks_.capacity() * sizeof(std::string) +
                        rowStarts_.size() * sizeof(std::uint64_t) +
                        cellEnds_.size() * sizeof(std::uint32_t);
    for (const std::string& b : blocks_) bytes += b.capacity();
    return bytes;
}

std::optional<std::string_view> GridModel::value(std::size_t row, std::size_t column) const {
    const std::size_t n = columnInfo_.size();
    const std::size_t i = row * n + column;
    const std::uint32_t end = cellEnds_[i];
    if (end & kNull) return std::nullopt;
    const std::uint32_t begin = column == 0 ? 0 : cellEnds_[i - 1] & ~kNull;
    const std::uint64_t start = rowStarts_[row];
    return std::string_view(blocks_[start >> 32]).substr((start & 0xFFFFFFFFu) + begin, end - begin);
}

int GridModel::widestRow(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columnInfo_.size()) return -1;
    return columnInfo_[static_cast<std::size_t>(column)].widestRow;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto column = static_cast<std::size_t>(index.column());
    const auto v = value(static_cast<std::size_t>(index.row()), column);
    if (!v) return QString();
    return columnInfo_[column].text(*v);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns_.size())
        return columns_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace ui
