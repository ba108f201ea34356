// The windows as a desktop program: the import's preview, any theme, any size, the keyboard, the
// grid's widths, order and copying; driven through the real windows on the offscreen platform
// against a real embedded database and real files.

#include "app/Settings.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "tests/ui/Support.h"
#include "text/messages.h"
#include "ui/GeraArq.h"
#include "ui/GridModel.h"
#include "ui/Menu.h"
#include "ui/pegaArq.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using ui::qs;

QString path(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// ---- The preview

constexpr std::string_view kFamily = R"(
create table PAI (ID integer not null primary key, NOME varchar(20));
create table FILHO (ID integer not null primary key, PAI integer references PAI on delete cascade);
create table SOLTA (A integer, B varchar(10));
insert into PAI values (1, 'um'); insert into PAI values (2, 'dois');
insert into PAI values (3, 'tres'); insert into PAI values (4, 'quatro');
insert into FILHO values (10, 1); insert into FILHO values (20, 2); insert into FILHO values (21, 2);
insert into SOLTA values (1, 'a'); insert into SOLTA values (2, 'b'); insert into SOLTA values (3, 'c');
)";

struct PreviewCase {
    const char* name;
    const char* file;  // names the table
    std::vector<std::string> header;
    std::vector<std::string> rows;
    std::vector<std::string> says;  // sentences the preview holds
    QMessageBox::Icon icon;
    const char* table;      // to dump
    const char* after;      // the table once loaded
    const char* mark = "";  // the bytes before the file's text (a byte-order mark)
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

class Preview : public ::testing::TestWithParam<PreviewCase> {};

// What the window says before a load, in words, each count as the load will find it; Esc
// ("Cancelar") goes back with the table untouched and nothing more said, Enter ("Substituir")
// loads and the notice tells what was done.
TEST_P(Preview, SaysWhatTheLoadWouldDoAndLoadsOnlyWhenConfirmed) {
    const PreviewCase& c = GetParam();
    Program p(kFamily);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / c.file;
    std::string header;
    for (const auto& h : c.header) header += h + "|@#&*";
    testsupport::writeFile(file, c.mark + tableFile(header, c.rows));
    const std::string query = std::string("select * from ") + c.table + " order by 1";
    const std::string before = p.db.dump(query),
                      children = p.db.dump("select * from FILHO order by 1");
    Boxes boxes;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    boxes.onBox = [&](QMessageBox& box) {
        if (box.objectName() == "preview") icon = box.icon();
    };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return path(file); };
            boxes.replace = false;
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            ASSERT_EQ(boxes.previews.size(), 1);
            for (const std::string& sentence : c.says)
                EXPECT_TRUE(boxes.previews[0].contains(str(sentence)))
                    << sentence << "\nin:\n"
                    << boxes.previews[0].toStdString();
            EXPECT_TRUE(
                boxes.previews[0].endsWith(str(msg::fill(msg::kPreviewQuestion, {c.table}))));
            EXPECT_EQ(icon, c.icon);
            // A warned load is not one Enter away: Enter cancels it.
            EXPECT_EQ(
                boxes.previewDefaults.value(0),
                qs(c.icon == QMessageBox::Warning ? msg::kCancelButton : msg::kReplaceButton));
            EXPECT_TRUE(boxes.takeTexts().isEmpty());
            EXPECT_TRUE(idle(w));
            EXPECT_EQ(p.db.dump(query), before);
            EXPECT_EQ(p.db.dump("select * from FILHO order by 1"), children);

            boxes.replace = true;
            QTest::keyClick(w.Edit1, Qt::Key_Return);  // the box names the file: the same again
            toTheEnd(w);
            EXPECT_EQ(boxes.previews.size(), 2);
            EXPECT_EQ(boxes.previews.value(1), boxes.previews[0]);
            const QStringList texts = boxes.takeTexts();
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(isImportedNotice(texts[0])) << texts[0].toStdString();
            EXPECT_FALSE(texts[0].contains(str(msg::fill(msg::kPreviewDiffers, {c.table}))))
                << texts[0].toStdString();
        });
    EXPECT_EQ(p.db.dump(query), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Preview,
    ::testing::Values(
        // As Notepad saves: the preview says how the file was read.
        PreviewCase{"ReadAsUtf8WithItsMark",
                    "PAI.TXT",
                    {"ID", "NOME"},
                    {"1|@#&*um|@#&*", "2|@#&*dóis|@#&*", "3|@#&*tres|@#&*", "4|@#&*quatro|@#&*"},
                    {msg::fill(msg::kReadAsUtf8Mark, {"PAI.TXT"}),
                     "\u2022 " + msg::fill(msg::kPreviewChanged, {"1"})},
                    QMessageBox::Question,
                    "PAI",
                    "1|um\n2|dóis\n3|tres\n4|quatro\n",
                    "\xEF\xBB\xBF"},
        PreviewCase{"TheSameRows",
                    "PAI.TXT",
                    {"ID", "NOME"},
                    {"1|@#&*um|@#&*", "2|@#&*dois|@#&*", "3|@#&*tres|@#&*", "4|@#&*quatro|@#&*"},
                    {std::string(msg::kPreviewSame)},
                    QMessageBox::Question,
                    "PAI",
                    "1|um\n2|dois\n3|tres\n4|quatro\n"},
        PreviewCase{"OneRowChangedOneAdded",
                    "pai.txt",
                    {"ID", "NOME"},
                    {"1|@#&*um|@#&*", "2|@#&*DOIS|@#&*", "3|@#&*tres|@#&*", "4|@#&*quatro|@#&*",
                     "5|@#&*cinco|@#&*"},
                    {msg::fill(msg::kPreviewHead, {"pai.txt", "5", "PAI"}),
                     "\u2022 " + msg::fill(msg::kPreviewUnchanged, {"3"}),
                     "\u2022 " + msg::fill(msg::kPreviewChanged, {"1"}),
                     "\u2022 " + msg::fill(msg::kPreviewAdded, {"1"}),
                     "\u2022 " + msg::fill(msg::kPreviewRemoved, {"0"})},
                    QMessageBox::Question,
                    "PAI",
                    "1|um\n2|DOIS\n3|tres\n4|quatro\n5|cinco\n"},
        // The rows of other tables the database's rules take with the removed ones are counted.
        PreviewCase{
            "RemovedRowsTakeTheirChildren",
            "PAI.TXT",
            {"ID", "NOME"},
            {"1|@#&*um|@#&*", "3|@#&*tres|@#&*", "4|@#&*quatro|@#&*"},
            {"\u2022 " + msg::fill(msg::kPreviewRemoved, {"1"}),
             msg::fill(msg::kEffects, {msg::fill(msg::kEffectDeleted, {"2", "FILHO"})}).substr(1)},
            QMessageBox::Question,
            "PAI",
            "1|um\n3|tres\n4|quatro\n"},
        PreviewCase{"MostRowsRemovedIsSaidInWords",
                    "PAI.TXT",
                    {"ID", "NOME"},
                    {"4|@#&*quatro|@#&*"},
                    {msg::fill(msg::kPreviewMostRemoved, {"3", "4", "PAI", "75"})},
                    QMessageBox::Warning,
                    "PAI",
                    "4|quatro\n"},
        // A file of the three header lines alone empties the table: said before it happens.
        PreviewCase{"TheHeaderAloneEmptiesTheTable",
                    "PAI.TXT",
                    {"ID", "NOME"},
                    {},
                    {msg::fill(msg::kPreviewEmpties, {"PAI", "4"})},
                    QMessageBox::Warning,
                    "PAI",
                    ""},
        PreviewCase{"ATableWithoutKeyIsReplacedWhole",
                    "SOLTA.TXT",
                    {"A", "B"},
                    {"7|@#&*x|@#&*"},
                    {msg::fill(msg::kPreviewReplaced, {"3", "1"}),
                     msg::fill(msg::kPreviewShrinks, {"SOLTA", "3", "1"})},
                    QMessageBox::Warning,
                    "SOLTA",
                    "7|x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user changes the table between the preview and the load: the load does what the
// table then asks, and the notice says its counts are not the preview's.
TEST(Windows, ALoadThatDiffersFromItsPreviewSaysSo) {
    Program p(kFamily);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "PAI.TXT";
    testsupport::writeFile(file,
                           tableFile("ID|@#&*NOME|@#&*", {"1|@#&*um|@#&*", "2|@#&*dois|@#&*"}));
    Boxes boxes;
    boxes.onPreview = [&] { p.db.run("insert into PAI values (9, 'nove');"); };
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) { return path(file); };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                              });
    ASSERT_EQ(boxes.previews.size(), 1);
    EXPECT_TRUE(
        boxes.previews[0].contains(str("\u2022 " + msg::fill(msg::kPreviewRemoved, {"2"}))));
    EXPECT_EQ(boxes.takeTexts(),
              QStringList{importedNotice(
                  "Tabela PAI: 2 registro(s) sem alteração, 0 alterado(s), 0 novo(s) e 3 "
                  "excluído(s).\n" +
                  msg::fill(msg::kPreviewDiffers, {"PAI"}))});
    EXPECT_EQ(p.db.dump("select * from PAI order by 1"), "1|um\n2|dois\n");
}

