#include "ui/pegaArq.h"

#include "platform/Platform.h"
#include "text/Names.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "ui/Boxes.h"
#include "ui/Pictures.h"
#include "ui/Remembered.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

TFPegaArq* FPegaArq = nullptr;

namespace {

const QString kFolderKey = QStringLiteral("pegaArq/pasta");

WorkFrame importFrame() {
    return {qs(msg::kImportCaption), QSize(729, 444),        QSize(122, 21),  QSize(78, 22),
            qs(msg::kImportButton),  qs(msg::kImportBanner), importPicture(), QStringLiteral("pegaArq")};
}

std::string n(std::uint64_t count) {
    return shownNumber(count).toStdString();
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? std::string(msg::kAnd) : ", ") + items[i];
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// The rows of the table before and after a load, as the preview counted them.
std::uint64_t rowsBefore(const transfer::ImportResult& r) {
    return r.byDifference ? r.unchanged + r.changed + r.removed : r.removed;
}
std::uint64_t rowsAfter(const transfer::ImportResult& r) {
    return r.byDifference ? r.unchanged + r.changed + r.added : r.added;
}

bool sameOutcome(const transfer::ImportResult& a, const transfer::ImportResult& b) {
    if (a.unchanged != b.unchanged || a.changed != b.changed || a.added != b.added || a.removed != b.removed ||
        a.effects.size() != b.effects.size())
        return false;
    for (std::size_t i = 0; i < a.effects.size(); ++i)
        if (a.effects[i].table != b.effects[i].table || a.effects[i].rows != b.effects[i].rows ||
            a.effects[i].kind != b.effects[i].kind)
            return false;
    return true;
}

// The file `typed` names: as it is spelled, else the one entry of each folder on its way that
// differs from it only in case (the box shows names in upper case; the file system may not
// ignore case). Empty when there is none, or more than one.
QString findIgnoringCase(const QString& typed, const QString& folder) {
    const QFileInfo given(QDir(folder).filePath(typed));
    if (given.isFile()) return given.absoluteFilePath();
    const QString path = QDir::cleanPath(given.absoluteFilePath());
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString at = path.startsWith(u'/') ? QStringLiteral("/") : parts.takeFirst() + u'/';
    for (const QString& part : parts) {
        const QDir dir(at);
        if (QFileInfo(dir.filePath(part)).exists()) {
            at = dir.filePath(part);
            continue;
        }
        QString found;
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.compare(part, Qt::CaseInsensitive) != 0) continue;
            if (!found.isEmpty()) return {};
            found = entry;
        }
        if (found.isEmpty()) return {};
        at = dir.filePath(found);
    }
    return QFileInfo(at).isFile() ? at : QString();
}

}  // namespace

TFPegaArq::TFPegaArq(app::Session& session, QWidget* parent)
    : WorkWindow(session, parent, importFrame()) {
    const std::string_view hint = msg::kImportHint;
    setToolTip(qs(hint.substr(0, hint.find('|'))));

    fileLabel = new QLabel(qs(msg::kFilePrompt), Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setFixedSize(183, 21);
    fileLabel->setBuddy(Edit1);
    tools_->insertWidget(0, fileLabel, 0, Qt::AlignVCenter);
    tools_->insertWidget(1, Edit1, 0, Qt::AlignVCenter);
    tools_->insertSpacing(2, 10);
    connect(Edit1, &QLineEdit::textChanged, Edit1, [this](const QString& text) {
        // The core's upper case, so the box shows the name as tables are matched.
        const QString upper = QString::fromStdString(text::upperCase(text.toStdString()));
        if (upper == text) return;
        const int cursor = Edit1->cursorPosition();
        Edit1->setText(upper);
        Edit1->setCursorPosition(cursor);
    });
    watch(Edit1);
    nameBox_ = Edit1;
    Label1 = bannerLabel_;
    setTabOrder(Edit1, BitBtn7);
    BitBtn7->setFocus();

    OpenDialog1 = [this](QWidget* owner) {
        QFileDialog dialog(owner);
        followLook(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({qs(msg::kTableFilesFilter), qs(msg::kAllFilesFilter)});
        const QString folder = rememberedFolder(kFolderKey);
        dialog.setDirectory(folder.isEmpty() ? QString::fromStdString(session_.folder) : folder);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().constFirst();
    };
}

bool TFPegaArq::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key loads once, not once more each time it repeats.
            if (!key->isAutoRepeat()) loadNamed();
            return true;
        }
    }
    return WorkWindow::eventFilter(watched, event);
}

void TFPegaArq::BitBtn7Click() {
    if (running()) return;
    const QString chosen = OpenDialog1(this);
    if (chosen.isEmpty()) return;
    rememberFolder(kFolderKey, QFileInfo(chosen).absolutePath());
    preview(platform::pathFromUtf8(chosen.toStdString()));
}

