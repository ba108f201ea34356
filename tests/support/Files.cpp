/*
 * Creates and removes temporary folders, and moves whole files between disk and string in binary
 * mode, so that CR, LF and Ctrl-Z reach the tests unchanged. Files that cannot be written or
 * opened raise an exception naming the path.
 */
#include "tests/support/Files.h"

#include "platform/Platform.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("tarvolo-" + std::to_string(rd()));
        // False means the folder already exists, so another number is tried; other errors throw.
        if (fs::create_directory(path_)) break;
    }
    // The server runs as its own user and must reach the folder.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::folder() const {
    return platform::utf8FromPath(path_) + platform::separator();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + platform::utf8FromPath(path));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + platform::utf8FromPath(path));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
