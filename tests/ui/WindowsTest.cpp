// The windows driven as a user would, against a real embedded database and real files.

#include "app/Settings.h"
#include "app/Uconect.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "tests/ui/Support.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Clock.h"
#include "ui/GeraArq.h"
#include "ui/GridModel.h"
#include "ui/Menu.h"
#include "ui/pegaArq.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using ui::qs;

using namespace uitest;

TEST(Windows, ExportFromTheMenuWritesTheFileShowsTheRowsAndTellsWhere) {
    Program p(kSchema);
    Boxes boxes;
    ui::TFgeraArqtxt* shown = nullptr;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            shown = &w;
            EXPECT_EQ(w.windowTitle(), qs(msg::kExportCaption));
            ASSERT_EQ(w.ComboBox1->count(), 2);
            EXPECT_EQ(w.ComboBox1->itemText(0), "CLIENTES");
            EXPECT_EQ(w.ComboBox1->itemText(1), "VAZIA");

            // Typed in lower case, run by Enter in the box.
            QTest::keyClicks(w.ComboBox1->lineEdit(), "clientes");
            QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_Return);
            toTheEnd(w);

            ASSERT_EQ(boxes.seen.size(), 1u) << boxes.takeTexts().join("; ").toStdString();
            EXPECT_EQ(boxes.seen[0].caption, "Tarvolo");
            EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
            EXPECT_EQ(boxes.seen[0].buttons, 1);
            EXPECT_EQ(boxes.seen[0].text,
                      str(msg::fill(msg::kExported, {"clientes", app::zevFolderForNotice()})));

            const fs::path file = p.db.dir().path() / "clientes.TXT";
            EXPECT_EQ(testsupport::dataLines(testsupport::readFile(file)),
                      "1|@#&*Último café|@#&*Recife|@#&*\r\n2|@#&*Ana|@#&*|@#&*\r\n");

            ASSERT_EQ(w.CliGrid->rowCount(), 2);
            ASSERT_EQ(w.CliGrid->columnCount(), 3);
            EXPECT_EQ(w.DBGrid1->model(), w.CliGrid);
            EXPECT_EQ(w.CliGrid->headerData(1, Qt::Horizontal).toString(), "NOME");
            EXPECT_EQ(cell(w, 0, 1), QString::fromUtf8("Último café"));
            EXPECT_FALSE(w.CliGrid->value(1, 2).has_value());
            EXPECT_TRUE(idle(w));

            w.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            // Tab goes round every control, "Várias tabelas" and "Sair" too; Alt+S closes.
            w.ComboBox1->setFocus();
            QSet<QWidget*> reached;
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                reached.insert(QApplication::focusWidget());
            }
            for (QWidget* control :
                 {static_cast<QWidget*>(w.ComboBox1), static_cast<QWidget*>(w.BitBtn7),
                  static_cast<QWidget*>(w.tablesButton), static_cast<QWidget*>(w.BitBtn5),
                  static_cast<QWidget*>(w.DBGrid1)})
                EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();
            QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_S, Qt::AltModifier);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !w.isVisible(); }));  // the button's animated click
        });
    // The window stays, hidden, owned by the main window, but gave its rows back.
    EXPECT_EQ(shown->parent(), &p.menu);
    EXPECT_EQ(shown->CliGrid->rowCount(), 0);
    EXPECT_EQ(shown->CliGrid->bytesHeld(), 0u);
}

#ifndef _WIN32
// A file the operator protected (chmod 600, a group of its own) and re-exported from the window
// keeps its mode and group; one that is a link stays a link, its file replaced.
TEST(Windows, AProtectedFileReexportedKeepsItsModeAndGroup) {
    Program p(kSchema);
    const fs::path file = p.db.dir().path() / "CLIENTES.TXT";
    testsupport::writeFile(file, "anterior");
    const gid_t group = ::geteuid() == 0 ? 100 : ::getegid();
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    testsupport::TempDir elsewhere;
    testsupport::writeFile(elsewhere.path() / "V.TXT", "anterior");
    fs::create_symlink(elsewhere.path() / "V.TXT", p.db.dir().path() / "VAZIA.TXT");
    p.db.run("insert into VAZIA values (1);");
    Boxes boxes;
    for (const char* table : {"CLIENTES", "VAZIA"})
        whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                     [&](ui::TFgeraArqtxt& w) {
                                         w.ComboBox1->setEditText(table);
                                         QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                         toTheEnd(w);
                                     });
    EXPECT_EQ(boxes.seen.size(), 2u) << boxes.takeTexts().join("; ").toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_NE(testsupport::readFile(file), "anterior");
    EXPECT_TRUE(fs::is_symlink(p.db.dir().path() / "VAZIA.TXT"));
    EXPECT_NE(testsupport::readFile(elsewhere.path() / "V.TXT"), "anterior");
}
#endif

TEST(Windows, EachExportWindowFillsItsListAfresh) {
    Program p(kSchema);
    QStringList first, second;
    auto items = [](ui::TFgeraArqtxt& w, QStringList& out) {
        for (int i = 0; i < w.ComboBox1->count(); ++i) out << w.ComboBox1->itemText(i);
    };
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) { items(w, first); });
    p.db.run("create table NOVA (X integer);");
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) { items(w, second); });
    EXPECT_EQ(first, QStringList({"CLIENTES", "VAZIA"}));
    EXPECT_EQ(second, QStringList({"CLIENTES", "NOVA", "VAZIA"}));
    const auto windows = p.menu.findChildren<ui::TFgeraArqtxt*>();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(ui::FgeraArqtxt, windows.back());
    for (auto* w : windows) EXPECT_FALSE(w->isVisible());
}

