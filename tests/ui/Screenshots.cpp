// Pictures of the windows for the README: builds the program's own windows on the database
// of $ZEV_DIR, drives them as a user would and saves each as a PNG in the folder given. With
// --dark the desktop's palette is a dark one, as on a desktop of a dark theme, and the pictures'
// names begin with "dark-". The offscreen platform draws no window frames, so each picture gets a
// plain caption bar drawn here from the window's own title, in the window's own face.

#include "app/Settings.h"
#include "app/Uconect.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GeraArq.h"
#include "ui/Menu.h"
#include "ui/Startup.h"
#include "ui/TablePicker.h"
#include "ui/pegaArq.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>

namespace {

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's picture under a caption bar with its title, at the picture's own scale.
QImage framed(QWidget& window, const QImage& content) {
    constexpr int kCaption = 22;
    const qreal scale = content.devicePixelRatio();
    const int width = qRound(content.width() / scale);
    QImage out(content.width(), content.height() + qRound(kCaption * scale), QImage::Format_RGB32);
    out.setDevicePixelRatio(scale);
    QPainter p(&out);
    QLinearGradient bar(0, 0, width, 0);
    bar.setColorAt(0, QColor(10, 36, 106));
    bar.setColorAt(1, QColor(166, 202, 240));
    p.fillRect(0, 0, width, kCaption, bar);
    QFont font = window.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(6, 0, width - 12, kCaption), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawImage(0, kCaption, content);
    return out;
}

QImage shot(QWidget& window) {
    // As the window shows it once its loop has turned: the layouts a change asked for, done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return framed(window, window.grab().toImage());
}

// Presses the window's button and waits, its loop turning, until the outcome was shown.
void press(ui::WorkWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &ui::WorkWindow::finished, &loop, &QEventLoop::quit);
    window.BitBtn7Click();
    if (window.running()) loop.exec();
}

// Answers every message box that opens, the preview with "Substituir"; `onBox` sees it first.
class BoxAnswerer : public QObject {
  public:
    std::function<void(QMessageBox&)> onBox;
    BoxAnswerer() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (onBox) onBox(*box);
            (box->defaultButton() ? box->defaultButton() : box->buttons().first())->click();
        });
        timer_.start(50);
    }

  private:
    QTimer timer_;
};

// A desktop's dark palette: light text on dark surfaces.
QPalette darkDesktop() {
    QPalette p;
    const QColor surface(49, 54, 59), field(35, 38, 41), text(239, 240, 241), off(120, 120, 120);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, surface);
        p.setColor(group, QPalette::WindowText, disabled ? off : text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::Text, disabled ? off : text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, disabled ? off : text);
        p.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
        p.setColor(group, QPalette::HighlightedText, QColor(252, 252, 252));
    }
    return p;
}

// PEDIDOS.TXT as another day might bring it: order 1 finished, orders 199 and 200 gone (and with
// them, by the database's rule, their items), a new order 201.
bool editOrders(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    QList<QByteArray> out;
    QByteArray last;
    for (QByteArray line : lines) {
        if (line.startsWith("199|@#&*")) continue;
        if (line.startsWith("200|@#&*")) {
            last = line;
            continue;
        }
        if (line.startsWith("1|@#&*")) line.replace("A|@#&*\r", "F|@#&*\r");
        out << line;
    }
    if (last.isEmpty()) return false;
    if (out.last().isEmpty()) out.removeLast();
    out << "201" + last.mid(3) << QByteArray();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(out.join('\n')) > 0;
}

// A table file's lines (each with its CR) rewritten by `edit`.
bool editLines(const QString& file, const std::function<bool(QList<QByteArray>& lines)>& edit) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (!edit(lines)) return false;
    lines << QByteArray();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(lines.join('\n')) > 0;
}

// The line of `key` in a table file's lines.
qsizetype lineOf(const QList<QByteArray>& lines, int key) {
    const QByteArray start = QByteArray::number(key) + "|@#&*";
    for (qsizetype i = 3; i < lines.size(); ++i)
        if (lines[i].startsWith(start)) return i;
    return -1;
}

