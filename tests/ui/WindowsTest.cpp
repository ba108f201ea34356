// The windows driven as a user would, against a real embedded database and real files.

#include "app/Settings.h"
#include "app/Uconect.h"
#include "text/messages.h"
#include "tests/support/TestDb.h"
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
#include <QFileDialog>
#include <QFrame>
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
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ui::qs;

QString str(const std::string& s) {
    return QString::fromStdString(s);
}

// Every message box that opens is recorded and answered; a file dialog is answered with
// `fileToChoose`.
class Boxes : public QObject {
  public:
    struct Seen {
        QString caption, text;
        QMessageBox::Icon icon;
        int buttons;
        QString detail;
    };

    Boxes() {
        connect(&timer_, &QTimer::timeout, this, &Boxes::look);
        timer_.start(5);
    }

    std::vector<Seen> seen;
    QString fileToChoose;
    QString fileDialogCaption;

    // The texts seen since the last call.
    QStringList takeTexts() {
        QStringList out;
        for (const auto& s : seen) out << s.text;
        seen.clear();
        return out;
    }

  private:
    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            seen.push_back({box->windowTitle(), box->text(), box->icon(),
                            static_cast<int>(box->buttons().size()), box->detailedText()});
            // "Mostrar detalhes" is a button of the box too; OK is the one that answers it.
            QAbstractButton* answer = box->button(QMessageBox::Ok);
            (answer ? answer : box->buttons().first())->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
            fileDialogCaption = dialog->windowTitle();
            dialog->selectFile(fileToChoose);
            static_cast<QDialog*>(dialog)->accept();
        }
    }

    QTimer timer_;
};

// Opens a modal window through `open` and runs `script` on it while it is shown; then
// closes it, so a failing script cannot leave the test waiting.
template <class Window>
void whileShown(const std::function<void()>& open, const std::function<void(Window&)>& script) {
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "no modal window of the expected kind";
            return;
        }
        script(*w);
        w->close();
    });
    open();
}

// The ZEV database's module, opened from the test database's ZEV.INI.
struct Program {
    explicit Program(std::string_view schema) : db(schema) {
        ui::setErrorHandler(nullptr);  // as at the program's start
        app::conect = &conect;
        menu.show();
    }
    ~Program() { app::conect = nullptr; }
    testsupport::TestDb db;
    app::Tconect conect;
    ui::TFMenu menu;
};

constexpr std::string_view kSchema = R"(
create table CLIENTES (CODIGO integer not null primary key, NOME varchar(30), CIDADE varchar(30));
insert into CLIENTES values (1, 'Último café', 'Recife');
insert into CLIENTES values (2, 'Ana', null);
create table VAZIA (ID integer);
)";

std::string tableFile(const std::string& header, const std::vector<std::string>& rows) {
    std::string text =
        std::string(690, '-') + "\r\n" + header + "\r\n" + std::string(687, '-') + "\r\n";
    for (const auto& r : rows) text += r + "\r\n";
    return text;
}

QString cell(const ui::WorkWindow& w, int row, int column) {
    return w.CliGrid->data(w.CliGrid->index(row, column)).toString();
}

bool idle(const ui::WorkWindow& w) {
    return !w.running() && w.Panel2->isHidden() && w.BitBtn7->isEnabled() &&
           w.BitBtn5->isEnabled() && w.cancelButton()->isHidden();
}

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
            // Tab goes round without ever stopping on "Sair"; Alt+S closes.
            w.ComboBox1->setFocus();
            QSet<QWidget*> reached;
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                reached.insert(QApplication::focusWidget());
            }
            EXPECT_TRUE(reached.contains(w.BitBtn7));
            EXPECT_FALSE(reached.contains(w.BitBtn5));
            QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_S, Qt::AltModifier);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !w.isVisible(); }));  // the button's animated click
        });
    // The window stays, hidden, owned by the main window; the error box is installed.
    EXPECT_EQ(ui::FgeraArqtxt, shown);
    EXPECT_EQ(shown->parent(), &p.menu);
    EXPECT_EQ(ui::errorHandler(), &ui::TFgeraArqtxt::TrataErro);
}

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

