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

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

TFPegaArq* FPegaArq = nullptr;

namespace {

// BitBtn7Click() stores the folder of the chosen files under this key; the dialog and loadNamed()
// read it back, and both fall back to the session's folder while it is empty.
const QString kFolderKey = QStringLiteral("pegaArq/pasta");
// More warnings than this in a set's preview are said in one.
constexpr std::size_t kWarningsShown = 3;

// The values fill WorkFrame by position, so their order must follow the struct's fields: caption,
// outer size, the two button sizes, the two texts, the picture, and the key the window's place is
// remembered under.
WorkFrame importFrame() {
    return {qs(msg::kImportCaption), QSize(729, 444),          QSize(122, 21),
            QSize(78, 22),           qs(msg::kImportButton),   qs(msg::kImportBanner),
            importPicture(),         QStringLiteral("pegaArq")};
}

std::string n(std::uint64_t count) {
    return shownNumber(count).toStdString();
}

// The last item is preceded by kAnd instead of a comma: A, B and C become "A, B", then kAnd, then
// "C". One item comes back as it is, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? std::string(msg::kAnd) : ", ") + items[i];
    return out;
}

// Only blanks at the front go; those at the end, and tabs anywhere, stay.
std::string trimmed(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// The rows of the table before and after a load, as the preview counted them.
std::uint64_t rowsBefore(const transfer::ImportResult& r) {
    // In a load by difference each old row was kept, changed or removed, so the three add up: 90
    // unchanged, 6 changed and 4 removed make 100. In a full replacement all the old rows count as
    // removed.
    return r.byDifference ? r.unchanged + r.changed + r.removed : r.removed;
}
// The counterpart of rowsBefore(): with 90 unchanged, 6 changed and 10 added the table ends with
// 106 rows. In a full replacement only the added rows are there afterwards.
std::uint64_t rowsAfter(const transfer::ImportResult& r) {
    return r.byDifference ? r.unchanged + r.changed + r.added : r.added;
}

// Compares position by position, so the same effects in another order count as different.
bool sameEffects(const std::vector<transfer::Effect>& a, const std::vector<transfer::Effect>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].table != b[i].table || a[i].rows != b[i].rows || a[i].kind != b[i].kind)
            return false;
    return true;
}

// Compares counts and not row contents: two loads that changed different rows, but equally many,
// are the same outcome here. Generator advances are left out of the comparison.
bool sameOutcome(const transfer::ImportResult& a, const transfer::ImportResult& b) {
    return a.unchanged == b.unchanged && a.changed == b.changed && a.added == b.added &&
           a.removed == b.removed && sameEffects(a.effects, b.effects);
}

// The file or folder `typed` names: as it is spelled, else the one entry of each folder on its
// way that differs from it only in case (the box shows names in upper case; the file system may
// not ignore case). Empty when there is none, or more than one.
QString findIgnoringCase(const QString& typed, const QString& folder) {
    // QDir::filePath() returns an absolute `typed` unchanged, so `folder` matters only for
    // relative names.
    const QFileInfo given(QDir(folder).filePath(typed));
    if (given.isFile() || given.isDir()) return given.absoluteFilePath();
    // Cleaning resolves "." and ".." first; the walk below skips those entries when it lists a
    // folder, so it needs a path made of real names only.
    const QString path = QDir::cleanPath(given.absoluteFilePath());
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // The walk starts at the root: "/" where the path begins with a slash, else the drive, so
    // "C:/DADOS/A.TXT" starts at "C:/" and leaves DADOS and A.TXT as the parts to find.
    QString at = path.startsWith(u'/') ? QStringLiteral("/") : parts.takeFirst() + u'/';
    for (const QString& part : parts) {
        const QDir dir(at);
        // An exact match wins at each level, so "A.TXT" is found even when "a.txt" lies beside it;
        // the folder is listed only when the exact name is absent.
        if (QFileInfo(dir.filePath(part)).exists()) {
            at = dir.filePath(part);
            continue;
        }
        QString found;
        for (const QString& entry :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.compare(part, Qt::CaseInsensitive) != 0) continue;
            // A second entry that differs only in case makes the name ambiguous, and guessing
            // could load the wrong file, so the search gives up with an empty result.
            if (!found.isEmpty()) return {};
            found = entry;
        }
        if (found.isEmpty()) return {};
        // The path grows with the name as the disk spells it, so the next level is looked up in a
        // folder that really exists.
        at = dir.filePath(found);
    }
    return QFileInfo(at).isFile() || QFileInfo(at).isDir() ? at : QString();
}

