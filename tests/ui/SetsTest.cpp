// Sets of tables through the windows: several tables exported from one moment, several files
// previewed and loaded as one, and a set refused with every table as it was; driven as a user
// would, against a real embedded database and real files.

#include "app/Settings.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "tests/ui/Support.h"
#include "text/messages.h"
#include "ui/GeraArq.h"
#include "ui/Menu.h"
#include "ui/TablePicker.h"
#include "ui/pegaArq.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using ui::qs;

QString path(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Runs `script` on the next table choice that shows, as the operator answers it.
class PickerAnswer : public QObject {
  public:
    explicit PickerAnswer(std::function<void(ui::TablePicker&)> script)
        : script_(std::move(script)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* picker = qobject_cast<ui::TablePicker*>(QApplication::activeModalWidget());
            if (!picker || !picker->isVisible()) return;
            timer_.stop();
            seen = true;
            script_(*picker);
        });
        timer_.start(5);
    }
    bool seen = false;

  private:
    std::function<void(ui::TablePicker&)> script_;
    QTimer timer_;
};

QStringList names(const ui::TablePicker& picker, bool markedOnly) {
    QStringList out;
    for (int i = 0; i < picker.list->count(); ++i)
        if (!markedOnly || picker.list->item(i)->checkState() == Qt::Checked)
            out << picker.list->item(i)->text();
    return out;
}

// Orders and their items, and a table whose rows come only once the test lets them.
constexpr std::string_view kOrders = R"(
create table ITENS (ID integer not null primary key, PEDIDO integer not null references PEDIDOS (ID));
create table VAZIA (ID integer);
)";

