# SPDX-License-Identifier: MIT
# Cross build for Linux on aarch64 with Debian's g++-aarch64-linux-gnu (run under qemu-aarch64):
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KSSPACK_CROSS_TRIPLE aarch64-linux-gnu)
set(KSSPACK_DEBIAN_ARCH arm64)
set(KSSPACK_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
