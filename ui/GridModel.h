#pragma once
// The client table of a work window (CliGrid): the rows of the last reload, held compactly,
// shown by the grid through Qt's model interface.
//
// Rows arrive through RowSink while an operation runs; the grid learns of them only at
// publish(), so a reload of a million rows costs a few notifications, not one per row.
// Values are held as the database's bytes and decoded for display by each column's
// character set (ui/Text.h). While rows stream, the model sums each value's width in the grid's
// font, character by character as it is shown, and keeps each column's widest, so the columns
// can be fitted to the whole table without a second pass over it.
//
// Rows are shown in the order they came (the table's key order) until sort() orders them by a
// column's values, as values of the column's kind (numbers as numbers, dates as dates, text
// without regard to case or accents), nulls first; sortByArrival() goes back. startSort() finds
// the order on a thread of its own and shows it once found (sorted()), so the window stays alive
// while a million rows are ordered; anything that changes the rows stops it first.

#include "transfer/View.h"
#include "ui/Text.h"
#include "values/Regional.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QItemSelection>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ui {

class GridModel : public QAbstractTableModel, public transfer::RowSink {
    Q_OBJECT
  public:
    // A value as it is, its line breaks and tabs kept (a cell shows each as a space).
    static constexpr int kWholeRole = Qt::UserRole + 1;

    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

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
    // The formats the values' text is in, to order them as values.
    void setFormats(const values::RegionalFormats& formats) { formats_ = formats; }

    // Every row received, shown or not yet.
    std::size_t rowsHeld() const { return rowStarts_.size(); }
    // The bytes the rows take.
    std::size_t bytesHeld() const;
    // A value held, by the order rows came in; valid until the next reset().
    std::optional<std::string_view> value(std::size_t row, std::size_t column) const;
    // The row (in the order rows came) whose value of `column` is the widest received, -1 when
    // none has a value; and that width in pixels of the font, as the characters' advances add up.
    int widestRow(int column) const;
    qreal widestWidth(int column) const;
    // Where a row that came `arrival`-th is shown now.
    int shownRow(int arrival) const;

    void end() override { complete_ = true; }
    // True once the query's last row arrived: the rows are the whole table.
    bool complete() const { return complete_; }
    // True once a query's columns arrived (and until release()).
    bool hasColumns() const { return !columns_.isEmpty(); }

    // Orders the rows shown by `column`'s values; stable, so equal values keep the key's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The same off this thread: returns at once, and the rows change (then sorted()) once the
    // order is found, unless another order is asked for before.
    void startSort(int column, Qt::SortOrder order = Qt::AscendingOrder);
    // Back to the order the rows came in (a sort under way is dropped).
    void sortByArrival();
    // Drops a sort under way; the rows stay as they are shown.
    void stopSorting();
    bool sorting() const { return sorter_.joinable(); }
    // The column the rows are ordered by, -1 when they are in the order they came; while a sort
    // runs, the column it orders by.
    int sortColumn() const { return sorting() ? sortingColumn_ : sortColumn_; }

    // The cells `selection` covers (whole values) as text a spreadsheet takes: rows on lines, cells
    // separated by tabs, a value holding a tab, a line break or a quote in quotes; cells inside the
    // selection's bounds that it leaves out are empty. With titles, the columns' names first.
    QString copyText(const QItemSelection& selection, bool withTitles) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  signals:
    // A sort that startSort() began is shown; and whether one runs.
    void sorted();
    void sortingChanged(bool running);

  private:
    static constexpr std::uint32_t kNull = 0x80000000u;

    // Per column: how it is decoded, and what a byte adds to a value's width (in 1/64 pixel:
    // a character's advance in the font), exact for a single-byte set and for ASCII; values
    // with other bytes are decoded and measured by character.
    using Advances = std::array<std::uint16_t, 256>;
    struct Column {
        unsigned charSet;
        transfer::ValueKind kind;
        int scale;
        ColumnText text;
        Advances advance{};
        std::uint64_t widest = 0;
        int widestRow = -1;
    };
    // A column's advances, measured once per character set and font.
    void measure(Column& column);
    std::uint64_t widthOf(const Column& column, std::string_view bytes);
    std::uint16_t advanceOf(char16_t unit);
    QString shown(const Column& column, std::string_view bytes, bool whole = false) const;
    void clear();
    void clearRows();
    // The row that came `arrival`-th's place among those shown, and back.
    std::size_t arrivalOf(int shownRow) const;
    // The rows (in the order they came) ordered by `column`; reads the rows only, so it may run
    // on another thread while nothing changes them. Throws Stopped when `stop` is raised.
    struct Stopped {};
    std::vector<std::uint32_t> orderOf(int column, Qt::SortOrder order,
                                       const std::atomic<bool>& stop) const;
    void showOrder(std::vector<std::uint32_t> rows, int column);
    void sortFound(unsigned generation);

    QFont font_;
    values::RegionalFormats formats_;
    std::map<unsigned, Advances> advances_;
    // Advances of UTF-16 units, measured as they are first met; 0xFFFF: not yet.
    std::unique_ptr<std::array<std::uint16_t, 65536>> unitAdvance_;
    std::uint64_t trueWidth_ = 0, falseWidth_ = 0;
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
    // When sorted: the row shown at each place, and each row's place; empty in arrival order.
    std::vector<std::uint32_t> order_, place_;
    int sortColumn_ = -1;
    // The sort under way: its thread, its column, what it found, and which request it answers.
    std::thread sorter_;
    std::atomic<bool> stopSort_{false};
    int sortingColumn_ = -1;
    std::vector<std::uint32_t> found_;
    unsigned generation_ = 0;
};

}  // namespace ui