// Enter in the box loads the file it names, with the same preview, in the folder of the file
// chosen last; the box's upper case finds a file spelled otherwise. A name no file has is a
// failure like any other, and nothing changes.
TEST(Windows, EnterInTheFileBoxLoadsTheFileItNames) {
    Program p(kSchema);
    testsupport::TempDir elsewhere;
    testsupport::writeFile(
        elsewhere.path() / "Clientes.txt",
        tableFile("CODIGO|@#&*NOME|@#&*CIDADE|@#&*", {"5|@#&*Eva|@#&*Natal|@#&*"}));
    testsupport::writeFile(elsewhere.path() / "VAZIA.TXT", tableFile("ID|@#&*", {"1|@#&*"}));
    Boxes boxes;
    boxes.fileToChoose = path(elsewhere.path() / "VAZIA.TXT");
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            // An empty box opens the dialog; its folder is the one the box's names are found in.
            QTest::keyClick(w.BitBtn7, Qt::Key_A, Qt::AltModifier);
            ASSERT_EQ(QApplication::focusWidget(), w.Edit1);
            EXPECT_EQ(w.fileLabel->buddy(), w.Edit1);
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            EXPECT_EQ(boxes.previews.size(), 1);
            EXPECT_EQ(boxes.takeTexts().size(), 1);

            w.Edit1->clear();
            QTest::keyClicks(w.Edit1, "clientes.txt");
            EXPECT_EQ(w.Edit1->text(), "CLIENTES.TXT");
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            EXPECT_EQ(boxes.previews.size(), 2);
            EXPECT_TRUE(boxes.previews.value(1).startsWith(
                str(msg::fill(msg::kPreviewHead, {"Clientes.txt", "1", "CLIENTES"}))))
                << boxes.previews.value(1).toStdString();
            const QStringList loaded = boxes.takeTexts();
            ASSERT_EQ(loaded.size(), 1);
            EXPECT_TRUE(isImportedNotice(loaded[0]));
            EXPECT_EQ(cell(w, 0, 1), "Eva");

            w.Edit1->setText("NADA.TXT");
            QTest::keyClick(w.Edit1, Qt::Key_Enter, Qt::KeypadModifier);
            toTheEnd(w);
            EXPECT_EQ(boxes.previews.size(), 2);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
            const std::string missing = (elsewhere.path() / "NADA.TXT").string();
            EXPECT_EQ(boxes.seen[0].text,
                      str(msg::fill(msg::kReadFailed, {missing, msg::kFileNotFound})));
            boxes.seen.clear();
            EXPECT_TRUE(idle(w));
        });
    EXPECT_EQ(p.db.dump("select CODIGO, NOME from CLIENTES"), "5|Eva\n");
}

// A held Enter runs one export and one load: the key's repeats, which reach the box again once
// the notice is gone, start nothing.
TEST(Windows, AHeldEnterRunsOneOperation) {
    Program p(kSchema);
    testsupport::TempDir elsewhere;
    testsupport::writeFile(elsewhere.path() / "VAZIA.TXT", tableFile("ID|@#&*", {"1|@#&*"}));
    Boxes boxes;
    const auto repeatReturn = [](QWidget* box) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                         true);
        QApplication::sendEvent(box, &repeat);
    };
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.ComboBox1->setEditText("CLIENTES");
                                     QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_Return);
                                     toTheEnd(w);
                                     repeatReturn(w.ComboBox1->lineEdit());
                                     const bool again = w.running();
                                     toTheEnd(w);
                                     EXPECT_FALSE(again);
                                     EXPECT_EQ(boxes.takeTexts().size(), 1);
                                 });
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) {
                                      return path(elsewhere.path() / "VAZIA.TXT");
                                  };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                                  repeatReturn(w.Edit1);
                                  const bool again = w.running();
                                  toTheEnd(w);
                                  EXPECT_FALSE(again);
                                  EXPECT_EQ(boxes.previews.size(), 1);
                                  EXPECT_EQ(boxes.takeTexts().size(), 1);
                              });
}

