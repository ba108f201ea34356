#pragma once
// app/: what the program's start needs below the windows: the settings file and the ZEV
// folder (Settings.h), the host's regional formats (HostFormats.h), the embedded engine's place
// on the machine (Engine.h), a new ZEV folder (FirstRun.h), and this connection module, which
// opens the one connection and holds the session (Session.h) that the windows and the command
// line are handed.
//
// The connection module: the one database connection of the program, opened at start-up
// from the settings file.

#include "app/Engine.h"
#include "app/Params.h"
#include "app/Session.h"
#include "db/Connection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

// What an attach that takes long waits for, for the front ends to say it.
struct AttachWaiting {
    bool embedded = false;  // the engine's locks, which another program of this machine holds
    std::string location;   // the database as the settings resolve it
    bool host = false;      // the account's engine host, starting or opening the file
};

// Told once, on the caller's thread, that the attach has not ended after `patience`. It returns
// once `ended()` is true; to give up, it ends the process (nothing was opened yet, and the
// engine's wait cannot be stopped from outside).
struct AttachWatch {
    std::chrono::milliseconds patience{3000};
    std::function<void(const AttachWaiting& what, const std::function<bool()>& ended)> waiting;
};

class Tconect {
  public:
    // What a failed start could not use.
    enum class Failure {
        None,
        SettingsMissing,  // no ZEV.INI
        Settings,         // a ZEV.INI that cannot be used
        DatabaseMissing,  // the database file the embedded engine would open is not there
        Database,         // a database file the embedded engine cannot open
        DatabaseInUse,    // ... because another program of this machine has it open
        OpenInTarvolo,    // ... because another Tarvolo has it open
        Server,           // the server (unreachable, or refusing)
    };

    // Opens the connection (DataModuleCreate). Never throws: a failure is kept in
    // failure() and the connection stays closed.
    Tconect();
    // The same, an attach that takes long told to `watch`.
    explicit Tconect(const AttachWatch& watch);
    ~Tconect();  // detaches before it lets go of the database file

    // Closes an open connection, reads the settings, sets the parameters and opens.
    // Returns false on any failure; failure() then says why, in Portuguese, and on a line of
    // its own the database's text behind it when there is one (never with the password).
    bool DataModuleCreate();

    bool connected() const { return SQLConnection1.isOpen(); }
    // The connection, the ZEV folder and the host's formats, for the windows and the command line.
    Session& session() { return session_; }
    const std::string& failure() const { return failure_; }
    Failure failureKind() const { return failureKind_; }
    // The failure's reason in Portuguese, and the engine's own text behind it (may be empty).
    const std::string& failureReason() const { return reason_; }
    const std::string& failureDetail() const { return detail_; }
    // The heading of a failure, naming what failed: the settings file, the database file (one the
    // embedded engine opens) or the server; "Não foi possível conectar com o servidor." for the
    // server.
    std::string_view failureTitle() const;
    const ConnectionParams& params() const { return params_; }
    // The settings file read, and the database it names (resolved; empty before the settings).
    const std::string& settingsFile() const { return settingsFile_; }
    const std::string& database() const { return database_; }
    // Database as the settings file writes it (empty before the settings are read), and whether
    // the database is the ZEV folder's own (no settings file, or Database=LOCAL or REDE): the
    // only one a first run makes.
    const std::string& databaseWritten() const { return written_; }
    bool foldersOwnDatabase() const;
    // A failed start that a first run mends: no settings file, or the folder's own database
    // missing. A configured location that does not exist is the settings' to mend, never made.
    bool firstRunMends() const;

    db::Connection SQLConnection1;

  private:
    void fail(Failure kind, std::string reason, std::string detail = {});

    Session session_;  // refers to SQLConnection1: declared after it
    ConnectionParams params_;
    AttachWatch watch_;
    std::string failure_, reason_, detail_, settingsFile_, database_, written_;
    Failure failureKind_ = Failure::None;
    InstanceHold instance_;  // while this program has an embedded database open
};

// The parameter list for a database location and credentials: what the attachment uses, and
// nothing it does not (no role, no isolation: each transaction states its own).
ConnectionParams connectionParams(const std::string& database, const std::string& user,
                                  const std::string& password);

// The start both front ends share: the settings read, the one connection opened and the session
// over it. Never throws: when the module is not connected(), its failure() says why.
std::unique_ptr<Tconect> openSession(const AttachWatch& watch = {});

}  // namespace app
