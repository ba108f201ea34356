// The one file of transfer/ that knows the operating system.
#include "transfer/OutputFile.h"

#include "db/messages.h"
#include "transfer/Errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace transfer {

namespace fs = std::filesystem;

std::FILE* FileIo::open(const fs::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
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

fs::path OutputFile::temporaryFor(const fs::path& target) {
    fs::path t = target;
    t += ".tmp";
    return t;
}

OutputFile::OutputFile(fs::path target, FileIo& io)
    : target_(std::move(target)), temp_(temporaryFor(target_)), io_(io) {
    buffer_.reserve(kBufferSize + 64 * 1024);
    file_ = io_.open(temp_);
    if (!file_) fail(errno);
}

OutputFile::~OutputFile() {
    if (committed_) return;
    if (file_) io_.close(file_);
    io_.remove(temp_);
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