// An empty table is an outcome, told in the notice; a name that is no table is a failure, told
// in the error box like every other failure.
TEST(Windows, EmptyAndUnknownTablesAreToldAndWriteNothing) {
    Program p(kSchema);
    const fs::path earlier = p.db.dir().path() / "VAZIA.TXT";
    testsupport::writeFile(earlier, "anterior");
    struct Case {
        QString typed;
        QString shown;
        QMessageBox::Icon icon;
    };
    const std::vector<Case> cases = {
        {"VAZIA", qs(msg::kEmptyTable), QMessageBox::NoIcon},
        {"NADA", ui::errorBoxText(str(msg::fill(msg::kTableNotFound, {"NADA"}))),
         QMessageBox::Critical},
        {"", ui::errorBoxText(qs(msg::kNoTableName)), QMessageBox::Critical},
    };
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     for (const auto& c : cases) {
                                         SCOPED_TRACE(c.typed.toStdString());
                                         w.ComboBox1->setEditText(c.typed);
                                         QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                         toTheEnd(w);
                                         ASSERT_EQ(boxes.seen.size(), 1u);
                                         EXPECT_EQ(boxes.seen[0].icon, c.icon);
                                         EXPECT_EQ(boxes.takeTexts(), QStringList{c.shown});
                                         EXPECT_TRUE(idle(w));
                                     }
                                 });
    EXPECT_EQ(testsupport::readFile(earlier), "anterior");
    EXPECT_FALSE(fs::exists(p.db.dir().path() / "NADA.TXT"));
}

// The file dialog's choice is previewed first: the window says what the load would do and the
// table is untouched until the operator confirms; then it loads and the grid shows the table.
TEST(Windows, ImportThroughTheFileDialogPreviewsThenLoadsAndShowsTheTable) {
    Program p(kSchema);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "clientes.txt";
    testsupport::writeFile(file, tableFile("CODIGO|@#&*NOME|@#&*CIDADE|@#&*",
                                           {"7|@#&*Zé|@#&*Olinda|@#&*", "8|@#&*Bia|@#&*|@#&*"}));
    const std::string before =
        p.db.dump("select CODIGO, NOME, CIDADE from CLIENTES order by CODIGO");
    Boxes boxes;
    boxes.fileToChoose = QString::fromStdString(file.string());
    std::string duringPreview;
    boxes.onPreview = [&] {
        duringPreview = p.db.dump("select CODIGO, NOME, CIDADE from CLIENTES order by CODIGO");
    };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            EXPECT_EQ(w.windowTitle(), qs(msg::kImportCaption));
            EXPECT_TRUE(w.toolTip().isEmpty());  // the design's placeholder hint is no tooltip
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(w.Edit1->text(), "CLIENTES.TXT");
            ASSERT_EQ(boxes.previews.size(), 1);
            EXPECT_TRUE(boxes.previews[0].startsWith(
                str(msg::fill(msg::kPreviewHead, {"clientes.txt", "2", "CLIENTES"}))))
                << boxes.previews[0].toStdString();
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList{importedNotice(
                          "Tabela CLIENTES: 0 registro(s) sem alteração, 0 alterado(s), 2 "
                          "novo(s) e 2 excluído(s).")});
            ASSERT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(cell(w, 0, 1), QString::fromUtf8("Zé"));
            EXPECT_TRUE(idle(w));

            // A dismissed dialog does nothing.
            boxes.fileToChoose.clear();
            w.OpenDialog1 = [](QWidget*) { return QString(); };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_TRUE(boxes.takeTexts().isEmpty());
            EXPECT_EQ(boxes.previews.size(), 1);
            EXPECT_EQ(w.Edit1->text(), "CLIENTES.TXT");
        });
    EXPECT_EQ(duringPreview, before);
    EXPECT_EQ(boxes.fileDialogCaption, "Abrir");
    EXPECT_EQ(p.db.dump("select CODIGO, NOME, CIDADE from CLIENTES order by CODIGO"),
              "7|Zé|Olinda\n8|Bia|<null>\n");
}

// The file-name box shows the name as the core upper-cases it, and that name finds the table.
TEST(Windows, TheFileNameBoxUpperCasesAsTheTablesAreMatched) {
    Program p("create table \"AÇÃO\" (ID integer); create table \"STRAßE\" (ID integer);");
    testsupport::TempDir elsewhere;
    Boxes boxes;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            struct Case {
                const char* file;
                const char* shown;
                const char* table;
            };
            for (const Case& c : {Case{"ação.txt", "AÇÃO.TXT", "AÇÃO"},
                                  Case{"straße.txt", "STRAßE.TXT", "STRAßE"}}) {
                const fs::path file = elsewhere.path() / c.file;
                testsupport::writeFile(file, tableFile("ID|@#&*", {"5|@#&*"}));
                boxes.fileToChoose = QString::fromStdString(file.string());
                QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                toTheEnd(w);
                EXPECT_EQ(w.Edit1->text(), QString::fromUtf8(c.shown));
                const QStringList texts = boxes.takeTexts();
                ASSERT_EQ(texts.size(), 1) << c.file;
                EXPECT_TRUE(isImportedNotice(texts[0])) << texts[0].toStdString();
                EXPECT_EQ(p.db.dump("select ID from \"" + std::string(c.table) + "\""), "5\n");
            }
        });
}

