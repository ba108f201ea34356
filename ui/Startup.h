#pragma once
// The program's start with windows: title, main window, connection, event loop.

class QCoreApplication;

namespace ui {

// True when a window system can be reached (X11, Wayland, or a platform named in
// QT_QPA_PLATFORM).
bool displayAvailable();

// Installs Qt's own Portuguese texts for the standard dialogs (the host's variant when the
// host speaks Portuguese). False when they are not installed.
bool loadQtTranslations(QCoreApplication& application);

int run(int argc, char** argv);

}  // namespace ui
