#include "ui/Menu.h"

#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GeraArq.h"
#include "ui/WorkWindow.h"
#include "ui/pegaArq.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace ui {

TFMenu* FMenu = nullptr;

TFMenu::TFMenu(app::Session& session, QWidget* parent) : QMainWindow(parent), session_(session) {
    setWindowTitle(qs(msg::kMenuCaption));
    setFont(designFont(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kMoneyGreen);
    setPalette(palette);
    setAutoFillBackground(true);
    // The designed size is the outer one, caption and border included.
    resize(QSize(560, 198) - WorkWindow::kFrameAllowance);
    move(232, 178);

    MainMenu1 = menuBar();
    XT1 = MainMenu1->addMenu(qs(msg::kMenuGerar));
    GerarTxt1 = XT1->addAction(qs(msg::kMenuGerarRelatorio));
    PegarTXT1 = XT1->addAction(qs(msg::kMenuPegarRelatorio));
    Sair1 = MainMenu1->addAction(qs(msg::kMenuSair));
    connect(GerarTxt1, &QAction::triggered, this, &TFMenu::GerarTxt1Click);
    connect(PegarTXT1, &QAction::triggered, this, &TFMenu::PegarTXT1Click);
    connect(Sair1, &QAction::triggered, this, &TFMenu::Sair1Click);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    Label1 = new QLabel(qs(msg::kMenuTitle), central);
    Label1->setFont(designFont(19));
    Label1->move(0, 8);
    Label1->adjustSize();
}

void TFMenu::GerarTxt1Click() {
    FgeraArqtxt = new TFgeraArqtxt(session_, this);
    FgeraArqtxt->exec();
}

void TFMenu::PegarTXT1Click() {
    FPegaArq = new TFPegaArq(session_, this);
    FPegaArq->exec();
}

void TFMenu::Sair1Click() {
    close();
}

}  // namespace ui
