// The one file of transfer/ that knows the operating system.
#include "transfer/OutputFile.h"

#include "text/messages.h"
#include "transfer/Errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace transfer {

namespace fs = std::filesystem;

std::FILE* FileIo::open(const fs::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"wbx");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = err;
    }
    return f;
#endif
}

bool FileIo::write(std::FILE* f, const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

bool FileIo::flush(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return ::_commit(::_fileno(f)) == 0;
#else
    return ::fsync(::fileno(f)) == 0;
#endif
}

void FileIo::startWriteback(std::FILE* f) {
#ifdef __linux__
    if (std::fflush(f) == 0) ::sync_file_range(::fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

bool FileIo::close(std::FILE* f) { return std::fclose(f) == 0; }

bool FileIo::rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) errno = ec.value();
    return !ec;
}

bool FileIo::remove(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) errno = ec.value();
    return !ec;
}

FileIo& systemFileIo() {
    static FileIo io;
    return io;
}

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 16;

fs::path temporaryName(const fs::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tail = ".";
    std::uint64_t r = random();
    for (std::size_t i = 0; i < kTempDigits; ++i, r >>= 4) tail += kHex[r & 15];
    fs::path t = target;
    t += tail;
    t += std::string(kTempSuffix);
    return t;
}

bool isTemporaryOf(const std::string& name, const std::string& target) {
    if (name.size() != target.size() + 1 + kTempDigits + kTempSuffix.size()) return false;
    if (name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') return false;
    if (name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) != 0) return false;
    for (std::size_t i = target.size() + 1; i < target.size() + 1 + kTempDigits; ++i)
        if (std::string_view("0123456789abcdef").find(name[i]) == std::string_view::npos) return false;
    return true;
}

// A temporary file nobody holds locked was left by a run that died: removed. One a run
// still writes is locked, and left alone.
void removeAbandoned(const fs::path& target) {
#ifndef _WIN32
    for (const fs::path& t : OutputFile::temporariesOf(target)) {
        const int fd = ::open(t.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(t.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            ::unlink(t.c_str());
        ::close(fd);
    }
#else
    for (const fs::path& t : OutputFile::temporariesOf(target)) {
        std::error_code ec;
        fs::remove(t, ec);  // fails for one a run still has open
    }
#endif
}

}  // namespace

std::vector<fs::path> OutputFile::temporariesOf(const fs::path& target) {
    std::vector<fs::path> out;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string name = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isTemporaryOf(it->path().filename().string(), name)) out.push_back(it->path());
    return out;
}

OutputFile::OutputFile(fs::path target, FileIo& io) : target_(std::move(target)), io_(io) {
    buffer_.reserve(kBufferSize + 64 * 1024);
    removeAbandoned(target_);
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        temp_ = temporaryName(target_);
        file_ = io_.open(temp_);
        if (!file_) {
            if (errno != EEXIST) fail(errno);
            continue;
        }
        if (!holdLock()) {
            // A cleaner took the new file for a dead run's before the lock was ours.
            io_.close(std::exchange(file_, nullptr));
        }
    }
    if (!file_) fail(EEXIST);
}

bool OutputFile::holdLock() {
#ifndef _WIN32
    // A descriptor of its own, so the lock outlives the writing one until the rename is done.
    lock_ = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat locked {}, written {}, named {};
    if (lock_ >= 0 && ::flock(lock_, LOCK_EX) == 0 && ::fstat(lock_, &locked) == 0 &&
        ::fstat(::fileno(file_), &written) == 0 && ::lstat(temp_.c_str(), &named) == 0 &&
        locked.st_ino == written.st_ino && locked.st_dev == written.st_dev && named.st_ino == written.st_ino &&
        named.st_dev == written.st_dev)
        return true;
    releaseLock();
    return false;
#else
    return true;  // an open file cannot be removed: that is its lock
#endif
}

void OutputFile::releaseLock() {
#ifndef _WIN32
    if (lock_ >= 0) ::close(std::exchange(lock_, -1));
#endif
}

OutputFile::~OutputFile() {
    if (!committed_) {
        if (file_) io_.close(file_);
        io_.remove(temp_);
    }
    releaseLock();
}

void OutputFile::drain() {
    if (!buffer_.empty() && !io_.write(file_, buffer_.data(), buffer_.size())) fail(errno);
    buffer_.clear();
    io_.startWriteback(file_);
}

void OutputFile::commit() {
    drain();
    if (!io_.flush(file_)) fail(errno);
    std::FILE* f = std::exchange(file_, nullptr);
    if (!io_.close(f)) fail(errno);
    if (!io_.rename(temp_, target_)) fail(errno);
    committed_ = true;
#ifndef _WIN32
    // The rename itself must reach the disk too.
    int dir = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(), O_RDONLY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
}

void OutputFile::fail(int err) {
    throw FileError(msg::fill(msg::kWriteFailed, {target_.string(), std::strerror(err ? err : EIO)}), target_);
}

}  // namespace transfer
