/*
 * Holds a table's rows as raw bytes and serves them to a Qt view as text, decoding a cell when it
 * is asked for. reset() sets the columns, addRow() packs rows into shared blocks without telling
 * the view, and publish() then shows them in one insertion. Ordering leaves the stored rows where
 * they are: order_ maps a shown row to its arrival row and place_ maps back, both empty while no
 * order is set. startSort() works on a thread that reads the same storage, so addRow() and
 * clearRows() stop it before they change anything; its result returns through sortFound() to
 * showOrder().
 */
#include "ui/GridModel.h"

#include "text/messages.h"
#include "ui/Boxes.h"
#include "values/ValueText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace ui {

namespace {

// Widths are whole 64ths of a pixel, so sums over long values stay exact: 7.5 px is 480. The cap
// of 65534 keeps 0xFFFF free as the "not measured yet" mark in unitAdvance_.
std::uint16_t units(qreal px) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(px * 64), 0L, 65534L));
}

// Text as it is ordered: without regard to case or accents ("Último" among the U's).
QString folded(QString text) {
    // Plain ASCII skips the normalization, which is the costly part when a whole column is folded.
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    if (!plain) {
        // Form D splits an accented letter into its base and a combining mark, so removing the
        // marks leaves the bare letter: "Último" ends as "ultimo".
        text = text.normalized(QString::NormalizationForm_D);
        text.removeIf([](QChar c) { return c.isMark(); });
    }
    return text.toCaseFolded();
}

bool numberKind(transfer::ValueKind kind) {
    return kind == transfer::ValueKind::Exact || kind == transfer::ValueKind::Real;
}

}  // namespace

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

// The thread reads this object's members, and a std::thread destroyed while joinable ends the
// program, so it is joined here.
GridModel::~GridModel() {
    stopSorting();
}

void GridModel::setFont(const QFont& font) {
    // The table's presence is part of the test because reset() calls this with the current font
    // just to have the tables built.
    if (font == font_ && unitAdvance_) return;
    stopSorting();
    font_ = font;
    // Both caches belong to the old font: the byte tables by character set, and the table by
    // UTF-16 unit, which advanceOf() fills as units turn up.
    advances_.clear();
    unitAdvance_ = std::make_unique<std::array<std::uint16_t, 65536>>();
    unitAdvance_->fill(0xFFFF);
    const QFontMetricsF metrics(font_);
    trueWidth_ = units(metrics.horizontalAdvance(qs(msg::kTrueShown)));
    falseWidth_ = units(metrics.horizontalAdvance(qs(msg::kFalseShown)));
    for (Column& c : columnInfo_) measure(c);
}

// Fills the width of each byte value, so that widthOf() can add up most values without decoding
// them. Columns of the same character set share one measurement through advances_.
void GridModel::measure(Column& column) {
    if (const auto known = advances_.find(column.charSet); known != advances_.end()) {
        column.advance = known->second;
        return;
    }
    const QFontMetricsF metrics(font_);
    // Bytes of a set of several bytes a character are not counted here: a value holding any
    // is decoded and measured by character (widthOf).
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        qreal px = 0;
        if (b == '\r' || b == '\n' || b == '\t') {
            px = metrics.horizontalAdvance(QLatin1Char(' '));
        } else if (b < 0x80) {
            // Control characters count as zero width, except the three above, which a cell shows
            // as a space.
            px = b < 0x20 ? 0 : metrics.horizontalAdvance(QChar(char16_t(b)));
        } else if (column.text.singleByte()) {
            if (const QChar ch = column.text.byteChar(byte); !ch.isNull())
                px = metrics.horizontalAdvance(ch);
        }
        column.advance[b] = units(px);
    }
    advances_[column.charSet] = column.advance;
}

