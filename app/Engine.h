#pragma once
// The embedded engine on this machine: the folder it keeps its lock files in, and the
// one-program-at-a-time rule for a database file the program opens itself.

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// Called first in main, before anything of the Firebird client runs (the client reads
// FIREBIRD_LOCK once, as it starts). Unless FIREBIRD_LOCK names a folder, the engine keeps its
// lock files in <runtime folder>/firebird/, a folder of this user's own
// (platform::privateRuntimeFolder()): the engine's shared folder /tmp/firebird/ belongs to whoever
// made it first, mode 770, so other accounts cannot use it, and a process that died holding a
// lock in it stalls every later attachment. It is never fallen back to: when no folder of the
// user's own can be had, lockFolderProblem() says why, and the embedded engine is not used.
// An engine of another process then shares no locks with ours, and what keeps two programs off
// one database file is the engine's own exclusive lock on the file, which it takes in its Super
// mode only: Tconect refuses to open a file in another mode (db::sharedServerMode()).
void prepareEngine();
// True when prepareEngine() gave the engine the folder of its own.
bool ownLockFolder();
// The folder prepareEngine() gave the engine, empty when it did not.
const std::string& lockFolder();
// Why prepareEngine() found no lock folder for the engine, in Portuguese: which folder was taken
// and by which account, and what to do. Empty when it found one, or FIREBIRD_LOCK was set, or
// the system needs none. Whoever opens or creates a local database refuses while it is not empty.
const std::string& lockFolderProblem();

// The file whose lock (platform::FileLock) a Tarvolo holds while it has `database` open with the
// embedded engine, so a second one can say that the first has it; in the runtime folder, named by
// a digest of the file's full path. Empty when there is no runtime folder.
std::filesystem::path instanceLockFile(std::string_view database);

// This program's hold on that lock while it has the database open. Connections of one process
// share it (the engine lets them share the file), so it is counted per file.
class InstanceHold {
  public:
    InstanceHold() = default;
    ~InstanceHold() { release(); }
    InstanceHold(const InstanceHold&) = delete;
    InstanceHold& operator=(const InstanceHold&) = delete;

    // False when another Tarvolo holds it; true when this one now does, and when no lock file
    // can be had (there is then nothing to tell, and the engine still keeps the file for one).
    bool take(std::string_view database);
    void release();

  private:
    std::string key_;
};

}  // namespace app
