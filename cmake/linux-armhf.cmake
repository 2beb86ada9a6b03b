# SPDX-License-Identifier: MIT
# Cross build for Linux on armhf with Debian's g++-arm-linux-gnueabihf (run under qemu-arm):
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR armhf)
set(KSSPACK_CROSS_TRIPLE arm-linux-gnueabihf)
set(KSSPACK_DEBIAN_ARCH armhf)
set(KSSPACK_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