// CLIENTES.TXT and PEDIDOS.TXT as a set another day might bring: a new client 121 and its order
// 202, order 11 finished, orders 197 and 198 gone (and with them, by the database's rule, their
// items, which are not in the set).
bool editSet(const QString& folder) {
    const bool clients =
        editLines(folder + QStringLiteral("CLIENTES.TXT"), [](QList<QByteArray>& lines) {
            const qsizetype last = lineOf(lines, 120);
            if (last < 0) return false;
            lines << "121" + lines[last].mid(3);
            return true;
        });
    return clients &&
           editLines(folder + QStringLiteral("PEDIDOS.TXT"), [](QList<QByteArray>& lines) {
               const qsizetype finished = lineOf(lines, 11), copied = lineOf(lines, 201);
               if (finished < 0 || copied < 0) return false;
               lines[finished].replace("A|@#&*\r", "F|@#&*\r");
               QByteArray fresh = lines[copied];
               const qsizetype client = fresh.indexOf("|@#&*", 5);
               lines << "202|@#&*121" + fresh.mid(client);
               for (const int gone : {197, 198}) {
                   const qsizetype at = lineOf(lines, gone);
                   if (at < 0) return false;
                   lines.removeAt(at);
               }
               return true;
           });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::qs(msg::kAppTitle));
    ui::loadQtTranslations(application);
    const QStringList args = QApplication::arguments();
    const bool dark = args.contains(QStringLiteral("--dark"));
    if (args.size() != (dark ? 3 : 2)) {
        std::cerr << "uso: tarvolo_screenshots PASTA [--dark]\n";
        return 2;
    }
    if (dark) QApplication::setPalette(darkDesktop());
    const QDir out(args.at(1));
    const QString prefix = dark ? QStringLiteral("dark-") : QString();
    bool ok = true;
    const auto save = [&](const QImage& image, const QString& name) {
        const QString file = out.filePath(prefix + name);
        const bool saved = !image.isNull() && image.save(file);
        std::cout << (saved ? "gravado " : "FALHOU ") << file.toStdString() << "\n";
        ok &= saved;
    };

    const std::unique_ptr<app::Tconect> connection = app::openSession();
    if (!connection->connected()) {
        std::cerr << connection->failure() << "\n";
        return 1;
    }
    ui::TFMenu menu(connection->session());
    menu.show();
    pause(300);

    // The main window with its menu open: the menu is a window of its own, laid over.
    menu.MainMenu1->setActiveAction(menu.XT1->menuAction());
    pause(300);
    {
        QImage picture = menu.grab().toImage();
        QPainter p(&picture);
        p.drawImage(QPointF(menu.XT1->geometry().topLeft() - menu.geometry().topLeft()),
                    menu.XT1->grab().toImage());
        p.end();
        save(framed(menu, picture), QStringLiteral("main-window.png"));
    }
    menu.XT1->hide();
    menu.MainMenu1->setActiveAction(nullptr);

    BoxAnswerer boxes;
    QImage notice;
    boxes.onBox = [&](QMessageBox& box) { notice = shot(box); };

    // The export window after two exports: PEDIDOS (for the import below), then the clients,
    // whose columns take the widths of their widest values.
    auto* exporter = new ui::TFgeraArqtxt(connection->session(), &menu);
    ui::FgeraArqtxt = exporter;
    exporter->show();
    pause(1200);  // the clock's first tick
    for (const char* table : {"PEDIDOS", "CLIENTES"}) {
        exporter->ComboBox1->setEditText(QString::fromLatin1(table));
        press(*exporter);
    }
    pause(200);
    save(shot(*exporter), QStringLiteral("export-window.png"));
    if (!dark) save(notice, QStringLiteral("export-notice.png"));
    exporter->hide();

    // The import window: the file chosen, what the load would do, then the load as it runs and
    // the table as it then stands.
    const QString file = QString::fromStdString(app::zevFolder()) + QStringLiteral("PEDIDOS.TXT");
    ok &= editOrders(file);
    auto* importer = new ui::TFPegaArq(connection->session(), &menu);
    ui::FPegaArq = importer;
    importer->OpenDialog1 = [&](QWidget*) { return file; };
    importer->show();
    pause(1200);
    QImage preview, running;
    boxes.onBox = [&](QMessageBox& box) {
        if (box.objectName() == QStringLiteral("preview"))
            preview = shot(box);
        else
            notice = shot(box);
    };
    // While it loads: the stage in the banner and the status bar, the bar's count of its total.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (running.isNull() && !preview.isNull() && importer->running() && importer->stage() &&
            importer->progressBar()->maximum() > 0 && importer->progressBar()->value() > 0)
            running = shot(*importer);
    });
    look.start(0);
    press(*importer);
    look.stop();
    save(preview, QStringLiteral("import-preview.png"));
    if (!dark) {
        save(running, QStringLiteral("import-running.png"));
        save(notice, QStringLiteral("import-notice.png"));
    }
    pause(200);
    save(shot(*importer), QStringLiteral("import-window.png"));

    // A set: the clients and their orders exported from one moment, the tables marked in the
    // export window's list; then both files, edited, previewed together.
    exporter->show();
    pause(300);
    QImage choice;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<ui::TablePicker*>(QApplication::activeModalWidget());
        if (!picker || !picker->isVisible()) return;
        pick.stop();
        for (int i = 0; i < picker->list->count(); ++i) {
            const QString table = picker->list->item(i)->text();
            picker->list->item(i)->setCheckState(table == QStringLiteral("CLIENTES") ||
                                                         table == QStringLiteral("PEDIDOS")
                                                     ? Qt::Checked
                                                     : Qt::Unchecked);
        }
        picker->list->setCurrentRow(0);
        pause(200);
        choice = shot(*picker);
        picker->run->click();
    });
    pick.start(50);
    {
        QEventLoop loop;
        QObject::connect(exporter, &ui::WorkWindow::finished, &loop, &QEventLoop::quit);
        exporter->chooseTables();
        if (exporter->running()) loop.exec();
    }
    if (!dark) save(choice, QStringLiteral("export-set-choice.png"));
    exporter->hide();
    const QString zev = QString::fromStdString(app::zevFolder());
    ok &= editSet(zev);
    importer->OpenDialog1 = [&](QWidget*) {
        return QStringList{zev + QStringLiteral("CLIENTES.TXT"),
                           zev + QStringLiteral("PEDIDOS.TXT")};
    };
    preview = QImage();
    press(*importer);
    save(preview, QStringLiteral("import-set-preview.png"));

    // The error box, for a file that is no table file.
    if (!dark) {
        QImage error;
        boxes.onBox = [&](QMessageBox& box) { error = shot(box); };
        QTemporaryDir folder;
        const QString bad = folder.filePath(QStringLiteral("CLIENTES.TXT"));
        {
            QFile f(bad);
            ok &= f.open(QIODevice::WriteOnly) && f.write("uma linha só\r\n") > 0;
        }
        importer->OpenDialog1 = [&](QWidget*) { return bad; };
        press(*importer);
        save(error, QStringLiteral("error-box.png"));
    }
    return ok ? 0 : 1;
}
