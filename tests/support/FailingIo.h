#pragma once
// The export's file operations, failing at the k-th one: for the cases a real disk gives only
// by chance.

#include "transfer/OutputFile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>

namespace testsupport {

// Fails the k-th file operation; a failing write writes half first, as a full disk does. With
// `removeFails`, cleaning up fails as well, as on a disk gone bad.
class FailingIo : public transfer::FileIo {
  public:
    FailingIo(int failAt, bool removeFails) : failAt_(failAt), removeFails_(removeFails) {}
    std::FILE* open(const std::filesystem::path& p, const std::filesystem::path& like) override {
        return tick() ? FileIo::open(p, like) : nullptr;
    }
    bool write(std::FILE* f, const char* d, std::size_t n) override {
        if (tick()) return FileIo::write(f, d, n);
        FileIo::write(f, d, n / 2);
        errno = ENOSPC;
        return false;
    }
    bool flush(std::FILE* f) override { return tick() && FileIo::flush(f); }
    bool close(std::FILE* f) override {
        const bool ok = tick();
        FileIo::close(f);
        return ok;
    }
    bool rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return tick() && FileIo::rename(a, b);
    }
    bool remove(const std::filesystem::path& p) override {
        if (removeFails_ && failed_) {
            errno = EIO;
            return false;
        }
        return FileIo::remove(p);
    }
    int calls = 0;  // operations so far
    bool failed() const { return failed_; }

  private:
    bool tick() {
        if (++calls != failAt_) return true;
        failed_ = true;
        errno = EIO;
        return false;
    }
    int failAt_;
    bool removeFails_;
    bool failed_ = false;
};

}  // namespace testsupport
