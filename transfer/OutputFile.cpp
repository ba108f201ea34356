/*
 * Fills a new file under a name of its own and moves it over the target at the end. The
 * constructor settles links, refuses special files, clears dead runs' leftovers and opens a held
 * temporary file; drain() empties the caller's buffer into it, finish() flushes and closes it,
 * publish() renames it. Two members tell the destructor how far this came: file_ is null once
 * closed, committed_ is true once renamed. The file itself is written through FileIo, whose errno
 * fail() turns into a FileError.
 */
#include "transfer/OutputFile.h"

#include "text/messages.h"
#include "transfer/Errors.h"

#include <cerrno>
#include <optional>
#include <random>
#include <utility>

namespace transfer {

namespace fs = std::filesystem;

std::FILE* FileIo::open(const fs::path& path, const fs::path& like) {
    return platform::createNew(path, like);
}

bool FileIo::write(std::FILE* f, const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

bool FileIo::flush(std::FILE* f) {
    return platform::flushToDisk(f);
}

void FileIo::startWriteback(std::FILE* f) {
    platform::startWriteback(f);
}

bool FileIo::close(std::FILE* f) {
    return std::fclose(f) == 0;
}

bool FileIo::rename(const fs::path& from, const fs::path& to) {
    return platform::replace(from, to);
}

bool FileIo::remove(const fs::path& path) {
    return platform::remove(path);
}

FileIo& systemFileIo() {
    static FileIo io;
    return io;
}

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
// Sixteen digits of four bits use up one 64-bit random number exactly; isTemporaryOf() counts on
// the same length and suffix.
constexpr std::size_t kTempDigits = 16;

fs::path temporaryName(const fs::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tail = ".";
    std::uint64_t r = random();
    for (std::size_t i = 0; i < kTempDigits; ++i, r >>= 4) tail += kHex[r & 15];
    fs::path t = target;
    t += platform::pathFromUtf8(tail + std::string(kTempSuffix));
    return t;
}

bool isTemporaryOf(const std::string& name, const std::string& target) {
    // Settles that the indexes below are in range: for a target of 5 characters only a name of 5 +
    // 1 + 16 + 4 = 26 goes on.
    if (name.size() != target.size() + 1 + kTempDigits + kTempSuffix.size()) return false;
    if (name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') return false;
    if (name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) != 0)
        return false;
    for (std::size_t i = target.size() + 1; i < target.size() + 1 + kTempDigits; ++i)
        if (std::string_view("0123456789abcdef").find(name[i]) == std::string_view::npos)
            return false;
    return true;
}

// What a name is when it is there and no regular file.
std::optional<platform::FileKind> specialKind(fs::file_type type) {
    using platform::FileKind;
    switch (type) {
        case fs::file_type::directory:
            return FileKind::Folder;
        case fs::file_type::fifo:
            return FileKind::Fifo;
        case fs::file_type::character:
            return FileKind::CharacterDevice;
        case fs::file_type::block:
            return FileKind::BlockDevice;
        case fs::file_type::socket:
            return FileKind::Socket;
        case fs::file_type::regular:
        case fs::file_type::not_found:
        case fs::file_type::none:
        case fs::file_type::symlink:  // a dangling link's name: read through already
            return std::nullopt;
        default:
            return FileKind::Other;
    }
}

}  // namespace

std::vector<fs::path> OutputFile::temporariesOf(const fs::path& target) {
    std::vector<fs::path> out;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string name = platform::utf8FromPath(target.filename());
    std::error_code ec;
    // An error ends the walk with what was found so far; a folder that cannot be opened gives an
    // empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isTemporaryOf(platform::utf8FromPath(it->path().filename()), name))
            out.push_back(it->path());
    return out;
}

fs::path OutputFile::throughLinks(const fs::path& target) {
    fs::path at = target;
    std::error_code ec;
    // A name that does not exist is no link, so a dangling link leads to the missing name it
    // holds. Forty links are followed; a forty-first is reported as ELOOP.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        // The limit Linux puts on a path's links.
        const fs::path to = hops < 40 ? fs::read_symlink(at, ec) : fs::path();
        if (hops >= 40 || ec)
            throw FileError(msg::fill(msg::kWriteFailed,
                                      {platform::utf8FromPath(target),
                                       platform::errorText(hops >= 40 ? ELOOP : ec.value())}),
                            target);
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at;
}

OutputFile::OutputFile(fs::path target, FileIo& io)
    : named_(std::move(target)), target_(throughLinks(named_)), io_(io) {
    // Replaced by a file, a device or a FIFO would no longer be what the system has there.
    std::error_code ec;
    if (const auto kind = specialKind(fs::status(target_, ec).type()))
        throw FileError(msg::fill(msg::kWriteFailed,
                                  {platform::utf8FromPath(named_), platform::notAFileText(*kind)}),
                        named_);
    // flushIfFull() drains only once the buffer has reached kBufferSize, so the spare 64 KiB takes
    // the last piece without a reallocation.
    buffer_.reserve(kBufferSize + 64 * 1024);
    // A temporary file nobody holds was left by a run that died; one a run still writes is held.
    for (const fs::path& t : temporariesOf(target_)) platform::removeIfAbandoned(t);
    // file_ is still null after a name already taken or a hold lost, and either way the next round
    // draws a new name; other open errors end it at once.
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        temp_ = temporaryName(target_);
        file_ = io_.open(temp_, target_);
        if (!file_) {
            if (errno != EEXIST) fail(errno);
            continue;
        }
        // A cleaner took the new file for a dead run's before the hold was ours.
        if (!hold_.take(temp_, file_)) io_.close(std::exchange(file_, nullptr));
    }
    if (!file_) fail(EEXIST);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        if (file_) io_.close(file_);
        io_.remove(temp_);
    }
}

void OutputFile::drain() {
    if (!buffer_.empty() && !io_.write(file_, buffer_.data(), buffer_.size())) fail(errno);
    buffer_.clear();
    io_.startWriteback(file_);
}

void OutputFile::finish() {
    // A second call, as publish() makes after a caller's own finish(), finds the file closed and
    // does nothing.
    if (!file_) return;
    drain();
    // clear() would keep the megabyte; swapping with an empty string returns it while the file
    // waits for publish().
    std::string().swap(buffer_);
    if (!io_.flush(file_)) fail(errno);
    // Given up before the close, since a stream whose close failed must not be closed again by the
    // destructor.
    std::FILE* f = std::exchange(file_, nullptr);
    if (!io_.close(f)) fail(errno);
}

void OutputFile::publish() {
    finish();
    // The hold lasts until the file has its final name.
    if (!io_.rename(temp_, target_)) fail(errno);
    // Not before the rename has succeeded: until then the destructor still has a temporary file to
    // remove.
    committed_ = true;
    hold_.release();
}

void OutputFile::commit() {
    publish();
}

// An errno of 0 becomes EIO, so the message has a reason to give.
void OutputFile::fail(int err) {
    throw FileError(msg::fill(msg::kWriteFailed, {platform::utf8FromPath(named_),
                                                  platform::errorText(err ? err : EIO)}),
                    named_);
}

}  // namespace transfer
