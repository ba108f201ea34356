#pragma once
// How the windows look, whatever the desktop's theme: the designed face and colours. The
// windows paint their own money green, so every colour drawn on it is ours too: a dark desktop
// palette (light text) over our light background would be unreadable. Each window takes the
// whole palette below, and the boxes and menus it opens take it from their window.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ui {

// Money green (the windows) and sky blue (the banner).
inline const QColor kMoneyGreen(192, 220, 192);
inline const QColor kSkyBlue(166, 202, 240);

// The designed face at a pixel size, then faces of about its width where it is missing, so
// labels fit where they were placed.
QFont designFont(int pixelSize);

// Every role of every colour group: the money green window with dark text, white fields and
// light buttons, dark blue selections.
QPalette designPalette();

// The palette and the face (at 11 pixels) on a window; the boxes, menus and dialogs it opens
// as windows of their own take them from it.
void applyLook(QWidget& window);
// For a window of its own opened over `owner` (a box, a menu, a dialog): it takes the owner's
// palette and face.
void followLook(QWidget& popup);

}  // namespace ui
