// The one place of app/ that knows the operating system.
#include "app/Settings.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace app {

bool readableByOthers(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
#endif
}

}  // namespace app
