// The window tests need one QApplication for the whole run, on the offscreen platform unless
// another is named.
#include "text/messages.h"
#include "ui/Startup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(msg::kAppTitle.data()));
    ui::loadQtTranslations(application);
    return RUN_ALL_TESTS();
}
