#pragma once
// Everything the program asks of the operating system beyond the standard library, behind one
// interface: Posix.cpp or Windows.cpp, whichever CMake builds for the target. Nothing else in
// the tree knows which system it runs on.
//
// Names of files and folders are UTF-8 everywhere above this seam; they become the system's own
// form (bytes on POSIX, UTF-16 on Windows) only here. Functions that can fail return false (or
// null) with errno set, so callers word one message for every system.

#include "text/messages.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// ---- Names, environment, console

// The path of a UTF-8 name. On Windows a byte sequence that is no UTF-8 becomes U+FFFD; on
// POSIX the bytes are the name.
std::filesystem::path pathFromUtf8(std::string_view utf8);
// The UTF-8 of a path, for messages and for comparing names.
std::string utf8FromPath(const std::filesystem::path& path);

// The separator the system writes between folders; isSeparator also takes '/' on Windows.
char separator();
bool isSeparator(char c);

// An environment variable in UTF-8, empty when unset. setEnvironment with an empty value removes
// it.
std::string environment(const char* name);
void setEnvironment(const char* name, std::string_view utf8);

// The ZEV folder when ZEV_DIR does not name one: C:\ZEV\ on Windows, $HOME/ZEV/ elsewhere.
// Ends with the separator.
std::string defaultZevFolder();

// The program's arguments after its own name, in UTF-8 (on Windows from the wide command line,
// not from the ANSI code page's lossy copy in argv).
std::vector<std::string> arguments(int argc, char** argv);
// Makes the process speak UTF-8 with the system, as every name above this seam does. Windows: a
// console shows the UTF-8 the program writes (it takes the OEM code page otherwise). POSIX: the
// C library's character type follows the environment, or is C.UTF-8 where that is no UTF-8; the
// Firebird client reads a database's location by it and refuses one beyond ASCII under the C
// locale. Qt's start sets the locale from the environment again: call it once more after that.
void prepareProcess();
// Standard input or output read or written byte for byte: Windows would turn CR LF into LF on
// the way in and LF into CR LF on the way out. POSIX streams are so already.
void setBinaryMode(std::FILE* stream);
// True for a terminal someone reads: not a file, a pipe, nor the null device.
bool isTerminal(std::FILE* stream);
// The null device's name, "/dev/null" or "NUL".
std::string_view nullDevice();
// True when a window can be shown: on X11 and Wayland a display (or a Qt platform) must be
// named; Windows and macOS always have one.
bool displayAvailable();
// Hands memory the program freed back to the system where the allocator would keep it (a closed
// window's grid of a million rows), so the process's size shows it.
void returnFreedMemory();

// ---- The settings file's protection

// True when users other than the file's owner may read it. POSIX: read permission for group or
// others. Windows: its DACL allows reading to anyone but the owner, the current user, the system
// account and the administrators (a missing DACL allows everyone). A file that is not there, or
// whose security cannot be read, is not readable by others.
bool readableByOthers(const std::filesystem::path& path);
// What the user runs to make the settings file readable by its owner only.
std::string_view protectCommand();
// The words of this system in the help and the messages (msg::kPosixWords or msg::kWindowsWords):
// where the ZEV folder is, what protects ZEV.INI, what interrupts a command, its manual.
const msg::SystemWords& systemWords();
// Text a Windows program wrote in the ANSI code page (Notepad's default before Windows 10),
// as UTF-8. Windows: the system's ANSI code page. POSIX has none: the bytes are kept.
std::string fromAnsiCodePage(std::string_view text);

// ---- Writing a file so that it replaces another whole

