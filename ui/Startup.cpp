#include "ui/Startup.h"

#include "app/FirstRun.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Menu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ui {

namespace {

// What Qt says while the platform starts is held back: when no display can be opened, Qt's
// English lines and its abort give way to our own message.
struct PlatformStart {
    QtMessageHandler previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> held;
    std::string usage;
};
PlatformStart* platformStart = nullptr;

void duringPlatformStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        platformStart->held.emplace_back(type, text);
        return;
    }
    (void)context;
    std::string display = platform::environment("QT_QPA_PLATFORM");
    if (const std::string w = platform::environment("WAYLAND_DISPLAY"); !w.empty()) display = w;
    if (const std::string x = platform::environment("DISPLAY"); !x.empty()) display = x;
    std::cerr << msg::fill(msg::kDisplayUnusable, {display}) << "\n\n"
              << platformStart->usage << std::flush;
    std::fflush(nullptr);
    std::_Exit(2);
}

QString detailOf(const app::Tconect& c) {
    return QString::fromStdString(c.failureDetail());
}

}  // namespace

bool displayAvailable() {
    return platform::displayAvailable();
}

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

bool offerFirstRun(QWidget* parent, const app::Tconect& failed) {
    using Failure = app::Tconect::Failure;
    if (!failed.firstRunMends()) return false;
    // Nothing to offer where the database cannot be made here: the server's way alone.
    const std::string cannot = app::whyNoLocalDatabase(
        failed.failureKind() == Failure::DatabaseMissing ? failed.database() : std::string());
    if (!cannot.empty()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        qs(failed.failureTitle()), QMessageBox::Ok, parent);
        box.setInformativeText(
            qs(failed.failureReason() + "\n\n" + cannot + "\n\n" +
               msg::fill(msg::kHintServer,
                         {failed.settingsFile(), platform::systemWords().manualAside})));
        box.exec();
        return false;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), qs(failed.failureTitle()),
                    QMessageBox::NoButton, parent);
    const std::string offer =
        failed.failureKind() == Failure::SettingsMissing
            ? msg::fill(msg::kFirstRunOffer, {app::zevFolderForNotice(), failed.settingsFile(),
                                              platform::systemWords().manualAside})
            : msg::fill(msg::kFirstRunOfferDatabase, {failed.database()});
    box.setInformativeText(qs(failed.failureReason() + "\n\n" + offer));
    QPushButton* demo = box.addButton(qs(msg::kCreateDemoButton), QMessageBox::AcceptRole);
    QPushButton* empty = box.addButton(qs(msg::kCreateEmptyButton), QMessageBox::AcceptRole);
    box.addButton(qs(msg::kQuitButton), QMessageBox::RejectRole);
    box.setDefaultButton(demo);
    box.exec();
    if (box.clickedButton() != demo && box.clickedButton() != empty) return false;
    try {
        const app::FirstRun made = app::prepareZevFolder(box.clickedButton() == demo);
        std::string report = made.report;
        for (const std::string& warning : made.warnings) report += '\n' + warning + '\n';
        while (!report.empty() && report.back() == '\n') report.pop_back();
        showNotice(parent, qs(report));
        return true;
    } catch (const app::FirstRunError& e) {
        showNotice(parent, qs(e.what()), qs(e.detail()));
        return false;
    }
}

void showStartFailure(QWidget* parent, const app::Tconect& failed) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), qs(failed.failureTitle()),
                    QMessageBox::Ok, parent);
    std::string reason = failed.failureReason();
    if (failed.failureKind() == app::Tconect::Failure::Settings)
        reason += "\n\n" + msg::fill(msg::kHintServer,
                                     {failed.settingsFile(), platform::systemWords().manualAside});
    // A location of the settings' own that is not there: the settings are to be mended, and
    // nothing is made where they point.
    if (failed.failureKind() == app::Tconect::Failure::DatabaseMissing && !failed.firstRunMends())
        reason += "\n\n" + msg::fill(msg::kHintFixLocation, {failed.settingsFile()});
    box.setInformativeText(qs(reason));
    if (!failed.failureDetail().empty()) box.setDetailedText(detailOf(failed));
    box.exec();
}