// Several names as the box shows a set: each in quotes, as file dialogs show several files.
QString quotedNames(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted << u'"' + name + u'"';
    return quoted.join(u' ');
}

// The names in quotes of `text`; none when it holds no quote.
QStringList namesInQuotes(const QString& text) {
    QStringList names;
    // Splitting at the quotes puts the quoted pieces at the odd places: "A.TXT" "B.TXT" gives an
    // empty piece, A.TXT, a blank, B.TXT and an empty piece, and the loop takes 1 and 3. Text
    // without a quote is a single piece at 0, so nothing is taken.
    const QStringList parts = text.split(u'"');
    for (qsizetype i = 1; i < parts.size(); i += 2)
        if (!parts[i].trimmed().isEmpty()) names << parts[i];
    return names;
}

std::string effectItems(const std::vector<transfer::Effect>& effects) {
    std::vector<std::string> items;
    for (const transfer::Effect& e : effects) {
        const std::string_view pattern =
            e.kind == transfer::Effect::Kind::Deleted   ? msg::kEffectDeleted
            : e.kind == transfer::Effect::Kind::Changed ? msg::kEffectChanged
                                                        : msg::kEffectAdded;
        items.push_back(msg::fill(pattern, {n(e.rows), e.table}));
    }
    return joined(items);
}

// What a load did, as the system says it, each count with the host's separators.
std::string effectsDone(const std::vector<transfer::Effect>& effects) {
    if (effects.empty()) return {};
    std::vector<std::string> items;
    for (const transfer::Effect& e : effects) {
        const std::string_view pattern =
            e.kind == transfer::Effect::Kind::Deleted   ? msg::kEffectDeletedDone
            : e.kind == transfer::Effect::Kind::Changed ? msg::kEffectChangedDone
                                                        : msg::kEffectAddedDone;
        items.push_back(msg::fill(pattern, {n(e.rows), e.table}));
    }
    return msg::fill(msg::kEffects, {msg::listed(items)});
}

std::string loadSummary(const transfer::ImportResult& r) {
    return r.byDifference ? msg::fill(msg::kImportedDifference,
                                      {r.table, n(r.unchanged), n(r.changed), n(r.added),
                                       n(r.removed), effectsDone(r.effects)})
                          : msg::fill(msg::kImportedReplace,
                                      {r.table, n(r.added), n(r.removed), effectsDone(r.effects)});
}

std::string setNotice(const transfer::SetResult& done,
                      const std::vector<std::filesystem::path>& files) {
    std::string text =
        std::string(msg::kImported) + "\n" +
        msg::fill(msg::kSetImported, {n(done.tables.size()), effectsDone(done.effects)});
    for (const transfer::ImportResult& r : done.tables) {
        std::string file;
        for (const std::filesystem::path& f : files)
            if (text::upperCase(transfer::tableForFile(f)) == text::upperCase(r.table))
                file = platform::utf8FromPath(f.filename());
        text += "\n" +
                (r.byDifference
                     ? msg::fill(msg::kSetTableLine, {r.table, n(r.rows), file, n(r.unchanged),
                                                      n(r.changed), n(r.added), n(r.removed)})
                     : msg::fill(msg::kSetTableReplaced, {r.table, n(r.rows), file, n(r.removed)}));
    }
    return text;
}

// A load that empties the table, or takes most of its rows.
bool drastic(const transfer::ImportResult& r) {
    // "Most" means strictly more than half. By difference, 51 of 100 rows removed is drastic and
    // 50 is not; in a replacement, 100 rows becoming 49 is drastic and becoming 50 is not. An
    // empty table can't trigger it. The warning sentences in previewText() and setPreviewText()
    // test the same limits, so the three must change together.
    const std::uint64_t before = rowsBefore(r), after = rowsAfter(r);
    return (before > 0 && after == 0) || (r.byDifference && r.removed * 2 > before) ||
           (!r.byDifference && after * 2 < before);
}