// Before an export window installs the error box, a failure shows in a box captioned with the
// program's title, with the error icon.
TEST(Windows, ErrorsShowThePlainBoxUntilAnExportWindowInstallsTheErrorBox) {
    Program p("create table RUIM (V varchar(20)); insert into RUIM values ('a|@#&*b');");
    testsupport::TempDir elsewhere;
    const fs::path bad = elsewhere.path() / "RUIM.TXT";
    testsupport::writeFile(bad, "só uma linha\r\n");
    const QString notATableFile = str(msg::fill(msg::kNotATableFile, {"RUIM.TXT"}));
    const QString errorBox = qs(msg::fill(msg::kCannotCarryDelimiter, {"RUIM", "1", "V"})) +
                             QString::fromUtf8("\n\nSuporte técnico:\nXAVRO LUNDEK");
    Boxes boxes;
    auto importBad = [&] {
        whileShown<ui::TFPegaArq>(
            [&] { p.menu.PegarTXT1->trigger(); },
            [&](ui::TFPegaArq& w) {
                w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(bad.string()); };
                QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                toTheEnd(w);
                EXPECT_TRUE(idle(w));
                EXPECT_EQ(w.CliGrid->rowCount(), 1);  // reloaded: the table kept its row
            });
    };

    ASSERT_EQ(ui::errorHandler(), nullptr);
    importBad();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, "Tarvolo");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);  // a failure, not an outcome
    EXPECT_EQ(boxes.seen[0].text, notATableFile);
    boxes.seen.clear();

    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.ComboBox1->setEditText("RUIM");
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     toTheEnd(w);
                                     EXPECT_TRUE(idle(w));
                                 });
    importBad();  // the error box stays installed after its window closed
    ASSERT_EQ(boxes.seen.size(), 2u);
    for (const auto& seen : boxes.seen) {
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons, 1);
        EXPECT_FALSE(seen.delimiterBroken) << seen.text.toStdString();
    }
    EXPECT_EQ(boxes.seen[0].text, errorBox);
    EXPECT_EQ(boxes.seen[1].text, ui::errorBoxText(notATableFile));
    EXPECT_FALSE(fs::exists(p.db.dir().path() / "RUIM.TXT"));
    EXPECT_EQ(p.db.dump("select V from RUIM"), "a|@#&*b\n");
}

// A refusal of the database: the error box gives the reason in Portuguese, the database's own
// text under "Mostrar detalhes".
TEST(Windows, TheErrorBoxShowsARefusalsReasonAndItsDetail) {
    Program p(
        "create table DUP (ID integer not null primary key, C integer constraint UQ_C unique);"
        "insert into DUP values (1, 1);");
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "DUP.TXT";
    testsupport::writeFile(file, tableFile("ID|@#&*C|@#&*", {"2|@#&*1|@#&*", "3|@#&*1|@#&*"}));
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); }, [&](ui::TFgeraArqtxt&) {});
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) {
                                      return QString::fromStdString(file.string());
                                  };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                              });
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, "Error");
    EXPECT_EQ(boxes.seen[0].text,
              ui::errorBoxText(QString::fromUtf8(
                  "Arquivo DUP.TXT, linha 5, coluna C: o banco de dados recusou o registro: "
                  "o valor 1 da coluna C repete a chave única UQ_C de outro registro. Nada "
                  "foi alterado.")));
    EXPECT_TRUE(boxes.seen[0].detail.startsWith("violation of PRIMARY or UNIQUE KEY constraint"))
        << boxes.seen[0].detail.toStdString();
    EXPECT_EQ(p.db.dump("select ID, C from DUP"), "1|1\n");
}

// During a run the buttons are disabled and the banner and progress shown; "Cancelar" stops
// an export leaving the earlier file and an import leaving the old rows.
TEST(Windows, CancelDuringARunKeepsTheFileAndTheRows) {
    Program p("create table BIG (ID integer not null primary key, T varchar(10));");
    p.db.runOne(
        "execute block as declare i integer = 0; begin while (i < 300) do begin "
        "insert into BIG values (:i, 'v' || :i); i = i + 1; end end");
    const std::string rowsBefore = p.db.dump("select ID, T from BIG order by ID");
    const fs::path earlier = p.db.dir().path() / "BIG.TXT";
    testsupport::writeFile(earlier, "anterior");
    testsupport::TempDir elsewhere;
    const fs::path incoming = elsewhere.path() / "BIG.TXT";
    std::vector<std::string> rows;
    for (int i = 1000; i < 1300; ++i) rows.push_back(std::to_string(i) + "|@#&*n|@#&*");
    testsupport::writeFile(incoming, tableFile("ID|@#&*T|@#&*", rows));

    // Looks at the window once it runs, then presses "Cancelar".
    struct Probe {
        bool seenRunning = false, busyLooksRight = false;
    };
    // With `rowsFirst`, once the grid holds rows.
    auto cancelWhenRunning = [](ui::WorkWindow& w, QWidget* nameBox, Probe& probe, bool rowsFirst) {
        auto* timer = new QTimer(&w);
        QObject::connect(timer, &QTimer::timeout, timer, [&w, nameBox, &probe, timer, rowsFirst] {
            if (!w.running() || !w.Panel2->isVisible()) return;
            if (rowsFirst && w.CliGrid->rowCount() == 0) return;
            probe.seenRunning = true;
            // "Cancelar" whole inside the status bar, not cut off at its bottom.
            probe.busyLooksRight = !w.BitBtn7->isEnabled() && !w.BitBtn5->isEnabled() &&
                                   !nameBox->isEnabled() && w.progressBar()->isVisible() &&
                                   w.cancelButton()->isVisible() && w.cancelButton()->isEnabled() &&
                                   w.StatusBar1->rect().contains(w.cancelButton()->geometry());
            timer->stop();
            timer->deleteLater();
            QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
        });
        timer->start(0);
    };

    Boxes boxes;
    Probe exportProbe, importProbe;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("BIG");
            cancelWhenRunning(w, w.ComboBox1, exportProbe, true);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledExport)});
            EXPECT_TRUE(idle(w));
            // The grid holds the rows read before the cancel, and says so.
            EXPECT_LT(w.CliGrid->rowCount(), 300);
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridPartial, w.CliGrid->rowCount()));
        });
    // In the preview and in the load after it: each keeps the table's rows, and the grid shows
    // them read again.
    Probe previewProbe;
    for (Probe* probe : {&previewProbe, &importProbe}) {
        bool previewSeen = false;
        boxes.onPreview = [&] { previewSeen = true; };
        whileShown<ui::TFPegaArq>(
            [&] { p.menu.PegarTXT1->trigger(); },
            [&](ui::TFPegaArq& w) {
                w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
                auto* timer = new QTimer(&w);
                QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
                    if (probe == &importProbe && !previewSeen) return;
                    if (!w.running() || !w.Panel2->isVisible()) return;
                    probe->seenRunning = true;
                    probe->busyLooksRight =
                        !w.BitBtn7->isEnabled() && !w.BitBtn5->isEnabled() &&
                        !w.Edit1->isEnabled() && w.progressBar()->isVisible() &&
                        w.cancelButton()->isEnabled() &&
                        w.StatusBar1->rect().contains(w.cancelButton()->geometry());
                    timer->stop();
                    timer->deleteLater();
                    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
                    // Said from the click on, until the job has stopped.
                    probe->busyLooksRight = probe->busyLooksRight &&
                                            !w.cancelButton()->isEnabled() &&
                                            w.bannerText() == qs(msg::kCancellingImport) &&
                                            w.rowsDoneText() == qs(msg::kCancellingImport);
                });
                timer->start(0);
                QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                toTheEnd(w);
                EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledImport)});
                EXPECT_EQ(boxes.previews.size(), probe == &importProbe ? 1 : 0);
                boxes.previews.clear();
                EXPECT_TRUE(idle(w));
                EXPECT_EQ(w.CliGrid->rowCount(), 300);
                EXPECT_EQ(cell(w, 0, 1), "v0");
                EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, 300));
            });
    }
    boxes.onPreview = {};
    // "Cancelar" (Esc) in the preview box goes back with nothing changed and nothing more said.
    Probe declined;
    boxes.replace = false;
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) {
                                      return QString::fromStdString(incoming.string());
                                  };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                                  declined.seenRunning = boxes.previews.size() == 1;
                                  declined.busyLooksRight = boxes.takeTexts().isEmpty() && idle(w);
                              });
    boxes.replace = true;
    for (const Probe* probe : {&exportProbe, &previewProbe, &importProbe, &declined}) {
        SCOPED_TRACE(probe == &exportProbe    ? "export"
                     : probe == &previewProbe ? "preview"
                     : probe == &importProbe  ? "load"
                                              : "declined");
        EXPECT_TRUE(probe->seenRunning);
        EXPECT_TRUE(probe->busyLooksRight);
    }
    EXPECT_EQ(testsupport::readFile(earlier), "anterior");
    EXPECT_EQ(std::distance(fs::directory_iterator(p.db.dir().path()), fs::directory_iterator()), 3)
        << "no temporary file left beside zev.gdb, ZEV.INI and BIG.TXT";
    EXPECT_EQ(p.db.dump("select ID, T from BIG order by ID"), rowsBefore);
}

