// The window tests need one QApplication for the whole run, on the offscreen platform unless
// another is named.
#include "text/messages.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep sizes, places and the file dialog's folder in the user's settings: a run
    // of the tests keeps its own, in a home of its own, and never sees or changes the user's.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(msg::kAppTitle.data()));
    ui::loadQtTranslations(application);
    return RUN_ALL_TESTS();
}
