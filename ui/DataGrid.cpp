#include "ui/DataGrid.h"

#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GridModel.h"
#include "ui/Look.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace ui {

namespace {

// Shows a value whole in a tooltip when its cell cuts it, and nothing over a value that shows
// whole.
class CutValueTips : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(GridModel::kWholeRole).toString();
        // The size hint is that of the one-line text the cell paints, while the tip shows the
        // whole value with its line breaks.
        if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
};

}  // namespace

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CutValueTips(this));
    // A cell is one line, cut with an ellipsis where it is narrower than its value: a value's
    // words wrapped into a row one line high would hide the rest without a sign.
    setWordWrap(false);
    // Tab leaves the grid, as it leaves any other control.
    setTabKeyNavigation(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::titleClicked);
    // A title orders the rows, and selects nothing: a column selected by the click would be what
    // the next Ctrl+C copies, a million values.
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);

    copy_ = new QAction(qs(msg::kCopy), this);
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_, &QAction::triggered, this, [this] { copy(false); });
    copyWithTitles_ = new QAction(qs(msg::kCopyWithTitles), this);
    connect(copyWithTitles_, &QAction::triggered, this, [this] { copy(true); });
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void DataGrid::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard, at the current cell (or the grid's corner), as the mouse opens it at
    // the pointer.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QRect cell = visualRect(currentIndex());
        if (!cell.isValid() || !viewport()->rect().intersects(cell)) cell = QRect(0, 0, 1, 1);
        at = viewport()->mapToGlobal(cell.bottomLeft());
    }
    QMenu menu(this);
    followLook(menu);
    const bool any = selectionModel() && selectionModel()->hasSelection();
    copy_->setEnabled(any);
    copyWithTitles_->setEnabled(any);
    menu.addAction(copy_);
    menu.addAction(copyWithTitles_);
    menu.exec(at);
    event->accept();
}

GridModel* DataGrid::grid() const {
    return qobject_cast<GridModel*>(model());
}

void DataGrid::copy(bool withTitles) {
    GridModel* g = grid();
    if (!g || !selectionModel()) return;
    const QString text = g->copyText(selectionModel()->selection(), withTitles);
    // An empty result leaves what the clipboard already held.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void DataGrid::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // While the rows are being ordered the grid says it is busy, and stays usable.
    if (GridModel* g = grid())
        connect(g, &GridModel::sortingChanged, this, [this](bool running) {
            if (running)
                viewport()->setCursor(Qt::BusyCursor);
            else
                viewport()->unsetCursor();
        });
}

void DataGrid::setSortable(bool sortable) {
    sortable_ = sortable;
    horizontalHeader()->setSectionsClickable(sortable);
    if (GridModel* g = grid(); g && !sortable) g->stopSorting();
}

void DataGrid::titleClicked(int column) {
    GridModel* g = grid();
    if (!g || !sortable_) return;
    // The header turns its own arrow over on a click; the order is decided here, and the arrow
    // set to it at once, the rows following once they are ordered. A click while a sort runs
    // counts from the order asked for.
    QHeaderView* header = horizontalHeader();
    if (g->sortColumn() == column && order_ == Qt::DescendingOrder) {
        header->setSortIndicatorShown(false);
        g->sortByArrival();
        return;
    }
    order_ = g->sortColumn() == column ? Qt::DescendingOrder : Qt::AscendingOrder;
    header->setSortIndicator(column, order_);
    header->setSortIndicatorShown(true);
    g->startSort(column, order_);
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy(false);
        return;
    }
    // The menu key and Shift+F10 open the context menu, as on any desktop.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DataGrid::event(QEvent* event) {
    // Ctrl+Tab and Ctrl+Shift+Tab leave the grid too: Qt's way out of a control that uses Tab.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            // Forward only for Tab without Shift; Ctrl+Shift+Tab goes back whether it arrives as
            // Backtab or as Tab with Shift.
            focusNextPrevChild(key->key() == Qt::Key_Tab &&
                               !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QTableView::event(event);
}

}  // namespace ui
