#include "ui/Startup.h"

#include "app/Uconect.h"
#include "db/messages.h"
#include "ui/Menu.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

namespace ui {

bool displayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}

int run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(msg::kAppTitle.data(), msg::kAppTitle.size()));

    FMenu = new TFMenu;
    app::Tconect connection;
    app::conect = &connection;
    int rc = 0;
    if (!connection.connected()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        QString::fromUtf8(msg::kCannotConnect.data(), msg::kCannotConnect.size()),
                        QMessageBox::Ok);
        box.setDetailedText(QString::fromStdString(connection.failure()));
        box.exec();
        rc = 1;
    } else {
        FMenu->show();
        rc = application.exec();
    }
    delete FMenu;
    FMenu = nullptr;
    app::conect = nullptr;
    return rc;
}

}  // namespace ui
