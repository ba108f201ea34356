// Exports the table whose typed name is given in hexadecimal, as the command line would,
// for names a command line cannot carry (a NUL byte):
//   reliability_export_bytes HEX
// Prints the notice and exits 0, or prints the error and exits 1.

#include "app/HostFormats.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "transfer/Export.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const db::EngineScope engine;
    if (argc != 2) return 2;
    const std::string hex = argv[1];
    std::string name;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    app::Tconect conect;
    if (!conect.connected()) {
        std::cerr << conect.failure() << '\n';
        return 1;
    }
    try {
        auto r = transfer::exportTable(conect.SQLConnection1, name, app::zevFolder(),
                                       app::hostFormats());
        std::cout << r.notice << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
