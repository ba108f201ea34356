// Writes the ZEV.INI that `tarvolo init` writes, as the example the package ships:
//   tarvolo_settings_example FILE
#include "text/messages.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    // The Debian package's: the POSIX words.
    const std::string text = msg::settingsTemplate(msg::kPosixWords);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
