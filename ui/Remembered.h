#pragma once
// What the windows remember from one run to the next, in the user's settings: each window's
// size and place, the folder the import window's file dialog opened in last, and the tables of
// the last set export. Qt keeps them where the system keeps a user's settings (on Linux
// $XDG_CONFIG_HOME/Tarvolo/tarvolo.conf, on Windows the registry under
// HKEY_CURRENT_USER\Software\Tarvolo).

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace ui {

// The frame a window manager adds around a window: a 4-pixel border and a 19-pixel caption, as
// the windows were designed; the real one once the window has been shown.
inline constexpr QSize kFrameAllowance{8, 27};

// Gives `window` the size and place it had when it was last closed; else `size` (the designed
// outer size, frame included) at `place`, or centred on its screen. Either way inside the free
// area of the screen, and no smaller than its minimum size.
void restorePlace(QWidget& window, const QString& key, QSize size,
                  std::optional<QPoint> place = {});
void rememberPlace(const QWidget& window, const QString& key);

// A folder remembered under `key`; empty when none was, or it is gone.
QString rememberedFolder(const QString& key);
void rememberFolder(const QString& key, const QString& folder);

// Names remembered under `key` (the tables of the last set export), in their order.
QStringList rememberedNames(const QString& key);
void rememberNames(const QString& key, const QStringList& names);

// Shrinks and moves `window`, its frame included, into its screen's free area.
void fitToScreen(QWidget& window);

}  // namespace ui
