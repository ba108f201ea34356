/*
 * Builds the main window and connects its three actions: two run a work window modally, the third
 * closes this one. The session is held by reference and handed to each work window, so it must
 * outlive them all. The window's place is restored when it is built and saved when it closes,
 * under the same key.
 */
#include "ui/Menu.h"

#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GeraArq.h"
#include "ui/Look.h"
#include "ui/Remembered.h"
#include "ui/pegaArq.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace ui {

TFMenu* FMenu = nullptr;

TFMenu::TFMenu(app::Session& session, QWidget* parent) : QMainWindow(parent), session_(session) {
    setWindowTitle(qs(msg::kMenuCaption));
    applyLook(*this);

    MainMenu1 = menuBar();
    XT1 = MainMenu1->addMenu(qs(msg::kMenuGerar));
    // Comes after applyLook, because the menu copies the look its parent has now.
    followLook(*XT1);
    GerarTxt1 = XT1->addAction(qs(msg::kMenuGerarRelatorio));
    PegarTXT1 = XT1->addAction(qs(msg::kMenuPegarRelatorio));
    Sair1 = MainMenu1->addAction(qs(msg::kMenuSair));
    connect(GerarTxt1, &QAction::triggered, this, &TFMenu::GerarTxt1Click);
    connect(PegarTXT1, &QAction::triggered, this, &TFMenu::PegarTXT1Click);
    connect(Sair1, &QAction::triggered, this, &TFMenu::Sair1Click);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 8, 0, 0);
    Label1 = new QLabel(qs(msg::kMenuTitle), central);
    Label1->setFont(designFont(19));
    layout->addWidget(Label1, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    // The designed size is the outer one, caption and border included.
    restorePlace(*this, QStringLiteral("Menu"), QSize(560, 198), QPoint(232, 178));
}

void TFMenu::closeEvent(QCloseEvent* event) {
    rememberPlace(*this, QStringLiteral("Menu"));
    QMainWindow::closeEvent(event);
}

void TFMenu::GerarTxt1Click() {
    // The global pointer moves to the newest window; earlier ones remain children of this one.
    FgeraArqtxt = new TFgeraArqtxt(session_, this);
    FgeraArqtxt->exec();
}

void TFMenu::PegarTXT1Click() {
    FPegaArq = new TFPegaArq(session_, this);
    FPegaArq->exec();
}

void TFMenu::Sair1Click() {
    // Goes through closeEvent, so the place is saved this way too.
    close();
}

}  // namespace ui