TEST(Windows, EmptyAndUnknownTablesAreToldAndWriteNothing) {
    Program p(kSchema);
    const fs::path earlier = p.db.dir().path() / "VAZIA.TXT";
    testsupport::writeFile(earlier, "anterior");
    struct Case {
        QString typed;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"VAZIA", std::string(msg::kEmptyTable)},
        {"NADA", msg::fill(msg::kTableNotFound, {"NADA"})},
        {"", std::string(msg::kNoTableName)},
    };
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     for (const auto& c : cases) {
                                         SCOPED_TRACE(c.typed.toStdString());
                                         w.ComboBox1->setEditText(c.typed);
                                         QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                         EXPECT_EQ(boxes.takeTexts(), QStringList{str(c.notice)});
                                         EXPECT_TRUE(idle(w));
                                     }
                                 });
    EXPECT_EQ(testsupport::readFile(earlier), "anterior");
    EXPECT_FALSE(fs::exists(p.db.dir().path() / "NADA.TXT"));
}

TEST(Windows, ImportThroughTheFileDialogAfterTheWaitLoadsAndShowsTheTable) {
    Program p(kSchema);
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "clientes.txt";
    testsupport::writeFile(file, tableFile("CODIGO|@#&*NOME|@#&*CIDADE|@#&*",
                                           {"7|@#&*Zé|@#&*Olinda|@#&*", "8|@#&*Bia|@#&*|@#&*"}));
    Boxes boxes;
    boxes.fileToChoose = QString::fromStdString(file.string());
    qint64 elapsed = 0;
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  EXPECT_EQ(w.windowTitle(), qs(msg::kImportCaption));
                                  EXPECT_EQ(w.toolTip(), "Texto que vai aparecer junto ao mouse");
                                  QElapsedTimer clock;
                                  clock.start();
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  elapsed = clock.elapsed();
                                  EXPECT_EQ(w.Edit1->text(), "CLIENTES.TXT");
                                  EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kImported)});
                                  ASSERT_EQ(w.CliGrid->rowCount(), 2);
                                  EXPECT_EQ(cell(w, 0, 1), QString::fromUtf8("Zé"));
                                  EXPECT_TRUE(idle(w));

                                  // A dismissed dialog does nothing.
                                  boxes.fileToChoose.clear();
                                  w.OpenDialog1 = [](QWidget*) { return QString(); };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  EXPECT_TRUE(boxes.takeTexts().isEmpty());
                                  EXPECT_EQ(w.Edit1->text(), "CLIENTES.TXT");
                              });
    EXPECT_GE(elapsed, 2000);
    EXPECT_EQ(boxes.fileDialogCaption, "Abrir");
    EXPECT_EQ(p.db.dump("select CODIGO, NOME, CIDADE from CLIENTES order by CODIGO"),
              "7|Zé|Olinda\n8|Bia|<null>\n");
}

// The file-name box shows the name as the core upper-cases it, and that name finds the table.
TEST(Windows, TheFileNameBoxUpperCasesAsTheTablesAreMatched) {
    Program p("create table \"AÇÃO\" (ID integer); create table \"STRAßE\" (ID integer);");
    testsupport::TempDir elsewhere;
    Boxes boxes;
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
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
                                      EXPECT_EQ(w.Edit1->text(), QString::fromUtf8(c.shown));
                                      EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kImported)}) << c.file;
                                      EXPECT_EQ(p.db.dump("select ID from \"" + std::string(c.table) + "\""), "5\n");
                                  }
                              });
}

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
                w.wait = {};
                w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(bad.string()); };
                QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                EXPECT_TRUE(idle(w));
                EXPECT_EQ(w.CliGrid->rowCount(), 1);  // reloaded: the table kept its row
            });
    };

    ASSERT_EQ(ui::errorHandler(), nullptr);
    importBad();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, "Tarvolo");
    EXPECT_EQ(boxes.seen[0].text, notATableFile);
    boxes.seen.clear();

    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.ComboBox1->setEditText("RUIM");
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     EXPECT_TRUE(idle(w));
                                 });
    importBad();  // the error box stays installed after its window closed
    ASSERT_EQ(boxes.seen.size(), 2u);
    for (const auto& seen : boxes.seen) {
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons, 1);
    }
    EXPECT_EQ(boxes.seen[0].text, errorBox);
    EXPECT_EQ(boxes.seen[1].text, ui::errorBoxText(notATableFile));
    EXPECT_FALSE(fs::exists(p.db.dir().path() / "RUIM.TXT"));
    EXPECT_EQ(p.db.dump("select V from RUIM"), "a|@#&*b\n");
}