// A name that is no table leaves the grid as it was, and the box names again the table the grid
// shows, not the name that was refused.
TEST(Windows, ANameThatIsNoTableLeavesTheGridUnderItsOwnName) {
    Program p(kSchema);
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("clientes");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            w.ComboBox1->setEditText("pro");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts().value(1),
                      ui::errorBoxText(str(msg::fill(msg::kTableNotFound, {"pro"}))));
            EXPECT_EQ(w.ComboBox1->currentText(), "clientes");
            EXPECT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(w.CliGrid->headerData(1, Qt::Horizontal).toString(), "NOME");
        });
    testsupport::TempDir elsewhere;
    testsupport::writeFile(elsewhere.path() / "VAZIA.TXT", tableFile("ID|@#&*", {"3|@#&*"}));
    testsupport::writeFile(elsewhere.path() / "PRO.TXT", tableFile("ID|@#&*", {"3|@#&*"}));
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            QString chosen = path(elsewhere.path() / "VAZIA.TXT");
            w.OpenDialog1 = [&](QWidget*) { return chosen; };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            chosen = path(elsewhere.path() / "PRO.TXT");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            const QStringList texts = boxes.takeTexts();
            ASSERT_EQ(texts.size(), 2);
            EXPECT_EQ(texts[1], ui::errorBoxText(str(msg::fill(msg::kTableNotFound, {"PRO"}))));
            EXPECT_EQ(w.Edit1->text(), "VAZIA.TXT");
            EXPECT_EQ(w.CliGrid->rowCount(), 1);
            EXPECT_EQ(w.CliGrid->headerData(0, Qt::Horizontal).toString(), "ID");
        });
}

// ---- Any theme

double luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A desktop's dark palette: light text on dark surfaces.
QPalette darkDesktop() {
    QPalette p;
    const QColor surface(49, 54, 59), field(35, 38, 41), text(239, 240, 241);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, surface);
        p.setColor(group, QPalette::WindowText,
                   group == QPalette::Disabled ? QColor(120, 120, 120) : text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::Text,
                   group == QPalette::Disabled ? QColor(120, 120, 120) : text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText,
                   group == QPalette::Disabled ? QColor(120, 120, 120) : text);
        p.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
        p.setColor(group, QPalette::HighlightedText, QColor(252, 252, 252));
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

// Every pair of colours a widget draws text with, on the surface it draws it on, reads.
void expectReadable(const QWidget& w, const std::string& where) {
    struct Pair {
        QPalette::ColorRole surface, text;
    };
    for (const Pair pair :
         {Pair{QPalette::Window, QPalette::WindowText}, Pair{QPalette::Base, QPalette::Text},
          Pair{QPalette::Button, QPalette::ButtonText},
          Pair{QPalette::Highlight, QPalette::HighlightedText}}) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const double needed = group == QPalette::Disabled ? 3.0 : 4.5;
            const double seen = contrast(w.palette().color(group, pair.surface),
                                         w.palette().color(group, pair.text));
            EXPECT_GE(seen, needed) << where << " " << w.metaObject()->className() << " "
                                    << w.objectName().toStdString() << " roles " << pair.surface
                                    << "/" << pair.text << " group " << group;
        }
    }
}

void expectReadableThroughout(const QWidget& window, const std::string& where) {
    expectReadable(window, where);
    for (const QWidget* w : window.findChildren<QWidget*>()) expectReadable(*w, where);
}

// Under a dark desktop palette the windows keep their own background and their own text
// colours together, everywhere, their boxes and menus too: no light text on money green.
TEST(Windows, UnderADarkDesktopPaletteEveryTextReads) {
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(darkDesktop());
    {
        Program p(kSchema);
        expectReadableThroughout(p.menu, "main window");
        expectReadableThroughout(*p.menu.XT1, "menu");
        Boxes boxes;
        int boxesLooked = 0;
        boxes.onBox = [&](QMessageBox& box) {
            ++boxesLooked;
            expectReadableThroughout(box, "box " + box.text().toStdString());
        };
        whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                     [&](ui::TFgeraArqtxt& w) {
                                         expectReadableThroughout(w, "export window");
                                         w.ComboBox1->setEditText("VAZIA");
                                         QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                         toTheEnd(w);
                                         w.ComboBox1->setEditText("NADA");
                                         QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                         toTheEnd(w);
                                     });
        testsupport::TempDir elsewhere;
        testsupport::writeFile(elsewhere.path() / "VAZIA.TXT", tableFile("ID|@#&*", {"1|@#&*"}));
        whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                                  [&](ui::TFPegaArq& w) {
                                      expectReadableThroughout(w, "import window");
                                      w.OpenDialog1 = [&](QWidget*) {
                                          return path(elsewhere.path() / "VAZIA.TXT");
                                      };
                                      QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                      toTheEnd(w);
                                  });
        EXPECT_EQ(boxesLooked, 4);  // the notice, the error box, the preview, the notice
    }
    QApplication::setPalette(desktop);
}

// ---- Any size

// The parts of a work window at its size: the tool panel across the top with its controls
// inside it, side by side; the grid under it, as wide as the window but for its margin; the
// status bar along the bottom; nothing over anything.
void expectLaidOut(const ui::WorkWindow& w, const std::string& where) {
    SCOPED_TRACE(where + " at " + std::to_string(w.width()) + "x" + std::to_string(w.height()));
    const QRect panel = w.Panel1->geometry(), grid = w.DBGrid1->geometry(),
                status = w.StatusBar1->geometry();
    EXPECT_EQ(panel.top(), 0);
    EXPECT_EQ(panel.width(), w.width());
    EXPECT_GT(grid.top(), panel.bottom());
    EXPECT_LT(grid.bottom(), status.top());
    EXPECT_EQ(grid.left(), 0);
    EXPECT_GE(grid.width(), w.width() - 10);
    EXPECT_EQ(status.bottom(), w.height() - 1);
    EXPECT_EQ(status.width(), w.width());
    std::vector<QRect> tools;
    for (const QWidget* c : w.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isVisible()) continue;
        EXPECT_TRUE(w.Panel1->rect().contains(c->geometry())) << c->metaObject()->className();
        for (const QRect& other : tools)
            EXPECT_FALSE(other.intersects(c->geometry())) << c->metaObject()->className();
        tools.push_back(c->geometry());
    }
    EXPECT_GE(tools.size(), 3u);
    for (const QWidget* c : w.StatusBar1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isVisible()) {
            EXPECT_TRUE(w.StatusBar1->rect().contains(c->geometry()))
                << c->metaObject()->className();
        }
    }
}