// The name box has the focus as the export window opens and keeps exactly what was typed
// (the list's own completion would turn "curta" into "CURTA" and "pe" into "PEDIDOS"); the
// export then runs by Return or keypad Enter in the box, by Return or Space on the focused
// button, or by a click. Keys go where a real keyboard sends them: to the focused widget.
struct NameBoxCase {
    const char* name;
    const char* typed;
    enum class Key { Return, KeypadEnter, ReturnOnButton, SpaceOnButton, Click } run;
    bool isTable;  // true: the export runs and the file bears the typed name
};

void PrintTo(const NameBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class NameBox : public ::testing::TestWithParam<NameBoxCase> {};

TEST_P(NameBox, KeepsWhatWasTypedAndRunsByKeyOrClick) {
    const NameBoxCase& c = GetParam();
    Program p(
        "create table CURTA (ID integer); insert into CURTA values (1);"
        "create table PEDIDOS (ID integer); insert into PEDIDOS values (2);");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            QWidget* box = QApplication::focusWidget();
            ASSERT_EQ(box, w.ComboBox1);
            QTest::keyClicks(box, c.typed);
            EXPECT_EQ(w.ComboBox1->currentText(), c.typed);
            switch (c.run) {
                case NameBoxCase::Key::Return:
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case NameBoxCase::Key::KeypadEnter:
                    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
                    break;
                case NameBoxCase::Key::ReturnOnButton:
                case NameBoxCase::Key::SpaceOnButton:
                    QTest::keyClick(box, Qt::Key_Tab);
                    ASSERT_EQ(QApplication::focusWidget(), w.BitBtn7);
                    QTest::keyClick(w.BitBtn7, c.run == NameBoxCase::Key::ReturnOnButton
                                                   ? Qt::Key_Return
                                                   : Qt::Key_Space);
                    break;
                case NameBoxCase::Key::Click:
                    QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                    break;
            }
            toTheEnd(w);
            const QString notice =
                c.isTable ? str(msg::fill(msg::kExported, {c.typed, app::zevFolderForNotice()}))
                          : ui::errorBoxText(str(msg::fill(msg::kTableNotFound, {c.typed})));
            EXPECT_EQ(boxes.takeTexts(), QStringList{notice});
            EXPECT_EQ(w.ComboBox1->currentText(), c.typed);
        });
    const std::string written = std::string(c.typed) + ".TXT";
    EXPECT_EQ(fs::exists(p.db.dir().path() / written), c.isTable) << written;
    EXPECT_FALSE(fs::exists(p.db.dir().path() / "PEDIDOS.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NameBox,
    ::testing::Values(
        NameBoxCase{"ReturnInTheBox", "curta", NameBoxCase::Key::Return, true},
        NameBoxCase{"KeypadEnterInTheBox", "curta", NameBoxCase::Key::KeypadEnter, true},
        NameBoxCase{"ReturnOnTheButton", "curta", NameBoxCase::Key::ReturnOnButton, true},
        NameBoxCase{"SpaceOnTheButton", "curta", NameBoxCase::Key::SpaceOnButton, true},
        NameBoxCase{"PrefixByClick", "pe", NameBoxCase::Key::Click, false},
        NameBoxCase{"PrefixByReturn", "pe", NameBoxCase::Key::Return, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Windows, ImportWindowOpensOnItsButtonAndKeysPressIt) {
    Program p(kSchema);
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.activateWindow();
                                  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
                                  ASSERT_EQ(QApplication::focusWidget(), w.BitBtn7);
                                  int asked = 0;
                                  w.OpenDialog1 = [&](QWidget*) {
                                      ++asked;
                                      return QString();
                                  };
                                  QTest::keyClick(w.BitBtn7, Qt::Key_Return);
                                  QTest::keyClick(w.BitBtn7, Qt::Key_Enter, Qt::KeypadModifier);
                                  QTest::keyClick(w.BitBtn7, Qt::Key_Space);
                                  EXPECT_EQ(asked, 3);
                              });
}

// Each column is as wide as its title and the widest value of the whole table, also when that
// value comes long after the first rows, and no wider than the widest a column gets.
TEST(Windows, GridColumnsFitTheWidestValueOfTheWholeTable) {
    Program p(
        "create table LARGA (ID integer, NOME varchar(40), OBS varchar(400), "
        "UMA_COLUNA_DE_TITULO_LONGO integer);");
    p.db.runOne(
        "execute block as declare i integer = 1; begin while (i <= 2500) do begin "
        "insert into LARGA values (:i, 'n', null, 1); i = i + 1; end "
        "insert into LARGA values (1234567890, 'WWWWWWWWWWWWWWWWWWWWWWWWW', lpad('', 400, 'x'), "
        "2); end");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("LARGA");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            ASSERT_EQ(w.CliGrid->rowCount(), 2501);
            int wide = -1;
            for (int r = 0; r < w.CliGrid->rowCount() && wide < 0; ++r)
                if (cell(w, r, 0) == "1234567890") wide = r;
            ASSERT_GT(wide, 1000);
            for (int c : {0, 1}) {
                SCOPED_TRACE(c);
                EXPECT_GE(w.DBGrid1->columnWidth(c),
                          w.DBGrid1->sizeHintForIndex(w.CliGrid->index(wide, c)).width());
                EXPECT_LT(w.DBGrid1->columnWidth(c), ui::WorkWindow::kWidestColumn);
            }
            EXPECT_EQ(w.DBGrid1->columnWidth(2), ui::WorkWindow::kWidestColumn);
            EXPECT_GE(w.DBGrid1->columnWidth(3), w.DBGrid1->horizontalHeader()->sectionSizeHint(3));
        });
}