// Measures a UTF-16 unit the first time it is met and remembers it. unitAdvance_ must exist, which
// reset() sees to before any column does.
std::uint16_t GridModel::advanceOf(char16_t unit) {
    std::uint16_t& known = (*unitAdvance_)[unit];
    if (known == 0xFFFF) {
        const QChar ch(unit);
        // A character beyond the basic plane is measured at its first half, as wide as a wide
        // letter; the second half adds nothing.
        qreal px = 0;
        if (unit == u'\r' || unit == u'\n' || unit == u'\t')
            px = QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
        else if (ch.isLowSurrogate() || unit < 0x20)
            px = 0;
        else if (ch.isHighSurrogate())
            px = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('W'));
        else
            px = QFontMetricsF(font_).horizontalAdvance(ch);
        known = units(px);
    }
    return known;
}

// Width of a value in 64ths of a pixel, as the sum of its characters' advances. A logical value is
// as wide as the word shown for it; one that does not parse is measured as text, just as shown()
// displays it.
std::uint64_t GridModel::widthOf(const Column& column, std::string_view bytes) {
    if (column.kind == transfer::ValueKind::Boolean) {
        const auto b = values::parseBoolean(bytes);
        if (b.ok()) return b.value ? trueWidth_ : falseWidth_;
    }
    std::uint64_t width = 0;
    bool decode = false;
    for (unsigned char b : bytes) {
        // In a set of several bytes a character, a byte from 0x80 up has no width of its own. The
        // sum so far is dropped and the whole value is measured again, decoded.
        if (b >= 0x80 && !column.text.singleByte()) {
            decode = true;
            break;
        }
        width += column.advance[b];
    }
    if (!decode) return width;
    width = 0;
    for (QChar c : column.text(bytes)) width += advanceOf(c.unicode());
    return width;
}

// The text of a value: `whole` keeps its line breaks and tabs, for the tooltip and the clipboard,
// while a cell gets them as spaces.
QString GridModel::shown(const Column& column, std::string_view bytes, bool whole) const {
    if (column.kind == transfer::ValueKind::Boolean) {
        const auto b = values::parseBoolean(bytes);
        if (b.ok()) return qs(b.value ? msg::kTrueShown : msg::kFalseShown);
    }
    QString text = column.text(bytes);
    // A cell shows one line: a line break (CR LF, LF or CR) or a tab is one space there, as line
    // breaks are in the file.
    if (!whole && bytes.find_first_of("\r\n\t") != std::string_view::npos) {
        // The pair goes first, so that CR LF becomes one space and not two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (QChar& c : text)
            if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    }
    return text;
}

// Sends no signals itself: reset() and release() call it between beginResetModel() and
// endResetModel(), as dropRows() does with clearRows().
void GridModel::clear() {
    columns_.clear();
    columnInfo_.clear();
    clearRows();
}

void GridModel::clearRows() {
    // Must come first: the sorting thread may be reading the blocks and offsets freed below.
    stopSorting();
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
    order_ = {};
    place_ = {};
    sortColumn_ = -1;
    shown_ = 0;
    complete_ = false;
}

void GridModel::reset(const std::vector<transfer::ViewColumn>& columns) {
    // measure() writes through the font's tables, so they have to exist before the first column is
    // added.
    if (!unitAdvance_) setFont(font_);
    beginResetModel();
    clear();
    for (const auto& c : columns) {
        columns_.append(utf8OrWindows1252(c.name));
        columnInfo_.push_back(Column{c.charSet, c.kind, c.scale, ColumnText(c.charSet), {}, 0, -1});
        measure(columnInfo_.back());
    }
    endResetModel();
}

// Lets go of columns and rows alike, where dropRows() keeps the columns and their titles.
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