void expectOnScreen(const QWidget& w, const std::string& where) {
    const QRect free = w.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(w.frameGeometry()))
        << where << ": " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
        << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " on " << free.width()
        << "x" << free.height();
    EXPECT_LE(w.minimumWidth(), free.width()) << where;
    EXPECT_LE(w.minimumHeight(), free.height()) << where;
}

// Every window opens inside the screen's free area, whatever the scale (the tests run on a
// 800x600 screen, and again on a 1280x1024 one at scale factor 2, 640x512 to the windows), at
// its designed size where that fits; each window's parts keep their places at any size from its
// minimum up, the grid growing with the window.
TEST(Screen, EveryWindowFitsTheFreeAreaAndKeepsItsPartsAtAnySize) {
    Program p(kSchema);
    expectOnScreen(p.menu, "main window");
    const QRect free = p.menu.screen()->availableGeometry();
    // Registered a second time on the screen of a 1280x1024 monitor at scale factor 2.
    if (!qEnvironmentVariableIsEmpty("TARVOLO_TEST_SCALED_SCREEN")) {
        ASSERT_EQ(free.size(), QSize(640, 512));
    }
    const auto check = [&](ui::WorkWindow& w, QSize designed, const std::string& name) {
        expectOnScreen(w, name);
        const QSize room = free.size() - QSize(8, 27);
        EXPECT_EQ(w.width(), std::min(designed.width() - 8, room.width())) << name;
        EXPECT_EQ(w.height(), std::min(designed.height() - 27, room.height())) << name;
        expectLaidOut(w, name);
        const int gridWidth = w.DBGrid1->width();
        for (const QSize size :
             {w.minimumSize(), QSize(1, 1), QSize(room.width(), w.minimumHeight()), room}) {
            w.resize(size);
            QApplication::processEvents();
            EXPECT_GE(w.width(), w.minimumWidth());
            EXPECT_GE(w.height(), w.minimumHeight());
            expectLaidOut(w, name);
        }
        EXPECT_EQ(w.DBGrid1->width() - gridWidth,
                  w.width() - std::min(designed.width() - 8, room.width()))
            << name;
        EXPECT_LE(w.minimumWidth(), designed.width() - 8);
        EXPECT_LE(w.minimumHeight(), designed.height() - 27);
    };
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     check(w, QSize(737, 442), "export window");
                                     // Also while it runs, with the status bar's count, bar and
                                     // "Cancelar".
                                     w.ComboBox1->setEditText("CLIENTES");
                                     QTimer look;
                                     bool looked = false;
                                     QObject::connect(&look, &QTimer::timeout, [&] {
                                         if (!w.running() || looked) return;
                                         looked = true;
                                         w.resize(w.minimumSize());
                                         expectLaidOut(w, "export window running");
                                     });
                                     look.start(0);
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     toTheEnd(w);
                                     EXPECT_TRUE(looked);
                                 });
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) { check(w, QSize(729, 444), "import window"); });
}

// A window opens as it was last closed: size and place, from one run to the next (the user's
// settings); the main window too.
TEST(Windows, SizesAndPlacesAreRemembered) {
    Program p(kSchema);
    const QRect free = p.menu.screen()->availableGeometry();
    const QRect exportAt(free.topLeft() + QPoint(20, 40), QSize(560, 300));
    const QRect importAt(free.topLeft() + QPoint(40, 50), QSize(600, 320));
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) { w.setGeometry(exportAt); });
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) { w.setGeometry(importAt); });
    QRect exportSeen, importSeen;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) { exportSeen = w.geometry(); });
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) { importSeen = w.geometry(); });
    EXPECT_EQ(exportSeen, exportAt);
    EXPECT_EQ(importSeen, importAt);

    const QRect menuAt(free.topLeft() + QPoint(15, 45), QSize(500, 200));
    p.menu.setGeometry(menuAt);
    p.menu.close();
    ui::TFMenu again(p.conect.session());
    EXPECT_EQ(again.geometry(), menuAt);
}

// ---- The grid

// Each column is as wide as the widest of all its values as the grid draws them, so no cell of a
// column under the widest a column gets is cut, whatever the values' letters (a row of accented
// capitals that a count of bytes takes for the widest is narrower than a row of plain m's); the
// widths only grow while the rows come and do not move when the run ends. A cut value shows
// whole in a tooltip, and a whole one shows none.
TEST(Windows, EveryCellShowsWholeAndACutOneInATooltip) {
    Program p(
        "create table LARGA (ID integer not null primary key, U varchar(40) character set UTF8, "
        "W varchar(40) character set WIN1252, QUANDO timestamp, OBS blob sub_type text, LONGO "
        "varchar(600));");
    // The accented capitals and the line break take more bytes than they are wide.
    p.db.runOne(
        "execute block as declare i integer = 1; begin while (i <= 120) do begin "
        "insert into LARGA values (:i, 'ÃÃÃÃÃÃÃÃÃÃÃÃ' || mod(:i, 3), 'ÇÇÇÇÇÇÇÇÇ', "
        "timestamp '2024-12-31 23:59:59.123', iif(mod(:i, 2) = 0, 'Prefere entrega pela manhã.', "
        "'Antigo.' || ascii_char(13) || ascii_char(10) || 'Em dia.'), 'curto'); i = i + 1; end "
        "insert into LARGA values (500, 'mmmmmmmmmmm', 'mmmmmmmmmmm', timestamp '2024-01-01 "
        "00:00:00', null, "
        "lpad('', 600, 'x')); "
        "insert into LARGA values (501, 'm', 'm', null, null, "
        "lpad('', 597, 'palavra ') || 'fim'); end");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("LARGA");
            std::vector<int> widest(6, 0);
            bool shrank = false;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running()) return;
                if (w.CliGrid->rowCount() == 0) {
                    std::fill(widest.begin(), widest.end(), 0);
                    return;
                }
                for (int c = 0; c < w.CliGrid->columnCount(); ++c) {
                    const int now = w.DBGrid1->columnWidth(c);
                    if (now < widest[static_cast<std::size_t>(c)]) shrank = true;
                    widest[static_cast<std::size_t>(c)] =
                        std::max(widest[static_cast<std::size_t>(c)], now);
                }
            });
            look.start(0);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            look.stop();
            EXPECT_FALSE(shrank);
            ASSERT_EQ(w.CliGrid->rowCount(), 122);
            const int gridLine = w.DBGrid1->showGrid() ? 1 : 0;
            EXPECT_EQ(cell(w, 0, 4), "Antigo. Em dia.");  // a cell shows one line
            for (int c = 0; c < 5; ++c) {
                SCOPED_TRACE(w.CliGrid->headerData(c, Qt::Horizontal).toString().toStdString());
                EXPECT_LT(w.DBGrid1->columnWidth(c), ui::WorkWindow::kWidestColumn);
                for (int r = 0; r < w.CliGrid->rowCount(); ++r)
                    ASSERT_LE(
                        w.DBGrid1->sizeHintForIndex(w.CliGrid->index(r, c)).width() + gridLine,
                        w.DBGrid1->columnWidth(c))
                        << "row " << r << ": " << cell(w, r, c).toStdString();
            }
            EXPECT_EQ(w.DBGrid1->columnWidth(5), ui::WorkWindow::kWidestColumn);

            // The tooltips, asked for as the mouse asks: a help event over the cell.
            const auto tipOver = [&](int row, int column) {
                QToolTip::hideText();
                EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
                const QModelIndex index = w.CliGrid->index(row, column);
                w.DBGrid1->scrollTo(index);
                const QPoint at = w.DBGrid1->visualRect(index).center();
                QHelpEvent help(QEvent::ToolTip, at, w.DBGrid1->viewport()->mapToGlobal(at));
                QApplication::sendEvent(w.DBGrid1->viewport(), &help);
                return QToolTip::isVisible() ? QToolTip::text() : QString();
            };
            EXPECT_EQ(tipOver(120, 5), QString(600, u'x'));
            // Words too: the cell is one line, cut at its width, not wrapped out of sight.
            EXPECT_EQ(tipOver(121, 5), cell(w, 121, 5));
            EXPECT_TRUE(cell(w, 121, 5).endsWith("fim"));
            EXPECT_EQ(tipOver(0, 5), QString());
            EXPECT_EQ(tipOver(0, 1), QString());
            QToolTip::hideText();
        });
}