void TFPegaArq::loadNamed() {
    if (running()) return;
    const QString typed = Edit1->text().trimmed();
    if (typed.isEmpty()) {
        BitBtn7Click();
        return;
    }
    QString folder = rememberedFolder(kFolderKey);
    if (folder.isEmpty()) folder = QString::fromStdString(session_.folder);
    const QString found = findIgnoringCase(typed, folder);
    if (found.isEmpty()) {
        const QString shown = QDir::toNativeSeparators(QDir(folder).filePath(typed));
        guarded([&] {
            throw transfer::FileError(msg::fill(msg::kReadFailed, {shown.toStdString(), msg::kFileNotFound}),
                                      platform::pathFromUtf8(shown.toStdString()));
        });
        emit finished();
        return;
    }
    preview(platform::pathFromUtf8(found.toStdString()));
}

QString TFPegaArq::bannerFor(transfer::Stage stage) const {
    if (previewing_ && stage == transfer::Stage::Deleting) return qs(msg::kCountingBanner);
    return WorkWindow::bannerFor(stage);
}

QString TFPegaArq::countFor(transfer::Stage stage, std::uint64_t rows) const {
    if (previewing_ && stage == transfer::Stage::Deleting && rows > 0) return shownCount(msg::kCountWouldDelete, rows);
    return WorkWindow::countFor(stage, rows);
}

void TFPegaArq::nameGridFile() {
    if (CliGrid->hasColumns()) Edit1->setText(gridFile_);
}

void TFPegaArq::preview(const std::filesystem::path& file) {
    Edit1->setText(QFileInfo(QString::fromStdString(platform::utf8FromPath(file))).fileName());
    const QString name = Edit1->text();
    previewing_ = true;
    beginRun();
    showBanner();
    auto outcome = std::make_shared<transfer::ImportAndView>();
    // What the load would do, found as the load finds it and rolled back; the window's thread
    // stays free meanwhile.
    startJob(
        transfer::Stage::Checking,
        [this, file, outcome](transfer::JobContext& job) {
            *outcome = transfer::previewImport(session_.connection, file, session_.formats, job,
                                               transfer::ImportOptions{session_.lockWaitSeconds});
        },
        std::string(msg::kCancelledImport), std::string(msg::kCancellingImport),
        [this, file, outcome, name](std::exception_ptr failure) {
            previewing_ = false;
            if (gridRefilled()) gridFile_ = name;
            if (failure || !outcome->imported) {
                // Refused, cancelled or no such table: nothing changed, and the grid shows the
                // table as it stands (read again), or what it showed before.
                std::string more;
                if (outcome->viewFailure) {
                    markGridFailed();
                    more = msg::fill(msg::kGridFailed, {reasonOf(outcome->viewFailure)});
                }
                const std::exception_ptr why = failure ? failure : outcome->importFailure;
                if (noSuchTable(why)) nameGridFile();
                present(why, "", more);
                return;
            }
            endRun();
            const transfer::ImportResult seen = *outcome->imported;
            // The file as it is spelled, as every message names it.
            if (!confirm(seen, platform::utf8FromPath(file.filename()))) {
                nameGridFile();
                emit finished();
                return;
            }
            load(file, seen);
        });
}

