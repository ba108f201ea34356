#pragma once
// The export window: writes the table named in the box to its table text file in the ZEV
// folder and shows the table's rows.

#include "ui/WorkWindow.h"

#include <exception>

class QComboBox;
class QLabel;

namespace ui {

class TFgeraArqtxt : public WorkWindow {
    Q_OBJECT
  public:
    explicit TFgeraArqtxt(app::Session& session, QWidget* parent = nullptr);

    QLabel* Label1;  // the prompt, Alt+I takes the focus to the box
    QComboBox* ComboBox1;
    QLabel* Label2;  // the banner's text

    // Installs the error box and fills the table list from the connection.
    void FormCreate();
    // Exports the table named by ComboBox1's text. A name that is no table leaves the grid as
    // it was, and the box again names the table the grid shows.
    void BitBtn7Click() override;

    // The error box over `owner`: the message, the support line, error icon, caption "Error",
    // one OK.
    static void TrataErro(const std::exception& error, QWidget* owner);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString gridTable_;  // the name the grid's rows were exported under
};

// The export window created last.
extern TFgeraArqtxt* FgeraArqtxt;

}  // namespace ui