// The export window's "Várias tabelas": the tables marked in a list (the box's table the first
// time, those of the last set then, "Todas as tabelas" for all) go into their files from one
// moment as one export; the status bar counts the rows of all, the notice says each table's
// outcome, and the grid and the box stay with the table they showed. A cancel keeps every
// earlier file, also those of tables already read.
TEST(Sets, TheExportWindowWritesSeveralTablesAsOneExport) {
    Program p({});
    testsupport::createWaitGo(p.db);
    p.db.run("create table PEDIDOS (ID integer not null primary key, T varchar(10));" +
             std::string(kOrders) +
             "create table LENTA (ID integer, W computed by (WAIT_GO()));"
             "insert into PEDIDOS values (1, 'um'); insert into PEDIDOS values (2, 'dois');"
             "insert into ITENS values (10, 1); insert into ITENS values (11, 1); insert into "
             "ITENS values (20, 2);"
             "insert into LENTA (ID) values (1);");
    const fs::path dir = p.db.dir().path();
    const std::string folder = app::zevFolderForNotice();
    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            w.ComboBox1->setEditText("PEDIDOS");
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            ASSERT_EQ(boxes.takeTexts().size(), 1);
            ASSERT_EQ(w.CliGrid->rowCount(), 2);

            // The box's table marked; ITENS marked with Space.
            QStringList offered, marked;
            PickerAnswer first([&](ui::TablePicker& picker) {
                offered = names(picker, false);
                marked = names(picker, true);
                EXPECT_EQ(picker.all->checkState(), Qt::PartiallyChecked);
                picker.list->setCurrentRow(0);
                QTest::keyClick(picker.list, Qt::Key_Space);
                EXPECT_EQ(picker.count->text(), qs(msg::kSetChoiceMarked).arg("2", "4"));
                QTest::mouseClick(picker.run, Qt::LeftButton);
            });
            QTest::mouseClick(w.tablesButton, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_TRUE(first.seen);
            EXPECT_EQ(offered, QStringList({"ITENS", "LENTA", "PEDIDOS", "VAZIA"}));
            EXPECT_EQ(marked, QStringList({"PEDIDOS"}));
            EXPECT_EQ(boxes.takeTexts(),
                      QStringList{str(msg::fill(msg::kSetExported, {"2"}) + "\n" +
                                      msg::fill(msg::kExported, {"ITENS", folder}) + "\n" +
                                      msg::fill(msg::kExported, {"PEDIDOS", folder}))});
            EXPECT_EQ(testsupport::dataLines(testsupport::readFile(dir / "ITENS.TXT")),
                      "10|@#&*1|@#&*\r\n11|@#&*1|@#&*\r\n20|@#&*2|@#&*\r\n");
            EXPECT_EQ(testsupport::dataLines(testsupport::readFile(dir / "PEDIDOS.TXT")),
                      "1|@#&*um|@#&*\r\n2|@#&*dois|@#&*\r\n");
            EXPECT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(w.CliGrid->headerData(1, Qt::Horizontal).toString(), "T");
            EXPECT_EQ(w.ComboBox1->currentText(), "PEDIDOS");
            EXPECT_TRUE(idle(w));
            EXPECT_TRUE(w.tablesButton->isEnabled());

            // All of them, by Alt+V and "Todas as tabelas": the export waits in LENTA, after ITENS
            // was read, and is cancelled there.
            p.db.run("insert into ITENS values (12, 1);");
            const std::string items = testsupport::readFile(dir / "ITENS.TXT");
            QStringList remembered;
            PickerAnswer all([&](ui::TablePicker& picker) {
                remembered = names(picker, true);
                QTest::mouseClick(picker.all, Qt::LeftButton, {},
                                  QPoint(6, picker.all->height() / 2));  // on its box
                EXPECT_EQ(names(picker, true), offered);
                EXPECT_EQ(picker.all->checkState(), Qt::Checked);
                QTest::keyClick(picker.list, Qt::Key_Return);
            });
            QTimer look;
            QString waiting;
            bool busyLooksRight = false;
            int rounds = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!w.running() || w.stage() != transfer::Stage::Exporting) return;
                if (w.rowsDoneText() != counted(msg::kCountExportingSet, 4) || ++rounds < 5) return;
                waiting = w.rowsDoneText();
                busyLooksRight = !w.BitBtn7->isEnabled() && !w.tablesButton->isEnabled() &&
                                 !w.ComboBox1->isEnabled();
                look.stop();
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
            });
            look.start(10);
            w.activateWindow();  // back from the notice
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(w.ComboBox1, Qt::Key_V, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return all.seen; }));
            toTheEnd(w);
            EXPECT_EQ(remembered, QStringList({"ITENS", "PEDIDOS"}));
            EXPECT_EQ(waiting, counted(msg::kCountExportingSet, 4));
            EXPECT_TRUE(busyLooksRight);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledSetExport)});
            EXPECT_EQ(testsupport::readFile(dir / "ITENS.TXT"), items);
            EXPECT_TRUE(idle(w));

            // Let go, all of them are written; the empty table's file holds its header alone.
            db::Connection other = db::Connection::open(p.db.params());
            testsupport::releaseWaitGo(other);
            PickerAnswer again(
                [&](ui::TablePicker& picker) { QTest::mouseClick(picker.run, Qt::LeftButton); });
            QTest::mouseClick(w.tablesButton, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(
                boxes.takeTexts(),
                QStringList{str(msg::fill(msg::kSetExported, {"4"}) + "\n" +
                                msg::fill(msg::kExported, {"ITENS", folder}) + "\n" +
                                msg::fill(msg::kExported, {"LENTA", folder}) + "\n" +
                                msg::fill(msg::kExported, {"PEDIDOS", folder}) + "\n" +
                                msg::fill(msg::kSetEmptyTableHeader, {"VAZIA", "VAZIA.TXT"}))});
            EXPECT_NE(testsupport::readFile(dir / "ITENS.TXT"), items);
            EXPECT_EQ(testsupport::dataLines(testsupport::readFile(dir / "VAZIA.TXT")), "");
        });
}

// Clients, their orders and the orders' notes; a load of the clients' and orders' files reaches
// the notes through the database's rule.
constexpr std::string_view kShop = R"(
create table CLIENTES (ID integer not null primary key, NOME varchar(20));
create table PEDIDOS (ID integer not null primary key, CLIENTE integer not null references CLIENTES (ID) on delete cascade,
                      TOTAL integer);
create table NOTAS (ID integer not null primary key, PEDIDO integer references PEDIDOS (ID) on delete cascade);
create table A (ID integer not null primary key, B integer not null);
create table B (ID integer not null primary key, A integer not null references A (ID));
alter table A add constraint A_B foreign key (B) references B (ID);
insert into CLIENTES values (1, 'Ana');
insert into CLIENTES values (2, 'Bia');
insert into PEDIDOS values (10, 1, 100);
insert into PEDIDOS values (20, 2, 200);
insert into PEDIDOS values (21, 2, 210);
insert into NOTAS values (100, 20);
insert into NOTAS values (101, 21);
)";

std::string shop(testsupport::TestDb& db) {
    return db.dump("select * from CLIENTES order by 1") + "--\n" +
           db.dump("select * from PEDIDOS order by 1") + "--\n" +
           db.dump("select * from NOTAS order by 1");
}

