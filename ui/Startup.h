#pragma once
// The program's start with windows: title, main window, connection, event loop; on a new
// machine the offer to make the ZEV folder, and a box while the connection waits.

#include "app/Uconect.h"

#include <functional>
#include <string_view>

class QCoreApplication;
class QWidget;

namespace ui {

// True when a window system can be reached (X11, Wayland, or a platform named in
// QT_QPA_PLATFORM).
bool displayAvailable();

// Installs Qt's own Portuguese texts for the standard dialogs (the host's variant when the
// host speaks Portuguese). False when they are not installed.
bool loadQtTranslations(QCoreApplication& application);

// When the start found no ZEV.INI, or not the ZEV folder's own database (Tconect::firstRunMends):
// asks whether to make them (an empty database, or the demo) and makes them
// (app::prepareZevFolder), saying what was made or why it could not be. True once made: the start
// then opens the connection again. Any other failure, a database the settings name elsewhere
// too, is no offer: false at once, showStartFailure() says it and the program ends.
// Where the database cannot be made on this machine (no embedded engine, no server here) it says
// so and offers nothing.
bool offerFirstRun(QWidget* parent, const app::Tconect& failed);

// A failed start as a box: what failed, why, and the engine's own text under its details.
void showStartFailure(QWidget* parent, const app::Tconect& failed);

// The box said while an attach waits (app::AttachWatch): it closes itself once `ended()`;
// "Cancelar" ends the program at once.
void waitWithBox(const app::AttachWaiting& what, const std::function<bool()>& ended);

// A display that cannot be opened says so, as no display does, with `usage` after it; exit code 2.
int run(int argc, char** argv, std::string_view usage);

}  // namespace ui
