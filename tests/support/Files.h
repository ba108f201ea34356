#pragma once
// Real files for tests: a temporary folder per test, and files of exact bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// A temporary folder removed with everything in it when the guard ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The folder in UTF-8 with a final separator, as the ZEV folder is spelled.
    std::string folder() const;

  private:
    std::filesystem::path path_;
};

// Writes a file with exactly these bytes.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace testsupport
