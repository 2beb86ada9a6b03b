# SPDX-License-Identifier: MIT
# BUILD_TESTING (CTest's switch) turns the tests and benchmarks on. It is
# off unless asked for, so that a plain `cmake -S . -B build` builds just
# ksspack on any machine; -DBUILD_TESTING=ON (as scripts/test.sh passes)
# builds them and fails at configure time when a library that they need
# is missing (GoogleTest; natively also libz80ex and libgme).
if(NOT DEFINED BUILD_TESTING)
  message(STATUS "Tests off: configure with -DBUILD_TESTING=ON to build them")
  set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
endif()
include(CTest)
