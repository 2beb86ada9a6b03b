#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release packages with CPack and puts them into dist/:
#   ksspack_<version>_<arch>.deb             (Debian, Ubuntu)
#   ksspack-<version>-linux-<arch>.tar.gz    (any Linux of that architecture)
#   ksspack-<version>-win32.zip              (Windows, 32-bit console program)
# The version is the one in project() of CMakeLists.txt. Installs the
# Debian packages it needs when they are missing (as root, with apt-get
# install -y). Build folders: build-package/ and build-package-win/, where
# only the program and the files beside it in the packages are built.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# dpkg-dev: dpkg-shlibdeps (the .deb's Depends) and dpkg-buildflags;
# file: cpack finds the programs to strip and to scan with it; groff-base:
# the man page as plain text for the zip; lintian: the .deb's check.
scripts/install_missing.sh cmake ninja-build g++ dpkg-dev file groff-base gzip lintian
scripts/install_missing.sh --no-install-recommends g++-mingw-w64-i686

# Both builds: no tests, and cpack builds only what the packages hold
# (the targets built below), not the demo and its tools.
release=(-DCMAKE_BUILD_TYPE=Release -DKSSPACK_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)

# == Linux: .deb and tar.gz
# Built with Debian's compiler and linker flags, hardening included
# (stack protector, fortified functions, full RELRO, PIE).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
echo "== Linux packages"
cmake -S . -B build-package -G Ninja "${release[@]}" \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build build-package -j "$jobs" --target ksspack ksspack_release_files
rm -rf build-package/packages
(cd build-package && cpack)
# A .deb that lintian finds an error in is not released.
lintian --fail-on error build-package/packages/ksspack_*.deb

# == Windows: zip
echo "== Windows package"
cmake -S . -B build-package-win -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  "${release[@]}" >/dev/null
cmake --build build-package-win -j "$jobs" --target ksspack ksspack_release_text
rm -rf build-package-win/packages
(cd build-package-win && cpack)

# == dist/
# Only the packages of this run: older ones of ksspack are removed.
mkdir -p dist
rm -f dist/ksspack_*.deb dist/ksspack-*.tar.gz dist/ksspack-*.zip
cp build-package/packages/ksspack_*.deb build-package/packages/ksspack-*.tar.gz \
  build-package-win/packages/ksspack-*.zip dist/
for package in dist/*; do
  echo "package: $root/$package"
done
