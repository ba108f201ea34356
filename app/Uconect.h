#pragma once
// app/: what the program's start needs below the windows: the settings file and the ZEV
// folder (Settings.h), the host's regional formats (HostFormats.h), and this connection
// module, which opens the one connection and holds the session (Session.h) that the windows
// and the command line are handed.
//
// The connection module: the one database connection of the program, opened at start-up
// from the settings file.

#include "db/Connection.h"
#include "app/Params.h"
#include "app/Session.h"

#include <memory>
#include <string>
#include <string_view>

namespace app {

class Tconect {
public:
    // Opens the connection (DataModuleCreate). Never throws: a failure is kept in
    // failure() and the connection stays closed.
    Tconect();

    // Closes an open connection, reads the settings, sets the parameters and opens.
    // Returns false on any failure; failure() then says why, in Portuguese, and on a line of
    // its own the database's text behind it when there is one (never with the password).
    bool DataModuleCreate();

    bool connected() const { return SQLConnection1.isOpen(); }
    // The connection, the ZEV folder and the host's formats, for the windows and the command line.
    Session& session() { return session_; }
    const std::string& failure() const { return failure_; }
    // The heading of a failure: "Não foi possível conectar com o servidor.", or, once the
    // settings named a database file the embedded engine opens, "Não foi possível abrir o banco
    // de dados.".
    std::string_view failureTitle() const;
    const ConnectionParams& params() const { return params_; }

    db::Connection SQLConnection1;

private:
    Session session_;  // refers to SQLConnection1: declared after it
    ConnectionParams params_;
    std::string failure_;
    bool embedded_ = false;  // the settings named a file of this machine, no server
};

// The parameter list for a database location and credentials: what the attachment uses, and
// nothing it does not (no role, no isolation: each transaction states its own).
ConnectionParams connectionParams(const std::string& database, const std::string& user,
                                  const std::string& password);

// The start both front ends share: the settings read, the one connection opened and the session
// over it. Never throws: when the module is not connected(), its failure() says why.
std::unique_ptr<Tconect> openSession();

}  // namespace app
