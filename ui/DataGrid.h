#pragma once
// The work windows' grid (DBGrid1): a table view over the window's client table that the
// keyboard can leave (Tab and Shift+Tab go to the next control, Ctrl+Tab too, as in Qt's item
// views; the arrows move between cells), that copies what is selected (Ctrl+C, and "Copiar" and
// "Copiar com títulos" in its context menu, which the menu key and Shift+F10 open too) as text a
// spreadsheet takes, that shows a cut value whole in a tooltip (a cell is one line, cut with an
// ellipsis), and whose column titles order the rows without selecting anything: a click orders by
// that column (on a thread of the model's, GridModel::startSort), a second click the other way
// round, a third back to the table's key order.

#include <QTableView>

namespace ui {

class GridModel;

class DataGrid : public QTableView {
    Q_OBJECT
  public:
    explicit DataGrid(QWidget* parent = nullptr);

    // The selected cells to the clipboard (GridModel::copyText).
    void copy(bool withTitles);
    // The context menu's actions.
    QAction* copyAction() const { return copy_; }
    QAction* copyWithTitlesAction() const { return copyWithTitles_; }

    // Whether a click on a column title orders the rows (not while rows stream in; a sort under
    // way is dropped).
    void setSortable(bool sortable);
    void setModel(QAbstractItemModel* model) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The context menu, from the mouse, the menu key or Shift+F10.
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

  private:
    GridModel* grid() const;
    void titleClicked(int column);

    QAction* copy_;
    QAction* copyWithTitles_;
    bool sortable_ = true;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace ui