// The preview box: "Substituir" (Enter) or "Cancelar" (Esc); a warning when the load empties a
// table or takes most of its rows, and then Enter cancels too: such a replace takes its own key
// (S, Alt+S) or a click. True for "Substituir".
bool replaceAsked(QWidget* owner, const QString& text, const QString& detail, bool warns) {
    QMessageBox box(warns ? QMessageBox::Warning : QMessageBox::Question, qs(msg::kAppTitle),
                    unbreakableDelimiters(text), QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("preview"));
    box.setTextFormat(Qt::PlainText);
    followLook(box);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    QPushButton* replace = box.addButton(qs(msg::kReplaceButton), QMessageBox::AcceptRole);
    QPushButton* back = box.addButton(qs(msg::kCancelButton), QMessageBox::RejectRole);
    box.setDefaultButton(warns ? back : replace);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == replace;
}

}  // namespace

TFPegaArq::TFPegaArq(app::Session& session, QWidget* parent)
    : WorkWindow(session, parent, importFrame()) {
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
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters({qs(msg::kTableFilesFilter), qs(msg::kAllFilesFilter)});
        const QString folder = rememberedFolder(kFolderKey);
        dialog.setDirectory(folder.isEmpty() ? QString::fromStdString(session_.folder) : folder);
        if (dialog.exec() != QDialog::Accepted) return FileChoice();
        return FileChoice(dialog.selectedFiles());
    };
}

// Enter in the name box loads the named file. Returning true ends the event here, held repeats
// included; let through, it would reach the dialog, where Enter can press the default button as
// well.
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
    const QStringList chosen = OpenDialog1(this).paths;
    if (chosen.isEmpty()) return;
    // The folder is remembered as soon as files are chosen, whatever becomes of the load, because
    // a relative name typed later is looked up there.
    rememberFolder(kFolderKey, QFileInfo(chosen.constFirst()).absolutePath());
    QStringList names;
    for (const QString& path : chosen) names << QFileInfo(path).fileName();
    previewChosen(chosen, names.size() == 1 ? names.constFirst() : quotedNames(names));
}

void TFPegaArq::previewChosen(const QStringList& paths, const QString& boxText) {
    std::vector<std::filesystem::path> files;
    const auto add = [&](const std::filesystem::path& f) {
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    };
    bool listed = false;
    guarded([&] {
        for (const QString& path : paths) {
            const std::filesystem::path p = platform::pathFromUtf8(path.toStdString());
            if (!QFileInfo(path).isDir())
                add(p);
            else
                for (const std::filesystem::path& f : transfer::tableFilesOf(p)) add(f);
        }
        listed = true;
    });
    if (!listed) {
        emit finished();
        return;
    }
    preview(files, boxText);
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
    QStringList names = namesInQuotes(typed);
    if (names.isEmpty()) names << typed;
    QStringList found;
    for (const QString& name : names) {
        found << findIgnoringCase(name, folder);
        if (!found.constLast().isEmpty()) continue;
        const QString shown = QDir::toNativeSeparators(QDir(folder).filePath(name));
        guarded([&] {
            throw transfer::FileError(
                msg::fill(msg::kReadFailed, {shown.toStdString(), msg::kFileNotFound}),
                platform::pathFromUtf8(shown.toStdString()));
        });
        emit finished();
        return;
    }
    previewChosen(found, typed);
}

QString TFPegaArq::bannerFor(transfer::Stage stage) const {
    // A preview runs the whole load, then undoes it.
    if (previewing_ && (stage == transfer::Stage::Deleting || stage == transfer::Stage::Loading))
        return qs(msg::kCountingBanner);
    return WorkWindow::bannerFor(stage);
}

QString TFPegaArq::countFor(transfer::Stage stage, std::uint64_t rows) const {
    if (previewing_ && stage == transfer::Stage::Deleting && rows > 0)
        return shownCount(msg::kCountWouldDelete, rows);
    if (previewing_ && stage == transfer::Stage::Loading)
        return shownCount(msg::kCountWouldWrite, rows);
    return WorkWindow::countFor(stage, rows);
}