void waitWithBox(const app::AttachWaiting& what, const std::function<bool()>& ended) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    qs(msg::fill(what.host       ? msg::kEngineHostWaiting
                                 : what.embedded ? msg::kDatabaseBusy
                                                 : msg::kServerSlow,
                                 {what.location})),
                    QMessageBox::NoButton);
    box.setInformativeText(qs(msg::kWaitCancelHint));
    box.addButton(qs(msg::kCancelButton), QMessageBox::RejectRole);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (ended()) box.done(QMessageBox::Ok);
    });
    poll.start(100);
    box.exec();
    // Closed before the attach ended ("Cancelar", or a signal that ends the program): the engine's
    // wait cannot be stopped, and nothing was opened, so the program ends here.
    if (!ended()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

namespace {

// Where a signal's end goes: the application once it is made, until it is about to go; before
// it, the start stops as soon as it can.
std::mutex signalMutex;
QCoreApplication* signalTarget = nullptr;
bool endedBeforeStart = false;

struct SignalTarget {
    explicit SignalTarget(QCoreApplication& application) {
        std::lock_guard lock(signalMutex);
        signalTarget = &application;
    }
    ~SignalTarget() {
        std::lock_guard lock(signalMutex);
        signalTarget = nullptr;
    }
};

}  // namespace

int run(int argc, char** argv, std::string_view usage) {
    // Ctrl+C, a terminal hung up, a kill end the program as "Sair" does, taken by a thread of
    // ours before any other thread starts; the engine's own handler would lose one that comes
    // while the first attachment is made, and the program would then ignore every later one.
    const platform::InterruptWatch interruption([] {
        std::lock_guard lock(signalMutex);
        if (signalTarget)
            QMetaObject::invokeMethod(signalTarget, &QCoreApplication::quit, Qt::QueuedConnection);
        else
            endedBeforeStart = true;
    });
    // Qt's own fallback for the runtime folder says so on every start, and is keyed by the
    // account's name; ours, the account's own, is made and checked without a word.
    if (platform::environment("XDG_RUNTIME_DIR").empty()) {
        std::string runtime = platform::privateRuntimeFolder();
        if (runtime.size() > 1) runtime.pop_back();
        platform::setEnvironment("XDG_RUNTIME_DIR", runtime);
    }
    PlatformStart start;
    start.usage = usage;
    platformStart = &start;
    start.previous = qInstallMessageHandler(duringPlatformStart);
    QApplication application(argc, argv);
    qInstallMessageHandler(start.previous);
    platformStart = nullptr;
    for (const auto& [type, text] : start.held) {
        const QMessageLogContext none;
        qt_message_output(type, none, text);
    }

    const SignalTarget quitOnSignal(application);
    {
        std::lock_guard lock(signalMutex);
        if (endedBeforeStart) return 0;
    }
    platform::prepareProcess();  // QApplication took the locale from the environment again
    // The title only: a display name would be appended to every window's caption.
    QApplication::setApplicationName(
        QString::fromUtf8(msg::kAppTitle.data(), msg::kAppTitle.size()));
    loadQtTranslations(application);
    // The installed desktop entry and icon: the task bar shows them, Wayland takes the app id.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvolo"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvolo")));

    app::AttachWatch watch;
    watch.waiting = waitWithBox;
    std::unique_ptr<app::Tconect> connection = app::openSession(watch);
    while (!connection->connected()) {
        if (!connection->firstRunMends()) {
            showStartFailure(nullptr, *connection);
            return 1;
        }
        // Declined, or it could not be made: that was said.
        if (!offerFirstRun(nullptr, *connection)) return 1;
        connection = app::openSession(watch);
    }
    const auto menu = std::make_unique<TFMenu>(connection->session());
    FMenu = menu.get();
    FMenu->show();
    const int rc = application.exec();
    FMenu = nullptr;
    return rc;
}

}  // namespace ui
