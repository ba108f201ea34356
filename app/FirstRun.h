#pragma once
// A ZEV folder made ready on a new machine (`tarvolo init`, and the windows' offer when there is
// no ZEV.INI): the folder, a ZEV.INI for the embedded engine (Database=LOCAL) that records the
// installation's region, and its database, empty or holding the demo (sql/demo.sql, built into
// the program). Nothing that exists is ever replaced: of an existing ZEV.INI without a region,
// the report says what to add.

#include "db/Connection.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// Said in Portuguese, naming the file; nothing was created, or what was is named. The engine's
// own text, when there is one, is the detail.
class FirstRunError : public std::runtime_error {
  public:
    explicit FirstRunError(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};

struct FirstRun {
    std::string folder;        // the ZEV folder, ending with its separator
    std::string settingsFile;  // its ZEV.INI
    std::string database;      // the database the settings name, resolved
    bool embedded = true;      // the settings name a file the program opens, no server
    bool createdFolder = false, createdSettings = false, createdDatabase = false;
    bool demo = false;   // the database created holds the demo
    std::string region;  // the installation's region, as ZEV.INI now records it (may be empty)
    std::string report;  // what was done, in Portuguese, a line each
    // An existing folder or database that other accounts may use, and how to close it; said,
    // never changed.
    std::vector<std::string> warnings;
};

// Makes in the ZEV folder (zevFolder()) what is missing: the folder, a ZEV.INI saying
// Database=LOCAL, and the folder's own database (Database=LOCAL or REDE), with the demo's tables
// and rows when `demo`. An existing ZEV.INI is read, never rewritten: when it names a server
// nothing is created, and a database it names elsewhere is never made there (a share not
// mounted, a typing error). Throws FirstRunError when the existing ZEV.INI cannot be used, names
// a database elsewhere that does not exist, when `demo` meets a database that exists (it is not
// replaced), or when a file cannot be made; a database file it began is removed again.
// `region` names the region to record ("pt_BR"); empty: regionForNewInstallation().
FirstRun prepareZevFolder(bool demo, const std::string& region = {});

// Why no database of this machine can be made or opened here, empty when one can: the embedded
// engine does it, or, without it, a Firebird server of this machine answers. `database` empty:
// the ZEV folder's own (Database=LOCAL).
std::string whyNoLocalDatabase(const std::string& database = {});

// The demo's script, as sql/demo.sql holds it.
std::string_view demoScript();

// Runs a script as isql would: statements ended by the terminator (';', or what SET TERM sets),
// quotes and comments respected, each committed in its own transaction (COMMIT alone is then
// nothing to do). Throws db::Error for a statement the database refuses.
void runScript(db::Connection& conn, std::string_view script);

}  // namespace app
