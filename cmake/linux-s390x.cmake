# SPDX-License-Identifier: MIT
# Cross build for Linux on s390x with Debian's g++-s390x-linux-gnu (run under qemu-s390x):
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KSSPACK_CROSS_TRIPLE s390x-linux-gnu)
set(KSSPACK_DEBIAN_ARCH s390x)
set(KSSPACK_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