// A click on a column title orders the rows by that column's values as values (numbers as
// numbers, dates as dates, text without regard to case or accents, nulls first), a second click
// the other way round, a third back to the key order; the arrow says which. The file keeps the
// key order, and logical values show in Portuguese while the file keeps True and False.
TEST(Windows, ColumnTitlesOrderTheRowsByTheirValues) {
    Program p(
        "create table ORDEM (ID integer not null primary key, N integer, V numeric(9,2), D date, "
        "T varchar(10), L boolean);"
        "insert into ORDEM values (1, 10, -1.5, '2024-02-01', 'banana', true);"
        "insert into ORDEM values (2, 2, 20.25, '2023-12-31', 'Último', false);"
        "insert into ORDEM values (3, null, 3, '2024-01-15', 'abacate', null);"
        "insert into ORDEM values (4, -7, 100, null, 'Ácido', true);");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("ORDEM");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            QHeaderView* header = w.DBGrid1->horizontalHeader();
            const auto ids = [&] {
                QString out;
                for (int r = 0; r < w.CliGrid->rowCount(); ++r) out += cell(w, r, 0);
                return out;
            };
            // The rows are ordered off the window's thread: a click returns at once, and the
            // rows follow.
            const auto press = [&](int column) {
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                  QPoint(header->sectionViewportPosition(column) +
                                             header->sectionSize(column) / 2,
                                         header->height() / 2));
            };
            const auto clickTitle = [&](int column) {
                press(column);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !w.CliGrid->sorting(); }));
                // A title orders; it selects nothing.
                EXPECT_FALSE(w.DBGrid1->selectionModel()->hasSelection());
            };
            EXPECT_EQ(ids(), "1234");
            struct Case {
                int column;
                const char *ascending,
                    *descending;  // nulls first, then last; equal values in the key's order
            };
            for (const Case c :
                 {Case{1, "3421", "1243"}, Case{2, "1324", "4231"}, Case{3, "4231", "1324"},
                  Case{4, "3412", "2143"}, Case{5, "3214", "1423"}}) {
                SCOPED_TRACE(c.column);
                clickTitle(c.column);
                EXPECT_EQ(ids(), c.ascending);
                EXPECT_TRUE(header->isSortIndicatorShown());
                EXPECT_EQ(header->sortIndicatorSection(), c.column);
                EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
                clickTitle(c.column);
                EXPECT_EQ(ids(), c.descending);
                EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
                clickTitle(c.column);
                EXPECT_EQ(ids(), "1234");
                EXPECT_FALSE(header->isSortIndicatorShown());
            }
            // A second click while the first one's order is being found counts from it.
            press(1);
            clickTitle(1);
            EXPECT_EQ(ids(), "1243");
            EXPECT_EQ(cell(w, 0, 5), qs(msg::kTrueShown));
            EXPECT_EQ(cell(w, 1, 5), qs(msg::kFalseShown));
            EXPECT_EQ(cell(w, 2, 5), qs(msg::kTrueShown));
            EXPECT_EQ(cell(w, 3, 5), QString());
            // Exported again while the grid is ordered otherwise: the file keeps the key's order.
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
        });
    const std::string lines =
        testsupport::dataLines(testsupport::readFile(p.db.dir().path() / "ORDEM.TXT"));
    EXPECT_TRUE(
        lines.starts_with("1|@#&*10|@#&*-1,50|@#&*01/02/2024|@#&*banana|@#&*True|@#&*\r\n2|@#&*"))
        << lines;
}

// Ctrl+C copies the selected cells as text a spreadsheet takes: rows on lines, cells apart by
// tabs, a value with a tab, a line break or a quote in quotes; the context menu's "Copiar com
// títulos" puts the titles first.
TEST(Windows, CopyingTakesTheSelectedCellsAsASpreadsheetDoes) {
    Program p(
        "create table COPIA (ID integer not null primary key, A varchar(20), B varchar(20));"
        "insert into COPIA values (1, 'um', 'x');"
        "insert into COPIA values (2, 'com' || ascii_char(9) || 'tab', 'diz \"oi\"');"
        "insert into COPIA values (3, 'tres', null);"
        "insert into COPIA values (4, 'duas' || ascii_char(13) || ascii_char(10) || 'linhas', "
        "'y');");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("COPIA");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            QItemSelectionModel* selection = w.DBGrid1->selectionModel();
            selection->select(QItemSelection(w.CliGrid->index(0, 1), w.CliGrid->index(3, 2)),
                              QItemSelectionModel::ClearAndSelect);
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text(),
                      "um\tx\n\"com\ttab\"\t\"diz \"\"oi\"\"\"\ntres\t\n\"duas\r\nlinhas\"\ty\n");

            // The context menu, as the mouse's right button opens it; its second command chosen.
            selection->select(QItemSelection(w.CliGrid->index(2, 0), w.CliGrid->index(2, 1)),
                              QItemSelectionModel::ClearAndSelect);
            QStringList offered;
            QTimer::singleShot(50, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                for (QAction* a : menu->actions()) offered << a->text();
                menu->actions().value(1)->trigger();
                menu->close();
            });
            const QPoint at = w.DBGrid1->visualRect(w.CliGrid->index(2, 0)).center();
            QContextMenuEvent context(QContextMenuEvent::Mouse, at,
                                      w.DBGrid1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w.DBGrid1->viewport(), &context);
            EXPECT_EQ(offered, QStringList({qs(msg::kCopy), qs(msg::kCopyWithTitles)}));
            EXPECT_EQ(QApplication::clipboard()->text(), "ID\tA\n3\ttres\n");
        });
}

