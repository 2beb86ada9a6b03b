#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds ksspack and runs
# every test suite. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install_missing.sh cmake ninja-build g++ googletest libgtest-dev pasmo libz80ex-dev \
  libgme-dev clang libclang-rt-14-dev valgrind

echo "== native build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# == Windows build under Wine
# The 32-bit Windows console program, cross-built with MinGW-w64, and the
# same suites (with the Windows-only tests) run against it under Wine.
echo "== Windows build and tests under Wine"
# wine32 is an i386 package: the architecture comes first.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
scripts/install_missing.sh --no-install-recommends g++-mingw-w64-i686 wine wine32:i386 locales
# A prefix of this run's own, and one persistent server for all tests (or
# each program waits seconds for Wine's helpers); it is made while the
# build runs.
wine_home=$(mktemp -d "${TMPDIR:-/tmp}/ksspack-wine.XXXXXX")
export WINEPREFIX="$wine_home/prefix" WINEARCH=win32 WINEDEBUG=-all
stop_wine() {
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_home"
}
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1 &
wineboot_pid=$!
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j "$jobs"
wait "$wineboot_pid" || { echo "wineboot failed" >&2; exit 1; }
ctest --test-dir build-win --output-on-failure -j "$jobs"
stop_wine
trap - EXIT
unset WINEPREFIX WINEARCH WINEDEBUG

# == sanitizer build
# The whole native suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the test that made it.
echo "== sanitizer build and tests"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKSSPACK_VALGRIND=OFF \
  "-DCMAKE_CXX_FLAGS=$sanitize" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# == fuzzing
# Every fuzz target for a short while; a crash, leak or sanitizer report
# fails the run.
echo "== fuzzing"
bash scripts/fuzz.sh "${KSSPACK_FUZZ_SECONDS:-25}"
