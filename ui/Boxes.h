#pragma once
// The notice box, the error box and the application's handler of errors nobody else
// handles. Qt has no hook for exceptions leaving an event handler, so every window's
// handler catches at its top and calls showError().

#include <QString>

#include <exception>
#include <string_view>

class QWidget;

namespace ui {

// A text of msg:: (UTF-8) as Qt text.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The plain modal box: caption "Tarvolo", the text, one OK, no icon; `detail`, when given,
// under "Mostrar detalhes". The field delimiter in the text is never broken across lines.
// Outcomes only: failures go to showError().
void showNotice(QWidget* parent, const QString& text, const QString& detail = {});

// A question in a box like the notice: `yes` (Enter) or `no` (Esc); true for `yes`. With
// `yesByDefault` false, Enter answers `no`.
bool ask(QWidget* parent, const QString& text, const QString& yes, const QString& no,
         bool yesByDefault);

// The window a box about a failure opens over when its caller names none: the modal one (a work
// window), else the active one.
QWidget* boxOwner();

// The application's handler of unhandled errors (the one the export window installs); `owner`
// is the window the box opens over, and whose look it takes.
using ErrorHandler = void (*)(const std::exception&, QWidget* owner);
void setErrorHandler(ErrorHandler handler);
ErrorHandler errorHandler();

// Hands the error to the installed handler, or shows the default presentation before
// any is installed: the message in a box captioned with the application title, with the
// error icon. Every failure a window meets goes here, refusals of a name too, so failures look
// alike and unlike outcomes.
void showError(const std::exception& error, QWidget* owner = nullptr);

// The error box's text: the message, a blank line, the support line and name. The field
// delimiter in the message is never broken across lines.
QString errorBoxText(const QString& message);

}  // namespace ui
