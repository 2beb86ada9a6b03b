# SPDX-License-Identifier: MIT
# Shared part of the Linux cross toolchain files (linux-*.cmake): Debian's
# cross compiler for KSSPACK_CROSS_TRIPLE, its libraries in
# /usr/KSSPACK_CROSS_TRIPLE, and qemu-user to run what it builds. Each
# toolchain file sets the triple, the processor, the Debian architecture
# (KSSPACK_DEBIAN_ARCH, the .deb's Architecture field) and the qemu
# program, then includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KSSPACK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KSSPACK_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KSSPACK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Dynamic programs find their loader and libraries under the cross root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KSSPACK_QEMU} -L /usr/${KSSPACK_CROSS_TRIPLE})
# The end-to-end scripts take the same command as one string of words.
set(KSSPACK_RUN_PREFIX "${KSSPACK_QEMU} -L /usr/${KSSPACK_CROSS_TRIPLE}")
