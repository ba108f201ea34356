#pragma once
// The main window: the menu that opens the work windows.

#include <QMainWindow>

namespace ui {

class TFMenu : public QMainWindow {
    Q_OBJECT
public:
    explicit TFMenu(QWidget* parent = nullptr);
};

extern TFMenu* FMenu;

}  // namespace ui