// Through a whole import, the preview and then the load, the status bar says what its count
// counts, with the host's thousands separators, and the banner says the stage in words at the
// same moment; the load's bar says how far each stage got out of the total the preview found
// ("1.500 de 1.500 (100%)"), the preview's, whose totals nothing knows beforehand, is busy.
// "Cancelar" is enabled exactly while a cancel still keeps the old rows, and from the commit on
// a click on it does nothing. Every state the window shows while it runs is looked at.
TEST(Windows, ImportTellsEachStageAndOffersCancelarOnlyWhileTheOldRowsCanBeKept) {
    Program p("create table BIG (ID integer not null primary key, T varchar(10));");
    p.db.runOne(
        "execute block as declare i integer = 0; begin while (i < 300) do begin "
        "insert into BIG values (:i, 'v' || :i); i = i + 1; end end");
    testsupport::TempDir elsewhere;
    const fs::path incoming = elsewhere.path() / "BIG.TXT";
    std::vector<std::string> rows;
    for (int i = 0; i < 1500; ++i)
        rows.push_back(std::to_string(i) + "|@#&*n" + std::to_string(i) + "|@#&*");
    testsupport::writeFile(incoming, tableFile("ID|@#&*T|@#&*", rows));

    struct Shown {
        int job;  // 0 the preview, 1 the load
        transfer::Stage stage;
        QString count, banner, bar;  // bar: the progress bar's text, empty while it is busy
        bool cancelEnabled;
    };
    std::vector<Shown> shown;
    Boxes boxes;
    int job = 0;
    boxes.onPreview = [&] { job = 1; };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || !w.stage()) return;
                const QProgressBar* bar = w.progressBar();
                const Shown now{
                    job,
                    *w.stage(),
                    w.rowsDoneText(),
                    w.bannerText(),
                    bar->maximum() > 0 && bar->isTextVisible() ? bar->text() : QString(),
                    w.cancelButton()->isEnabled()};
                if (shown.empty() || shown.back().job != now.job ||
                    shown.back().stage != now.stage || shown.back().count != now.count ||
                    shown.back().banner != now.banner || shown.back().bar != now.bar ||
                    shown.back().cancelEnabled != now.cancelEnabled)
                    shown.push_back(now);
                if (!transfer::cancellable(now.stage))
                    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(0);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList{importedNotice("Tabela BIG: 0 registro(s) sem alteração, 300 "
                                                 "alterado(s), 1.200 novo(s) e 0 excluído(s).")});
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, 1500));
        });
    EXPECT_EQ(p.db.dump("select count(*), min(T) from BIG where T starting with 'n'"), "1500|n0\n");

    using transfer::Stage;
    const std::map<Stage, std::uint64_t> totals{{Stage::Checking, 1500},
                                                {Stage::Comparing, 300},
                                                {Stage::Loading, 1500},
                                                {Stage::Reloading, 1500}};
    std::vector<Stage> stages[2];
    for (const Shown& s : shown) {
        SCOPED_TRACE(std::to_string(s.job) + ": " + s.count.toStdString() + " / " +
                     s.bar.toStdString());
        if (stages[s.job].empty() || stages[s.job].back() != s.stage)
            stages[s.job].push_back(s.stage);
        EXPECT_EQ(s.cancelEnabled, transfer::cancellable(s.stage));
        const std::map<Stage, std::string_view> banners{
            {Stage::Checking, msg::kCheckingBanner},
            {Stage::Comparing, msg::kComparingBanner},
            {Stage::Deleting, s.job == 0 ? msg::kCountingBanner : msg::kDeleting},
            {Stage::Loading, s.job == 0 ? msg::kCountingBanner : msg::kImportBanner},
            {Stage::Saving, msg::kSavingBanner},
            {Stage::Reloading, msg::kReloadingBanner}};
        EXPECT_EQ(s.banner, qs(banners.at(s.stage)));
        const auto total = totals.find(s.stage);
        if (s.job == 0 || total == totals.end()) {
            EXPECT_TRUE(s.bar.isEmpty());
        } else {
            // The bar's count is the status bar's.
            const QString done = s.count.section(u' ', 0, 0);
            const std::uint64_t n = QLocale::system().toULongLong(done);
            EXPECT_EQ(
                s.bar,
                str(msg::fill(msg::kProgressOf,
                              {done.toStdString(),
                               QLocale::system().toString(qulonglong{total->second}).toStdString(),
                               std::to_string(n * 100 / total->second)})));
        }
    }
    // The preview runs the whole load, and undoes it.
    EXPECT_EQ(stages[0], (std::vector<Stage>{Stage::Checking, Stage::Comparing, Stage::Deleting,
                                             Stage::Loading}));
    EXPECT_TRUE(std::is_sorted(stages[1].begin(), stages[1].end()));
    for (Stage stage :
         {Stage::Checking, Stage::Deleting, Stage::Loading, Stage::Saving, Stage::Reloading})
        EXPECT_NE(std::find(stages[1].begin(), stages[1].end(), stage), stages[1].end())
            << static_cast<int>(stage);
    // The last count each counting stage of the load showed: the whole file, the whole table.
    const auto last = [&](Stage stage) {
        const Shown* seen = nullptr;
        for (const Shown& s : shown)
            if (s.job == 1 && s.stage == stage) seen = &s;
        return seen ? seen->count + " | " + seen->bar : QString();
    };
    const QString whole =
        QString(" | ") +
        str(msg::fill(msg::kProgressOf, {QLocale::system().toString(1500).toStdString(),
                                         QLocale::system().toString(1500).toStdString(), "100"}));
    EXPECT_EQ(last(Stage::Checking), counted(msg::kCountChecking, 1500) + whole);
    EXPECT_EQ(last(Stage::Loading), counted(msg::kCountLoading, 1500) + whole);
    EXPECT_EQ(last(Stage::Reloading), counted(msg::kCountReloading, 1500) + whole);
}

