# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread needs). Programs are linked statically, so they run
# under Wine, or on Windows, without the compiler's DLLs beside them; with
# TARVOLO_MINGW_SHARED_RUNTIME (Qt's DLLs and the program that uses them) the compiler's DLLs
# are shared instead, one C++ runtime for the program and Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries cross-built apart (Qt and the Firebird client, by scripts/windows-full) are roots too.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TARVOLO_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT TARVOLO_MINGW_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
# Tests and their discovery run the programs under Wine, in a prefix of the build folder's own.
# Wine converts names and arguments by the Unix locale: UTF-8, whatever the caller has.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
    LC_ALL=C.UTF-8 wine)