// Puts back the name belonging to the grid's rows after a preview that led to no load. While the
// grid has no columns there is nothing to name, and the box keeps what was typed.
void TFPegaArq::nameGridFile() {
    if (CliGrid->hasColumns()) Edit1->setText(gridFile_);
}

void TFPegaArq::preview(const std::vector<std::filesystem::path>& files, const QString& boxText) {
    const bool single = files.size() == 1;
    // One file is named as it is spelled.
    Edit1->setText(
        single ? QFileInfo(QString::fromStdString(platform::utf8FromPath(files.front()))).fileName()
               : boxText);
    const QString name = Edit1->text();
    previewing_ = true;
    beginRun();
    showBanner();
    auto outcome = std::make_shared<transfer::LoadAndView>();
    // What the load would do, found as the load finds it and rolled back; the window's thread
    // stays free meanwhile.
    startJob(
        transfer::Stage::Checking,
        [this, files, outcome](transfer::JobContext& job) {
            *outcome = transfer::loadAndView(session_.connection, files, session_.formats, job,
                                             transfer::ImportOptions{session_.lockWaitSeconds},
                                             transfer::ImportMode::Preview);
        },
        std::string(single ? msg::kCancelledImport : msg::kCancelledSetImport),
        std::string(single ? msg::kCancellingImport : msg::kCancellingSetImport),
        [this, files, outcome, name, single](std::exception_ptr failure) {
            previewing_ = false;
            if (gridRefilled()) gridFile_ = name;
            if (failure || !outcome->imported) {
                // Refused, cancelled or no such table: nothing changed, and the grid shows the
                // table as it stands (one file's, read again), or what it showed before.
                std::string more;
                if (outcome->viewFailure) {
                    markGridFailed();
                    more = msg::fill(msg::kGridFailed, {reasonOf(outcome->viewFailure)});
                }
                const std::exception_ptr why = failure ? failure : outcome->importFailure;
                if (single && noSuchTable(why)) nameGridFile();
                present(why, "", more);
                return;
            }
            endRun();
            const transfer::SetResult seen = *outcome->imported;
            if (!confirm(seen, files)) {
                nameGridFile();
                emit finished();
                return;
            }
            load(files, seen);
        });
}

QString TFPegaArq::previewText(const transfer::ImportResult& r, const std::string& fileName) {
    std::vector<std::string> lines{msg::fill(msg::kPreviewHead, {fileName, n(r.rows), r.table})};
    if (!r.encodingNote.empty()) lines.push_back(r.encodingNote);
    if (!r.planNote.empty()) lines.push_back(r.planNote);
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
            const std::string_view pattern =
                e.kind == transfer::Effect::Kind::Deleted   ? msg::kEffectDeleted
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
        lines.push_back(msg::fill(
            msg::kPreviewMostRemoved,
            {n(r.removed), n(before), r.table, std::to_string(r.removed * 100 / before)}));
    else if (!r.byDifference && after * 2 < before)
        lines.push_back(msg::fill(msg::kPreviewShrinks, {r.table, n(before), n(after)}));
    lines.push_back(msg::fill(msg::kPreviewQuestion, {r.table}));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A blank line before what follows the counts: the rules' doings, the warning, the
        // question.
        const bool gap = i == lines.size() - 1 || (i > 0 && !lines[i].starts_with(bullet) &&
                                                   lines[i - 1].starts_with(bullet));
        text += (i == 0 ? "" : gap ? "\n\n" : "\n") + lines[i];
    }
    return mixedText(text);
}

