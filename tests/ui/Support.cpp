/*
 * Answers the modal dialogs that the code under test opens, so that a test can run through them
 * unattended. A timer polls for the active modal widget; each one found is recorded, then answered
 * by a click, a key or a chosen file, as the public fields and callbacks set beforehand direct.
 * The free functions beside it build table text and expected messages, read the window's state and
 * wait for its running operation to end.
 */
#include "tests/ui/Support.h"

#include "tests/support/TableFileBuilder.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextLayout>

#include <chrono>

namespace uitest {

namespace {
// Invisible and forbids a line break where it stands. Recorded texts drop it, so tests compare
// plain wording.
constexpr QChar kWordJoiner{0x2060};
}

Boxes::Boxes() {
    // A modal dialog blocks its caller in a nested event loop, which still delivers timer ticks;
    // that is how look() gets to run while the caller waits.
    connect(&timer_, &QTimer::timeout, this, &Boxes::look);
    timer_.start(5);
}

QStringList Boxes::takeTexts() {
    QStringList out;
    for (const auto& s : seen) out << s.text;
    seen.clear();
    return out;
}

void Boxes::look() {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        // A button's own key clicks it as a click is drawn, a moment later: answered once.
        if (box == answered_) return;
        const QString text = QString(box->text()).remove(kWordJoiner);
        if (onBox) onBox(*box);
        if (box->objectName() == QStringLiteral("preview")) {
            previews << text;
            QAbstractButton* byDefault = box->defaultButton();
            previewDefaults << (byDefault ? byDefault->text() : QString());
            if (onPreview) onPreview();
            // As the operator answers it: Enter replaces, or S where Enter would cancel; Esc
            // goes back.
            if (answerPreview) {
                // Marked before the callback runs, so a later tick that finds the same box still
                // open does not answer it twice.
                answered_ = box;
                answerPreview(*box);
            } else if (!replace)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (byDefault && box->buttonRole(byDefault) == QMessageBox::AcceptRole)
                QTest::keyClick(box, Qt::Key_Return);
            else {
                answered_ = box;
                QTest::keyClick(box, Qt::Key_S);
            }
            // Previews end here: they go to `previews`, not to `seen`, so takeTexts() does not
            // return them.
            return;
        }
        // Copied before the answer, which may close the box. The delimiter check reads the label
        // itself, since `text` has already lost its word joiners.
        const Seen s{
            box->windowTitle(),  text,
            box->icon(),         static_cast<int>(box->buttons().size()),
            box->detailedText(), breaksDelimiter(*box->findChild<QLabel*>("qt_msgbox_label"))};
        seen.push_back(s);
        // "Mostrar detalhes" is a button of the box too; OK is the one that answers it, and a
        // question is answered by Enter, its default.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            questions.push_back(s);
            QAbstractButton* first = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole) first = b;
            if (yes && first)
                first->click();
            else
                QTest::keyClick(box, Qt::Key_Return);
        }
    } else if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        // One record per dialog, though several ticks may meet it: the first makes the sizes 1 and
        // 0, so later ticks skip this until the dialog closes and dialogsSeen_ becomes 1.
        if (fileDialogFolders.size() == qsizetype(dialogsSeen_)) {
            fileDialogCaption = dialog->windowTitle();
            fileDialogFolders << dialog->directory().absolutePath();
            if (fileDialogFilters.isEmpty()) fileDialogFilters = dialog->nameFilters();
        }
        if (filesToChoose.isEmpty()) {
            dialog->selectFile(fileToChoose);
        } else {
            // Several files are typed as quoted names, "a" "b", relative to the first one's
            // folder, so all must lie in that folder.
            dialog->setDirectory(QFileInfo(filesToChoose.constFirst()).absolutePath());
            QStringList names;
            for (const QString& f : filesToChoose) names << u'"' + QFileInfo(f).fileName() + u'"';
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(names.join(u' '));
        }
        // accept() is protected in QFileDialog but public in QDialog; the virtual call still
        // reaches the file dialog's own. It may refuse the choice and stay open, hence the
        // visibility test after it.
        static_cast<QDialog*>(dialog)->accept();
        if (!dialog->isVisible()) ++dialogsSeen_;
    }
}

// Lays the label's text out as the label does, at every width a box may have, and looks
// for a line that ends inside the delimiter.
bool Boxes::breaksDelimiter(const QLabel& label) {
    const QString text = label.text();
    std::vector<std::pair<int, int>> spans;  // [first, last] of each delimiter
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != '|') continue;
        int j = i, k = 1;
        const QString rest = QStringLiteral("@#&*");
        // Word joiners between the characters are stepped over but counted in the span: a bar, a
        // joiner and then @#&* at index 0 gives {0, 5}.
        while (k <= rest.size() && j + 1 < text.size()) {
            ++j;
            if (text[j] == kWordJoiner) continue;
            if (text[j] != rest[k - 1]) break;
            ++k;
        }
        if (k > rest.size()) spans.push_back({i, j});
    }
    for (int width = 40; width <= 700; width += 3) {
        QTextLayout layout(text, label.font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int next = line.textStart() + line.textLength();
            // `next` is where the following line starts. For {0, 5}, 1 to 5 splits the delimiter,
            // while 6 falls just after it.
            for (const auto& [first, last] : spans)
                if (next > first && next <= last) return true;
        }
        layout.endLayout();
    }
    return false;
}

void Program::forgetSettings() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarvolo"),
              QStringLiteral("tarvolo"))
        .clear();
}

std::string tableFile(const std::string& header, const std::vector<std::string>& rows) {
    std::string text = testsupport::headLines(header);
    for (const auto& r : rows) text += r + "\r\n";
    return text;
}

QString cell(const ui::WorkWindow& w, int row, int column) {
    return w.CliGrid->data(w.CliGrid->index(row, column)).toString();
}

// Zero takes the plural form. The number is grouped by the system locale, so the expected text
// varies with the machine.
QString counted(const msg::Count& count, qulonglong n) {
    return ui::qs(n == 1 ? count.one : count.many).arg(QLocale::system().toString(n));
}

QString importedNotice(const std::string& summary) {
    return ui::qs(msg::kImported) + u'\n' + str(summary);
}

bool isImportedNotice(const QString& text) {
    return text.startsWith(ui::qs(msg::kImported) + u'\n');
}

void toTheEnd(const ui::WorkWindow& w) {
    // Without this, a window already at rest would emit no `finished`, and the loop would run
    // until the time limit.
    if (!w.running()) return;
    QEventLoop loop;
    QObject::connect(&w, &ui::WorkWindow::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timeout left pending dies with it. On timeout the test
    // is marked failed but the caller carries on.
    QTimer::singleShot(std::chrono::minutes(2), &loop, [&] {
        ADD_FAILURE() << "the operation did not end";
        loop.quit();
    });
    loop.exec();
}

bool idle(const ui::WorkWindow& w) {
    // isHidden() tells an explicit hide, so the answer does not depend on the window itself being
    // shown.
    return !w.running() && w.Panel2->isHidden() && w.BitBtn7->isEnabled() &&
           w.BitBtn5->isEnabled() && w.cancelButton()->isHidden();
}

}  // namespace uitest