// While the engine holds the first rows back (in use, the collection of a million rows an
// earlier import replaced; here a computed column that waits for a flag), the export window
// keeps processing events, and "Cancelar" stops the export there: no file, the notice says
// so. The wait gives up after 20 s, so a window that froze ends the test instead of hanging it.
TEST(Windows, ExportWindowStaysAliveWhileTheEngineHoldsTheRowsAndCanBeCancelled) {
    Program p({});
    testsupport::createWaitGo(p.db);
    p.db.run(
        "create table LENTA (ID integer, W computed by (WAIT_GO())); insert into LENTA (ID) values "
        "(1);");
    const fs::path earlier = p.db.dir().path() / "LENTA.TXT";
    testsupport::writeFile(earlier, "anterior");
    Boxes boxes;
    bool seenWaiting = false;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("LENTA");
            QTimer look;
            int rounds = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || w.stage() != transfer::Stage::Exporting ||
                    w.CliGrid->rowsHeld() > 0)
                    return;
                // A few rounds while it waits, then the operator gives up.
                if (++rounds < 5) return;
                seenWaiting = w.cancelButton()->isEnabled() &&
                              w.rowsDoneText() == counted(msg::kCountExporting, 0);
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(10);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledExport)});
            EXPECT_TRUE(idle(w));
        });
    EXPECT_TRUE(seenWaiting);
    EXPECT_EQ(testsupport::readFile(earlier), "anterior");
}

// While a row the file replaces is held by another connection's uncommitted update, the
// import waits for it (a statement that meets a lock waits); the window stays alive through
// the wait and "Cancelar" ends it with the old rows kept. The holder gives up after 20 s, so
// a window that froze ends the test instead of hanging it.
TEST(Windows, ImportWindowStaysAliveWhileARowIsLockedAndCanBeCancelled) {
    // Another user's change to PAI holds the table: the import waits to reserve it.
    Program p(
        "create table PAI (ID integer not null primary key, T varchar(10));"
        "create table FILHO (ID integer, PAI integer references PAI);");
    p.db.runOne(
        "execute block as declare i integer = 1; begin while (i <= 300) do begin "
        "insert into PAI values (:i, 'v' || :i); i = i + 1; end end");
    const std::string before = p.db.dump("select ID, T from PAI order by ID");
    testsupport::TempDir elsewhere;
    const fs::path incoming = elsewhere.path() / "PAI.TXT";
    std::vector<std::string> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back(std::to_string(i) + "|@#&*n" + std::to_string(i) + "|@#&*");
    testsupport::writeFile(incoming, tableFile("ID|@#&*T|@#&*", rows));

    db::Connection other = db::Connection::open(p.db.params());
    db::Transaction holder = other.startWrite();
    holder.execute("update PAI set T = 'preso' where ID = 150");
    std::mutex held;
    std::condition_variable done;
    bool finished = false;
    std::thread giveUp([&] {
        std::unique_lock lock(held);
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
            holder.rollback();
    });

    Boxes boxes;
    bool seenWaiting = false;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
            QTimer look;
            QString last;
            int still = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || w.stage() != transfer::Stage::Waiting) return;
                // The count standing still for rounds on end: the import waits for the table.
                still = w.rowsDoneText() == last ? still + 1 : 0;
                last = w.rowsDoneText();
                if (still < 10 || seenWaiting) return;
                seenWaiting = w.cancelButton()->isEnabled();
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(10);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledImport)});
        });
    {
        std::lock_guard lock(held);
        finished = true;
    }
    done.notify_all();
    giveUp.join();
    if (holder.isActive()) holder.rollback();
    EXPECT_TRUE(seenWaiting);
    EXPECT_EQ(p.db.dump("select ID, T from PAI order by ID"), before);
}

