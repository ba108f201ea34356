#pragma once
// What the window tests share: the program's windows over a test database, an answerer of the
// boxes and dialogs they open, and the loop that waits for an operation's end.

#include "app/Uconect.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Menu.h"
#include "ui/WorkWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace uitest {

inline QString str(const std::string& s) {
    return QString::fromStdString(s);
}

// Every message box that opens is recorded and answered: the import's preview with Enter
// ("Substituir"), or with "Substituir"'s own key when Enter would cancel, or Esc ("Cancelar") when
// `replace` is false; a question with Enter, its default; any other with OK. A file dialog is
// answered with `fileToChoose`, or with the several files of `filesToChoose` (of one folder), typed
// into its name box as a user types them.
class Boxes : public QObject {
  public:
    struct Seen {
        QString caption, text;  // the text as it reads (word joiners left out)
        QMessageBox::Icon icon;
        int buttons;
        QString detail;
        bool delimiterBroken;  // the label, wrapped at some width, breaks "|@#&*"
    };

    Boxes();

    std::vector<Seen> seen;       // every box but the previews
    QStringList previews;         // the previews' texts
    QStringList previewDefaults;  // the button Enter presses in each preview
    std::vector<Seen> questions;  // boxes of two answers other than a preview (also in `seen`)
    bool replace = true;
    // A question answered with its first answer ("Sim") rather than its default.
    bool yes = false;
    // Called as a preview is answered, before the load starts; and with each box before it is
    // answered.
    std::function<void()> onPreview;
    std::function<void(QMessageBox&)> onBox;
    // When set, answers the previews instead, as the test's operator does.
    std::function<void(QMessageBox&)> answerPreview;
    QString fileToChoose;
    QStringList filesToChoose;
    QString fileDialogCaption;
    QStringList fileDialogFolders;  // the folder each file dialog opened in
    QStringList fileDialogFilters;  // the first dialog's name filters

    // The texts seen since the last call (the previews not among them).
    QStringList takeTexts();

  private:
    void look();
    static bool breaksDelimiter(const class QLabel& label);

    int dialogsSeen_ = 0;
    QPointer<QMessageBox> answered_;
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
    explicit Program(std::string_view schema,
                     testsupport::Engine engine = testsupport::Engine::Embedded)
        : db((forgetSettings(), schema), engine) {
        ui::setErrorHandler(nullptr);  // as at the program's start
        menu.show();
    }
    // As at the first start: the windows remember no sizes, places or folders.
    static void forgetSettings();
    testsupport::TestDb db;
    app::Tconect conect;
    ui::TFMenu menu{conect.session()};
};

inline constexpr std::string_view kSchema = R"(
create table CLIENTES (CODIGO integer not null primary key, NOME varchar(30), CIDADE varchar(30));
insert into CLIENTES values (1, 'Último café', 'Recife');
insert into CLIENTES values (2, 'Ana', null);
create table VAZIA (ID integer);
)";

// A table file of the header and data lines as given, each ended by CR LF.
std::string tableFile(const std::string& header, const std::vector<std::string>& rows);

QString cell(const ui::WorkWindow& w, int row, int column);

// A count as the status bar says it: the host's thousands separators.
QString counted(const msg::Count& count, qulonglong n);

// The notice after a load: the system's text, then what the load did.
QString importedNotice(const std::string& summary);
// True for a notice after a load (whatever its counts).
bool isImportedNotice(const QString& text);

// The window's operation runs while the window goes on with its own event loop: this turns the
// loop, as the program's does, until the operation ended and its outcome was shown.
void toTheEnd(const ui::WorkWindow& w);

bool idle(const ui::WorkWindow& w);

}  // namespace uitest
