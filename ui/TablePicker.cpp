/*
 * Asks which tables go into one set and hands back the marked names. The check marks of the list
 * items are the only record of the choice: chosen() reads them afresh, and the box above, the
 * count and the accept button are derived from them by showMarked(). A mark changed by the user
 * reaches it through itemChanged, one changed in bulk through markAll(). The caller reads chosen()
 * after the dialog is accepted.
 */
#include "ui/TablePicker.h"

#include "text/messages.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>

namespace ui {

TablePicker::TablePicker(const QStringList& tables, const QStringList& marked, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(qs(msg::kSetChoiceCaption));
    setObjectName(QStringLiteral("TablePicker"));
    followLook(*this);

    auto* root = new QVBoxLayout(this);
    prompt = new QLabel(qs(msg::kSetChoicePrompt), this);
    prompt->setWordWrap(true);
    root->addWidget(prompt);

    all = new QCheckBox(qs(msg::kSetChoiceAll), this);
    root->addWidget(all);
    list = new QListWidget(this);
    list->setAccessibleName(qs(msg::kNameTableList));
    list->setUniformItemSizes(true);
    for (const QString& table : tables) {
        auto* item = new QListWidgetItem(table, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(marked.contains(table) ? Qt::Checked : Qt::Unchecked);
    }
    if (list->count() > 0) list->setCurrentRow(0);
    root->addWidget(list, 1);

    auto* bottom = new QHBoxLayout;
    count = new QLabel(this);
    bottom->addWidget(count, 1);
    auto* buttons = new QDialogButtonBox(this);
    run = buttons->addButton(qs(msg::kSetChoiceRun), QDialogButtonBox::AcceptRole);
    cancel = buttons->addButton(qs(msg::kCancelButton), QDialogButtonBox::RejectRole);
    run->setDefault(true);
    bottom->addWidget(buttons);
    root->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The click has already moved the box on a state: the list decides what it becomes.
    connect(all, &QCheckBox::clicked, this, [this] { markAll(!allChosen()); });
    // Space marks or unmarks the current name, as a click on its box does.
    connect(list, &QListWidget::itemChanged, this, &TablePicker::showMarked);
    // The marks above were set before itemChanged was connected, when the count label and the
    // button did not exist yet, so the first state is shown here.
    showMarked();
    list->setFocus();
    resize(360, 420);
}

QStringList TablePicker::chosen() const {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

// False for an empty list, where zero marked would otherwise equal zero listed.
bool TablePicker::allChosen() const {
    return list->count() > 0 && chosen().size() == list->count();
}

void TablePicker::markAll(bool marked) {
    // Without the blocker each changed row would emit itemChanged and recount the whole list; one
    // showMarked() at the end does.
    const QSignalBlocker quiet(list);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    showMarked();
}

void TablePicker::showMarked() {
    const auto n = chosen().size();
    // Zero is tested first, so an empty list shows unchecked; 2 of 5 gives the partial state.
    // Setting the state emits no clicked(), so markAll() is not called back.
    all->setCheckState(n == 0               ? Qt::Unchecked
                       : n == list->count() ? Qt::Checked
                                            : Qt::PartiallyChecked);
    count->setText(
        qs(msg::kSetChoiceMarked)
            .arg(QLocale::system().toString(n), QLocale::system().toString(list->count())));
    run->setEnabled(n > 0);
}

}  // namespace ui
