#pragma once
// The export window's choice of several tables, or all, to export as one set: a list of the
// tables to mark, "Todas as tabelas" above it, and "Gerar Arquivos" once one is marked.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace ui {

class TablePicker : public QDialog {
    Q_OBJECT
  public:
    // The tables in the order given, those of `marked` marked (any others are ignored).
    TablePicker(const QStringList& tables, const QStringList& marked, QWidget* parent);

    QLabel* prompt;
    QCheckBox*
        all;  // checked when every table is marked, partly when some are; a click marks all or none
    QListWidget* list;
    QLabel* count;  // how many are marked
    QPushButton* run;
    QPushButton* cancel;

    // The marked tables, in the list's order.
    QStringList chosen() const;
    bool allChosen() const;

  private:
    void markAll(bool marked);
    void showMarked();
};

}  // namespace ui
