// The windows hold no transaction while they wait for the operator: a snapshot left open all day
// keeps every version every other user writes meanwhile, and the first reader after it pays for
// them. Watched from another attachment (the monitoring tables) while real windows, through the
// local server, list tables, export, preview and load.

#include "tests/support/TestDb.h"
#include "tests/ui/Support.h"
#include "ui/GeraArq.h"
#include "ui/Menu.h"
#include "ui/pegaArq.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace uitest;

// The transactions other attachments than the watcher's hold open now, one line each: its
// number, its age in seconds and its state; empty when there is none.
std::string openTransactions(testsupport::TestDb& db) {
    return db.dump(
        "select t.mon$transaction_id, datediff(second from t.mon$timestamp to current_timestamp),"
        " t.mon$state from mon$transactions t join mon$attachments a"
        " on a.mon$attachment_id = t.mon$attachment_id"
        " where t.mon$attachment_id <> current_connection and a.mon$system_flag = 0");
}

// What the windows hold after they had a moment to settle, as an operator's pause leaves them.
std::string heldWhileIdle(testsupport::TestDb& db) {
    QTest::qWait(300);
    return openTransactions(db);
}

TEST(IdleWindows, HoldNoTransactionWhileTheyWaitForTheOperator) {
    if (const std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    Program p(kSchema, testsupport::Engine::Server);
    EXPECT_EQ(heldWhileIdle(p.db), "") << "the main window";

    Boxes boxes;
    whileShown<ui::TFgeraArqtxt>(
        [&] { p.menu.GerarTxt1->trigger(); },
        [&](ui::TFgeraArqtxt& w) {
            ASSERT_EQ(w.ComboBox1->count(), 2);
            EXPECT_EQ(heldWhileIdle(p.db), "") << "the export window, its tables listed";
            QTest::keyClicks(w.ComboBox1->lineEdit(), "CLIENTES");
            QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_Return);
            toTheEnd(w);
            ASSERT_EQ(w.CliGrid->rowCount(), 2);
            EXPECT_EQ(heldWhileIdle(p.db), "") << "the export window, the table exported and shown";
        });

    const std::filesystem::path file = p.db.dir().path() / "CLIENTES.TXT";
    testsupport::writeFile(file, tableFile("CODIGO|@#&*NOME|@#&*CIDADE|@#&*",
                                           {"1|@#&*Último café|@#&*Olinda|@#&*",
                                            "2|@#&*Ana|@#&*|@#&*", "3|@#&*Bia|@#&*Natal|@#&*"}));
    std::string duringPreview = "not asked";
    boxes.onPreview = [&] { duringPreview = heldWhileIdle(p.db); };
    whileShown<ui::TFPegaArq>(
        [&] { p.menu.PegarTXT1->trigger(); },
        [&](ui::TFPegaArq& w) {
            EXPECT_EQ(heldWhileIdle(p.db), "") << "the import window, open";
            // Previewed and refused: the box waited for the operator.
            boxes.replace = false;
            w.Edit1->setText("CLIENTES.TXT");
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            ASSERT_EQ(boxes.previews.size(), 1);
            EXPECT_EQ(duringPreview, "") << "the preview box, waiting";
            EXPECT_EQ(heldWhileIdle(p.db), "") << "the import window, the preview refused";

            boxes.replace = true;
            duringPreview = "not asked";
            QTest::keyClick(w.Edit1, Qt::Key_Return);
            toTheEnd(w);
            ASSERT_EQ(boxes.previews.size(), 2);
            EXPECT_EQ(duringPreview, "") << "the preview box, waiting";
            ASSERT_EQ(w.CliGrid->rowCount(), 3);
            EXPECT_EQ(heldWhileIdle(p.db), "") << "the import window, the file loaded and shown";
        });
    EXPECT_EQ(heldWhileIdle(p.db), "") << "the main window, after both";
}

}  // namespace
