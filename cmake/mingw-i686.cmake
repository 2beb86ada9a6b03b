# SPDX-License-Identifier: MIT
# Cross build of the 32-bit Windows console program with Debian's
# MinGW-w64 (package g++-mingw-w64-i686). The -posix compilers carry the
# thread support that GoogleTest needs. Tests run under Wine through
# scripts/wine-run.sh.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KSSPACK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KSSPACK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KSSPACK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KSSPACK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KSSPACK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links the C++ runtime and the thread library in, so each
# .exe needs only the DLLs that come with Windows (KERNEL32, msvcrt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