const std::string kClients = "ID|@#&*NOME|@#&*", kOrdersHeader = "ID|@#&*CLIENTE|@#&*TOTAL|@#&*";

// Two files chosen together in the file dialog: the preview tells the whole set's effect (each
// table's rows kept, changed, added and removed, the rows of another table the rules delete,
// the warning), nothing changes until "Substituir", and then both load as one; the notice keeps
// the system's text and adds a line a table. The box names the set, and Enter in it, or the
// folder's name, previews the same set again.
TEST(Sets, TwoFilesArePreviewedTogetherAndLoadedAsOne) {
    Program p(kShop);
    testsupport::TempDir elsewhere;
    const fs::path folder = elsewhere.path() / "conjunto";
    fs::create_directory(folder);
    testsupport::writeFile(folder / "CLIENTES.TXT",
                           tableFile(kClients, {"1|@#&*Ana|@#&*", "3|@#&*Caio|@#&*"}));
    testsupport::writeFile(
        folder / "PEDIDOS.TXT",
        tableFile(kOrdersHeader, {"10|@#&*1|@#&*150|@#&*", "30|@#&*3|@#&*300|@#&*"}));
    const std::string before = shop(p.db);
    std::string duringPreview;
    Boxes boxes;
    boxes.filesToChoose = {path(folder / "PEDIDOS.TXT"), path(folder / "CLIENTES.TXT")};
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    boxes.onBox = [&](QMessageBox& box) {
        if (box.objectName() == "preview") icon = box.icon();
    };
    boxes.onPreview = [&] { duringPreview = shop(p.db); };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            ASSERT_EQ(boxes.previews.size(), 1) << boxes.takeTexts().join("\n").toStdString();
            EXPECT_EQ(boxes.previews[0],
                      QString::fromUtf8(
                          "Os 2 arquivos trazem 4 registro(s) para 2 tabelas, carregadas juntas "
                          "numa só transação: tudo ou "
                          "nada.\n"
                          "Se eles forem carregados:\n"
                          "\u2022 CLIENTES, 2 registro(s) no arquivo: 1 sem alteração, 0 "
                          "alterado(s), 1 novo(s) e 1 "
                          "excluído(s)\n"
                          "\u2022 PEDIDOS, 2 registro(s) no arquivo: 0 sem alteração, 1 "
                          "alterado(s), 1 novo(s) e 2 "
                          "excluído(s)\n\n"
                          "Em outras tabelas, pelas regras do banco de dados, 2 registro(s) da "
                          "tabela NOTAS seriam "
                          "excluídos.\n\n"
                          "Atenção: 2 dos 3 registros da tabela PEDIDOS (66%) serão excluídos.\n\n"
                          "Substituir os registros das 2 tabelas pelos dos arquivos?"));
            EXPECT_EQ(icon, QMessageBox::Warning);
            EXPECT_EQ(duringPreview, before);
            EXPECT_EQ(boxes.takeTexts(), QStringList{QString::fromUtf8(
                                             "Gerado Com Sucesso!\n"
                                             "2 tabela(s) carregadas numa só transação. Pelas "
                                             "regras do banco de dados, 2 registro(s) da "
                                             "tabela NOTAS foram excluídos.\n"
                                             "CLIENTES: 2 registro(s) no arquivo CLIENTES.TXT; 1 "
                                             "sem alteração, 0 alterado(s), 1 novo(s) e 1 "
                                             "excluído(s).\n"
                                             "PEDIDOS: 2 registro(s) no arquivo PEDIDOS.TXT; 0 sem "
                                             "alteração, 1 alterado(s), 1 novo(s) e 2 "
                                             "excluído(s).")});
            EXPECT_EQ(shop(p.db), "1|Ana\n3|Caio\n--\n10|1|150\n30|3|300\n--\n");
            // The grid: the set's first table, the one the others refer to, as it now stands.
            ASSERT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(w.CliGrid->headerData(1, Qt::Horizontal).toString(), "NOME");
            EXPECT_EQ(cell(w, 1, 1), "Caio");
            EXPECT_EQ(w.rowsDoneText(), counted(msg::kGridWhole, 2));
            EXPECT_EQ(w.Edit1->text(), "\"PEDIDOS.TXT\" \"CLIENTES.TXT\"");
            EXPECT_TRUE(idle(w));

            // The same set by Enter in the box, then by its folder's name: nothing would change,
            // and "Cancelar" goes back with nothing said.
            boxes.replace = false;
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            w.Edit1->setText(path(folder).toLower());
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            ASSERT_EQ(boxes.previews.size(), 3);
            for (int i : {1, 2}) {
                EXPECT_TRUE(boxes.previews[i].contains(str(
                    "\u2022 " + msg::fill(msg::kSetPreviewTableSame, {"CLIENTES", "2"}) +
                    "\n\u2022 " + msg::fill(msg::kSetPreviewTableSame, {"PEDIDOS", "2"}) + "\n\n")))
                    << boxes.previews[i].toStdString();
            }
            EXPECT_TRUE(boxes.takeTexts().isEmpty());
            EXPECT_EQ(w.Edit1->text(), "\"PEDIDOS.TXT\" \"CLIENTES.TXT\"");
            EXPECT_TRUE(idle(w));
        });
    EXPECT_EQ(shop(p.db), "1|Ana\n3|Caio\n--\n10|1|150\n30|3|300\n--\n");
}

