#pragma once
// The work windows' grid (DBGrid1): a table view over the window's client table that the
// keyboard can leave (Tab and Shift+Tab go to the next control, Ctrl+Tab too, as in Qt's item
// views; the arrows move between cells), that copies what is selected (Ctrl+C, and "Copiar" and
// "Copiar com títulos" in its context menu) as text a spreadsheet takes, that shows a cut
// value whole in a tooltip, and whose column titles order the rows: a click orders by that
// column, a second click the other way round, a third back to the table's key order.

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

    // Whether a click on a column title orders the rows (not while rows stream in).
    void setSortable(bool sortable);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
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