// Stores one row, unseen by the view until publish(). Values beyond the column count are ignored
// and missing ones are stored as null.
void GridModel::addRow(std::span<const std::optional<std::string_view>> values) {
    // Appending can reallocate the vectors that the sorting thread reads.
    if (sorter_.joinable()) stopSorting();
    const std::size_t n = columnInfo_.size();
    std::size_t size = 0;
    for (std::size_t c = 0; c < n && c < values.size(); ++c)
        if (values[c]) size += values[c]->size();
    // End offsets share their 32 bits with the kNull flag, so a row's length has to stay below it.
    // The test comes before anything is stored, so a refused row leaves no part behind.
    if (size >= kNull) throw std::length_error("row too long for the grid");
    // A row lies whole in one block, which lets one start and relative ends locate its cells. A
    // row larger than kBlock gets a block of its own size.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlock, size));
    }
    std::string& block = blocks_.back();
    const std::size_t start = block.size();
    // Qt counts rows in int, so the row number stops at INT_MAX.
    const int row = rowStarts_.size() > INT_MAX ? INT_MAX : static_cast<int>(rowStarts_.size());
    for (std::size_t c = 0; c < n; ++c) {
        const auto& v = c < values.size() ? values[c] : std::nullopt;
        if (v) {
            block.append(*v);
            Column& column = columnInfo_[c];
            const std::uint64_t width = widthOf(column, *v);
            // Strictly greater, so the first of equally wide rows is kept, and a column with
            // nothing of any width keeps row -1.
            if (width > column.widest) {
                column.widest = width;
                column.widestRow = row;
            }
        }
        // Each cell stores where it ends, counted from the row's start; a null repeats the
        // previous end and adds the flag. The row "AB", null, "XYZ" gives 2, 2 with kNull, and 5.
        cellEnds_.push_back(static_cast<std::uint32_t>(block.size() - start) | (v ? 0 : kNull));
    }
    // Block number in the high 32 bits, offset within the block in the low 32: block 2 at offset
    // 300 is (2 << 32) | 300.
    rowStarts_.push_back((std::uint64_t{blocks_.size() - 1} << 32) | start);
}

// Shows the rows added since the last call. rowCount() answers with shown_, so it may change only
// between beginInsertRows() and endInsertRows().
void GridModel::publish() {
    if (sorter_.joinable()) stopSorting();
    const std::size_t held = rowStarts_.size() > INT_MAX ? INT_MAX : rowStarts_.size();
    const int target = static_cast<int>(held);
    if (target <= shown_) return;
    // Rows that come while sorted go after the ones ordered, in the order they came.
    beginInsertRows({}, shown_, target - 1);
    // While an order is set, order_ and place_ must cover every shown row; a new row maps to
    // itself in both.
    for (int r = shown_; !order_.empty() && r < target; ++r) {
        order_.push_back(static_cast<std::uint32_t>(r));
        place_.push_back(static_cast<std::uint32_t>(r));
    }
    shown_ = target;
    endInsertRows();
}

// Blocks count by capacity, since a reserved block has its memory before it is filled.
std::size_t GridModel::bytesHeld() const {
    std::size_t bytes = blocks_.capacity() * sizeof(std::string) +
                        rowStarts_.size() * sizeof(std::uint64_t) +
                        cellEnds_.size() * sizeof(std::uint32_t) +
                        (order_.capacity() + place_.capacity()) * sizeof(std::uint32_t);
    for (const std::string& b : blocks_) bytes += b.capacity();
    return bytes;
}

// Takes the arrival row, not the shown one, and checks neither index. The view points into the
// block, so it is good only while the rows are kept.
std::optional<std::string_view> GridModel::value(std::size_t row, std::size_t column) const {
    const std::size_t n = columnInfo_.size();
    const std::size_t i = row * n + column;
    const std::uint32_t end = cellEnds_[i];
    if (end & kNull) return std::nullopt;
    // A cell begins where its left neighbour ends, with that neighbour's null flag masked off. In
    // the row "AB", null, "XYZ" the third cell runs from 2 to 5.
    const std::uint32_t begin = column == 0 ? 0 : cellEnds_[i - 1] & ~kNull;
    const std::uint64_t start = rowStarts_[row];
    return std::string_view(blocks_[start >> 32])
        .substr((start & 0xFFFFFFFFu) + begin, end - begin);
}

