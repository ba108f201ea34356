// The seam on Windows. Every call that takes a name takes it in UTF-16 (the W functions); the
// CRT's narrow functions would read names in the ANSI code page and lose what it cannot hold.
#include "platform/Platform.h"
#include "platform/WindowsSecurity.h"
#include "text/messages.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

// First: the other system headers need its types.
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// The errno of a system error, so messages read alike on every system.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

// The system's own code behind the errno failed() set last on this thread, so a reason that has
// no words of ours is said in the system's.
thread_local DWORD lastError = 0;
thread_local int lastErrno = 0;

bool failed() {
    lastError = ::GetLastError();
    errno = lastErrno = errnoOf(lastError);
    return false;
}

HANDLE handleOf(std::FILE* f) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(h, &info) != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

fs::path pathFromUtf8(std::string_view utf8) {
    return fs::path(wide(utf8));
}

std::string utf8FromPath(const fs::path& path) {
    return narrow(path.native());
}

char separator() {
    return '\\';
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string environment(const char* name) {
    const std::wstring key = wide(name);
    const DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
    value.resize(got < n ? got : 0);
    return narrow(value);
}

void setEnvironment(const char* name, std::string_view utf8) {
    // _wputenv_s keeps the CRT's copy and the process's in step; an empty value removes it.
    ::_wputenv_s(wide(name).c_str(), wide(utf8).c_str());
}

std::string defaultZevFolder() {
    return "C:\\ZEV\\";
}

std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    if (LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        for (int k = 1; k < n; ++k) out.push_back(narrow(args[k]));
        ::LocalFree(args);
    }
    return out;
}

void prepareProcess() {
    // tarvolo.exe is a windows program: started on a console (by tarvolo.com beside it, or from
    // cmd), it joins that console, so Ctrl+C and the console's closing reach it as they reach a
    // console program. The handles it was given stay its own; only where it got none (cmd
    // started tarvolo.exe itself) does it write to the console.
    if (!::GetConsoleWindow()) {
        const HANDLE given[] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                                ::GetStdHandle(STD_ERROR_HANDLE)};
        if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
            const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
            std::FILE* streams[] = {stdin, stdout, stderr};
            for (int k = 0; k < 3; ++k) {
                if (given[k] && given[k] != INVALID_HANDLE_VALUE) {
                    ::SetStdHandle(ids[k], given[k]);
                } else if (k == 0) {
                    std::freopen("CONIN$", "r", streams[k]);
                } else {
                    std::freopen("CONOUT$", "w", streams[k]);
                }
            }
        }
    }
    ::SetConsoleOutputCP(CP_UTF8);
}

// _isatty is true for any character device, the null device included; only a console has a
// console mode.
void setBinaryMode(std::FILE* stream) {
    ::_setmode(::_fileno(stream), _O_BINARY);
}

bool isTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

std::string_view nullDevice() {
    return "NUL";
}

bool displayAvailable() {
    return true;
}

void returnFreedMemory() {}

namespace {

// Accounts that may read any file anyway: the system and the administrators.
bool trusted(PSID sid, PSID owner, PSID user) {
    if ((owner && ::EqualSid(sid, owner)) || (user && ::EqualSid(sid, user))) return true;
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The current user's SID, in `buffer`.
PSID currentUser(std::vector<char>& buffer) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    return ok ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

}  // namespace

bool othersMayRead(void* securityDescriptor) {
    const auto sd = static_cast<PSECURITY_DESCRIPTOR>(securityDescriptor);
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        return true;
    if (!present || !dacl) return true;  // no DACL: everyone has every right
    std::vector<char> userBuffer;
    const PSID user = currentUser(userBuffer);
    // Deny entries are not weighed: who belongs to a group they name is not known here, so an
    // entry that allows reading to others counts wherever it stands.
    constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD k = 0; k < dacl->AceCount; ++k) {
        void* entry = nullptr;
        if (!::GetAce(dacl, k, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Entries only handed down to what a folder holds do not apply to the file itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kReads) &&
            !trusted(reinterpret_cast<PSID>(&allowed->SidStart), owner, user))
            return true;
    }
    return false;
}

bool readableByOthers(const fs::path& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool readable = othersMayRead(sd);
    ::LocalFree(sd);
    return readable;
}

std::string_view protectCommand() {
    return msg::kWindowsProtect;
}

const msg::SystemWords& systemWords() {
    return msg::kWindowsWords;
}

std::string fromAnsiCodePage(std::string_view text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring utf16(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), utf16.data(), n);
    return narrow(utf16);
}

std::FILE* openForReading(const fs::path& path, FileKind& kind) {
    kind = FileKind::Regular;
    // A folder cannot be opened as a file (access denied): it is told by its attributes. What
    // has none to read (a device such as "NUL") is told by its handle.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        kind = FileKind::Folder;
        errno = 0;
        return nullptr;
    }
    // Shared as the C library's fopen shares it; opening a pipe or a device does not block.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed();
        return nullptr;
    }
    switch (::GetFileType(h)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            kind = FileKind::Fifo;
            break;
        case FILE_TYPE_CHAR:
            kind = FileKind::CharacterDevice;
            break;
        default:
            kind = FileKind::Other;
            break;
    }
    if (kind != FileKind::Regular) {
        ::CloseHandle(h);
        errno = 0;
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::_close(fd);
        errno = err;
    }
    return f;
}

