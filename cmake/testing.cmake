# SPDX-License-Identifier: MIT
# BUILD_TESTING (CTest's switch) turns the tests and benchmarks on. Unset,
# it is on when the libraries that the tests need are installed
# (GoogleTest; natively also libz80ex and libgme), and off with a note
# when one is missing, so that a plain `cmake -S . -B build` builds
# ksspack on any machine. scripts/test.sh installs them and passes
# -DBUILD_TESTING=ON, which fails at configure time when one is missing.
if(NOT DEFINED BUILD_TESTING)
  set(missing "")
  if(CMAKE_CROSSCOMPILING)
    # Cross builds compile Debian's GoogleTest source (tests/CMakeLists.txt).
    set(KSSPACK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source for cross builds")
    if(NOT EXISTS ${KSSPACK_GTEST_SOURCE}/CMakeLists.txt)
      list(APPEND missing "GoogleTest source (googletest)")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      list(APPEND missing "GoogleTest (libgtest-dev)")
    endif()
    find_path(KSSPACK_Z80EX_INCLUDE z80ex/z80ex.h)
    find_library(KSSPACK_Z80EX_LIBRARY z80ex)
    if(NOT KSSPACK_Z80EX_INCLUDE OR NOT KSSPACK_Z80EX_LIBRARY)
      list(APPEND missing "libz80ex (libz80ex-dev)")
    endif()
    find_path(KSSPACK_GME_INCLUDE gme/gme.h)
    find_library(KSSPACK_GME_LIBRARY gme)
    if(NOT KSSPACK_GME_INCLUDE OR NOT KSSPACK_GME_LIBRARY)
      list(APPEND missing "libgme (libgme-dev)")
    endif()
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "Tests off, not installed: ${missing} (scripts/test.sh installs them; then configure with -DBUILD_TESTING=ON)")
    set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
  endif()
endif()
include(CTest)