// "Cancelar" during the set's load: every table keeps its rows, and the notice says so of all.
TEST(Sets, ACancelledSetLoadKeepsEveryTable) {
    Program p(kShop);
    testsupport::TempDir elsewhere;
    std::vector<std::string> clients;
    for (int i = 1; i <= 300; ++i)
        clients.push_back(std::to_string(i) + "|@#&*c" + std::to_string(i) + "|@#&*");
    testsupport::writeFile(elsewhere.path() / "CLIENTES.TXT", tableFile(kClients, clients));
    testsupport::writeFile(elsewhere.path() / "PEDIDOS.TXT",
                           tableFile(kOrdersHeader, {"10|@#&*1|@#&*100|@#&*"}));
    const std::string before = shop(p.db);
    Boxes boxes;
    bool confirmed = false, cancelled = false;
    boxes.onPreview = [&] { confirmed = true; };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            w.OpenDialog1 = [&](QWidget*) {
                return QStringList{path(elsewhere.path() / "CLIENTES.TXT"),
                                   path(elsewhere.path() / "PEDIDOS.TXT")};
            };
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!confirmed || cancelled || !w.running() || !w.cancelButton()->isEnabled())
                    return;
                cancelled = true;
                QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
                EXPECT_EQ(w.bannerText(), qs(msg::kCancellingSetImport));
            });
            look.start(0);
            QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
            toTheEnd(w);
            EXPECT_EQ(boxes.previews.size(), 1);
            EXPECT_EQ(boxes.takeTexts(), QStringList{qs(msg::kCancelledSetImport)});
            EXPECT_TRUE(idle(w));
        });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(shop(p.db), before);
}

// A set of many tables is told in boxes that fit the screen: the first tables' lines, then how
// many more, the whole list under the details; the export's notice, the preview and the load's
// notice alike. The folder's name in the import box stands for its table files.
TEST(Sets, ALongSetIsToldInBoxesThatFitTheScreen) {
    constexpr int kTables = 20;
    std::string schema;
    for (int i = 1; i <= kTables; ++i) {
        const std::string t = "T" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        schema += "create table " + t + " (ID integer not null primary key); insert into " + t +
                  " values (1);";
    }
    Program p(schema);
    Boxes boxes;
    QStringList details;
    bool fits = true;
    boxes.onBox = [&](QMessageBox& box) {
        details << box.detailedText();
        fits = fits && box.screen()->availableGeometry().contains(box.frameGeometry());
    };
    const QString more =
        str(msg::fill(msg::kMoreTables, {std::to_string(kTables - ui::kTablesShown + 1)}));
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); },
                                 [&](ui::TFgeraArqtxt& w) {
                                     PickerAnswer all([&](ui::TablePicker& picker) {
                                         QTest::mouseClick(picker.all, Qt::LeftButton, {},
                                                           QPoint(6, picker.all->height() / 2));
                                         QTest::mouseClick(picker.run, Qt::LeftButton);
                                     });
                                     QTest::mouseClick(w.tablesButton, Qt::LeftButton);
                                     toTheEnd(w);
                                 });
    const QStringList notice = boxes.takeTexts();
    ASSERT_EQ(notice.size(), 1);
    const QStringList lines = notice[0].split(u'\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(ui::kTablesShown) + 1);
    EXPECT_EQ(lines.back(), more);
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].count(u'\n'), kTables - 1);
    EXPECT_TRUE(
        details[0].endsWith(str(msg::fill(msg::kExported, {"T20", app::zevFolderForNotice()}))));

    // Loaded back from the ZEV folder, named in the box: each box with its list under the details.
    fs::create_directory(p.db.dir().path() / "copia");
    for (const auto& e : fs::directory_iterator(p.db.dir().path()))
        if (e.path().extension() == ".TXT")
            fs::copy_file(e.path(), p.db.dir().path() / "copia" / e.path().filename());
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.Edit1->setText(path(p.db.dir().path() / "copia"));
                                  QTest::keyClick(w.Edit1, Qt::Key_Return);
                                  toTheEnd(w);
                              });
    ASSERT_EQ(boxes.previews.size(), 1);
    EXPECT_TRUE(boxes.previews[0].contains(more + "\n\n")) << boxes.previews[0].toStdString();
    EXPECT_TRUE(details.value(1).endsWith(
        str("\u2022 " + msg::fill(msg::kSetPreviewTableSame, {"T20", "1"}))));
    const QStringList loaded = boxes.takeTexts();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0].startsWith(qs(msg::kImported) + "\n")) << loaded[0].toStdString();
    EXPECT_TRUE(loaded[0].endsWith(more)) << loaded[0].toStdString();
    EXPECT_EQ(details.value(2).count(u'\n'), kTables - 1);
    EXPECT_TRUE(fits);
}