// What a name that is no file to read stands for.
enum class FileKind { Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// Opens a regular file for reading in binary mode. Null with errno set when it cannot be opened;
// null with errno 0 and `kind` saying what it is when the name is no regular file (a folder, a
// FIFO, a device). Which it is is known before anything is opened for reading, so a FIFO without
// a writer or a device never blocks the call, and is checked again on what was opened.
std::FILE* openForReading(const std::filesystem::path& path, FileKind& kind);
// Moves `file` to byte `offset`, beyond 2 GiB too. False on failure, errno set.
bool seek(std::FILE* file, std::uint64_t offset);

// Why a file operation of this seam failed, in Portuguese, for "Não foi possível ler o arquivo
// …: <reason>.": our own words for the common reasons (no such file, no permission, a folder, a
// full disk, too many open files …), else the system's own text in the user's language. `error`
// is the errno the failed call set.
std::string errorText(int error);
// Why a name that is no regular file cannot be read, in the same form ("é uma pasta, não um
// arquivo").
std::string notAFileText(FileKind kind);
// Creates a new file for writing in binary mode: never an existing name, never through a link;
// POSIX mode 0644 less the umask, on Windows the folder's inherited ACL. When `like` names a
// regular file (the one the new file is to replace), POSIX: the new file takes its permission
// bits and its group, and its owner too when this process may set it (root), as editors do; it
// is made 0600 and only then opened to them, so it is never more open than that file. A group
// this user may not set is left as made, and the group's bits then grant no more than others'.
std::FILE* createNew(const std::filesystem::path& path, const std::filesystem::path& like = {});
// Opens for writing what is already there under that name, a device or a FIFO, and writes
// through it: nothing is created or truncated. Opening a FIFO waits for its reader.
std::FILE* openThrough(const std::filesystem::path& path);
// A write to a pipe whose reader has gone fails with EPIPE instead of ending the process
// (SIGPIPE), so the program can clean up and say so. Windows has no such signal: nothing to do.
void failClosedPipes();
// What was written, on the disk and not only in a buffer.
bool flushToDisk(std::FILE* f);
// Lets the system start writing what was written so far; only a hint, it cannot fail.
void startWriteback(std::FILE* f);
// Puts `from` in the place of `to`, replacing it in one step, and makes the replace itself
// durable (POSIX: rename, then the folder synced; Windows: MoveFileExW with REPLACE_EXISTING
// and WRITE_THROUGH, since a plain rename fails over an existing file).
bool replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; one that is not there counts as removed.
bool remove(const std::filesystem::path& path);

// A run's hold on the temporary file it writes, so another run's cleanup leaves it alone. It
// outlives the writing stream and does not stop replace() of the file. POSIX: an flock on a
// descriptor of its own; Windows: a handle of its own that shares everything but an exclusive
// open.
class FileHold {
  public:
    FileHold() = default;
    ~FileHold() { release(); }
    FileHold(FileHold&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    FileHold& operator=(FileHold&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, kNone);
        }
        return *this;
    }
    // Holds `path`, which `written` was opened on; false when the name no longer names the file
    // `written` writes (another run's cleanup took it first).
    bool take(const std::filesystem::path& path, std::FILE* written);
    void release();
    bool held() const { return handle_ != kNone; }

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

// Removes the file when it is a plain file nobody holds (what a dead run left); leaves a held
// one, a link and anything it cannot open alone.
void removeIfAbandoned(const std::filesystem::path& path);

// ---- Folders and locks of this user's own

// A folder privateRuntimeFolder() could not use, and why.
struct FolderRefusal {
    std::string folder;
    int error = 0;    // EPERM: another account's; ENOTDIR: a link or a file; else the system's
    long owner = -1;  // the user id that owns what has the name, -1 when nothing has it
    std::string ownerName = {};  // that account's name, when it has one
};

// A folder for this user's runtime files that only this user can enter and that no other user
// can make first, ending with the separator. POSIX: $XDG_RUNTIME_DIR when it names a folder of
// the user's own (mode 0700); else /tmp/tarvolo-<user id>, made for it if need be
// (mode 0700, never through a link, never one of another id); else, when another account took
// that name first, <$XDG_CACHE_HOME or ~/.cache>/tarvolo/run-<host>, inside the user's home.
// Empty when none can be had, each folder refused then listed in `refused`. Windows has no such
// folder and nothing that needs one: always empty, nothing refused.
std::string privateRuntimeFolder(std::vector<FolderRefusal>* refused = nullptr);
// Folders and files that others than their owner may use. POSIX: the permission bits in octal
// ("755") when group or others may read, write or enter a folder, or read or write a file; empty
// otherwise, or when the name cannot be read. Windows: its ACLs are not judged here, always empty.
std::string openToOthers(const std::filesystem::path& path);
// Makes a folder (0700) or a file (0600) this user's alone. Windows: nothing to do, true.
bool keepToOwner(const std::filesystem::path& path);
// What the user runs to close a folder or a file to others: "chmod 700" or "chmod 600".
std::string_view closeCommand(bool folder);
// Makes `path` a folder that only this user may enter, or finds it one. POSIX: made with mode
// 0700, or an existing folder (not a link) this user owns, whose mode is then set to 0700.
// Windows: made, or an existing folder taken as it is. False with errno set: ENOTDIR for a name
// that is no folder, EPERM for a folder of another user.
bool makePrivateFolder(const std::filesystem::path& path);

// A lock one process at a time holds on a file of its own, until release() or the end of the
// process, however it ends. The file is made for it and removed by release(); one left by a
// process that ended without it is taken over. POSIX: flock on the file, made with mode 0600,
// removed while still locked; Windows: a handle that shares nothing and deletes on close.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept
        : handle_(std::exchange(other.handle_, kNone)), path_(std::move(other.path_)) {}
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, kNone);
            path_ = std::move(other.path_);
        }
        return *this;
    }
    // False, with errno EWOULDBLOCK, while another process holds it; with another errno when the
    // file cannot be made or opened.
    bool tryLock(const std::filesystem::path& path);
    void release();
    bool held() const { return handle_ != kNone; }

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
    std::filesystem::path path_;
};

// ---- Interruption

// While it lives, Ctrl+C (POSIX: also SIGTERM, SIGHUP; Windows: also Ctrl+Break and the console
// window closed) no longer ends the process: `onInterrupt` is called on a thread that is not
// the program's. POSIX: made before any other thread starts, so every thread inherits the
// blocked signals. One at a time.
class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace platform
