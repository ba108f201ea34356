#pragma once
// The program's start with windows: title, main window, connection, event loop.

namespace ui {

// True when a window system can be reached (X11, Wayland, or a platform named in
// QT_QPA_PLATFORM).
bool displayAvailable();

inline constexpr const char* kNoDisplay =
    "Nenhuma tela disponível (DISPLAY não definido): as janelas não podem ser abertas. "
    "Use a linha de comando:";

int run(int argc, char** argv);

}  // namespace ui
