// The window tests need one QApplication for the whole run, on the offscreen platform unless
// another is named, under Brazilian regional settings (the operators' own). With
// TARVOLO_TEST_SCALED_SCREEN naming an offscreen screen's configuration, on that screen at scale
// factor 2.
#include "text/messages.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QByteArray screen = qgetenv("TARVOLO_TEST_SCALED_SCREEN"); !screen.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen);
        qputenv("QT_SCALE_FACTOR", "2");
    }
    qputenv("LC_ALL", "pt_BR.UTF-8");
    // The windows keep sizes, places and the file dialog's folder in the user's settings: a run
    // of the tests keeps its own, in a home of its own, and never sees or changes the user's.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    // A runtime folder of their own where none is set, as the program makes one: Qt would say
    // its fallback on every start, also while the build lists the tests.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = home.path() + QStringLiteral("/runtime");
        if (!QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return 1;
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(msg::kAppTitle.data()));
    ui::loadQtTranslations(application);
    return RUN_ALL_TESTS();
}
