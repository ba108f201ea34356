#include "ui/pegaArq.h"

#include "platform/Platform.h"
#include "text/Names.h"
#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Pictures.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

TFPegaArq* FPegaArq = nullptr;

namespace {

WorkFrame importFrame() {
    return {qs(msg::kImportCaption), QSize(729, 444),        QRect(207, 5, 122, 21),
            QRect(632, 5, 78, 22),   QRect(0, 40, 713, 345), QRect(-8, 77, 729, 20),
            qs(msg::kImportButton),  qs(msg::kImportBanner), importPicture()};
}

// The folder of the file chosen last in this run: every import window's dialog opens there.
QString lastFolder;

}  // namespace

TFPegaArq::TFPegaArq(app::Session& session, QWidget* parent)
    : WorkWindow(session, parent, importFrame()) {
    const std::string_view hint = msg::kImportHint;
    setToolTip(qs(hint.substr(0, hint.find('|'))));

    Edit1 = new QLineEdit(Panel1);
    Edit1->setGeometry(10, 5, 183, 21);
    connect(Edit1, &QLineEdit::textChanged, Edit1, [this](const QString& text) {
        // The core's upper case, so the box shows the name as tables are matched.
        const QString upper = QString::fromStdString(text::upperCase(text.toStdString()));
        if (upper == text) return;
        const int cursor = Edit1->cursorPosition();
        Edit1->setText(upper);
        Edit1->setCursorPosition(cursor);
    });
    nameBox_ = Edit1;
    Label1 = bannerLabel_;
    setTabOrder(Edit1, BitBtn7);
    BitBtn7->setFocus();

    OpenDialog1 = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner, {}, lastFolder); };
}

void TFPegaArq::BitBtn7Click() {
    if (running()) return;
    const QString chosen = OpenDialog1(this);
    if (chosen.isEmpty()) return;
    lastFolder = QFileInfo(chosen).absolutePath();
    const std::filesystem::path file = platform::pathFromUtf8(chosen.toStdString());
    beginRun();
    Edit1->setText(QFileInfo(chosen).fileName());
    pauseThen(wait, [this, file] { load(file); }, std::string(msg::kCancelledImport));
}

void TFPegaArq::load(const std::filesystem::path& file) {
    showBanner();
    auto outcome = std::make_shared<transfer::ImportAndView>();
    // The whole load and the reload after it run off this thread, which stays free for the
    // window: every statement of them may wait on the engine, a round trip or a lock.
    startJob(
        transfer::Stage::Checking,
        [this, file, outcome](transfer::JobContext& job) { *outcome = percorreArquivoTexto(session_, file, job); },
        std::string(msg::kCancelledImport),
        [this, outcome](std::exception_ptr failure) {
            // The grid shows the table as the reload found it; a reload that failed is said.
            std::string more;
            if (outcome->viewFailure) {
                markGridFailed();
                more = msg::fill(msg::kGridFailed, {reasonOf(outcome->viewFailure)});
            }
            present(failure ? failure : outcome->importFailure, outcome->imported ? outcome->imported->notice : "",
                    more);
        });
}

transfer::ImportAndView percorreArquivoTexto(app::Session& session, const std::filesystem::path& file,
                                             transfer::JobContext& job) {
    return transfer::importAndReload(session.connection, file, session.formats, job,
                                     transfer::ImportOptions{session.lockWaitSeconds});
}

}  // namespace ui
