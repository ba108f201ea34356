// Imports FILE through the connection of $ZEV_DIR/ZEV.INI and kills itself with SIGKILL at
// one point of the load, as a crash there would:
//   reliability_killpoint FILE after-delete | after-insert N | before-commit | after-commit
// Exits 0 with the notice when it was not killed, 1 on an error, 2 on bad arguments.

#include "app/HostFormats.h"
#include "app/Uconect.h"
#include "transfer/Import.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const db::EngineScope engine;
    if (argc < 3) return 2;
    const std::string point = argv[2];
    std::uint64_t row = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    transfer::ImportPoint at;
    if (point == "after-delete")
        at = transfer::ImportPoint::AfterDelete;
    else if (point == "after-insert" && row > 0)
        at = transfer::ImportPoint::AfterInsert;
    else if (point == "before-commit")
        at = transfer::ImportPoint::BeforeCommit;
    else if (point == "after-commit")
        at = transfer::ImportPoint::AfterCommit;
    else
        return 2;

    app::Tconect conect;
    if (!conect.connected()) {
        std::cerr << conect.failure() << '\n';
        return 1;
    }
    // Rows may go in several at a time: the point is the first report at or past the row.
    auto hook = [&](transfer::ImportPoint p, std::uint64_t inserted) {
        if (p == at && (at != transfer::ImportPoint::AfterInsert || inserted >= row))
            std::raise(SIGKILL);
    };
    try {
        auto r = transfer::importTable(conect.SQLConnection1, argv[1], app::hostFormats(), {},
                                       transfer::ImportMode::Load, hook);
        std::cout << r.notice << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