// ---- The keyboard

// Tab and Shift+Tab leave the grid for the next control as they leave any other, Ctrl+Tab too;
// the arrows move between its cells. Alt and a label's letter takes the focus to its box, Alt and
// a button's letter presses it.
TEST(Windows, TheKeyboardGoesInAndOutOfTheGridAndAltKeysReachEveryControl) {
    Program p(kSchema);
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            ASSERT_EQ(QApplication::focusWidget(), w.ComboBox1);
            w.ComboBox1->setEditText("CLIENTES");
            QTest::keyClick(w.ComboBox1, Qt::Key_G, Qt::AltModifier);  // "Gerar Arquivo"
            // A button's shortcut presses it as a click is drawn, a moment later.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty() && !w.running(); }));
            EXPECT_EQ(boxes.takeTexts().size(), 1);
            EXPECT_EQ(w.CliGrid->rowCount(), 2);
            w.activateWindow();  // back from the notice
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

            w.DBGrid1->setFocus(Qt::TabFocusReason);
            w.DBGrid1->setCurrentIndex(w.CliGrid->index(0, 0));
            QTest::keyClick(w.DBGrid1, Qt::Key_Right);
            EXPECT_EQ(w.DBGrid1->currentIndex().column(), 1);
            QTest::keyClick(w.DBGrid1, Qt::Key_Down);
            EXPECT_EQ(w.DBGrid1->currentIndex().row(), 1);
            struct Case {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                QWidget* to;
            };
            for (const Case c :
                 {Case{Qt::Key_Tab, Qt::NoModifier, w.ComboBox1},
                  Case{Qt::Key_Backtab, Qt::ShiftModifier, w.BitBtn5},
                  Case{Qt::Key_Tab, Qt::ControlModifier, w.ComboBox1},
                  Case{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, w.BitBtn5}}) {
                SCOPED_TRACE(c.key);
                w.DBGrid1->setFocus(Qt::TabFocusReason);
                const QModelIndex current = w.DBGrid1->currentIndex();
                QTest::keyClick(w.DBGrid1, c.key, c.modifiers);
                EXPECT_EQ(QApplication::focusWidget(), c.to);
                EXPECT_EQ(w.DBGrid1->currentIndex(), current);
            }
            // Alt+I: the prompt's box.
            w.DBGrid1->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w.DBGrid1, Qt::Key_I, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), w.ComboBox1);
            EXPECT_EQ(w.Label1->buddy(), w.ComboBox1);
        });
    int asked = 0;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            w.OpenDialog1 = [&](QWidget*) {
                ++asked;
                return QString();
            };
            // Tab goes through every control in the order they stand.
            w.Edit1->setFocus(Qt::TabFocusReason);
            QList<QWidget*> order;
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order << QApplication::focusWidget();
            }
            EXPECT_EQ(order, (QList<QWidget*>{w.BitBtn7, w.BitBtn5, w.DBGrid1, w.Edit1}));
            QTest::keyClick(w.BitBtn7, Qt::Key_A, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), w.Edit1);
            QTest::keyClick(w.Edit1, Qt::Key_P,
                            Qt::AltModifier);  // "Procurar Arquivo"
            EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }));
        });
    EXPECT_EQ(asked, 1);
}

// The control that has the focus shows it as the window opens, not only after the first Tab.
TEST(Windows, TheFocusedButtonShowsItsFocusFrame) {
    Program p(kSchema);
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.activateWindow();
                                  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
                                  ASSERT_EQ(QApplication::focusWidget(), w.BitBtn7);
                                  const QImage focused = w.BitBtn7->grab().toImage();
                                  w.Edit1->setFocus(Qt::MouseFocusReason);
                                  const QImage unfocused = w.BitBtn7->grab().toImage();
                                  EXPECT_NE(focused, unfocused);
                              });
}

// Every control can be told by assistive technology: a name of its own or its label's.
TEST(Windows, EveryControlHasAnAccessibleName) {
    Program p(kSchema);
    const auto named = [](QWidget& window) {
        std::vector<QWidget*> controls{&window};
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // The parts inside Qt's own compound controls (the grid's scroll bars and headers,
            // the list's line edit and popup) are named by those controls.
            bool inside = false;
            for (QWidget* up = w->parentWidget(); up && up != &window; up = up->parentWidget())
                if (qobject_cast<QAbstractScrollArea*>(up) || qobject_cast<QComboBox*>(up))
                    inside = true;
            if (inside) continue;
            if (w->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(w) ||
                qobject_cast<QProgressBar*>(w) || qobject_cast<QStatusBar*>(w) ||
                qobject_cast<QFrame*>(w))
                controls.push_back(w);
        }
        for (QWidget* w : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << window.windowTitle().toStdString() << ": " << w->metaObject()->className() << " "
                << w->objectName().toStdString();
        }
    };
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.Timer1Timer();  // the clock's texts
                                     named(w);
                                 });
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.Timer1Timer();
                                  named(w);
                              });
}

