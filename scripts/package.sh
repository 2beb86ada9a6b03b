#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release packages and puts them into dist/, after removing
# every older package of ksspack (of any version) from it:
#   ksspack_<version>_<arch>.deb            Debian, Ubuntu: amd64 i386 arm64 armhf
#   ksspack-<version>-linux-<cpu>.tar.gz    any Linux: x86_64 i686 aarch64 armhf (static)
#   ksspack-<version>-win32.zip             Windows, 32-bit console program
#   ksspack-<version>-web.html              any browser: the page, one file
#   ksspack-<version>-web-site.zip          the page as a folder for a web
#                                           server: installable, offline
#   ksspack-<version>.tar.gz                the sources (the files git tracks)
#   SHA256SUMS                              their checksums, for sha256sum -c
# The version is the one in project() of CMakeLists.txt. The packages are
# reproducible: every time stamp is SOURCE_DATE_EPOCH (when unset, the
# time of the last commit), folders and programs are 0755 and other files
# 0644 whatever the umask, and every owner is root (0/0) whatever the
# user. Installs the Debian packages it needs when they are missing (as
# root, with apt-get install -y). Build folders: build-package/ARCH-deb,
# build-package/ARCH-tar, build-package/win, build-package/web and
# build-package/source.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# dpkg-dev: dpkg-buildflags and dpkg-deb; binutils: readelf (the .deb's
# Depends); groff-base: the man page as plain text for the zip; zip;
# lintian: the .deb's check; git: the file list of the sources and the
# commit time.
scripts/install_missing.sh cmake ninja-build g++ dpkg-dev binutils groff-base gzip zip lintian git \
  g++-i686-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
scripts/install_missing.sh --no-install-recommends g++-mingw-w64-i686

version=$(sed -n 's/^project(ksspack VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in project() of CMakeLists.txt" >&2; exit 2; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Byte order of names, and the zip's DOS times, the same for every builder.
export LC_ALL=C TZ=UTC

# Every build: no tests; only the program and the files beside it in the
# packages are built (not the demo and its tools).
release=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF --no-warn-unused-cli)

# normalize FOLDER: what is in FOLDER gets the modes and time stamp of a
# release, whatever the umask and the clock: folders and programs 0755,
# other files 0644, every time stamp SOURCE_DATE_EPOCH.
normalize() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -perm -u+x -exec chmod 0755 {} +
  find "$1" -type f ! -perm -u+x -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# make_tarball PARENT TOP OUT: OUT, a tar.gz of PARENT/TOP holding TOP/
# itself first, names in byte order, owner root:root (0/0).
make_tarball() {
  normalize "$1/$2"
  tar -C "$1" --sort=name --format=gnu --owner=root:0 --group=root:0 \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$2" | gzip -9n >"$3"
}

# Debian's compiler and linker flags for a target, hardening included
# (stack protector, fortified functions, full RELRO and BIND_NOW, PIE).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
debian_flags() {
  local arch=$1
  cxxflags="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CPPFLAGS) $(DEB_HOST_ARCH=$arch dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(DEB_HOST_ARCH=$arch dpkg-buildflags --get LDFLAGS)
}

# configure BUILD ARCH TOOLCHAIN OPTION...: a release build folder for the
# Debian architecture ARCH (TOOLCHAIN "-" natively).
configure() {
  local build=$1 arch=$2 toolchain=$3
  shift 3
  local cross=()
  [ "$toolchain" = - ] || cross=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/$toolchain")
  debian_flags "$arch"
  cmake -S . -B "$build" "${release[@]}" "${cross[@]}" \
    "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target ksspack ksspack_release_files
}

# deb_depends PROGRAM: the Depends of PROGRAM, from the symbol versions
# that it needs of each shared library (readelf's version needs):
# GLIBC_2.34 gives libc6 (>= 2.34), for every architecture alike and
# whatever the build machine's libraries. The C++ run-time libraries are
# linked in, so glibc's are the only ones expected; any other fails.
deb_depends() {
  readelf -d -V -W "$1" | awk -v program="$1" '
    function newer(a, b,   x, y, n, i) {
      n = split(a, x, "."); split(b, y, ".")
      for (i = 1; i <= n; i++) if (x[i] + 0 != y[i] + 0) return x[i] + 0 > y[i] + 0
      return 0
    }
    /\(NEEDED\)/ {
      library = $NF; gsub(/[][]/, "", library)
      if (library !~ /^(libc|libm|ld-linux.*)\.so\.[0-9]+$/) {
        print "package.sh: " program " needs " library ": no Depends known for it" > "/dev/stderr"
        unknown = 1
      }
    }
    $2 == "Name:" && $3 ~ /^GLIBC_[0-9]/ { v = substr($3, 7); if (newer(v, glibc)) glibc = v }
    END { if (unknown || glibc == "") exit 1; print "libc6 (>= " glibc ")" }'
}