TFPegaArq::SetPreview TFPegaArq::setPreviewText(const transfer::SetResult& r) {
    const std::string bullet = "\u2022 ";
    std::uint64_t rows = 0;
    std::vector<std::string> tables, warned, warnedTables;
    for (const transfer::ImportResult& t : r.tables) {
        rows += t.rows;
        std::string line;
        if (!t.byDifference)
            line = msg::fill(msg::kSetPreviewTableReplaced, {t.table, n(t.rows), n(t.removed)});
        else if (t.changed == 0 && t.added == 0 && t.removed == 0)
            line = msg::fill(msg::kSetPreviewTableSame, {t.table, n(t.rows)});
        else
            line = msg::fill(msg::kSetPreviewTable, {t.table, n(t.rows), n(t.unchanged),
                                                     n(t.changed), n(t.added), n(t.removed)});
        tables.push_back(bullet + line);
        if (!drastic(t)) continue;
        const std::uint64_t before = rowsBefore(t), after = rowsAfter(t);
        warned.push_back(
            after == 0 ? msg::fill(msg::kPreviewEmpties, {t.table, n(before)})
            : t.byDifference
                ? msg::fill(msg::kPreviewMostRemoved, {n(t.removed), n(before), t.table,
                                                       std::to_string(t.removed * 100 / before)})
                : msg::fill(msg::kPreviewShrinks, {t.table, n(before), n(after)}));
        warnedTables.push_back(t.table);
    }
    const TableLines lines = tableLines(tables);
    std::vector<std::string> parts{msg::fill(msg::kSetPreviewHead, {n(r.tables.size()), n(rows)}) +
                                   "\n" + std::string(msg::kSetPreviewIfLoaded) + "\n" +
                                   lines.shown};
    for (const transfer::ImportResult& t : r.tables)
        if (!t.planNote.empty()) parts.push_back(t.planNote);
    std::string rules;
    if (!r.effects.empty()) rules = msg::fill(msg::kSetEffects, {effectItems(r.effects)});
    if (!r.generators.empty()) {
        std::vector<std::string> items;
        for (const transfer::GeneratorAdvance& g : r.generators)
            items.push_back(msg::fill(msg::kGeneratorItem, {g.name, std::to_string(g.by)}));
        if (!rules.empty()) rules += '\n';
        rules += trimmed(msg::fill(msg::kGeneratorsAdvanced, {joined(items)}));
    }
    if (!rules.empty()) parts.push_back(rules);
    // A warning for each table, or for all at once when there are many.
    if (warned.size() > kWarningsShown) {
        parts.push_back(msg::fill(msg::kSetPreviewWarned, {joined(warnedTables)}));
    } else if (!warned.empty()) {
        std::string text;
        for (const std::string& w : warned) text += (text.empty() ? "" : "\n") + w;
        parts.push_back(text);
    }
    parts.push_back(msg::fill(msg::kSetPreviewQuestion, {n(r.tables.size())}));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "\n\n") + part;
    return {mixedText(text), mixedText(lines.detail), !warned.empty()};
}

bool TFPegaArq::confirm(const transfer::SetResult& preview,
                        const std::vector<std::filesystem::path>& files) {
    if (files.size() == 1) {
        // The file as it is spelled, as every message names it.
        const transfer::ImportResult& r = preview.tables.front();
        return replaceAsked(this, previewText(r, platform::utf8FromPath(files.front().filename())),
                            {}, drastic(r));
    }
    const SetPreview shown = setPreviewText(preview);
    return replaceAsked(this, shown.text, shown.detail, shown.warns);
}

