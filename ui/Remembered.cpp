/*
 * Keeps window places, folders and name lists in the user's settings, and brings a restored window
 * back inside the screen. restorePlace and rememberPlace meet on the same "/geometry" suffix,
 * while folders and names use the key as given, so callers must keep their keys apart.
 */
#include "ui/Remembered.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarvolo"),
                     QStringLiteral("tarvolo"));
}

// The frame's size is known only once the window is shown; before that, or when either dimension
// measures zero, the fixed allowance stands in.
QSize frameOf(const QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    return window.isVisible() && !frame.isEmpty() ? frame : kFrameAllowance;
}

}  // namespace

void fitToScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QSize frame = frameOf(window);
    const QSize room = (free.size() - frame).expandedTo(QSize(1, 1));
    // The minimum size is applied last and wins, so a window may stay larger than the room.
    QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);
    // The frame's top left corner inside the free area, and as much of the window as fits.
    QPoint at = window.pos();
    // QRect::right() is the last pixel inside, hence the + 1. With a free area 1920 wide from 0, a
    // width of 552 and a frame of 8, x goes up to 1360. The inner max keeps the bounds in order
    // when the window is too wide, which then sits at the left edge.
    at.setX(std::clamp(at.x(), free.left(),
                       std::max(free.left(), free.right() + 1 - size.width() - frame.width())));
    at.setY(std::clamp(at.y(), free.top(),
                       std::max(free.top(), free.bottom() + 1 - size.height() - frame.height())));
    if (at != window.pos()) window.move(at);
}

void restorePlace(QWidget& window, const QString& key, QSize size, std::optional<QPoint> place) {
    const QByteArray saved = settings().value(key + QStringLiteral("/geometry")).toByteArray();
    if (saved.isEmpty() || !window.restoreGeometry(saved)) {
        // The given size includes the frame, but resize() takes the size without it.
        window.resize((size - kFrameAllowance).expandedTo(window.minimumSize()));
        const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        if (place)
            window.move(*place);
        else if (screen)
            window.move(screen->availableGeometry().center() - QRect(QPoint(), size).center());
    }
    // Needed for saved places too, as the screen may have changed since.
    fitToScreen(window);
}

void rememberPlace(const QWidget& window, const QString& key) {
    settings().setValue(key + QStringLiteral("/geometry"), window.saveGeometry());
}

QString rememberedFolder(const QString& key) {
    const QString folder = settings().value(key).toString();
    // A folder deleted or unreachable since then gives an empty string, as if none was saved.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void rememberFolder(const QString& key, const QString& folder) {
    settings().setValue(key, folder);
}

QStringList rememberedNames(const QString& key) {
    return settings().value(key).toStringList();
}

void rememberNames(const QString& key, const QStringList& names) {
    settings().setValue(key, names);
}

}  // namespace ui
