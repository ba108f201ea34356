/*
 * Shows the application's modal message boxes and keeps the one handler that showError() passes
 * errors to. Each box is built on the stack, dressed by followLook() and run with exec(), so the
 * caller waits until it is closed. The handler is a single pointer for the whole process, null
 * until setErrorHandler() is called.
 */
#include "ui/Boxes.h"

#include "text/messages.h"
#include "ui/Look.h"
#include "ui/Text.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {
ErrorHandler installedHandler = nullptr;
}

// Null when no window of the application is active; a box opened with that result has no parent.
QWidget* boxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void showNotice(QWidget* parent, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, qs(msg::kAppTitle), unbreakableDelimiters(text),
                    QMessageBox::Ok, parent);
    followLook(box);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

bool ask(QWidget* parent, const QString& text, const QString& yes, const QString& no,
         bool yesByDefault) {
    QMessageBox box(QMessageBox::Question, qs(msg::kAppTitle), unbreakableDelimiters(text),
                    QMessageBox::NoButton, parent);
    followLook(box);
    QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
    box.setDefaultButton(yesByDefault ? yesButton : noButton);
    // Esc and the title bar's close button count as this button, so the comparison below is true
    // for `yes` alone.
    box.setEscapeButton(noButton);
    box.exec();
    return box.clickedButton() == yesButton;
}

void setErrorHandler(ErrorHandler handler) {
    installedHandler = handler;
}

ErrorHandler errorHandler() {
    return installedHandler;
}

void showError(const std::exception& error, QWidget* owner) {
    if (!owner) owner = boxOwner();
    if (installedHandler) {
        installedHandler(error, owner);
        return;
    }
    QMessageBox box(QMessageBox::Critical, qs(msg::kAppTitle), messageText(error.what()),
                    QMessageBox::Ok, owner);
    followLook(box);
    box.exec();
}

QString errorBoxText(const QString& message) {
    return unbreakableDelimiters(message) + QStringLiteral("\n\n") + qs(msg::kSupport) +
           QStringLiteral("\n") + qs(msg::kSupportName);
}

}  // namespace ui