// A cancel deep into a large load takes the engine a while to undo; the cancel must not reach
// the reload after it. It did: the reload failed with "operation was cancelled", and the
// window swallowed that, the grid keeping what it showed under a whole table's count. Then a
// second import from the same window, on the same connection, loads.
TEST(Windows, AfterACancelledLargeImportTheReloadAndTheNextImportWork) {
    constexpr int kRows = 300000;
    Program p("create table GRANDE (ID integer not null primary key, T varchar(12));");
    p.db.runOne("execute block as declare i integer = 0; begin while (i < " +
                std::to_string(kRows) +
                ") do begin insert into GRANDE values (:i, 'v' || :i); i = i + 1; end end");
    const std::string before = p.db.dump("select count(*), min(T), max(T) from GRANDE");
    testsupport::TempDir elsewhere;
    const fs::path incoming = elsewhere.path() / "GRANDE.TXT";
    std::vector<std::string> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(std::to_string(i) + "|@#&*n" + std::to_string(i) + "|@#&*");
    testsupport::writeFile(incoming, tableFile("ID|@#&*T|@#&*", rows));
    rows.clear();

    Boxes boxes;
    bool cancelledWhileLoading = false;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
            QTimer look;
            int loading = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || w.stage() != transfer::Stage::Loading || cancelledWhileLoading)
                    return;
                // Some rounds into the load, so many rows are there to undo.
                if (++loading < 30) return;
                cancelledWhileLoading = w.cancelButton()->isEnabled();
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(10);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            look.stop();
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledImport)});
            EXPECT_EQ(w.CliGrid->rowCount(), kRows);
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, kRows));
            EXPECT_TRUE(cell(w, 0, 1).startsWith('v')) << cell(w, 0, 1).toStdString();

            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList{importedNotice("Tabela GRANDE: 0 registro(s) sem alteração, "
                                                 "300.000 alterado(s), 0 novo(s) e 0 "
                                                 "excluído(s).")});
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, kRows));
            EXPECT_TRUE(cell(w, 0, 1).startsWith('n')) << cell(w, 0, 1).toStdString();
        });
    EXPECT_TRUE(cancelledWhileLoading);
    EXPECT_EQ(p.db.dump("select count(*), min(T), max(T) from GRANDE"),
              std::to_string(kRows) + "|n0|n99999\n");
    EXPECT_NE(before, p.db.dump("select count(*), min(T), max(T) from GRANDE"));
}

// A reload that fails after the import is said on a line of its own under the import's
// outcome, and the grid no longer shows the rows an earlier read left as if they were the table.
TEST(Windows, AReloadThatFailsIsSaidAndTheGridMarked) {
    Program p("create sequence QUEBRA; create exception LEITURA_RECUSADA 'leitura recusada';");
    p.db.runOne(
        "create function LER returns integer as begin "
        "if (gen_id(QUEBRA, 0) <> 0) then exception LEITURA_RECUSADA; return 1; end");
    p.db.runOne("create table T (ID integer, R computed by (cast(LER() as blob sub_type text)))");
    testsupport::TempDir elsewhere;
    const fs::path incoming = elsewhere.path() / "T.TXT";
    testsupport::writeFile(incoming, tableFile("ID|@#&*", {"1|@#&*", "2|@#&*"}));
    Boxes boxes;
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            const std::string loaded = "Tabela T: 2 registro(s) carregados no lugar de 0.";
            EXPECT_EQ(boxes.takeTexts(), QStringList{importedNotice(loaded)});
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, 2));

            // From now on the table cannot be read.
            p.db.runOne("execute block as declare n bigint; begin n = gen_id(QUEBRA, 1); end");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            const QStringList texts = boxes.takeTexts();
            ASSERT_EQ(texts.size(), 1);
            const QString gridLine = qs(msg::fill(msg::kGridFailed, {""}));
            const QString outcome =
                importedNotice("Tabela T: 2 registro(s) carregados no lugar de 2.") + "\n";
            EXPECT_TRUE(texts[0].startsWith(outcome + gridLine)) << texts[0].toStdString();
            EXPECT_GT(texts[0].size(), outcome.size() + gridLine.size()) << "the reason is given";
            EXPECT_EQ(w.CliGrid->rowCount(), 0);
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridPartial, 0));
            EXPECT_TRUE(idle(w));
        });
    EXPECT_EQ(p.db.dump("select ID from T order by ID"), "1\n2\n");
}

// The file dialog opens first in the ZEV folder, then in the folder of the file chosen last (kept
// in the user's settings, so from one run to the next too), and offers the table files with all
// files beside them.
TEST(Windows, FileDialogOpensInTheZevFolderThenInTheLastFolderUsed) {
    Program p(kSchema);
    testsupport::TempDir first, second;
    for (const auto* dir : {&first, &second})
        testsupport::writeFile(dir->path() / "VAZIA.TXT", tableFile("ID|@#&*", {}));
    Boxes boxes;
    for (const auto* dir : {&first, &second, &first}) {
        boxes.fileToChoose = QString::fromStdString((dir->path() / "VAZIA.TXT").string());
        whileShown<ui::TFPegaArq>(
            [&] { p.menu.PegarTXT1->trigger(); },
            [&](ui::TFPegaArq& w) {
                QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                toTheEnd(w);
                EXPECT_EQ(boxes.takeTexts(),
                          QStringList{importedNotice(
                              "Tabela VAZIA: 0 registro(s) carregados no lugar de 0.")});
            });
    }
    const auto folder = [](const fs::path& d) {
        return QFileInfo(QString::fromStdString(d.string())).absoluteFilePath();
    };
    ASSERT_EQ(boxes.fileDialogFolders.size(), 3);
    EXPECT_EQ(boxes.fileDialogFolders[0], folder(p.db.dir().path()));
    EXPECT_EQ(boxes.fileDialogFolders[1], folder(first.path()));
    EXPECT_EQ(boxes.fileDialogFolders[2], folder(second.path()));
    EXPECT_EQ(boxes.fileDialogFilters,
              QStringList({qs(msg::kTableFilesFilter), qs(msg::kAllFilesFilter)}));
}

