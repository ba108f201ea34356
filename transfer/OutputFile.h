#pragma once
// Writing a file so that it appears complete or not at all: the bytes go to a temporary
// file beside the target, which replaces the target only once it is complete and on disk.

#include "platform/Platform.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// The file operations an export uses, behind one seam so tests can make any of them fail.
// Each returns false (or null) with errno set on failure.
class FileIo {
  public:
    virtual ~FileIo() = default;
    // Creates a new file: never an existing one, never through a link; with the mode and group
    // of `like` when that is a regular file (platform::createNew).
    virtual std::FILE* open(const std::filesystem::path& path, const std::filesystem::path& like);
    virtual bool write(std::FILE* f, const char* data, std::size_t size);
    virtual bool flush(std::FILE* f);  // to the disk, not just the library's buffer
    // Lets the system start writing what was written so far, so the final flush has little
    // left to wait for. Only a hint: it cannot fail.
    virtual void startWriteback(std::FILE* f);
    virtual bool close(std::FILE* f);
    // Replaces `to` by `from` in one step, durably (platform::replace).
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual bool remove(const std::filesystem::path& path);
};

FileIo& systemFileIo();

class OutputFile {
  public:
    static constexpr std::size_t kBufferSize = 1 << 20;

    // Creates a temporary file of its own beside the target, so runs at the same time each
    // write a whole file and the last to finish replaces the target. Temporary files of the
    // same target left by runs that died are removed first. A target that is a symbolic link
    // stays one: the file it leads to is the one replaced, beside it in its own folder. The
    // file replaced gives the new one its mode and group. Throws FileError, also for a target
    // that is no regular file (a folder, a device, a FIFO: see throughLinks()).
    OutputFile(std::filesystem::path target, FileIo& io = systemFileIo());
    ~OutputFile();  // without commit(): the temporary file is removed, the target untouched
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The buffer the caller fills; write it with flushIfFull() / commit().
    std::string& buffer() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= kBufferSize) drain();
    }
    // Writes what is left, syncs, closes and renames over the target. Throws FileError.
    void commit();
    // The same in two steps, for files that must all be complete before any replaces its
    // target: finish() leaves the whole file on disk under its temporary name (and gives the
    // buffer back), publish() renames it over the target.
    void finish();
    void publish();

    // The temporary files of `target` that exist now: target + "." + 16 hex digits + ".tmp".
    static std::vector<std::filesystem::path> temporariesOf(const std::filesystem::path& target);
    // The name `target` leads to through its symbolic links, each read relative to its own
    // folder; `target` itself when it is none. Throws FileError for a loop of links.
    static std::filesystem::path throughLinks(const std::filesystem::path& target);

  private:
    void drain();
    [[noreturn]] void fail(int err);

    std::filesystem::path named_;  // as the caller gave it, for messages
    std::filesystem::path target_, temp_;
    FileIo& io_;
    std::FILE* file_ = nullptr;
    platform::FileHold hold_;
    std::string buffer_;
    bool committed_ = false;
};

}  // namespace transfer
