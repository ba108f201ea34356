// The windows' start on a new machine: the offer to make the ZEV folder, what it makes, and the
// box said while the connection waits.

#include "app/Uconect.h"
#include "tests/support/Files.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using ui::qs;

// Answers each box that opens with `answer`, and records its texts.
class Answering : public QObject {
  public:
    // Modal boxes hold the test inside the call that opened them, so the answer has to come from a
    // timer that keeps firing in the box's own event loop. The object must therefore exist before
    // that call, and it answers for as long as it lives.
    explicit Answering(std::function<QAbstractButton*(QMessageBox&)> answer)
        : answer_(std::move(answer)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Texts and buttons are recorded before the click, since the click may close the box.
            // A box still open at the next tick, 5 ms later, is recorded again, so the number of
            // entries equals the number of boxes only when the first answer closes each one.
            texts << box->text() + "\n" + box->informativeText();
            buttons << QStringList();
            for (QAbstractButton* b : box->buttons()) buttons.back() << b->text();
            // A null answer clicks nothing and leaves the box open.
            if (QAbstractButton* b = answer_(*box)) b->click();
        });
        timer_.start(5);
    }
    // Grows in step with `buttons`: the same index in both is the same sighting of a box. Each
    // entry is the main text, a newline, then the informative text, so the newline is there even
    // when the latter is empty.
    QStringList texts;
    QList<QStringList> buttons;

  private:
    std::function<QAbstractButton*(QMessageBox&)> answer_;
    QTimer timer_;
};

// Falls back to OK when no button has this text, so one answer serves both the offer and the
// notice that follows it. Without an OK button either, the result is null.
QAbstractButton* buttonNamed(QMessageBox& box, std::string_view text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == qs(text)) return b;
    return box.button(QMessageBox::Ok);
}

// Points ZEV_DIR at a ZEV folder inside a fresh temporary one, without creating it, so a test
// starts with no settings unless it writes them. The variable belongs to the whole process, hence
// the destructor removes it.
class FirstRunOffer : public ::testing::Test {
  protected:
    FirstRunOffer() { ::setenv("ZEV_DIR", (home_.folder() + "ZEV/").c_str(), 1); }
    ~FirstRunOffer() override { ::unsetenv("ZEV_DIR"); }
    testsupport::TempDir home_;
};

TEST_F(FirstRunOffer, MakesTheDemoWhenAskedAndTheStartThenOpensIt) {
    app::Tconect none;
    ASSERT_EQ(none.failureKind(), app::Tconect::Failure::SettingsMissing);
    Answering boxes([](QMessageBox& box) { return buttonNamed(box, msg::kCreateDemoButton); });
    EXPECT_TRUE(ui::offerFirstRun(nullptr, none));
    ASSERT_EQ(boxes.texts.size(), 2);
    // The offer: what is missing, where, what it would make, and what to write for a server.
    EXPECT_TRUE(
        boxes.texts[0].startsWith(qs(msg::kNoSettingsTitle) + "\nO arquivo de configuração "))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains("Database=XXservidor:/pasta/do/banco/"))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(boxes.buttons[0], (QStringList{qs(msg::kCreateDemoButton),
                                             qs(msg::kCreateEmptyButton), qs(msg::kQuitButton)}));
    // Then what was made, and where.
    EXPECT_TRUE(boxes.texts[1].contains("Banco de dados de demonstração criado: " +
                                        QString::fromStdString(home_.folder()) + "ZEV/zev.gdb"))
        << boxes.texts[1].toStdString();
    app::Tconect opened;
    ASSERT_TRUE(opened.connected()) << opened.failure();
    EXPECT_EQ(opened.SQLConnection1.tableNames().size(), 6u);