// Values are shown by their column's character set (the files keep the bytes), names and the
// values inside messages too. Text of no declared set is UTF-8 when it is valid UTF-8, else
// Windows-1252.
TEST(Windows, TextIsShownInEachColumnsCharacterSet) {
    Program p(
        "create table \"CIDADÃOS\" (ID integer, W varchar(20) character set WIN1252, "
        "L varchar(20) character set ISO8859_1, U varchar(20) character set UTF8, "
        "N varchar(20) character set NONE, O varchar(20) character set OCTETS, "
        "B blob sub_type text character set WIN1252, \"AÇÃO\" char(3) character set WIN1252);"
        "insert into \"CIDADÃOS\" values (1, 'S\xE3o Paulo \x80', 'Jos\xE9', 'S\xC3\xA3o "
        "Lu\xC3\xADs', "
        "'Concei\xE7\xE3o', 'Jo\xE3o', 'A\xE7\xFA"
        "car', '\xC9');"
        "insert into \"CIDADÃOS\" values (2, '\x93"
        "aspas\x94', null, null, 'Concei\xC3\xA7\xC3\xA3o', null, null, null);");
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            QStringList names;
            for (int i = 0; i < w.ComboBox1->count(); ++i) names << w.ComboBox1->itemText(i);
            EXPECT_TRUE(names.contains(QString::fromUtf8("CIDADÃOS")))
                << names.join(",").toStdString();
            w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(QString::fromUtf8("CIDADÃOS")));
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            boxes.takeTexts();
            ASSERT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(w.CliGrid->headerData(7, Qt::Horizontal).toString(),
                      QString::fromUtf8("AÇÃO"));
            const std::vector<std::pair<int, const char*>> row0 = {
                {1, "São Paulo €"}, {2, "José"},   {3, "São Luís"}, {4, "Conceição"},
                {5, "João"},        {6, "Açúcar"}, {7, "É  "}};
            for (const auto& [column, text] : row0)
                EXPECT_EQ(cell(w, 0, column), QString::fromUtf8(text)) << column;
            EXPECT_EQ(cell(w, 1, 1), QString::fromUtf8("“aspas”"));
            EXPECT_EQ(cell(w, 1, 4), QString::fromUtf8("Conceição"));
        });
    // The file holds the bytes as the database does.
    const std::string file = testsupport::readFile(p.db.dir().path() / "CIDADÃOS.TXT");
    EXPECT_NE(file.find("|@#&*S\xE3o Paulo \x80|@#&*Jos\xE9|@#&*S\xC3\xA3o Lu\xC3\xADs|@#&*"),
              std::string::npos);

    // A value of the file inside a message reads as the operator wrote it.
    testsupport::TempDir elsewhere;
    const fs::path bad = elsewhere.path() / "CIDADÃOS.TXT";
    testsupport::writeFile(bad, tableFile("ID|@#&*", {"S\xE3o|@#&*"}));
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) {
                                      return QString::fromStdString(bad.string());
                                  };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                                  EXPECT_EQ(cell(w, 0, 1), QString::fromUtf8("São Paulo €"));
                              });
    const std::string expected = msg::fill(
        msg::kBadValue, {"CIDADÃOS.TXT", "4", "ID", msg::fill(msg::kNotANumber, {"São"})});
    EXPECT_EQ(boxes.takeTexts(), QStringList{ui::errorBoxText(str(expected))});
}

TEST(Windows, SairEndsTheEventLoopAlsoAfterAWorkWindowWasOpened) {
    Program p(kSchema);
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); }, [](ui::TFPegaArq&) {});
    QTimer::singleShot(0, p.menu.Sair1, &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(p.menu.isVisible());
}

TEST(Windows, ClockShowsItsFirstTickAfterOneSecond) {
    testsupport::TestDb db;
    app::Tconect conect;
    ui::TFPegaArq w(conect.session());
    EXPECT_TRUE(w.statusPanel(0).isEmpty());
    EXPECT_TRUE(w.statusPanel(1).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.statusPanel(0).isEmpty(); }, 5000));
    EXPECT_TRUE(QRegularExpression("^ \\d\\d:\\d\\d:\\d\\d$").match(w.statusPanel(0)).hasMatch());
    EXPECT_FALSE(w.statusPanel(1).isEmpty());
}

struct ClockCase {
    const char* name;
    QLocale locale;
    QDateTime now;
    const char* time;
    const char* date;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class Clock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(Clock, FormatsTimeAndLongDate) {
    const ui::ClockTexts texts = ui::clockTexts(GetParam().now, GetParam().locale);
    EXPECT_EQ(texts.time, QString::fromUtf8(GetParam().time));
    EXPECT_EQ(texts.date, QString::fromUtf8(GetParam().date));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, Clock,
    ::testing::Values(ClockCase{"Brazil", QLocale(QLocale::Portuguese, QLocale::Brazil),
                                QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)), " 09:07:03",
                                " terça-feira, 05 de março de 2024"},
                      ClockCase{"UnitedStates", QLocale(QLocale::English, QLocale::UnitedStates),
                                QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), " 23:59:59",
                                " domingo, 31 de dezembro de 2023"},
                      ClockCase{"C", QLocale::c(),
                                QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), " 23:59:59",
                                " domingo, 31 de dezembro de 2023"},
                      ClockCase{"Portugal", QLocale(QLocale::Portuguese, QLocale::Portugal),
                                QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)), " 09:07:03",
                                " terça-feira, 05 de março de 2024"}),
    [](const auto& info) { return std::string(info.param.name); });

// The grid's rows: bytes kept as given (null and empty apart), the view told once per publish.
TEST(GridModel, HoldsValuesCompactlyAndPublishesInBatches) {
    ui::GridModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.reset({{"A"}, {"B"}});
    const std::optional<std::string_view> row[] = {std::string_view(""), std::nullopt};
    for (int i = 0; i < 1000; ++i) {
        const std::string a = std::to_string(i);
        const std::optional<std::string_view> values[] = {
            a, i % 2 ? std::optional<std::string_view>("x") : std::nullopt};
        model.addRow(i == 500 ? std::span(row) : std::span(values));
    }
    EXPECT_EQ(model.rowCount(), 0);
    model.publish();
    model.publish();
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.value(999, 0), "999");
    EXPECT_EQ(model.value(999, 1), "x");
    EXPECT_EQ(model.value(998, 1), std::nullopt);
    EXPECT_EQ(model.value(500, 0), "");
    EXPECT_EQ(model.value(500, 1), std::nullopt);
    model.reset({{"C"}});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "C");
}

}  // namespace
