#include "ui/Menu.h"

namespace ui {

TFMenu* FMenu = nullptr;

TFMenu::TFMenu(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Gerar Arquivo Texto"));
    setGeometry(232, 178, 560, 198);
}

}  // namespace ui