#ifndef _WIN32
    // The account's alone: the folder and the database, which asks no password.
    EXPECT_EQ(fs::status(home_.path() / "ZEV").permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(home_.path() / "ZEV" / "zev.gdb").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

#ifndef _WIN32
// A ZEV folder the operator made open to others is said so in what the first run reports, and
// left as it is.
TEST_F(FirstRunOffer, AFolderOthersMayEnterIsSaidAndLeftAsItIs) {
    fs::create_directory(home_.path() / "ZEV");
    fs::permissions(home_.path() / "ZEV", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    app::Tconect none;
    Answering boxes([](QMessageBox& box) { return buttonNamed(box, msg::kCreateEmptyButton); });
    EXPECT_TRUE(ui::offerFirstRun(nullptr, none));
    ASSERT_EQ(boxes.texts.size(), 2);
    const QString folder = QString::fromStdString(home_.folder()) + "ZEV/";
    EXPECT_TRUE(boxes.texts[1].contains("podem entrar na pasta ZEV " + folder + " (modo 755)"))
        << boxes.texts[1].toStdString();
    EXPECT_TRUE(boxes.texts[1].contains("Para fechá-la: chmod 700 " + folder))
        << boxes.texts[1].toStdString();
    EXPECT_EQ(fs::status(home_.path() / "ZEV").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(fs::status(home_.path() / "ZEV" / "zev.gdb").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST_F(FirstRunOffer, DeclinedMakesNothing) {
    app::Tconect none;
    Answering boxes([](QMessageBox& box) { return buttonNamed(box, msg::kQuitButton); });
    EXPECT_FALSE(ui::offerFirstRun(nullptr, none));
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_FALSE(fs::exists(home_.path() / "ZEV"));
}

TEST_F(FirstRunOffer, ADatabaseFileMissingBesideItsSettingsIsOfferedAlone) {
    fs::create_directory(home_.path() / "ZEV");
    testsupport::writeFile(home_.path() / "ZEV" / "ZEV.INI", "[conexao]\r\nDatabase=LOCAL\r\n");
    app::Tconect none;
    ASSERT_EQ(none.failureKind(), app::Tconect::Failure::DatabaseMissing);
    Answering boxes([](QMessageBox& box) { return buttonNamed(box, msg::kCreateEmptyButton); });
    EXPECT_TRUE(ui::offerFirstRun(nullptr, none));
    ASSERT_GE(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(qs(msg::kNoDatabaseTitle)))
        << boxes.texts[0].toStdString();
    app::Tconect opened;
    ASSERT_TRUE(opened.connected()) << opened.failure();
    EXPECT_TRUE(opened.SQLConnection1.tableNames().empty());
    // The settings already there must come through byte for byte.
    EXPECT_EQ(testsupport::readFile(home_.path() / "ZEV" / "ZEV.INI"),
              "[conexao]\r\nDatabase=LOCAL\r\n");
}

// A database the settings name elsewhere that is not there is no offer: the box says where it
// looked, that ZEV.INI names it and how to mend it, and has OK alone, so no key of it makes a
// database where the settings point; the start then ends.
TEST_F(FirstRunOffer, ALocationTheSettingsNameIsMendedNotMade) {
    fs::create_directories(home_.path() / "ZEV" / "dados");
    const fs::path ini = home_.path() / "ZEV" / "ZEV.INI";
    testsupport::writeFile(ini, "[conexao]\r\nDatabase=XXdados/\r\n");
    app::Tconect missing;
    ASSERT_EQ(missing.failureKind(), app::Tconect::Failure::DatabaseMissing);
    {
        Answering offers([](QMessageBox& box) { return box.buttons().first(); });
        EXPECT_FALSE(ui::offerFirstRun(nullptr, missing));
        EXPECT_TRUE(offers.texts.isEmpty());
    }
    // Answered as the operator answers it: Enter.
    Answering shown([](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Return);
        return nullptr;
    });
    ui::showStartFailure(nullptr, missing);
    ASSERT_EQ(shown.texts.size(), 1);
    const std::string database = home_.folder() + "ZEV/dados/Zev.gdb";
    EXPECT_EQ(shown.texts[0], qs(msg::kNoDatabaseTitle) + "\n" + qs(missing.failureReason()) +
                                  "\n\n" + qs(msg::fill(msg::kHintFixLocation, {ini.string()})));
    EXPECT_TRUE(shown.texts[0].contains(qs(database))) << shown.texts[0].toStdString();
    EXPECT_TRUE(shown.texts[0].contains(qs("Database=XXdados/"))) << shown.texts[0].toStdString();
    EXPECT_EQ(shown.buttons[0].size(), 1);  // OK alone
    EXPECT_FALSE(fs::exists(database));
}

// Other failures are no offer: the box names what failed, the reason in it, the engine's text
// under its details.
TEST_F(FirstRunOffer, OtherFailuresAreShownWithTheReasonInTheBox) {
    fs::create_directory(home_.path() / "ZEV");
    testsupport::writeFile(home_.path() / "ZEV" / "ZEV.INI", "[conexao]\r\nDatabase=LOCAL\r\n");
    // The file exists, so this is not the missing-database case, but its 8192 bytes of 'x' cannot
    // be opened as a database.
    testsupport::writeFile(home_.path() / "ZEV" / "zev.gdb", std::string(8192, 'x'));
    app::Tconect bad;
    {
        // This scope ends the first answerer before `shown` starts; two live timers would compete
        // for the same box. If an offer did appear, its first button is clicked, so the test fails
        // instead of hanging.
        Answering offers([](QMessageBox& box) { return box.buttons().first(); });
        EXPECT_FALSE(ui::offerFirstRun(nullptr, bad));
        EXPECT_TRUE(offers.texts.isEmpty());
    }
    QString detail;
    Answering shown([&](QMessageBox& box) {
        // Read while the box is still open, as the answer runs before the click.
        detail = box.detailedText();
        return box.button(QMessageBox::Ok);
    });
    ui::showStartFailure(nullptr, bad);
    ASSERT_EQ(shown.texts.size(), 1);
    EXPECT_EQ(shown.texts[0],
              qs(msg::kCannotOpenDatabase) + "\n" +
                  qs(msg::fill(msg::kNotADatabase, {home_.folder() + "ZEV/zev.gdb"})));
    EXPECT_TRUE(detail.contains("is not a valid database")) << detail.toStdString();
}

TEST(WaitBox, SaysTheWaitAndClosesItselfWhenTheAttachEnds) {
    // The condition is false for five calls and true on the sixth; as no button is ever clicked,
    // only that can end the wait.
    int polls = 0;
    Answering boxes([](QMessageBox&) { return nullptr; });
    ui::waitWithBox({true, "/z/zev.gdb"}, [&] { return ++polls > 5; });
    // Not an exact count: the unanswered box is recorded at each tick while it stays open.
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts[0].startsWith(qs(msg::fill(msg::kDatabaseBusy, {"/z/zev.gdb"}))));
    EXPECT_EQ(boxes.buttons[0], QStringList{qs(msg::kCancelButton)});
}

TEST(WaitBox, SaysAWaitOnTheAccountsEngineHostAsSuch) {
    int polls = 0;
    Answering boxes([](QMessageBox&) { return nullptr; });
    ui::waitWithBox({true, "/z/zev.gdb", true}, [&] { return ++polls > 5; });
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts[0].startsWith(qs(msg::fill(msg::kEngineHostWaiting, {"/z/zev.gdb"}))));
}

}  // namespace