QString TFPegaArq::previewText(const transfer::ImportResult& r, const std::string& fileName) {
    std::vector<std::string> lines{msg::fill(msg::kPreviewHead, {fileName, n(r.rows), r.table})};
    const std::string bullet = "\u2022 ";
    if (!r.byDifference) {
        lines.push_back(msg::fill(msg::kPreviewReplaced, {n(r.removed), n(r.added)}));
    } else if (r.changed == 0 && r.added == 0 && r.removed == 0) {
        lines.push_back(std::string(msg::kPreviewSame));
    } else {
        lines.push_back(std::string(msg::kPreviewIfLoaded));
        lines.push_back(bullet + msg::fill(msg::kPreviewUnchanged, {n(r.unchanged)}));
        lines.push_back(bullet + msg::fill(msg::kPreviewChanged, {n(r.changed)}));
        lines.push_back(bullet + msg::fill(msg::kPreviewAdded, {n(r.added)}));
        lines.push_back(bullet + msg::fill(msg::kPreviewRemoved, {n(r.removed)}));
    }
    if (!r.effects.empty()) {
        std::vector<std::string> items;
        for (const transfer::Effect& e : r.effects) {
            const std::string_view pattern = e.kind == transfer::Effect::Kind::Deleted   ? msg::kEffectDeleted
                                             : e.kind == transfer::Effect::Kind::Changed ? msg::kEffectChanged
                                                                                         : msg::kEffectAdded;
            items.push_back(msg::fill(pattern, {n(e.rows), e.table}));
        }
        lines.push_back(trimmed(msg::fill(msg::kEffects, {joined(items)})));
    }
    if (!r.generators.empty()) {
        std::vector<std::string> items;
        for (const transfer::GeneratorAdvance& g : r.generators)
            items.push_back(msg::fill(msg::kGeneratorItem, {g.name, std::to_string(g.by)}));
        lines.push_back(trimmed(msg::fill(msg::kGeneratorsAdvanced, {joined(items)})));
    }
    // A load that empties the table, or takes most of its rows, is said in words.
    const std::uint64_t before = rowsBefore(r), after = rowsAfter(r);
    if (before > 0 && after == 0)
        lines.push_back(msg::fill(msg::kPreviewEmpties, {r.table, n(before)}));
    else if (r.byDifference && before > 0 && r.removed * 2 > before)
        lines.push_back(msg::fill(msg::kPreviewMostRemoved, {n(r.removed), n(before), r.table,
                                                             std::to_string(r.removed * 100 / before)}));
    else if (!r.byDifference && after * 2 < before)
        lines.push_back(msg::fill(msg::kPreviewShrinks, {r.table, n(before), n(after)}));
    lines.push_back(msg::fill(msg::kPreviewQuestion, {r.table}));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A blank line before what follows the counts: the rules' doings, the warning, the question.
        const bool gap = i == lines.size() - 1 || (i > 0 && !lines[i].starts_with(bullet) && lines[i - 1].starts_with(bullet));
        text += (i == 0 ? "" : gap ? "\n\n" : "\n") + lines[i];
    }
    return mixedText(text);
}

bool TFPegaArq::confirm(const transfer::ImportResult& preview, const std::string& fileName) {
    const std::uint64_t before = rowsBefore(preview), after = rowsAfter(preview);
    const bool drastic = (before > 0 && after == 0) || (preview.byDifference && preview.removed * 2 > before) ||
                         (!preview.byDifference && after * 2 < before);
    QMessageBox box(drastic ? QMessageBox::Warning : QMessageBox::Question, qs(msg::kAppTitle),
                    unbreakableDelimiters(previewText(preview, fileName)), QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("preview"));
    box.setTextFormat(Qt::PlainText);
    followLook(box);
    QPushButton* replace = box.addButton(qs(msg::kReplaceButton), QMessageBox::AcceptRole);
    QPushButton* back = box.addButton(qs(msg::kCancelButton), QMessageBox::RejectRole);
    box.setDefaultButton(replace);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == replace;
}

void TFPegaArq::load(const std::filesystem::path& file, const transfer::ImportResult& seen) {
    using transfer::Stage;
    // What the preview found is what the load will meet, unless another user changes the table
    // meanwhile: then the counts say so (the bar goes back to busy) and so does the notice.
    std::map<Stage, std::uint64_t> totals{{Stage::Checking, seen.rows}, {Stage::Reloading, rowsAfter(seen)}};
    if (seen.byDifference) {
        totals[Stage::Comparing] = rowsBefore(seen);
        totals[Stage::Deleting] = seen.removed;
        totals[Stage::Loading] = seen.changed + seen.added;
    } else {
        totals[Stage::Loading] = seen.rows;
    }
    expectTotals(std::move(totals));
    const QString name = Edit1->text();
    beginRun();
    showBanner();
    auto outcome = std::make_shared<transfer::ImportAndView>();
    // The whole load and the reload after it run off this thread, which stays free for the
    // window: every statement of them may wait on the engine, a round trip or a lock.
    startJob(
        Stage::Checking,
        [this, file, outcome](transfer::JobContext& job) { *outcome = percorreArquivoTexto(session_, file, job); },
        std::string(msg::kCancelledImport), std::string(msg::kCancellingImport),
        [this, outcome, seen, name](std::exception_ptr failure) {
            if (gridRefilled()) gridFile_ = name;
            // The grid shows the table as the reload found it; a reload that failed is said.
            std::string more;
            if (outcome->viewFailure) {
                markGridFailed();
                more = msg::fill(msg::kGridFailed, {reasonOf(outcome->viewFailure)});
            }
            std::string notice;
            if (outcome->imported) {
                const transfer::ImportResult& done = *outcome->imported;
                notice = done.notice + "\n" + done.summary;
                if (!sameOutcome(done, seen)) notice += "\n" + msg::fill(msg::kPreviewDiffers, {done.table});
            }
            present(failure ? failure : outcome->importFailure, notice, more);
        });
}

transfer::ImportAndView percorreArquivoTexto(app::Session& session, const std::filesystem::path& file,
                                             transfer::JobContext& job) {
    return transfer::importAndReload(session.connection, file, session.formats, job,
                                     transfer::ImportOptions{session.lockWaitSeconds});
}

}  // namespace ui