// A refusal of the database: the error box gives the reason in Portuguese, the database's own
// text under "Mostrar detalhes".
TEST(Windows, TheErrorBoxShowsARefusalsReasonAndItsDetail) {
    Program p("create table DUP (ID integer not null primary key); insert into DUP values (1);");
    testsupport::TempDir elsewhere;
    const fs::path file = elsewhere.path() / "DUP.TXT";
    testsupport::writeFile(file, tableFile("ID|@#&*", {"2|@#&*", "2|@#&*"}));
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); }, [&](ui::TFgeraArqtxt&) {});
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.wait = {};
                                  w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(file.string()); };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                              });
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, "Error");
    EXPECT_EQ(boxes.seen[0].text,
              ui::errorBoxText(QString::fromUtf8("Arquivo DUP.TXT, linha 5, coluna ID: o banco de dados recusou o registro: "
                                                 "o valor 2 da coluna ID repete a chave primária de outro registro. Nada "
                                                 "foi alterado.")));
    EXPECT_TRUE(boxes.seen[0].detail.startsWith("violation of PRIMARY or UNIQUE KEY constraint")) << boxes.seen[0].detail.toStdString();
    EXPECT_EQ(p.db.dump("select ID from DUP"), "1\n");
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
    auto cancelWhenRunning = [](ui::WorkWindow& w, QWidget* nameBox, Probe& probe) {
        auto* timer = new QTimer(&w);
        QObject::connect(timer, &QTimer::timeout, timer, [&w, nameBox, &probe, timer] {
            if (!w.running() || !w.Panel2->isVisible()) return;
            probe.seenRunning = true;
            probe.busyLooksRight = !w.BitBtn7->isEnabled() && !w.BitBtn5->isEnabled() &&
                                   !nameBox->isEnabled() && w.progressBar()->isVisible() &&
                                   w.cancelButton()->isVisible() && w.cancelButton()->isEnabled();
            QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            timer->deleteLater();
        });
        timer->start(0);
    };

    Boxes boxes;
    Probe exportProbe, importProbe;
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     w.ComboBox1->setEditText("BIG");
                                     cancelWhenRunning(w, w.ComboBox1, exportProbe);
                                     QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                     EXPECT_EQ(boxes.takeTexts(),
                                               QStringList{qs(msg::kCancelledExport)});
                                     EXPECT_TRUE(idle(w));
                                 });
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.wait = {};
            w.OpenDialog1 = [&](QWidget*) { return QString::fromStdString(incoming.string()); };
            cancelWhenRunning(w, w.Edit1, importProbe);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledImport)});
            EXPECT_TRUE(idle(w));
            EXPECT_EQ(w.CliGrid->rowCount(), 300);
            EXPECT_EQ(cell(w, 0, 1), "v0");
        });
    for (const Probe* probe : {&exportProbe, &importProbe}) {
        EXPECT_TRUE(probe->seenRunning);
        EXPECT_TRUE(probe->busyLooksRight);
    }
    EXPECT_EQ(testsupport::readFile(earlier), "anterior");
    EXPECT_EQ(std::distance(fs::directory_iterator(p.db.dir().path()), fs::directory_iterator()), 3)
        << "no temporary file left beside zev.gdb, ZEV.INI and BIG.TXT";
    EXPECT_EQ(p.db.dump("select ID, T from BIG order by ID"), rowsBefore);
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
    app::conect = &conect;
    ui::TFPegaArq w;
    EXPECT_EQ(w.Timer1->interval(), 1000);
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_TRUE(w.statusPanel(0).isEmpty());
    EXPECT_TRUE(w.statusPanel(1).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.statusPanel(0).isEmpty(); }, 5000));
    EXPECT_TRUE(QRegularExpression("^ \\d\\d:\\d\\d:\\d\\d$").match(w.statusPanel(0)).hasMatch());
    EXPECT_FALSE(w.statusPanel(1).isEmpty());
    app::conect = nullptr;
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
                                " Sunday, 31 de December de 2023"}),
    [](const auto& info) { return std::string(info.param.name); });

// The grid's rows: bytes kept as given (null and empty apart), the view told once per publish.
TEST(GridModel, HoldsValuesCompactlyAndPublishesInBatches) {
    ui::GridModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.reset({"A", "B"});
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
    model.reset({"C"});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "C");
}

}  // namespace