// A set the database's references or its own files refuse: the refusal shows in the one error
// box as a single file's does, before any preview, and every table is as it was.
struct RefusedCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    std::string says;  // the error box's message
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedSet : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSet, ReachesTheErrorBoxWithEveryTableUnchanged) {
    const RefusedCase& c = GetParam();
    Program p(kShop);
    testsupport::TempDir elsewhere;
    QStringList chosen;
    for (const auto& [name, text] : c.files) {
        testsupport::writeFile(elsewhere.path() / name, text);
        chosen << path(elsewhere.path() / name);
    }
    const std::string before =
        shop(p.db) + p.db.dump("select * from A") + p.db.dump("select * from B");
    Boxes boxes;
    // The export window installs the error box.
    whileShown<ui::TFgeraArqtxt>([&] { p.menu.GerarTxt1->trigger(); }, [&](ui::TFgeraArqtxt&) {});
    whileShown<ui::TFPegaArq>([&] { p.menu.PegarTXT1->trigger(); },
                              [&](ui::TFPegaArq& w) {
                                  w.OpenDialog1 = [&](QWidget*) { return chosen; };
                                  QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
                                  toTheEnd(w);
                                  EXPECT_TRUE(boxes.previews.isEmpty());
                                  ASSERT_EQ(boxes.seen.size(), 1u);
                                  EXPECT_EQ(boxes.seen[0].caption, "Error");
                                  EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
                                  EXPECT_EQ(boxes.seen[0].text, ui::errorBoxText(str(c.says)));
                                  EXPECT_FALSE(w.CliGrid->hasColumns());
                                  EXPECT_TRUE(idle(w));
                              });
    EXPECT_EQ(shop(p.db) + p.db.dump("select * from A") + p.db.dump("select * from B"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RefusedSet,
    ::testing::Values(
        RefusedCase{"ARowReferringToARowAnotherFileDrops",
                    {{"CLIENTES.TXT", tableFile(kClients, {"1|@#&*Ana|@#&*"})},
                     {"PEDIDOS.TXT", tableFile(kOrdersHeader, {"10|@#&*1|@#&*100|@#&*",
                                                               "20|@#&*2|@#&*200|@#&*"})}},
                    "Arquivo PEDIDOS.TXT, linha 5: o registro se refere, pela coluna CLIENTE, ao "
                    "registro (ID = 2) da "
                    "tabela CLIENTES, que o arquivo CLIENTES.TXT não traz mais e seria excluído. "
                    "Nada foi alterado."},
        RefusedCase{"TwoFilesOfOneTable",
                    {{"CLIENTES.TXT", tableFile(kClients, {"1|@#&*Ana|@#&*"})},
                     {"clientes.txt", tableFile(kClients, {"1|@#&*Ana|@#&*"})}},
                    msg::fill(msg::kSetSameTable, {"CLIENTES.TXT", "clientes.txt", "CLIENTES"})},
        RefusedCase{"TablesThatReferToEachOtherInACircle",
                    {{"A.TXT", tableFile("ID|@#&*B|@#&*", {"1|@#&*1|@#&*"})},
                     {"B.TXT", tableFile("ID|@#&*A|@#&*", {"1|@#&*1|@#&*"})}},
                    msg::fill(msg::kSetCycle, {"A e B"})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
