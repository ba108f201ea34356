#include "ui/Startup.h"

#include "app/Uconect.h"
#include "db/Connection.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "ui/Menu.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <memory>

namespace ui {

bool displayAvailable() { return platform::displayAvailable(); }

bool loadQtTranslations(QCoreApplication& application) {
    QLocale locale = QLocale::system();
    // The program speaks Portuguese only; the standard dialogs follow it on a host of
    // another language.
    if (locale.language() != QLocale::Portuguese)
        locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setParent(&application);
    return QCoreApplication::installTranslator(translator.release());
}

int run(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::prepareProcess();  // QApplication took the locale from the environment again
    // Ended by a signal, the client has already closed the connection: end the program too.
    db::onSignalShutdown([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    // The title only: a display name would be appended to every window's caption.
    QApplication::setApplicationName(
        QString::fromUtf8(msg::kAppTitle.data(), msg::kAppTitle.size()));
    loadQtTranslations(application);
    // The installed desktop entry and icon: the task bar shows them, Wayland takes the app id.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvolo"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvolo")));

    const std::unique_ptr<app::Tconect> connection = app::openSession();
    const auto menu = std::make_unique<TFMenu>(connection->session());
    FMenu = menu.get();
    int rc = 0;
    if (!connection->connected()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        QString::fromUtf8(connection->failureTitle().data(), connection->failureTitle().size()),
                        QMessageBox::Ok);
        box.setDetailedText(QString::fromStdString(connection->failure()));
        box.exec();
        rc = 1;
    } else {
        FMenu->show();
        rc = application.exec();
    }
    FMenu = nullptr;
    return rc;
}

}  // namespace ui
