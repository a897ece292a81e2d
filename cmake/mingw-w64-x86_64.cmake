# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads);
# the programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VINTARO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VINTARO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VINTARO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VINTARO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VINTARO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime is shared with Qt's libraries (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll): the installer puts them beside the programs, and the tests
# find them through WINEPATH (scripts/test-windows).

# CTest and test discovery run the executables through wine, by way of wine-run.sh,
# which starts a process again that wine failed to start.
find_program(VINTARO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VINTARO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VINTARO_WINE})
endif()
