#pragma once
// The main window: the menu that opens the work windows. Closing it ends the program. It opens
// where it was when last closed (else at its designed place), inside the screen's free area.

#include "app/Session.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;

namespace ui {

class TFMenu : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFMenu(app::Session& session, QWidget* parent = nullptr);

    QLabel* Label1;
    QMenuBar* MainMenu1;
    QMenu* XT1;
    QAction* GerarTxt1;
    QAction* PegarTXT1;
    QAction* Sair1;

    // Each creates a new work window, owned by this window until the program ends, and
    // shows it modally; they return when it is closed.
    void GerarTxt1Click();
    void PegarTXT1Click();
    void Sair1Click();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    app::Session& session_;
};

extern TFMenu* FMenu;

}  // namespace ui
