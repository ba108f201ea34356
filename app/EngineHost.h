#pragma once
// The account's engine host: one Firebird server of this account's own that opens every database
// file of this machine for all of the account's Tarvolo processes, so the windows and the commands
// work on one file at once. Each process attaches to it over TCP on 127.0.0.1; none keeps the
// engine's shared memory itself, so a process killed at any moment leaves nothing that makes
// another wait.
//
// The host lives in <runtime folder>/engine/ (mode 700): a root of its own for Firebird's server
// program (its firebird.conf: this address alone, a port of its own, ServerMode Super, which holds
// a database file it opens against every other program; its lock folder; its security database,
// whose one password is made here at random, kept in a file of mode 600 and never shown). The first
// process that needs it starts it, under a lock, so two starts at once make one host; a host that
// died is found by its lock, which only a live host holds, and started anew. It ends by itself
// once no process of the account has held it for a while (TARVOLO_ENGINE_IDLE seconds, 60 unless
// set), or when its folder goes.
//
// POSIX only, and only where Firebird's server program is installed (Debian's firebird3.0-server:
// /usr/sbin/firebird; an installation under FIREBIRD: its bin/firebird) and FIREBIRD_LOCK is not
// set (that asks for the engine inside the process, in that lock folder, one program at a time).

#include "db/Connection.h"

#include <stdexcept>
#include <string>

namespace app {

// Why the host could not be had, in Portuguese (never with its password); the engine's or the
// server's own words, when there are any, in detail().
class EngineHostError : public std::runtime_error {
  public:
    EngineHostError(const std::string& what, std::string detail = {})
        : std::runtime_error(what), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};

// True when database files of this machine are opened through the account's host. Decided once.
bool engineHostUsed();
// The host's folder, for messages (empty when it is not used).
std::string engineHostFolder();

// Opens (or creates) a database file of this machine through the account's host, starting it
// when none runs; `options` as for the engine in-process (the file's path, the user). The user of
// the settings logs in with the host's password; one the host does not know yet is made for it.
// Throws EngineHostError when the host cannot be had, db::Error for what the host said.
db::Connection openThroughHost(const db::AttachOptions& options, bool create);

}  // namespace app
