// The seam on POSIX systems (Linux first).
#include "platform/Platform.h"

#include "text/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

namespace fs = std::filesystem;

fs::path pathFromUtf8(std::string_view utf8) {
    return fs::path(std::string(utf8));
}

std::string utf8FromPath(const fs::path& path) {
    return path.native();
}

char separator() {
    return '/';
}

bool isSeparator(char c) {
    return c == '/';
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void setEnvironment(const char* name, std::string_view utf8) {
    if (utf8.empty())
        ::unsetenv(name);
    else
        ::setenv(name, std::string(utf8).c_str(), 1);
}

std::string defaultZevFolder() {
    const std::string home = environment("HOME");
    return (home.empty() ? std::string(".") : home) + "/ZEV/";
}

std::vector<std::string> arguments(int argc, char** argv) {
    return {argv + std::min(argc, 1), argv + argc};
}

void prepareProcess() {
    if (!std::setlocale(LC_CTYPE, "") || std::string_view(::nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

void setBinaryMode(std::FILE*) {}

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

std::string_view nullDevice() {
    return "/dev/null";
}

bool displayAvailable() {
#ifdef __APPLE__
    return true;
#else
    return !environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty() ||
           !environment("QT_QPA_PLATFORM").empty();
#endif
}

void returnFreedMemory() {
#ifdef __GLIBC__
    // glibc keeps freed blocks of a megabyte in the heap once large blocks were freed before.
    malloc_trim(0);
#endif
}

bool readableByOthers(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string_view protectCommand() {
    return "chmod 600";
}

const msg::SystemWords& systemWords() {
    return msg::kPosixWords;
}

std::string fromAnsiCodePage(std::string_view text) {
    return std::string(text);
}

namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

}  // namespace

std::FILE* openForReading(const fs::path& path, FileKind& kind) {
    kind = FileKind::Regular;
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return nullptr;
    if ((kind = kindOf(named.st_mode)) != FileKind::Regular) {
        errno = 0;
        return nullptr;
    }
    // Without blocking, should a FIFO have taken the name meanwhile; what was opened decides.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || (kind = kindOf(opened.st_mode)) != FileKind::Regular) {
        const int err = kind == FileKind::Regular ? errno : 0;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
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
        case EISDIR:
            return std::string(msg::kIsAFolder);
        case ENOTDIR:
            return std::string(msg::kPathNotAFolder);
        case ENOSPC:
            return std::string(msg::kDiskFull);
        case EDQUOT:
            return std::string(msg::kQuotaExceeded);
        case EMFILE:
        case ENFILE:
            return std::string(msg::kTooManyOpenFiles);
        case EROFS:
            return std::string(msg::kReadOnlyDisk);
        case ENAMETOOLONG:
            return std::string(msg::kNameTooLong);
        case ELOOP:
            return std::string(msg::kTooManyLinks);
        case EIO:
            return std::string(msg::kDiskError);
        case EEXIST:
            return std::string(msg::kFileExists);
        case ENOMEM:
            return std::string(msg::kOutOfMemory);
        case EFBIG:
            return std::string(msg::kFileTooBig);
        case EBUSY:
        case ETXTBSY:
            return std::string(msg::kFileInUse);
        default:
            break;
    }
    // The C library's text in the language of the user's messages, where it has one.
    std::string text;
    if (const locale_t user = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0))) {
        text = ::strerror_l(error, user);
        ::freelocale(user);
    } else {
        text = std::strerror(error);
    }
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool seek(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::FILE* createNew(const fs::path& path, const fs::path& like) {
    struct stat model {};
    const bool modelled =
        !like.empty() && ::stat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          modelled ? 0600 : 0644);
    if (fd < 0) return nullptr;
    if (modelled) {
        // Group first: a change of owner or group may clear bits that the mode then sets.
        mode_t bits = model.st_mode & 0777;
        const bool root = ::geteuid() == 0;
        struct stat made {};
        if (::fchown(fd, root ? model.st_uid : static_cast<uid_t>(-1), model.st_gid) != 0 &&
            (::fstat(fd, &made) != 0 || made.st_gid != model.st_gid))
            bits = (bits & ~static_cast<mode_t>(070)) | ((bits & 07) << 3);
        if (::fchmod(fd, bits) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = err;
            return nullptr;
        }
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = err;
    }
    return f;
}

std::FILE* openThrough(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

void failClosedPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool flushToDisk(std::FILE* f) {
    return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
}

void startWriteback(std::FILE* f) {
#ifdef __linux__
    if (std::fflush(f) == 0) ::sync_file_range(::fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

bool replace(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // The rename itself must reach the disk too; the file is in place whatever this says.
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool remove(const fs::path& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace

bool FileHold::take(const fs::path& path, std::FILE* written) {
    release();
    // A descriptor of its own, so the lock outlives the writing one until the rename is done.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat locked {
    }, writing{}, named{};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &locked) == 0 &&
        ::fstat(::fileno(written), &writing) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        sameFile(locked, writing) && sameFile(named, writing)) {
        handle_ = fd;
        return true;
    }
    ::close(fd);
    return false;
}

void FileHold::release() {
    if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

void removeIfAbandoned(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {
    }, named{};
    // Unlinked only while locked by us and still under its name, so a file a run created and
    // locked meanwhile is never the one removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && sameFile(held, named))
        ::unlink(path.c_str());
    ::close(fd);
}

bool makePrivateFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return ::chmod(path.c_str(), 0700) == 0;
    if (errno != EEXIST) return false;
    // Not through a link: in /tmp another user could have planted one in its place.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

namespace {

// A folder of this user's own at `path`, made if need be; else why not, in `refused`.
bool ownFolder(const std::string& path, std::vector<FolderRefusal>* refused) {
    if (makePrivateFolder(path)) return true;
    FolderRefusal r{path, errno};
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        r.owner = static_cast<long>(st.st_uid);
        if (st.st_uid != ::geteuid()) r.error = EPERM;
        if (const passwd* pw = ::getpwuid(st.st_uid); pw && pw->pw_name) r.ownerName = pw->pw_name;
    }
    refused->push_back(std::move(r));
    return false;
}

std::string absolute(const char* name) {
    std::string v = environment(name);
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return !v.empty() && v.front() == '/' ? v : std::string();
}

}  // namespace

std::string privateRuntimeFolder(std::vector<FolderRefusal>* refused) {
    std::vector<FolderRefusal> none;
    if (!refused) refused = &none;
    const std::string xdg = environment("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!xdg.empty() && xdg.front() == '/' && ::stat(xdg.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return xdg.back() == '/' ? xdg : xdg + '/';
    // Keyed by the id, not the name: an account removed and made again under its name is another.
    const std::string shared = "/tmp/tarvolo-" + std::to_string(::geteuid());
    if (ownFolder(shared, refused)) return shared + '/';
    // Anyone may make a name in /tmp first; nobody but this user one in its home. Per host, as a
    // home may be shared between machines whose engines must not share lock files.
    std::string cache = absolute("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = absolute("HOME");
        if (home.empty() || home == "/") return {};
        cache = home + "/.cache";
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host || std::strchr(host, '/'))
        std::strcpy(host, "localhost");
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        refused->push_back({cache, errno});
        return {};
    }
    const std::string own = cache + "/tarvolo";
    const std::string folder = own + "/run-" + host;
    if (!ownFolder(own, refused) || !ownFolder(folder, refused)) return {};
    return folder + '/';
}

std::string openToOthers(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    const mode_t open = S_ISDIR(st.st_mode) ? 077 : 066;
    if ((st.st_mode & open) == 0) return {};
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return text;
}

bool keepToOwner(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600) == 0;
}

std::string_view closeCommand(bool folder) {
    return folder ? "chmod 700" : "chmod 600";
}

bool FileLock::tryLock(const fs::path& path) {
    release();
    // The holder that lets go removes the file under its lock: one opened just before that is no
    // longer the file of that name, and is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        struct stat locked {
        }, named{};
        if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            sameFile(locked, named)) {
            handle_ = fd;
            path_ = path;
            return true;
        }
        ::close(fd);
    }
    errno = EWOULDBLOCK;
    return false;
}