// Gives an arrival row, which shownRow() turns into the row on screen; -1 for an unknown column or
// one with no widest value.
int GridModel::widestRow(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columnInfo_.size()) return -1;
    return columnInfo_[static_cast<std::size_t>(column)].widestRow;
}

qreal GridModel::widestWidth(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columnInfo_.size()) return 0;
    return static_cast<qreal>(columnInfo_[static_cast<std::size_t>(column)].widest) / 64;
}

// With order_ {2, 0, 1}, place_ is {1, 2, 0}: the row that arrived as 2 is shown at 0. A row
// outside place_ comes back unchanged.
int GridModel::shownRow(int arrival) const {
    if (place_.empty() || arrival < 0 || static_cast<std::size_t>(arrival) >= place_.size())
        return arrival;
    return static_cast<int>(place_[static_cast<std::size_t>(arrival)]);
}

std::size_t GridModel::arrivalOf(int shownRow) const {
    const auto row = static_cast<std::size_t>(shownRow);
    return order_.empty() ? row : order_[row];
}

void GridModel::sortByArrival() {
    stopSorting();
    // No rows were reordered, but an empty grid that was sorted still names a sort column, so that
    // is cleared.
    if (order_.empty()) {
        sortColumn_ = -1;
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> arrivals;
    // Selection and current cell live in persistent indexes. Their arrival rows are taken while
    // order_ still holds the old mapping; once it is emptied, the arrival row is the shown row.
    for (const QModelIndex& i : before) arrivals.push_back(arrivalOf(i.row()));
    order_ = {};
    place_ = {};
    sortColumn_ = -1;
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(static_cast<int>(arrivals[static_cast<std::size_t>(k)]), before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorts on the calling thread and returns with the order shown. A column out of range, such as
// Qt's -1, brings back arrival order.
void GridModel::sort(int column, Qt::SortOrder sortOrder) {
    stopSorting();
    if (column < 0 || column >= static_cast<int>(columnInfo_.size())) {
        sortByArrival();
        return;
    }
    const std::atomic<bool> never{false};
    showOrder(orderOf(column, sortOrder, never), column);
}

void GridModel::startSort(int column, Qt::SortOrder sortOrder) {
    stopSorting();
    if (column < 0 || column >= static_cast<int>(columnInfo_.size())) {
        sortByArrival();
        return;
    }
    // Tags this run, so that a result posted by an earlier one can be told apart and ignored.
    const unsigned generation = ++generation_;
    sortingColumn_ = column;
    // Cleared before the thread starts, or a stop asked of the previous run would end this one at
    // once.
    stopSort_ = false;
    sorter_ = std::thread([this, column, sortOrder, generation] {
        try {
            // found_ is the thread's alone until it is joined; the model's own thread reads it
            // after join(), so it needs no lock.
            found_ = orderOf(column, sortOrder, stopSort_);
        } catch (const Stopped&) {
            // Posts nothing: stopSorting() asked for this, and it does the joining and the
            // signalling itself.
            return;
        } catch (...) {  // out of memory: the rows stay as they are shown
            found_.clear();
        }
        // Queued, so the order is applied on the model's thread, where the view may be told of it.
        QMetaObject::invokeMethod(
            this, [this, generation] { sortFound(generation); }, Qt::QueuedConnection);
    });
    emit sortingChanged(true);
}

// Waits for the thread to end and drops its result, leaving the rows as shown. A joinable sorter_
// is what counts as a running sort, even when the thread has finished and its result is still
// queued.
void GridModel::stopSorting() {
    if (!sorter_.joinable()) return;
    stopSort_ = true;
    sorter_.join();
    ++generation_;  // what it may have posted is for nobody now
    found_ = {};
    emit sortingChanged(false);
}

void GridModel::sortFound(unsigned generation) {
    // A sort stopped or replaced after its result was posted still has this call in the event
    // queue.
    if (generation != generation_ || !sorter_.joinable()) return;
    sorter_.join();
    std::vector<std::uint32_t> rows = std::exchange(found_, {});
    emit sortingChanged(false);
    // A failed sort left found_ empty, which does not match a grid with rows, so the order stays;
    // sorted() is sent all the same.
    if (rows.size() == static_cast<std::size_t>(shown_)) showOrder(std::move(rows), sortingColumn_);
    emit sorted();
}

// `rows` must hold each shown row's arrival number exactly once, since place_ is built as its
// inverse.
void GridModel::showOrder(std::vector<std::uint32_t> rows, int column) {
    const std::size_t n = rows.size();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> arrivals;
    // Arrival rows are read through the old order_, then found again through the new place_, so a
    // selected cell stays on the same record as it moves.
    for (const QModelIndex& i : before) arrivals.push_back(arrivalOf(i.row()));
    order_ = std::move(rows);
    place_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) place_[order_[i]] = static_cast<std::uint32_t>(i);
    sortColumn_ = column;
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(static_cast<int>(place_[arrivals[static_cast<std::size_t>(k)]]),
                       before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Returns arrival rows in the order to show them, changing nothing in the model, so it can run
// beside the window's thread. Throws Stopped once `stop` is set.
std::vector<std::uint32_t> GridModel::orderOf(int column, Qt::SortOrder sortOrder,
                                              const std::atomic<bool>& stop) const {
    const Column& info = columnInfo_[static_cast<std::size_t>(column)];
    const auto c = static_cast<std::size_t>(column);
    const std::size_t n = static_cast<std::size_t>(shown_);
    const auto check = [&](std::size_t r) {
        // Looks at the flag once in 4096 steps, both while keys are read and while they are
        // compared, so a stop is noticed soon at little cost.
        if ((r & 0xFFF) == 0 && stop.load(std::memory_order_relaxed)) throw Stopped{};
    };
    std::vector<std::uint32_t> rows(n);
    std::iota(rows.begin(), rows.end(), 0u);
    // One key a row, taken once: numbers, dates and times as their values, logical values as
    // 0 and 1, text folded. A value that does not read back (none should) is ordered as a null.
    std::vector<char> isNull(n, 0);
    const bool descending = sortOrder == Qt::DescendingOrder;
    std::size_t compared = 0;
    auto ordered = [&](auto& keys, auto less) {
        // Stable, with descending done by swapping the operands and not by reversing the result,
        // so equal keys keep arrival order both ways. Keys 5, null, 3, 5 give rows 1, 2, 0, 3
        // ascending and 0, 3, 2, 1 descending.
        std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
            check(++compared);
            // Nulls come first ascending and last descending. They are settled before the keys are
            // looked at, as a null's key means nothing.
            if (isNull[a] || isNull[b])
                return descending ? (!isNull[a] && isNull[b]) : (isNull[a] && !isNull[b]);
            return descending ? less(keys[b], keys[a]) : less(keys[a], keys[b]);
        });
    };
    using transfer::ValueKind;
    if (info.kind == ValueKind::Real) {
        std::vector<double> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            check(r);
            const auto v = value(r, c);
            const auto parsed = v ? values::parseDouble(*v, formats_) : values::Parsed<double>{};
            isNull[r] = !v || !parsed.ok();
            keys[r] = parsed.value;
        }
        // NaN after every number.
        ordered(keys, [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    } else if (info.kind != ValueKind::Text && info.kind != ValueKind::Binary) {
        std::vector<std::int64_t> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            check(r);
            const auto v = value(r, c);
            bool ok = false;
            if (v) {
                switch (info.kind) {
                    case ValueKind::Exact: {
                        // The column's one scale applies to all its values, so the resulting
                        // integers compare as the numbers do.
                        const auto p = values::parseScaled(*v, info.scale, 64, formats_);
                        ok = p.ok();
                        keys[r] = p.value;
                        break;
                    }
                    case ValueKind::Date: {
                        const auto p = values::parseDate(*v, formats_);
                        ok = p.ok();
                        keys[r] = p.value;
                        break;
                    }
                    case ValueKind::Time: {
                        const auto p = values::parseTime(*v, formats_);
                        ok = p.ok();
                        keys[r] = p.value;
                        break;
                    }
                    case ValueKind::Timestamp: {
                        const auto p = values::parseTimestamp(*v, formats_);
                        ok = p.ok();
                        // One key for both parts, the date weighing 864000000 a step: date 2 with
                        // time 5 gives 1728000005. The 64-bit type comes before the multiplication
                        // because date 3 would already overflow 32 bits.
                        keys[r] = std::int64_t{p.value.date} * 864000000 + p.value.time;
                        break;
                    }
                    default: {
                        const auto p = values::parseBoolean(*v);
                        ok = p.ok();
                        keys[r] = p.value ? 1 : 0;
                        break;
                    }
                }
            }
            isNull[r] = !ok;
        }
        ordered(keys, std::less<std::int64_t>());
    } else {
        // A decoder of its own: the window's thread decodes with the column's meanwhile.
        const ColumnText text(info.charSet);
        std::vector<QString> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            check(r);
            const auto v = value(r, c);
            isNull[r] = !v;
            if (v) keys[r] = folded(text(*v));
        }
        ordered(keys,
                [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    }
    return rows;
}

// Builds tab-separated lines from every row and column the selection touches, in shown order. A
// cell in that rectangle that is not itself selected is left empty: selecting only the first cell
// of row one and the second of row two gives two lines of two fields each.
QString GridModel::copyText(const QItemSelection& selection, bool withTitles) const {
    if (selection.isEmpty()) return {};
    std::vector<char> rows(static_cast<std::size_t>(shown_), 0),
        columns(static_cast<std::size_t>(columns_.size()), 0);
    for (const QItemSelectionRange& range : selection) {
        for (int r = std::max(0, range.top()); r <= range.bottom() && r < shown_; ++r)
            rows[static_cast<std::size_t>(r)] = 1;
        for (int k = std::max(0, range.left()); k <= range.right() && k < columns_.size(); ++k)
            columns[static_cast<std::size_t>(k)] = 1;
    }
    const auto cellText = [](QString text) {
        // A tab, line break or quote would be taken for structure on pasting, so such text is
        // quoted and its quotes doubled: a"b becomes "a""b".
        if (text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r') ||
            text.contains(u'"'))
            text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
        return text;
    };
    const bool oneRange = selection.size() == 1;
    QString out;
    const auto line = [&](auto cell) {
        bool first = true;
        for (int k = 0; k < columns_.size(); ++k) {
            if (!columns[static_cast<std::size_t>(k)]) continue;
            if (!first) out += u'\t';
            first = false;
            out += cell(k);
        }
        out += u'\n';
    };
    if (withTitles) line([&](int k) { return cellText(columns_[k]); });
    for (int r = 0; r < shown_; ++r) {
        if (!rows[static_cast<std::size_t>(r)]) continue;
        line([&](int k) {
            // With one range each cell reached here is selected, so the search through the ranges
            // is spared for large copies.
            if (!oneRange && !selection.contains(index(r, k))) return QString();
            return cellText(data(index(r, k), kWholeRole).toString());
        });
    }
    return out;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // Qt asks this for cells as parents too; a table's cells have no children, so the answer there
    // is 0.
    return parent.isValid() ? 0 : shown_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::TextAlignmentRole) {
        // Numbers line up on their last digit, as the grid of the system's design shows them.
        if (numberKind(columnInfo_[column].kind))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != kWholeRole) return {};
    // The view speaks in shown rows and storage in arrival rows; this is where one becomes the
    // other.
    const auto v = value(arrivalOf(index.row()), column);
    // A null shows as empty text, the same as an empty string.
    if (!v) return QString();
    return shown(columnInfo_[column], *v, role == kWholeRole);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns_.size())
        return columns_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace ui