// Esc asks before it drops a grid that took long to fill (here any grid), and the window stays
// when the answer is no; a grid filled at once goes without a question. Closing a window while
// its operation runs is said, and the window stays.
TEST(Windows, EscAsksBeforeDroppingAGridThatTookLongAndClosingDuringWorkIsSaid) {
    Program p({});
    testsupport::createWaitGo(p.db);
    p.db.run(
        "create table LENTA (ID integer, W computed by (WAIT_GO())); insert into LENTA (ID) values "
        "(1);"
        "create table RAPIDA (ID integer); insert into RAPIDA values (1);");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.askBeforeDropping = std::chrono::milliseconds(0);
                                     w.ComboBox1->setEditText("RAPIDA");
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     toTheEnd(w);
                                     boxes.takeTexts();
                                     QTest::keyClick(w.DBGrid1, Qt::Key_Escape);
                                     ASSERT_EQ(boxes.questions.size(), 1u);
                                     EXPECT_TRUE(boxes.questions[0].text.startsWith(
                                         qs(msg::kDropGrid).arg("1").section(u'(', 0, 0)))
                                         << boxes.questions[0].text.toStdString();
                                     EXPECT_TRUE(w.isVisible());
                                     boxes.yes = true;
                                     QTest::keyClick(w.DBGrid1, Qt::Key_Escape);
                                     EXPECT_FALSE(w.isVisible());
                                 });
    boxes.questions.clear();
    boxes.seen.clear();
    boxes.yes = false;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.ComboBox1->setEditText("RAPIDA");
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     toTheEnd(w);
                                     boxes.takeTexts();
                                     QTest::keyClick(w.DBGrid1, Qt::Key_Escape);
                                     EXPECT_TRUE(boxes.questions.empty());
                                     EXPECT_FALSE(w.isVisible());
                                 });
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("LENTA");
            QTimer look;
            bool closed = false;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || closed) return;
                closed = true;
                w.close();  // as the title bar's button does
                EXPECT_TRUE(w.isVisible());
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(10);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList({qs(msg::kCloseWhileRunning), qs(msg::kCancelledExport)}));
        });
}

// ---- Safe defaults and truthful counts

// A load the preview warns of (here one that empties the table) is one deliberate key away, not
// one Enter: Enter, the keypad's Enter, Space and Esc cancel it, and only "Substituir"'s own key
// (S) or a click on it replaces; keys sent where the operator's go, to the box's focused button.
struct WarnedKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool replaces;
};

void PrintTo(const WarnedKey& c, std::ostream* os) {
    *os << c.name;
}

class WarnedPreview : public ::testing::TestWithParam<WarnedKey> {};

TEST_P(WarnedPreview, EnterCancelsAndOnlyTheReplacesOwnKeyReplaces) {
    const WarnedKey& c = GetParam();
    Program p(kFamily);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "PAI.TXT";
    testsupport::writeFile(file, tableFile("ID|@#&*NOME|@#&*", {}));
    const std::string before = p.db.dump("select * from PAI order by ID");
    Boxes boxes;
    QString clicked = QStringLiteral("none");
    boxes.answerPreview = [&](QMessageBox& box) {
        QObject::connect(&box, &QMessageBox::buttonClicked, &box,
                         [&](QAbstractButton* b) { clicked = b->text(); });
        box.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        QWidget* to = box.focusWidget() ? box.focusWidget() : &box;
        if (c.key == Qt::Key_unknown) {
            for (QAbstractButton* b : box.buttons())
                if (b->text() == qs(msg::kReplaceButton)) QTest::mouseClick(b, Qt::LeftButton);
        } else {
            QTest::keyClick(to, c.key, c.modifiers);
        }
        // A key that answers nothing leaves the box to this, which presses no button.
        QTimer::singleShot(3000, &box, [&box] { box.done(-1); });
    };
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) { return path(file); };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                                  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked != "none"; }));
                                  toTheEnd(w);
                              });
    ASSERT_EQ(boxes.previews.size(), 1);
    EXPECT_EQ(clicked, qs(c.replaces ? msg::kReplaceButton : msg::kCancelButton));
    EXPECT_EQ(p.db.dump("select * from PAI order by ID"), c.replaces ? "" : before);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WarnedPreview,
    ::testing::Values(WarnedKey{"Return", Qt::Key_Return, Qt::NoModifier, false},
                      WarnedKey{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false},
                      WarnedKey{"Space", Qt::Key_Space, Qt::NoModifier, false},
                      WarnedKey{"Escape", Qt::Key_Escape, Qt::NoModifier, false},
                      WarnedKey{"S", Qt::Key_S, Qt::NoModifier, true},
                      WarnedKey{"ClickOnSubstituir", Qt::Key_unknown, Qt::NoModifier, true}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr std::string_view kThousands = R"(
create table GRANDE (ID integer not null primary key, T varchar(20));
create table MIUDA (ID integer not null primary key);
)";

// `rows` rows of GRANDE, their T from `value` (an expression of :i).
void fillGrande(Program& p, int rows, const std::string& value = "'v' || :i") {
    p.db.runOne("execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                ") do begin insert into GRANDE values (:i, " + value + "); i = i + 1; end end");
}

std::vector<std::string> changedRows(int from, int to) {
    std::vector<std::string> rows;
    for (int i = from; i < to; ++i)
        rows.push_back(std::to_string(i) + "|@#&*n" + std::to_string(i) + "|@#&*");
    return rows;
}

// The notice after a load counts as the preview and the status bar do, with the host's
// thousands separators: one file, and a set.
TEST(Windows, TheNoticeAfterALoadCountsWithTheHostsSeparators) {
    Program p(kThousands);
    fillGrande(p, 1500);
    testsupport::TempDir elsewhere;
    const fs::path grande = elsewhere.path() / "GRANDE.TXT", miuda = elsewhere.path() / "MIUDA.TXT";
    testsupport::writeFile(grande, tableFile("ID|@#&*T|@#&*", changedRows(0, 1500)));
    testsupport::writeFile(miuda, tableFile("ID|@#&*", {"1|@#&*"}));
    Boxes boxes;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return path(grande); };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList{importedNotice("Tabela GRANDE: 0 registro(s) sem alteração, "
                                                 "1.500 alterado(s), 0 novo(s) e 0 "
                                                 "excluído(s).")});
            testsupport::writeFile(grande, tableFile("ID|@#&*T|@#&*", changedRows(500, 2700)));
            w.OpenDialog1 = [&](QWidget*) { return QStringList{path(grande), path(miuda)}; };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            const QStringList texts = boxes.takeTexts();
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].contains(
                str(msg::fill(msg::kSetTableLine,
                              {"GRANDE", "2.200", "GRANDE.TXT", "1.000", "0", "1.200", "500"}))))
                << texts[0].toStdString();
        });
}

// After a cancel the reload reads the rows the table kept, and the bar counts against those, not
// against the rows the load would have left (here the file's 5,000 for a table of 3,000).
struct CancelAt {
    const char* name;
    transfer::Stage stage;
};

void PrintTo(const CancelAt& c, std::ostream* os) {
    *os << c.name;
}