void FileLock::release() {
    if (handle_ == kNone) return;
    ::unlink(path_.c_str());
    ::close(static_cast<int>(std::exchange(handle_, kNone)));
    path_.clear();
}

// The signals are blocked in every thread and taken by one of ours with sigtimedwait, so the
// reaction runs as ordinary code, not in a signal handler.
struct InterruptWatch::State {
    std::function<void()> onInterrupt;
    sigset_t signals{}, previous{};
    std::atomic<bool> stop{false};
    std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.onInterrupt = std::move(onInterrupt);
    sigemptyset(&s.signals);
    for (int n : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s.signals, n);
    pthread_sigmask(SIG_BLOCK, &s.signals, &s.previous);
    s.thread = std::thread([&s] {
        const timespec tick{0, 100'000'000};
        while (!s.stop) {
            if (sigtimedwait(&s.signals, nullptr, &tick) > 0 && !s.stop) s.onInterrupt();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->stop = true;
    // Woken now, not at its next tick: every process would end up to a tenth of a second late.
    // The signal goes to that thread alone, which has it blocked and takes it as the wake.
    pthread_kill(state_->thread.native_handle(), SIGTERM);
    state_->thread.join();
    // The watch is over: a signal still pending has nothing left to stop.
    const timespec none{0, 0};
    while (sigtimedwait(&state_->signals, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

}  // namespace platform
