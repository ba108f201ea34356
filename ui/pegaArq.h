#pragma once
// The import window: loads a table text file chosen in the file dialog into the table its
// name gives, and shows the table as it then stands.

#include "transfer/Operations.h"
#include "ui/WorkWindow.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>

class QLabel;
class QLineEdit;

namespace ui {

class TFPegaArq : public WorkWindow {
    Q_OBJECT
  public:
    explicit TFPegaArq(app::Session& session, QWidget* parent = nullptr);

    QLineEdit* Edit1;  // shows and returns its text in upper case
    QLabel* Label1;    // the banner's text

    // The file dialog: returns the chosen file, or an empty text when dismissed. The
    // platform's open-file dialog, no filter, unless replaced; it opens in the folder of the
    // file chosen last in this run (the first time, with no initial folder).
    std::function<QString(QWidget* parent)> OpenDialog1;
    // The pause between the choice and the load, while the chosen name is shown; the window
    // stays alive through it, and "Cancelar" ends it with nothing done.
    std::chrono::milliseconds wait{2000};

    // Dialog, the name in Edit1, the pause, then the load and the reload of the view.
    void BitBtn7Click() override;

  private:
    void load(const std::filesystem::path& file);
};

// The load the window's design runs from its button: the file into the table its name gives,
// then that table read again for the grid. On the job's thread.
transfer::ImportAndView percorreArquivoTexto(app::Session& session, const std::filesystem::path& file,
                                             transfer::JobContext& job);

// The import window created last.
extern TFPegaArq* FPegaArq;

}  // namespace ui
