// Pictures of the windows for the README: builds the program's own windows on the database
// of $ZEV_DIR, drives them as a user would and saves each as a PNG in the folder given.
// The offscreen platform draws no window frames, so each picture gets a plain caption bar
// drawn here from the window's own title.

#include "app/Settings.h"
#include "app/Uconect.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/GeraArq.h"
#include "ui/Menu.h"
#include "ui/Startup.h"
#include "ui/pegaArq.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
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

// The window's picture under a caption bar with its title.
QImage framed(QWidget& window, const QImage& content) {
    constexpr int kCaption = 22;
    QImage out(content.width(), content.height() + kCaption, QImage::Format_RGB32);
    QPainter p(&out);
    QLinearGradient bar(0, 0, out.width(), 0);
    bar.setColorAt(0, QColor(10, 36, 106));
    bar.setColorAt(1, QColor(166, 202, 240));
    p.fillRect(0, 0, out.width(), kCaption, bar);
    QFont font = window.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(6, 0, out.width() - 12, kCaption), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawImage(0, kCaption, content);
    return out;
}

// Presses the window's button and waits, its loop turning, until the outcome was shown.
void press(ui::WorkWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &ui::WorkWindow::finished, &loop, &QEventLoop::quit);
    window.BitBtn7Click();
    if (window.running()) loop.exec();
}

bool save(const QImage& image, const QString& file) {
    const bool ok = image.save(file);
    std::cout << (ok ? "gravado " : "FALHOU ") << file.toStdString() << "\n";
    return ok;
}

// Answers every message box that opens; `onBox` sees it first.
class BoxAnswerer : public QObject {
  public:
    std::function<void(QMessageBox&)> onBox;
    BoxAnswerer() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (onBox) onBox(*box);
            box->buttons().first()->click();
        });
        timer_.start(50);
    }

  private:
    QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::qs(msg::kAppTitle));
    ui::loadQtTranslations(application);
    if (argc != 2) {
        std::cerr << "uso: tarvolo_screenshots PASTA\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    const std::unique_ptr<app::Tconect> connection = app::openSession();
    if (!connection->connected()) {
        std::cerr << connection->failure() << "\n";
        return 1;
    }
    ui::TFMenu menu(connection->session());
    menu.show();
    pause(300);
    bool ok = true;

    // The main window with its menu open: the menu is a window of its own, laid over.
    menu.MainMenu1->setActiveAction(menu.XT1->menuAction());
    pause(300);
    {
        QImage shot = menu.grab().toImage();
        QPainter p(&shot);
        p.drawImage(menu.XT1->geometry().topLeft() - menu.geometry().topLeft(),
                    menu.XT1->grab().toImage());
        p.end();
        ok &= save(framed(menu, shot), out.filePath(QStringLiteral("main-window.png")));
    }
    menu.XT1->hide();
    menu.MainMenu1->setActiveAction(nullptr);

    BoxAnswerer boxes;
    QImage notice;
    boxes.onBox = [&](QMessageBox& box) { notice = framed(box, box.grab().toImage()); };

    // The export window after two exports: PRODUTOS (for the import below), then the staff
    // table, whose accented names are stored in WIN1252.
    auto* exporter = new ui::TFgeraArqtxt(connection->session(), &menu);
    ui::FgeraArqtxt = exporter;
    exporter->show();
    pause(1200);  // the clock's first tick
    for (const char* table : {"PRODUTOS", "FUNCIONARIOS"}) {
        exporter->ComboBox1->setEditText(QString::fromLatin1(table));
        press(*exporter);
    }
    pause(200);
    ok &= save(framed(*exporter, exporter->grab().toImage()), out.filePath("export-window.png"));
    ok &= save(notice, out.filePath("export-notice.png"));
    exporter->hide();

    // The import window after loading the file just written, with the real pause.
    auto* importer = new ui::TFPegaArq(connection->session(), &menu);
    ui::FPegaArq = importer;
    const QString file = QString::fromStdString(app::zevFolder()) + QStringLiteral("PRODUTOS.TXT");
    importer->OpenDialog1 = [&](QWidget*) { return file; };
    importer->show();
    pause(1200);
    // While it runs: taken as the rows are written into the table, banner and count shown.
    QImage running;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (running.isNull() && importer->stage() == transfer::Stage::Loading)
            running = framed(*importer, importer->grab().toImage());
    });
    look.start(0);
    press(*importer);
    look.stop();
    ok &= !running.isNull() && save(running, out.filePath("import-running.png"));
    pause(200);
    ok &= save(framed(*importer, importer->grab().toImage()), out.filePath("import-window.png"));

    // The error box, for a file that is no table file.
    QImage error;
    boxes.onBox = [&](QMessageBox& box) { error = framed(box, box.grab().toImage()); };
    QTemporaryDir folder;
    const QString bad = folder.filePath(QStringLiteral("CLIENTES.TXT"));
    {
        QFile f(bad);
        ok &= f.open(QIODevice::WriteOnly) && f.write("uma linha só\r\n") > 0;
    }
    importer->OpenDialog1 = [&](QWidget*) { return bad; };
    press(*importer);
    ok &= save(error, out.filePath("error-box.png"));

    return ok ? 0 : 1;
}
