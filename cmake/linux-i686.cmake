# SPDX-License-Identifier: MIT
# Cross build for Linux on i686 with Debian's g++-i686-linux-gnu (run under qemu-i386):
#   cmake -S . -B build-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KSSPACK_CROSS_TRIPLE i686-linux-gnu)
set(KSSPACK_DEBIAN_ARCH i386)
set(KSSPACK_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