void TFPegaArq::load(const std::vector<std::filesystem::path>& files,
                     const transfer::SetResult& seen) {
    using transfer::Stage;
    const bool single = files.size() == 1;
    if (single) {
        // What the preview found is what the load will meet, unless another user changes the
        // table meanwhile: then the counts say so (the bar goes back to busy) and so does the
        // notice.
        const transfer::ImportResult& t = seen.tables.front();
        std::map<Stage, std::uint64_t> totals{{Stage::Checking, t.rows},
                                              {Stage::Reloading, rowsAfter(t)}};
        if (t.byDifference) {
            totals[Stage::Comparing] = rowsBefore(t);
            totals[Stage::Deleting] = t.removed;
            totals[Stage::Loading] = t.changed + t.added;
        } else {
            totals[Stage::Loading] = t.rows;
        }
        expectTotals(std::move(totals), rowsBefore(t));
    } else {
        // The tables' counts restart with each file, so only the totals of the whole are known:
        // the rows saved, and the first table's, read again for the grid.
        std::uint64_t rows = 0;
        for (const transfer::ImportResult& t : seen.tables) rows += t.rows;
        std::map<Stage, std::uint64_t> totals{{Stage::Saving, rows}};
        if (!seen.tables.empty()) totals[Stage::Reloading] = rowsAfter(seen.tables.front());
        expectTotals(std::move(totals), seen.tables.empty()
                                            ? std::nullopt
                                            : std::optional(rowsBefore(seen.tables.front())));
    }
    const QString name = Edit1->text();
    beginRun();
    showBanner();
    auto outcome = std::make_shared<transfer::LoadAndView>();
    // The whole load and the reload after it run off this thread, which stays free for the
    // window: every statement of them may wait on the engine, a round trip or a lock.
    startJob(
        Stage::Checking,
        [this, files, outcome, single](transfer::JobContext& job) {
            *outcome =
                single ? percorreArquivoTexto(session_, files.front(), job)
                       : transfer::loadAndView(session_.connection, files, session_.formats, job,
                                               transfer::ImportOptions{session_.lockWaitSeconds},
                                               transfer::ImportMode::Load);
        },
        std::string(single ? msg::kCancelledImport : msg::kCancelledSetImport),
        std::string(single ? msg::kCancellingImport : msg::kCancellingSetImport),
        [this, outcome, seen, name, files](std::exception_ptr failure) {
            if (gridRefilled()) gridFile_ = name;
            // The grid shows the table as the reload found it; a reload that failed is said.
            std::string more;
            if (outcome->viewFailure) {
                markGridFailed();
                more = msg::fill(msg::kGridFailed, {reasonOf(outcome->viewFailure)});
            }
            std::string notice, detail;
            if (outcome->imported) {
                const Loaded said = loadedText(*outcome->imported, seen, files);
                notice = said.notice;
                detail = said.detail;
            }
            present(failure ? failure : outcome->importFailure, notice, more, detail);
        });
}

TFPegaArq::Loaded TFPegaArq::loadedText(const transfer::SetResult& done,
                                        const transfer::SetResult& seen,
                                        const std::vector<std::filesystem::path>& files) {
    Loaded out;
    if (files.size() == 1) {
        const transfer::ImportResult& t = done.tables.front();
        out.notice = std::string(msg::kImported) + "\n" + loadSummary(t);
        // Appended in steps: "\n" + a temporary is an overlapping copy to GCC 12 at -O2
        // (-Wrestrict), which it cannot be.
        if (!sameOutcome(t, seen.tables.front())) {
            out.notice += '\n';
            out.notice += msg::fill(msg::kPreviewDiffers, {t.table});
        }
        return out;
    }
    // The system's text and the set's sentence, then a line for each table.
    const std::string said = setNotice(done, files);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; at <= said.size(); at = end + 1) {
        end = std::min(said.find('\n', at), said.size());
        lines.push_back(said.substr(at, end - at));
    }
    const std::size_t head = lines.size() - std::min(lines.size(), done.tables.size());
    for (std::size_t i = 0; i < head; ++i) out.notice += (i == 0 ? "" : "\n") + lines[i];
    const TableLines shown =
        tableLines({lines.begin() + static_cast<std::ptrdiff_t>(head), lines.end()});
    if (!shown.shown.empty()) out.notice += "\n" + shown.shown;
    out.detail = shown.detail;
    std::vector<std::string> differ;
    for (const transfer::ImportResult& t : done.tables) {
        const auto before =
            std::find_if(seen.tables.begin(), seen.tables.end(),
                         [&](const transfer::ImportResult& s) { return s.table == t.table; });
        if (before == seen.tables.end() || !sameOutcome(t, *before)) differ.push_back(t.table);
    }
    if (!sameEffects(done.effects, seen.effects))
        for (const transfer::Effect& e : done.effects)
            if (std::find(differ.begin(), differ.end(), e.table) == differ.end())
                differ.push_back(e.table);
    if (!differ.empty()) out.notice += '\n';  // in steps, as above
    if (differ.size() == 1)
        out.notice += msg::fill(msg::kPreviewDiffers, {differ.front()});
    else if (!differ.empty())
        out.notice += msg::fill(msg::kSetPreviewDiffers, {joined(differ)});
    return out;
}

transfer::LoadAndView percorreArquivoTexto(app::Session& session, const std::filesystem::path& file,
                                           transfer::JobContext& job) {
    return transfer::loadAndView(session.connection, {file}, session.formats, job,
                                 transfer::ImportOptions{session.lockWaitSeconds},
                                 transfer::ImportMode::Load);
}

}  // namespace ui
