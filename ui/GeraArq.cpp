#include "ui/GeraArq.h"

#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "ui/Boxes.h"
#include "ui/Pictures.h"
#include "ui/Remembered.h"
#include "ui/TablePicker.h"
#include "ui/Text.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ui {

TFgeraArqtxt* FgeraArqtxt = nullptr;

namespace {

const QString kTablesKey = QStringLiteral("GeraArq/tabelas");

WorkFrame exportFrame() {
    return {qs(msg::kExportCaption), QSize(737, 442),          QSize(108, 21),
            QSize(78, 22),           qs(msg::kExportButton),   qs(msg::kExportBanner),
            exportPicture(),         QStringLiteral("GeraArq")};
}

}  // namespace

TFgeraArqtxt::TFgeraArqtxt(app::Session& session, QWidget* parent)
    : WorkWindow(session, parent, exportFrame()) {
    Label1 = new QLabel(qs(msg::kTablePrompt), Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setFixedSize(145, 21);
    Label1->setBuddy(ComboBox1);
    tools_->insertWidget(0, Label1, 0, Qt::AlignVCenter);
    tools_->insertWidget(1, ComboBox1, 0, Qt::AlignVCenter);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The box keeps exactly what was typed: its own completer would rewrite "curta" as
    // "CURTA", or "pe" as "PEDIDOS", while typing and again when the box loses the focus. The
    // list offers the names; a name changes the text only when it is picked.
    ComboBox1->setCompleter(nullptr);
    // The box has the focus and hands keys to its line edit directly, past any filter there.
    watch(ComboBox1);
    ComboBox1->lineEdit()->installEventFilter(this);
    nameBox_ = ComboBox1;

    // Beside "Gerar Arquivo", a picture only, so the panel needs no more room than it did; in the
    // Tab order after it, and pressed by its Alt key.
    tablesButton = new QPushButton(severalPicture(), QString(), Panel1);
    tablesButton->setFixedSize(26, 21);
    tablesButton->setAutoDefault(false);
    tablesButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_V));
    tablesButton->setToolTip(qs(msg::kSetButtonHint));
    tablesButton->setAccessibleName(qs(msg::kSetButtonName));
    tools_->insertWidget(3, tablesButton, 0, Qt::AlignVCenter);
    watch(tablesButton);
    connect(tablesButton, &QPushButton::clicked, this, &TFgeraArqtxt::chooseTables);
    otherAction_ = tablesButton;

    Label2 = bannerLabel_;
    setTabOrder(ComboBox1, BitBtn7);
    setTabOrder(BitBtn7, tablesButton);
    setTabOrder(tablesButton, BitBtn5);
    ComboBox1->setFocus();
    FormCreate();
}

bool TFgeraArqtxt::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key runs one export, not one more each time it repeats.
            if (!key->isAutoRepeat()) BitBtn7Click();
            return true;
        }
    }
    return WorkWindow::eventFilter(watched, event);
}

void TFgeraArqtxt::FormCreate() {
    setErrorHandler(&TFgeraArqtxt::TrataErro);
    guarded([this] {
        for (const std::string& name : session_.connection.tableNames())
            ComboBox1->addItem(utf8OrWindows1252(name));
        ComboBox1->setCurrentIndex(-1);
    });
}

void TFgeraArqtxt::BitBtn7Click() {
    if (running()) return;
    exportingSet_ = false;
    // UTF-8, as every name above the platform seam: the table is matched by it, and the file
    // named by it (the ANSI code page would lose any letter outside it).
    const QString name = ComboBox1->currentText();
    const std::string typed = name.toStdString();
    beginRun();
    showBanner();
    auto result = std::make_shared<transfer::ExportResult>();
    // The whole export off this thread, its final flush included: on a shared folder that takes
    // seconds.
    startJob(
        transfer::Stage::Exporting,
        [this, typed, result](transfer::JobContext& job) {
            *result = transfer::exportTable(session_.connection, typed, session_.folder,
                                            session_.formats, &job.rows, job.progress);
        },
        std::string(msg::kCancelledExport), std::string(msg::kCancellingExport),
        [this, result, name](std::exception_ptr failure) {
            if (gridRefilled()) {
                gridTable_ = name;
            } else if (noSuchTable(failure) && CliGrid->hasColumns()) {
                // The grid still shows the table it showed: the box names it again, ready to be
                // typed over.
                ComboBox1->setEditText(gridTable_);
                ComboBox1->lineEdit()->selectAll();
            }
            present(failure, result->notice);
        });
}

void TFgeraArqtxt::chooseTables() {
    if (running()) return;
    QStringList tables;
    for (int i = 0; i < ComboBox1->count(); ++i) tables << ComboBox1->itemText(i);
    QStringList marked = rememberedNames(kTablesKey);
    if (marked.isEmpty())
        for (const QString& t : tables)
            if (t.compare(ComboBox1->currentText().trimmed(), Qt::CaseInsensitive) == 0)
                marked << t;
    TablePicker picker(tables, marked, this);
    if (picker.exec() != QDialog::Accepted || picker.chosen().isEmpty()) return;
    rememberNames(kTablesKey, picker.chosen());
    std::vector<std::string> typed;
    // Every table: the database's own list as the export begins.
    if (!picker.allChosen())
        for (const QString& t : picker.chosen()) typed.push_back(t.toStdString());
    exportTables(typed);
}

void TFgeraArqtxt::exportTables(const std::vector<std::string>& typed) {
    if (running()) return;
    exportingSet_ = true;
    beginRun();
    showBanner();
    auto result = std::make_shared<transfer::SetExportResult>();
    startJob(
        transfer::Stage::Exporting,
        [this, typed, result](transfer::JobContext& job) {
            try {
                *result = transfer::exportSet(session_.connection, typed, session_.folder,
                                              session_.formats, job.progress);
            } catch (const transfer::Cancelled&) {
                // Said of every file of the set: none took its place.
                throw transfer::Cancelled(std::string(msg::kCancelledSetExport));
            }
        },
        std::string(msg::kCancelledSetExport), std::string(msg::kCancellingSetExport),
        [this, result](std::exception_ptr failure) {
            exportingSet_ = false;
            std::vector<std::string> lines;
            for (const transfer::ExportResult& t : result->tables) lines.push_back(t.notice);
            const TableLines shown = tableLines(lines);
            const std::string head =
                msg::fill(msg::kSetExported, {shownNumber(result->tables.size()).toStdString()});
            present(failure, head + "\n" + shown.shown, {}, shown.detail);
        });
}

QString TFgeraArqtxt::countFor(transfer::Stage stage, std::uint64_t rows) const {
    if (exportingSet_ && stage == transfer::Stage::Exporting)
        return shownCount(msg::kCountExportingSet, rows);
    return WorkWindow::countFor(stage, rows);
}

void TFgeraArqtxt::TrataErro(const std::exception& error, QWidget* owner) {
    // A refusal of the database: its reason here, the engine's own text under the details.
    const transfer::Shown shown = transfer::shown(error);
    QMessageBox box(QMessageBox::Critical, qs(msg::kErrorCaption),
                    errorBoxText(mixedText(shown.message)), QMessageBox::Ok, owner);
    followLook(box);
    if (!shown.detail.empty()) box.setDetailedText(mixedText(shown.detail));
    box.exec();
}

}  // namespace ui
