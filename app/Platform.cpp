// The one place of app/ that knows the operating system.
#include "app/Platform.h"
#include "app/Settings.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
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

void returnFreedMemory() {
#ifdef __GLIBC__
    // glibc keeps freed blocks of a megabyte in the heap once large blocks were freed before.
    malloc_trim(0);
#endif
}

}  // namespace app
