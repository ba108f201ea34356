#pragma once
// What the windows and the command line work with: the one connection, the ZEV folder the
// files go to, and the host's regional formats, all fixed at start-up.

#include "db/Connection.h"
#include "values/Regional.h"

#include <string>

namespace app {

struct Session {
    db::Connection& connection;
    std::string folder;  // ends with its separator
    values::RegionalFormats formats;
    // The installation's region (ZEV.INI), whose formats `formats` are; empty: the host's.
    std::string region{};
    // Said once a run when the environment's formats differ from the installation's, which the
    // run uses; empty otherwise.
    std::string formatsNote{};
    // How long an import waits for other users to release its tables, in seconds.
    unsigned lockWaitSeconds = 60;
};

}  // namespace app
