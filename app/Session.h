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
    // How long an import waits for other users to release its tables, in seconds.
    unsigned lockWaitSeconds = 60;
};

}  // namespace app