std::string errorText(int error) {
    switch (error) {
        case ENOENT:
            return std::string(msg::kFileNotFound);
        case EACCES:
        case EPERM:
            return std::string(msg::kFileNoPermission);
        case EBUSY:
            return std::string(msg::kFileInUse);
        case EISDIR:
            return std::string(msg::kIsAFolder);
        case ENOTDIR:
            return std::string(msg::kPathNotAFolder);
        case ENOSPC:
            return std::string(msg::kDiskFull);
        case EMFILE:
        case ENFILE:
            return std::string(msg::kTooManyOpenFiles);
        case EROFS:
            return std::string(msg::kReadOnlyDisk);
        case ENAMETOOLONG:
            return std::string(msg::kNameTooLong);
        case EINVAL:
            return std::string(msg::kNameNotValid);
        case EIO:
            return std::string(msg::kDiskError);
        case EEXIST:
            return std::string(msg::kFileExists);
        case ENOMEM:
            return std::string(msg::kOutOfMemory);
        case EFBIG:
            return std::string(msg::kFileTooBig);
        default:
            break;
    }
    // The system's text for its own code, in the user's language, when that code is behind it.
    if (error == lastErrno && lastError != 0) {
        wchar_t* text = nullptr;
        const DWORD n =
            ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, lastError, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        if (n != 0 && text) {
            std::wstring_view w(text, n);
            while (!w.empty() &&
                   (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
                w.remove_suffix(1);
            std::string out = narrow(w);
            ::LocalFree(text);
            if (!out.empty()) return out;
        } else if (text) {
            ::LocalFree(text);
        }
    }
    return std::strerror(error);
}

// fseek takes a long, 32 bits on Windows.
bool seek(std::FILE* file, std::uint64_t offset) {
    return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// The replaced file's ACL is not carried over: the new file takes the folder's inherited one.
std::FILE* createNew(const fs::path& path, const fs::path&) {
    // CREATE_NEW fails on any existing name, a link included, so nothing is written through one.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed();
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        ::DeleteFileW(path.c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::_close(fd);
        ::DeleteFileW(path.c_str());
        errno = err;
    }
    return f;
}

std::FILE* openThrough(const fs::path& path) {
    // OPEN_EXISTING: a device (NUL) or a named pipe is written, never created or truncated.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed();
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::_close(fd);
        errno = err;
    }
    return f;
}

// A write to a pipe without its reader fails there already (ERROR_NO_DATA, EPIPE in errno).
void failClosedPipes() {}

bool flushToDisk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return ::FlushFileBuffers(handleOf(f)) != 0 || failed();
}

void startWriteback(std::FILE*) {}

bool replace(const fs::path& from, const fs::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           failed();
}

bool remove(const fs::path& path) {
    if (::DeleteFileW(path.c_str())) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    errno = errnoOf(error);
    return false;
}

// The hold reads, and shares reading, writing and deleting: the writer and the final
// MoveFileExW go on, while a cleaner's exclusive open fails as long as the hold lives.
bool FileHold::take(const fs::path& path, std::FILE* written) {
    release();
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION held{}, writing{};
    if (identity(h, held) && identity(handleOf(written), writing) && sameFile(held, writing)) {
        handle_ = reinterpret_cast<std::intptr_t>(h);
        return true;
    }
    ::CloseHandle(h);
    return false;
}

void FileHold::release() {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNone)));
}

bool makePrivateFolder(const fs::path& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return failed();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string privateRuntimeFolder(std::vector<FolderRefusal>*) {
    errno = ENOSYS;
    return {};
}

std::string openToOthers(const fs::path&) {
    return {};
}

bool keepToOwner(const fs::path&) {
    return true;
}

std::string_view closeCommand(bool) {
    return {};
}

bool FileLock::tryLock(const fs::path& path) {
    release();
    // Shares nothing, so a second open fails while this handle lives.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        errno = error == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : errnoOf(error);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    return true;
}

void FileLock::release() {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNone)));
    path_.clear();
}

void removeIfAbandoned(const fs::path& path) {
    // Shares nothing: while a run holds the file this open fails, and the file stays.
    HANDLE h = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (identity(h, info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    ::CloseHandle(h);
}

// The console's handler runs on a thread the system starts for each event. Closing the console
// window ends the process once the handler returns, so that one waits until the watch is over:
// the command has then ended as a cancel ends it.
struct InterruptWatch::State {
    std::function<void()> onInterrupt;
};

namespace {

std::mutex watchMutex;
std::condition_variable watchOver;
InterruptWatch::State* watching = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    std::unique_lock lock(watchMutex);
    InterruptWatch::State* s = watching;
    if (!s) return FALSE;
    s->onInterrupt();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        watchOver.wait(lock, [s] { return watching != s; });
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>()) {
    state_->onInterrupt = std::move(onInterrupt);
    {
        std::lock_guard lock(watchMutex);
        watching = state_.get();
    }
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    {
        std::lock_guard lock(watchMutex);
        watching = nullptr;
    }
    watchOver.notify_all();
}

}  // namespace platform
