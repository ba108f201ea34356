#include "ui/Boxes.h"

#include "text/messages.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {
ErrorHandler installedHandler = nullptr;
}

void showNotice(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, qs(msg::kAppTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

void setErrorHandler(ErrorHandler handler) {
    installedHandler = handler;
}

ErrorHandler errorHandler() {
    return installedHandler;
}

void showError(const std::exception& error) {
    if (installedHandler) {
        installedHandler(error);
        return;
    }
    showNotice(QApplication::activeWindow(), QString::fromUtf8(error.what()));
}

QString errorBoxText(const QString& message) {
    return message + QStringLiteral("\n\n") + qs(msg::kSupport) + QStringLiteral("\n") +
           qs(msg::kSupportName);
}

}  // namespace ui
