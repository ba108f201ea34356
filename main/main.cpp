#include "app/Engine.h"
#include "cli/Cli.h"
#include "db/Connection.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "ui/Startup.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::prepareProcess();
    // A reader that stops reading (export -o - T | head) ends a write, not the process: what the
    // program made is then removed, and the closed pipe said.
    platform::failClosedPipes();
    // Before the Firebird client starts: it reads its lock folder once.
    app::prepareEngine();
    const db::EngineScope engine;
    const std::vector<std::string> args = platform::arguments(argc, argv);
    if (!args.empty()) return cli::run(args, std::cout, std::cerr);
    if (!ui::displayAvailable()) {
        std::cerr << msg::kNoDisplay << "\n\n" << cli::usage();
        return 2;
    }
    return ui::run(argc, argv, cli::usage());
}
