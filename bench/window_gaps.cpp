// The work windows' figures: drives the program's own import or export window (on whatever
// platform Qt is given; bench/window uses the offscreen one) through one import of a table file
// or one export of a table, from the click to the notice, and measures the longest time the
// event loop went without a round: a timer asks for one every millisecond, and the gaps between
// its ticks are what the operator sees as a frozen window (no repaint, no clock, no click). After
// an export, a click on the grid's second title is measured too, until the rows are reordered.
//   window_gaps import FILE   the ZEV folder (ZEV_DIR) names the database; FILE names the table
//   window_gaps export TABLE  writes TABLE.TXT into the ZEV folder
// Prints a Markdown table: each phase (for an import each stage the window reported in the
// preview, which is answered "Substituir" at once, then in the load), its time, its longest gap
// and the gaps over 100 ms; then the
// memory the process holds with the grid full and after the window is closed.

#include "app/Settings.h"
#include "app/Uconect.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GeraArq.h"
#include "ui/GridModel.h"
#include "ui/Startup.h"
#include "ui/pegaArq.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kFrozenMs = 100;

struct Phase {
    std::string name;
    double startMs = 0, endMs = 0, longestMs = 0;
    int frozen = 0;  // gaps over kFrozenMs
};

std::string phaseName(const std::optional<transfer::Stage>& stage, bool exporting) {
    if (!stage)
        return exporting ? "opening the table, before the first rows"
                         : "before the first report, banner";
    switch (*stage) {
        case transfer::Stage::Exporting:
            return "Exporting: rows read, written to the file and shown";
        case transfer::Stage::Checking:
            return "Checking: every line read and converted";
        case transfer::Stage::Waiting:
            return "Waiting for the table";
        case transfer::Stage::Comparing:
            return "Comparing the table with the file";
        case transfer::Stage::Deleting:
            return "Deleting the old rows";
        case transfer::Stage::Loading:
            return "Loading: the inserts";
        case transfer::Stage::Saving:
            return "Saving: the commit";
        case transfer::Stage::Reloading:
            return "Reloading the grid";
    }
    return "?";
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    db::EngineScope engine;
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::qs(msg::kAppTitle));
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "import" && mode != "export") {
        std::cerr << "usage: window_gaps import FILE | window_gaps export TABLE\n";
        return 2;
    }
    const bool exporting = mode == "export";
    const QString what = QString::fromLocal8Bit(argv[2]);

    const std::unique_ptr<app::Tconect> connection = app::openSession();
    if (!connection->connected()) {
        std::cerr << connection->failure() << "\n";
        return 1;
    }

    ui::WorkWindow* window = nullptr;
    QString expected;
    if (exporting) {
        auto* exporter = new ui::TFgeraArqtxt(connection->session());
        exporter->ComboBox1->setEditText(what);
        expected =
            ui::qs(msg::fill(msg::kExported, {what.toStdString(), app::zevFolderForNotice()}));
        window = exporter;
    } else {
        auto* importer = new ui::TFPegaArq(connection->session());
        importer->OpenDialog1 = [&](QWidget*) { return what; };
        expected = ui::qs(msg::kImported) + u'\n';
        window = importer;
    }
    window->show();

    QElapsedTimer clock;
    std::vector<Phase> phases;
    bool measuring = false;
    double lastTick = 0;
    std::optional<transfer::Stage> lastStage;
    bool previewed = false;
    QString notice;
    // Gaps worth a look, for the log: length, when it ended, the phase, the status bar's text.
    struct Slow {
        double gapMs, atMs;
        std::string phase, status;
    };
    std::vector<Slow> slow;
    std::size_t rows = 0;
    double fullMiB = 0, closedMiB = 0;

    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (!measuring) return;
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double gap = now - lastTick;
        lastTick = now;
        // A gap belongs to the phase it ended in: that is where the loop was held.
        Phase& phase = phases.back();
        if (gap > 30) slow.push_back({gap, now, phase.name, window->rowsDoneText().toStdString()});
        phase.longestMs = std::max(phase.longestMs, gap);
        if (gap > kFrozenMs) ++phase.frozen;
        phase.endMs = now;
        const std::optional<transfer::Stage> stage = window->stage();
        if (stage && stage != lastStage) {
            phases.push_back(
                {(exporting || previewed ? "" : "Preview, ") + phaseName(stage, exporting), now,
                 now, 0, 0});
            lastStage = stage;
        }
    });

    // The notice ends the measure; it is answered at once.
    QTimer boxes;
    boxes.setInterval(5);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // The import's preview: replaced at once, and the load measured on.
        if (box->objectName() == QStringLiteral("preview")) {
            previewed = true;
            lastStage.reset();
            // "Substituir", whatever the default (a load that empties a table has "Cancelar").
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole) b->click();
            return;
        }
        if (measuring) {
            measuring = false;
            phases.back().endMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            notice = box->text();
        }
        box->buttons().first()->click();
    });
    boxes.start();

    // Once the outcome was shown: what the grid holds, and the memory before and after closing.
    const auto closeWindow = [&] {
        rows = window->CliGrid->rowsHeld();
        fullMiB = residentMiB();
        window->close();
        closedMiB = residentMiB();
        QApplication::quit();
    };
    // After an export, the grid ordered by its second column as a click on its title orders it,
    // measured from the click until the rows are shown in their new order.
    QObject::connect(window->CliGrid, &ui::GridModel::sorted, [&] {
        measuring = false;
        phases.back().endMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        closeWindow();
    });
    QObject::connect(window, &ui::WorkWindow::finished, [&] {
        if (!exporting || window->CliGrid->columnCount() < 2) {
            closeWindow();
            return;
        }
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        phases.push_back(
            {"Ordering the grid by its second column (a title click)", now, now, 0, 0});
        lastTick = now;
        measuring = true;
        emit window->DBGrid1->horizontalHeader()->sectionClicked(1);
    });
    QTimer::singleShot(500, [&] {
        heartbeat.start();
        clock.start();
        lastTick = 0;
        phases.push_back({phaseName(std::nullopt, exporting), 0, 0, 0, 0});
        measuring = true;
        window->BitBtn7->click();
    });
    QApplication::exec();

    double longest = 0, total = phases.empty() ? 0 : phases.back().endMs;
    int frozen = 0;
    std::printf(
        "| Phase of the %s from the window | Time (s) | Longest gap (ms) | Gaps over %.0f ms |\n",
        exporting ? "export" : "import", kFrozenMs);
    std::printf("|---|---:|---:|---:|\n");
    for (const Phase& p : phases) {
        std::printf("| %s | %.2f | %.1f | %d |\n", p.name.c_str(), (p.endMs - p.startMs) / 1000,
                    p.longestMs, p.frozen);
        longest = std::max(longest, p.longestMs);
        frozen += p.frozen;
    }
    std::printf("| **whole %s, click to notice%s** | **%.2f** | **%.1f** | **%d** |\n\n",
                exporting ? "export" : "import", exporting ? ", then the ordering" : "",
                total / 1000, longest, frozen);
    std::printf(
        "Rows in the grid: %zu. Notice: \"%s\". Memory of the process with the grid full: %.0f "
        "MiB; "
        "after the window was closed: %.0f MiB.\n\n",
        rows, notice.toStdString().c_str(), fullMiB, closedMiB);
    std::printf("LONGEST_GAP_MS=%.1f\n", longest);
    std::sort(slow.begin(), slow.end(),
              [](const Slow& a, const Slow& b) { return a.gapMs > b.gapMs; });
    for (std::size_t i = 0; i < slow.size() && i < 10; ++i)
        std::fprintf(stderr, "gap %.1f ms ending at %.3f s in %s (%s)\n", slow[i].gapMs,
                     slow[i].atMs / 1000, slow[i].phase.c_str(), slow[i].status.c_str());
    return (exporting ? notice == expected : notice.startsWith(expected)) ? 0 : 1;
}
