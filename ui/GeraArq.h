#pragma once
// The export window: writes the table named in the box to its table text file in the ZEV
// folder and shows the table's rows; "Várias tabelas" writes several tables, or all, from one
// moment of the database, as one export.

#include "ui/WorkWindow.h"

#include <exception>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

class TFgeraArqtxt : public WorkWindow {
    Q_OBJECT
  public:
    explicit TFgeraArqtxt(app::Session& session, QWidget* parent = nullptr);

    QLabel* Label1;  // the prompt, Alt+I takes the focus to the box
    QComboBox* ComboBox1;
    QLabel* Label2;             // the banner's text
    QPushButton* tablesButton;  // "Várias tabelas...": the choice of several, or all, as one export

    // Installs the error box and fills the table list from the connection.
    void FormCreate();
    // Exports the table named by ComboBox1's text. A name that is no table leaves the grid as
    // it was, and the box again names the table the grid shows.
    void BitBtn7Click() override;
    // "Várias tabelas...": the tables to export chosen in a list (those chosen last marked, the
    // first time the one the box names), then exportTables().
    void chooseTables();
    // The tables named (every table when none is), each into its file, all read at one moment:
    // the progress counts the rows of all, and the notice tells each table's outcome. The grid
    // and the box stay as they were: they show one table, and a set has many.
    void exportTables(const std::vector<std::string>& typed);

    // The error box over `owner`: the message, the support line, error icon, caption "Error",
    // one OK.
    static void TrataErro(const std::exception& error, QWidget* owner);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString countFor(transfer::Stage stage, std::uint64_t rows) const override;

  private:
    QString gridTable_;  // the name the grid's rows were exported under
    bool exportingSet_ = false;
};

// The export window created last.
extern TFgeraArqtxt* FgeraArqtxt;

}  // namespace ui
