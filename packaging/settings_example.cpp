// Writes the ZEV.INI that `tarvolo init` writes, as the example the package ships:
//   tarvolo_settings_example FILE
#include "text/messages.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool written =
        std::fwrite(msg::kSettingsTemplate.data(), 1, msg::kSettingsTemplate.size(), f) ==
        msg::kSettingsTemplate.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
