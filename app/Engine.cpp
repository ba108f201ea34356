/*
 * Settles at startup which folder the Firebird engine keeps its locks in, then lets the
 * connections of this process share one lock per database file. prepareEngine() records its
 * outcome in three file-level variables, written there without a mutex and read through the
 * getters. InstanceHold turns a database path into a lock file name and counts its holders in a
 * map guarded by heldMutex.
 */
#include "app/Engine.h"

#include "platform/Platform.h"
#include "text/messages.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace app {

namespace {

bool ownFolder = false;
std::string folder;
std::string problem;

// Why no lock folder of this account's own could be had, each folder refused in turn.
std::string refusalText(const std::vector<platform::FolderRefusal>& refused) {
    std::string list;
    for (const platform::FolderRefusal& r : refused) {
        std::string folderShown = r.folder;
        // A lone "/" keeps its separator, or the message would show an empty name.
        if (folderShown.size() > 1 && platform::isSeparator(folderShown.back()))
            folderShown.pop_back();
        std::string one =
            r.error == EPERM && r.owner >= 0
                ? msg::fill(
                      msg::kLockFolderOthers,
                      {folderShown, std::to_string(r.owner),
                       r.ownerName.empty() ? std::string()
                                           : msg::fill(msg::kLockFolderOwnerName, {r.ownerName})})
                : msg::fill(msg::kLockFolderFailed,
                            {folderShown, r.error == ENOTDIR ? std::string(msg::kPathNotAFolder)
                                                             : platform::errorText(r.error)});
        list += (list.empty() ? "" : "; ") + one;
    }
    return msg::fill(msg::kNoLockFolder, {list});
}

struct Held {
    platform::FileLock lock;
    int count = 0;
};
std::mutex heldMutex;
std::map<std::string, Held> held;  // by lock file

}  // namespace

void prepareEngine() {
    // A value already set wins: ownLockFolder() then stays false, so installation() in
    // EngineHost.cpp finds no host to use.
    if (!platform::environment("FIREBIRD_LOCK").empty()) return;
    std::vector<platform::FolderRefusal> refused;
    const std::string runtime = platform::privateRuntimeFolder(&refused);
    if (runtime.empty()) {
        // Windows refuses nothing: its engine keeps no lock files in a folder others could take.
        if (!refused.empty()) problem = refusalText(refused);
        return;
    }
    const std::string locks = runtime + "firebird" + platform::separator();
    if (!platform::makePrivateFolder(platform::pathFromUtf8(locks))) {
        problem = refusalText({{locks, errno}});
        return;
    }
    platform::setEnvironment("FIREBIRD_LOCK", locks);
    ownFolder = true;
    folder = locks;
}

bool ownLockFolder() {
    return ownFolder;
}

const std::string& lockFolder() {
    return folder;
}

const std::string& lockFolderProblem() {
    return problem;
}

std::filesystem::path instanceLockFile(std::string_view database) {
    const std::string runtime = platform::privateRuntimeFolder();
    if (runtime.empty()) return {};
    // The same file by any spelling of its path.
    std::error_code ec;
    std::filesystem::path file =
        std::filesystem::weakly_canonical(platform::pathFromUtf8(database), ec);
    // A path that cannot be resolved is hashed as given, so two spellings of it may then get two
    // lock files.
    if (ec) file = platform::pathFromUtf8(database);
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    // Unsigned bytes matter: a signed one above 127 would be sign-extended and change the high
    // bits of the digest.
    for (unsigned char c : platform::utf8FromPath(file)) h = (h ^ c) * 0x100000001b3ull;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "tarvolo-";
    // Four bits at a time from the top, leading zeros kept: always 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 15];
    return platform::pathFromUtf8(runtime + name + ".lock");
}

bool InstanceHold::take(std::string_view database) {
    // Before heldMutex is locked, since release() locks it too and it is not recursive.
    release();
    const std::filesystem::path file = instanceLockFile(database);
    if (file.empty()) return true;
    const std::string key = platform::utf8FromPath(file);
    std::lock_guard lock(heldMutex);
    // Makes an entry with count 0 when the file is new; a failed lock erases it again, so entries
    // left in the map have a count of at least 1.
    Held& h = held[key];
    if (h.count == 0 && !h.lock.tryLock(file)) {
        // Any other failure returns true with key_ still empty: nothing is held, and release() has
        // nothing to undo.
        const bool busy = errno == EWOULDBLOCK;
        held.erase(key);
        return !busy;
    }
    ++h.count;
    key_ = key;
    return true;
}

void InstanceHold::release() {
    if (key_.empty()) return;
    std::lock_guard lock(heldMutex);
    // Two connections on one file count 1, 2, then 1, 0; only the last one erases the entry and
    // destroys its FileLock.
    if (auto it = held.find(key_); it != held.end() && --it->second.count == 0) held.erase(it);
    key_.clear();
}

}  // namespace app
