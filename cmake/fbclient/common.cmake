# What the client (cmake/fbclient) and the engine (cmake/fbengine) share: the Windows
# configuration header, MinGW's spelling of the Windows headers, ICU's headers, libtommath and
# the sources of Firebird's `common` library, compiled with the same definitions as the
# source's own Windows project files and its MinGW build (prefix.mingw).
foreach(var FIREBIRD_SOURCE LIBTOMMATH_SOURCE)
  if(NOT IS_DIRECTORY "${${var}}")
    message(FATAL_ERROR "${var} is not a folder: '${${var}}'")
  endif()
endforeach()
set(fb ${FIREBIRD_SOURCE}/src)

# The source's configure writes autoconfig.h for POSIX hosts; the Windows one is the MSVC
# header, which tells the processor by MSVC's macro only.
file(READ ${fb}/include/gen/autoconfig_msvc.h autoconfig)
string(REPLACE "defined(_M_AMD64)" "defined(__x86_64__)" autoconfig "${autoconfig}")
string(REPLACE "defined(_M_IX86)" "defined(__i386__)" autoconfig "${autoconfig}")
string(REPLACE "#define HAVE_FLOAT_H" "#define HAVE_FLOAT_H\n#define HAVE_CMATH" autoconfig "${autoconfig}")
file(WRITE ${CMAKE_BINARY_DIR}/gen/autoconfig.h "${autoconfig}")

# The sources name some Windows headers in MSVC's spelling; MinGW's are lower case.
foreach(header Security.h WinSock2.h Windows.h Winsock2.h Ws2tcpip.h Wspiapi.h)
  string(TOLOWER ${header} lower)
  file(WRITE ${CMAKE_BINARY_DIR}/spelling/${header} "#include <${lower}>\n")
endforeach()

# ICU's headers only: Firebird loads ICU at run time, when a conversion or collation needs it.
find_path(ICU_HEADERS unicode/ucnv.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
file(COPY ${ICU_HEADERS}/unicode DESTINATION ${CMAKE_BINARY_DIR}/icu)

file(GLOB tommath_src ${LIBTOMMATH_SOURCE}/bn_*.c)
add_library(tommath STATIC ${tommath_src})
target_include_directories(tommath PUBLIC ${LIBTOMMATH_SOURCE})
target_compile_options(tommath PRIVATE -O2 -w)

set(common_src
  Auth.cpp BigInteger.cpp call_service.cpp CharSet.cpp classes/alloc.cpp classes/BaseStream.cpp
  classes/BlrWriter.cpp classes/ClumpletReader.cpp classes/ClumpletWriter.cpp
  classes/DbImplementation.cpp classes/fb_string.cpp classes/Hash.cpp classes/ImplementHelper.cpp
  classes/init.cpp classes/InternalMessageBuffer.cpp classes/locks.cpp classes/MetaName.cpp
  classes/MsgPrint.cpp classes/NoThrowTimeStamp.cpp classes/SafeArg.cpp classes/semaphore.cpp
  classes/Switches.cpp classes/Synchronize.cpp classes/SyncObject.cpp classes/TempFile.cpp
  classes/timestamp.cpp classes/UserBlob.cpp config/config.cpp config/ConfigCache.cpp
  config/config_file.cpp config/dir_list.cpp CRC32C.cpp cvt.cpp db_alias.cpp dllinst.cpp dsc.cpp
  DynamicStrings.cpp enc.cpp fb_exception.cpp IntlParametersBlock.cpp IntlUtil.cpp isc.cpp
  isc_file.cpp isc_sync.cpp keywords.cpp MsgMetadata.cpp os/win32/fbsyslog.cpp os/win32/guid.cpp
  os/win32/isc_ipc.cpp os/win32/mod_loader.cpp os/win32/os_utils.cpp os/win32/path_utils.cpp
  pretty.cpp ScanDir.cpp sdl.cpp security.cpp sha.cpp sha2/sha2.cpp StatementMetadata.cpp
  StatusArg.cpp StatusHolder.cpp TextType.cpp ThreadData.cpp ThreadStart.cpp Tokens.cpp
  unicode_util.cpp utils.cpp UtilSvc.cpp xdr.cpp)
list(TRANSFORM common_src PREPEND ${fb}/common/)

# Firebird's definitions, include folders and options for TARGET; GENERATED is the folder
# with what was generated on the host (the interface header, parse.h under gen/).
function(firebird_target target generated)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS ON)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/gen ${generated}
    ${CMAKE_BINARY_DIR}/spelling ${CMAKE_BINARY_DIR}/icu ${fb}/include ${fb}/include/gen)
  target_compile_definitions(${target} PRIVATE WIN32 NDEBUG SUPERSERVER MINGW WIN32_LEAN_AND_MEAN
    _WIN32_WINNT=0x0600 _CRT_SECURE_NO_WARNINGS)
  # As Firebird's own Linux flags: its nodes test `this` against null.
  target_compile_options(${target} PRIVATE -O2 -msse4 -mthreads -w -fno-delete-null-pointer-checks)
endfunction()