# build_deb ARCH TOOLCHAIN: dist/ksspack_<version>_ARCH.deb, the program
# dynamic with the C++ run-time linked in, in /usr/lib/ksspack with
# /usr/bin/ksspack a link and links to the driver's place.
build_deb() {
  local arch=$1 toolchain=$2
  local build="build-package/$arch-deb"
  configure "$build" "$arch" "$toolchain" -DCMAKE_INSTALL_PREFIX=/usr -DKSSPACK_STATIC_CXX_RUNTIME=ON
  local stage="$build/deb"
  rm -rf "$stage"
  mkdir -p "$stage/DEBIAN"
  DESTDIR="$root/$stage" cmake --install "$build" --strip --component Unspecified >/dev/null
  DESTDIR="$root/$stage" cmake --install "$build" --strip --component debian >/dev/null
  local depends
  depends=$(deb_depends "$stage/usr/lib/ksspack/ksspack") || { echo "package.sh: no Depends for $arch" >&2; exit 1; }
  local maintainer size
  maintainer=$(sed -n 's/^KSSPACK_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  # Installed-Size: KiB per file, rounded up, one per folder and link,
  # the top folder included (as dpkg-gencontrol counts).
  size=$(cd "$stage" && find . -path ./DEBIAN -prune -o \( -type f -printf '%s\n' \) -o -printf '1024\n' |
    awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
  cat >"$stage/DEBIAN/control" <<EOF
Package: ksspack
Version: $version
Architecture: $arch
Multi-Arch: foreign
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: sound
Priority: optional
Description: convert MSX music editor songs (MBM) into KSS files
 ksspack turns songs of an MSX music editor (MBM files) and their sample
 kits (MBK files) into self-contained KSS files that any KSS player can
 play: a KSSX header, a Z80 boot image of ksspack's own, the editor's
 replayer driver (MBDRV.BIN, which the user supplies), the kit and the
 song.
EOF
  (cd "$stage" && find usr -type f | sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
  normalize "$stage"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "dist/ksspack_${version}_$arch.deb" >/dev/null
}

# build_tarball ARCH CPU TOOLCHAIN: dist/ksspack-<version>-linux-CPU.tar.gz,
# README and LICENSE on top of the prefix layout, the program static in
# lib/ksspack with bin/ksspack a link.
build_tarball() {
  local arch=$1 cpu=$2 toolchain=$3
  local build="build-package/$arch-tar" top="ksspack-$version-linux-$cpu"
  configure "$build" "$arch" "$toolchain" -DKSSPACK_STATIC=ON
  rm -rf "$build/stage"
  cmake --install "$build" --strip --prefix "$root/$build/stage/$top" >/dev/null
  cmake --install "$build" --component tarball --prefix "$root/$build/stage/$top" >/dev/null
  make_tarball "$build/stage" "$top" "dist/$top.tar.gz"
}

mkdir -p dist
rm -f dist/ksspack_*.deb dist/ksspack-*.tar.gz dist/ksspack-*.zip dist/ksspack-*-web.html dist/SHA256SUMS

# == Linux: .deb and tarball for each architecture
# arch (Debian), cpu (tarball name), toolchain file.
while read -r arch cpu toolchain; do
  echo "== Linux packages: $arch"
  build_deb "$arch" "$toolchain"
  build_tarball "$arch" "$cpu" "$toolchain"
done <<'EOF'
amd64 x86_64 -
i386 i686 linux-i686.cmake
arm64 aarch64 linux-aarch64.cmake
armhf armhf linux-armhf.cmake
EOF
# A .deb that lintian finds an error in is not released.
lintian --fail-on error dist/ksspack_*.deb

# == Windows: zip
echo "== Windows package"
top="ksspack-$version-win32"
cmake -S . -B build-package/win "${release[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build build-package/win -j "$jobs" --target ksspack ksspack_release_text
rm -rf build-package/win/stage
cmake --install build-package/win --strip --component zip --prefix "$root/build-package/win/stage/$top" >/dev/null
normalize "build-package/win/stage/$top"
rm -f "dist/$top.zip"
(cd build-package/win/stage && find "$top" | sort | zip -X -9 -q "$root/dist/$top.zip" -@)

# == the browser page: Debian's emscripten (its optimizer with the
# system's acorn), the zip library at the version web/package-lock.json pins
echo "== browser page"
scripts/install_missing.sh emscripten node-acorn nodejs
# npm comes with some builds of nodejs, and Debian's would clash there.
command -v npm >/dev/null || scripts/install_missing.sh npm
(cd web && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-package/web "${release[@]}" >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build build-package/web -j "$jobs" --target ksspack_page ksspack_site
install -m 0644 build-package/web/ksspack.html "dist/ksspack-$version-web.html"
touch -d "@$SOURCE_DATE_EPOCH" "dist/ksspack-$version-web.html"
# The hosted folder in a zip of one folder, as the Windows zip.
top="ksspack-$version-web-site"
rm -rf build-package/web/stage
mkdir -p build-package/web/stage
cp -R build-package/web/site "build-package/web/stage/$top"
normalize "build-package/web/stage/$top"
rm -f "dist/$top.zip"
(cd build-package/web/stage && find "$top" | sort | zip -X -9 -q "$root/dist/$top.zip" -@)

# == the sources: the files that git tracks, as they are in the work tree
echo "== source tarball"
top="ksspack-$version"
rm -rf build-package/source
mkdir -p "build-package/source/$top"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "build-package/source/$top"
make_tarball build-package/source "$top" "dist/$top.tar.gz"

# == checksums
(cd dist && sha256sum ksspack[-_]*) >dist/SHA256SUMS.new
mv dist/SHA256SUMS.new dist/SHA256SUMS
for package in dist/*; do
  echo "package: $root/$package"
done
