#include "ui/pegaArq.h"

#include "platform/Platform.h"
#include "text/Names.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Import.h"
#include "transfer/Names.h"
#include "transfer/View.h"
#include "ui/Boxes.h"
#include "ui/Pictures.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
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
    guarded([this] {
        const QString chosen = OpenDialog1(this);
        if (chosen.isEmpty()) return;
        lastFolder = QFileInfo(chosen).absolutePath();
        const std::filesystem::path file = platform::pathFromUtf8(chosen.toStdString());
        auto& conn = session_.connection;
        const values::RegionalFormats& formats = session_.formats;
        std::string notice;
        {
            Run run(*this);
            Edit1->setText(QFileInfo(chosen).fileName());
            if (!run.pause(wait)) throw transfer::Cancelled(std::string(msg::kCancelledImport));
            run.showBanner();
            transfer::ImportResult result;
            try {
                // The whole load runs off this thread, which stays free for the window: every
                // statement of it may wait on the engine, a round trip or a lock.
                transfer::runCounting(
                    conn, progress(),
                    [&](const transfer::Progress& p) {
                        result = transfer::importTable(conn, file, formats, p, transfer::ImportMode::Load, {},
                                                       transfer::ImportOptions{session_.lockWaitSeconds});
                        return result.rows;
                    },
                    std::string(msg::kCancelledImport));
            } catch (const transfer::TableNotFound&) {
                throw;
            } catch (const std::exception&) {
                // The load changed nothing; the grid shows the table as it still is.
                setBanner(qs(msg::kImportBanner));
                try {
                    transfer::loadView(conn,
                                       transfer::resolveTable(conn, transfer::tableForFile(file)),
                                       formats, *CliGrid, progress());
                        } catch (const std::exception&) {
                    // The load's own failure is the one to report.
                }
                throw;
            }
            transfer::loadView(conn, result.table, formats, *CliGrid, progress());
            notice = result.notice;
        }
        showNotice(this, QString::fromUtf8(notice));
    });
}

}  // namespace ui