class CancelledLoad : public ::testing::TestWithParam<CancelAt> {};

TEST_P(CancelledLoad, TheReloadCountsAgainstTheRowsTheTableKept) {
    Program p(kThousands);
    fillGrande(p, 3000);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "GRANDE.TXT";
    testsupport::writeFile(file, tableFile("ID|@#&*T|@#&*", changedRows(0, 5000)));
    Boxes boxes;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return path(file); };
            bool cancelled = false;
            QStringList reloading;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || !w.stage()) return;
                if (*w.stage() == transfer::Stage::Reloading && w.progressBar()->isTextVisible())
                    reloading << w.progressBar()->format();
                // The load's run, not the preview's: the preview has no "Substituir" behind it.
                if (cancelled || boxes.previews.isEmpty() || *w.stage() != GetParam().stage ||
                    !w.cancelButton()->isEnabled())
                    return;
                cancelled = true;
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(0);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            look.stop();
            ASSERT_TRUE(cancelled);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledImport)});
            ASSERT_FALSE(reloading.isEmpty());
            for (const QString& bar : reloading)
                EXPECT_TRUE(bar.contains(QStringLiteral(" de 3.000 ("))) << bar.toStdString();
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, 3000));
        });
}

INSTANTIATE_TEST_SUITE_P(Windows, CancelledLoad,
                         ::testing::Values(CancelAt{"Checking", transfer::Stage::Checking},
                                           CancelAt{"Comparing", transfer::Stage::Comparing},
                                           CancelAt{"Loading", transfer::Stage::Loading}),
                         [](const auto& info) { return std::string(info.param.name); });

// The status bar's parts stay apart at any width of the window: the clock's time, the date and
// the count each in a room of its own, a gap between the date and the count, and none of them
// shows a tooltip of the window's own (the design's placeholder hint is none).
TEST(Windows, TheStatusBarsPartsStayApartAndTheWindowShowsNoPlaceholderHint) {
    Program p(kThousands);
    fillGrande(p, 1500);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "GRANDE.TXT";
    testsupport::writeFile(file, tableFile("ID|@#&*T|@#&*", changedRows(0, 1500)));
    Boxes boxes;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return path(file); };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            w.Timer1Timer();
            QLabel *time = nullptr, *date = nullptr, *count = nullptr;
            for (QLabel* l : w.StatusBar1->findChildren<QLabel*>()) {
                if (l->accessibleName() == qs(msg::kNameTime)) time = l;
                if (l->accessibleName() == qs(msg::kNameDate)) date = l;
                if (l->accessibleName() == qs(msg::kNameCount)) count = l;
            }
            ASSERT_TRUE(time && date && count);
            ASSERT_FALSE(count->text().isEmpty());
            for (const int width : {w.minimumWidth(), 560, 729, 1000}) {
                SCOPED_TRACE(width);
                w.resize(width, w.height());
                QApplication::processEvents();
                EXPECT_LE(time->geometry().right(), date->geometry().left());
                // Where the date's room ends its text ends (cut with an ellipsis when it must),
                // and the count's text begins a gap after it.
                EXPECT_LE(date->geometry().right(), count->geometry().left());
                EXPECT_GE(count->geometry().left() + count->contentsRect().left() -
                              date->geometry().right(),
                          8);
            }
            for (QWidget* over :
                 {static_cast<QWidget*>(w.Panel1), static_cast<QWidget*>(w.StatusBar1),
                  static_cast<QWidget*>(w.DBGrid1->viewport())}) {
                QToolTip::hideText();
                const QPoint at(5, 5);
                QHelpEvent help(QEvent::ToolTip, at, over->mapToGlobal(at));
                QApplication::sendEvent(over, &help);
                EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
            }
        });
}

// The menu key and Shift+F10 open the grid's context menu at the current cell, and the Esc that
// follows closes the menu alone: the window stays with its rows.
struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const MenuKey& c, std::ostream* os) {
    *os << c.name;
}

class ContextMenuKey : public ::testing::TestWithParam<MenuKey> {};

TEST_P(ContextMenuKey, OpensTheGridsMenuAndEscClosesOnlyIt) {
    Program p(kSchema);
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("CLIENTES");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            boxes.takeTexts();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            w.DBGrid1->setFocus(Qt::TabFocusReason);
            w.DBGrid1->setCurrentIndex(w.CliGrid->index(1, 1));
            QStringList items;
            bool menuWasUp = false;
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                menuWasUp = true;
                for (QAction* a : menu->actions()) items << a->text();
                QTest::keyClick(menu, Qt::Key_Escape);
            });
            QTest::keyClick(w.DBGrid1, GetParam().key, GetParam().modifiers);
            EXPECT_TRUE(menuWasUp);
            EXPECT_EQ(items, (QStringList{qs(msg::kCopy), qs(msg::kCopyWithTitles)}));
            EXPECT_FALSE(QApplication::activePopupWidget());
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.CliGrid->rowCount(), 2);
        });
}

INSTANTIATE_TEST_SUITE_P(Windows, ContextMenuKey,
                         ::testing::Values(MenuKey{"MenuKey", Qt::Key_Menu, Qt::NoModifier},
                                           MenuKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// A large grid's rows are ordered off the window's thread: the click returns before they are,
// the title shows the order asked for at once, and an operation started meanwhile drops the
// sort (its reload owns the rows) and ends as it would have.
TEST(Windows, ALargeGridIsOrderedOffTheWindowsThreadAndAnOperationDropsTheSort) {
    Program p(kThousands);
    fillGrande(p, 150000, "'valor ' || mod(:i * 7919, 150000)");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("GRANDE");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            boxes.takeTexts();
            QHeaderView* header = w.DBGrid1->horizontalHeader();
            const QPoint title(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                               header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
            EXPECT_TRUE(w.CliGrid->sorting());
            EXPECT_EQ(header->sortIndicatorSection(), 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.CliGrid->sorting(); }, 60000));
            EXPECT_EQ(cell(w, 0, 1), "valor 0");
            EXPECT_EQ(cell(w, 1, 1), "valor 1");
            EXPECT_EQ(cell(w, 2, 1), "valor 10");

            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);  // the other way
            ASSERT_TRUE(w.CliGrid->sorting());
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            EXPECT_FALSE(w.CliGrid->sorting());
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts().size(), 1);
            EXPECT_EQ(w.CliGrid->sortColumn(), -1);
            EXPECT_EQ(w.CliGrid->rowCount(), 150000);
            EXPECT_EQ(cell(w, 0, 0), "0");
        });
}

}  // namespace
