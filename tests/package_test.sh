#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release packages in dist/ (written by scripts/package.sh) as a user
# gets them. dist/ holds exactly this version's packages and SHA256SUMS,
# which sha256sum -c accepts. Each package is unpacked into a fresh folder
# and its program converts the demo song and runs the end-to-end
# conversion and option cases (tests/e2e_conversion.sh, e2e_options.sh):
# every output and message the same as the native build's program's, the
# arm64 and armhf programs under qemu-user, i386 natively, the zip's under
# Wine; a big-endian s390x build does the same under qemu-s390x. The
# 32-bit programs (i386 and the zip's) copy a song of more than 4 GiB. The
# tarballs' programs need no shared library and run in an empty root; the
# .debs' are linked with BIND_NOW, find the driver through their links to
# /usr/local/lib/ksspack, and their Depends and Installed-Size are
# computed again from their files; lintian reports nothing on a .deb,
# even pedantic and informational tags; the layout, modes, owners, line
# ends, version, dates and licence of each package are checked; the zip's
# MANUAL.txt examples for cmd.exe convert a folder under Wine; and a plain
# build from the source tarball alone builds only the program, which
# converts the demo.
# Run by the "package" stage of scripts/test.sh (it needs pasmo, lintian,
# man-db, unzip, binutils, qemu-user, the cross compilers, the i386 C++
# run-time libraries, MinGW's objdump and 32-bit Wine).
# Usage: tests/package_test.sh DIST-FOLDER NATIVE-KSSPACK NATIVE-FIXTURE-TOOL
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "Usage: tests/package_test.sh DIST-FOLDER NATIVE-KSSPACK NATIVE-FIXTURE-TOOL" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
native=$(absolute "$2")
fixture_tool=$(absolute "$3")
[ -x "$native" ] || { echo "no program $native" >&2; exit 2; }
[ -x "$fixture_tool" ] || { echo "no fixture tool $fixture_tool" >&2; exit 2; }
version=$(sed -n 's/^project(ksspack VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in project() of CMakeLists.txt" >&2; exit 2; }
release_date=$(sed -n "s/^## $version - \([0-9-]*\)\$/\1/p" "$source_dir/CHANGELOG.md")
[ -n "$release_date" ] || { echo "no entry for $version in CHANGELOG.md" >&2; exit 2; }
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d "${TMPDIR:-/tmp}/ksspack-package.XXXXXX")
# A Wine prefix of this run's own; its server is started while the other
# checks run.
export WINEPREFIX="$work/wine"
wine_run=$source_dir/scripts/wine-run.sh
cleanup() {
  wait "$wine_pid" 2>/dev/null || true
  "$wine_run" --stop
  rm -rf "$work"
}
trap cleanup EXIT
"$wine_run" --start &
wine_pid=$!

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The Linux architectures: Debian's name, the tarball's, readelf's machine,
# the emulator ("-": runs natively) and the cross root of its libraries.
linux_targets() {
  cat <<'EOF'
amd64 x86_64 X86-64 - -
i386 i686 80386 - -
arm64 aarch64 AArch64 qemu-aarch64 /usr/aarch64-linux-gnu
armhf armhf ARM qemu-arm /usr/arm-linux-gnueabihf
EOF
}

# == dist/: this version's packages, SHA256SUMS, and nothing older
{
  while read -r arch cpu _; do
    echo "ksspack_${version}_$arch.deb"
    echo "ksspack-$version-linux-$cpu.tar.gz"
  done < <(linux_targets)
  echo "ksspack-$version-win32.zip"
  echo "ksspack-$version-web.html"
  echo "ksspack-$version-web-site.zip"
  echo "ksspack-$version.tar.gz"
  echo SHA256SUMS
} | sort >"$work/dist-wanted.txt"
(cd "$dist" && ls -A) | sort >"$work/dist-files.txt"
diff "$work/dist-wanted.txt" "$work/dist-files.txt" >"$work/diff.txt" ||
  fail "dist/ holds other files (< wanted, > got):"$'\n'"$(cat "$work/diff.txt")"
if [ -f "$dist/SHA256SUMS" ]; then
  (cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) >"$work/sums.txt" 2>&1 ||
    fail "sha256sum -c SHA256SUMS:"$'\n'"$(cat "$work/sums.txt")"
  awk '{ print $2 }' "$dist/SHA256SUMS" | sort >"$work/sums-files.txt"
  grep -vx SHA256SUMS "$work/dist-wanted.txt" | diff - "$work/sums-files.txt" >/dev/null ||
    fail "SHA256SUMS does not list every package: $(tr '\n' ' ' <"$work/sums-files.txt")"
fi

# The page: one file of at most 400 KB, of this version, that allows only
# its own inline parts (the web stage drives it in the browsers).
page="$dist/ksspack-$version-web.html"
if [ -f "$page" ]; then
  [ "$(stat -c %s "$page")" -le 409600 ] || fail "$page: more than 400 KB"
  grep -q "<title>ksspack $version:" "$page" || fail "$page: not version $version"
  grep -q "Content-Security-Policy\" content=\"default-src 'none'" "$page" || fail "$page: no policy"
fi

# The demo's song, kit and driver, assembled as the demo build does.
demo="$work/demo"
mkdir -p "$demo"
pasmo "$source_dir/examples/demo_song.asm" "$demo/DEMO.MBM" >/dev/null
pasmo "$source_dir/examples/demo_kit.asm" "$demo/DEMO.MBK" >/dev/null
pasmo "$source_dir/examples/replayer.asm" "$demo/MBDRV.BIN" >/dev/null

# demo_copy FOLDER: the demo's song (also as STEREO.MBM), kit and driver
# in FOLDER.
demo_copy() {
  mkdir -p "$1"
  cp "$demo"/DEMO.MBM "$demo"/DEMO.MBK "$demo"/MBDRV.BIN "$1/"
  cp "$demo"/DEMO.MBM "$1/STEREO.MBM"
}

# convert LABEL FOLDER PROGRAM...: converts a copy of the demo in FOLDER
# with the program (a command, such as wine-run.sh PROGRAM.exe), once as it
# is and once, as STEREO.MBM, with -d 3 -s 50: status 0, no message,
# nothing on stdout, and KSS files that are the KSSX header, our boot
# image and the driver, kit and song.
convert() {
  local label=$1 dir=$2
  shift 2
  demo_copy "$dir"
  local status=0
  (cd "$dir" && "$@" DEMO.MBM -d 3 -s 50 STEREO.MBM >out.txt 2>err.raw) || status=$?
  tr -d '\r' <"$dir/err.raw" >"$dir/err.txt"
  [ "$status" = 0 ] || fail "$label: status $status"
  [ -s "$dir/err.txt" ] && fail "$label: messages: $(cat "$dir/err.txt")"
  [ -s "$dir/out.txt" ] && fail "$label: stdout written"
  [ -f "$dir/DEMO.KSS" ] || { fail "$label: no DEMO.KSS"; return 0; }
  [ "$(head -c 4 "$dir/DEMO.KSS")" = KSSX ] || fail "$label: no KSSX header"
  [ "$(head -c 35 "$dir/DEMO.KSS" | tail -c 3)" = MBM ] || fail "$label: no boot image"
  local song_size
  song_size=$(stat -c %s "$demo/DEMO.MBM")
  tail -c "$song_size" "$dir/DEMO.KSS" | cmp -s - "$demo/DEMO.MBM" ||
    fail "$label: the song is not the end of DEMO.KSS"
  local min_size=$((544 + $(stat -c %s "$demo/DEMO.MBK") + song_size))
  [ "$(stat -c %s "$dir/DEMO.KSS")" -gt "$min_size" ] || fail "$label: DEMO.KSS too short"
  [ -f "$dir/STEREO.KSS" ] || fail "$label: no STEREO.KSS"
  return 0
}

# same_output LABEL FOLDER: the KSS files in FOLDER are those of the native
# program.
same_output() {
  local name
  for name in DEMO.KSS STEREO.KSS; do
    [ -f "$2/$name" ] || continue
    cmp -s "$2/$name" "$work/run-native/$name" ||
      fail "$1: $name differs from that of the native build's program"
  done
}

# e2e_cases LABEL PROGRAM EMULATOR...: the end-to-end conversion and
# option cases with PROGRAM (under the EMULATOR command, "-" for none),
# the inputs made and the outputs checked by the native fixture tool. The
# scripts run both through KSSPACK_RUN: a command that starts the fixture
# tool as it is and anything else under the emulator.
e2e_cases() {
  local label=$1 program=$2 run="" topic
  shift 2
  if [ "$1" != - ]; then
    run="$work/run-$label.sh"
    printf '#!/bin/sh\n[ "$1" = "%s" ] && exec "$@"\nexec %s "$@"\n' "$fixture_tool" "$*" >"$run"
    chmod +x "$run"
  fi
  # 77: every case passed but a part that cannot run here (the named
  # temporary file needs the native fault helper), which the script names.
  local status
  for topic in conversion options; do
    status=0
    KSSPACK=$program KSSPACK_FIXTURE=$fixture_tool KSSPACK_RUN=$run \
      KSSPACK_TESTS=$source_dir/tests KSSPACK_TARGET=Linux TMPDIR=$work \
      bash "$source_dir/tests/e2e_$topic.sh" >"$work/e2e.txt" 2>&1 || status=$?
    if [ "$status" = 77 ]; then
      sed -n "s/^skipped: /package_test: $label, e2e_$topic.sh: skipped: /p" "$work/e2e.txt" >&2
    elif [ "$status" != 0 ]; then
      fail "$label: e2e_$topic.sh:"$'\n'"$(cat "$work/e2e.txt")"
    fi
  done
}

# run_linux LABEL PROGRAM EMULATOR ROOT: the demo and the end-to-end cases
# with a Linux program under EMULATOR ("-": natively), its libraries from
# the cross root ROOT ("-": none, or the system's).
run_linux() {
  local label=$1 program=$2 emulator=(-)
  if [ "$3" != - ]; then
    emulator=("$3")
    [ "$4" = - ] || emulator+=(-L "$4")
  fi
  local command=("${emulator[@]}" "$program")
  [ "$3" != - ] || command=("$program")
  convert "$label" "$work/run-$label" "${command[@]}"
  same_output "$label" "$work/run-$label"
  e2e_cases "$label" "$program" "${emulator[@]}"
}

# big_song LABEL MEMORY PROGRAM...: a 32-bit program (a command) copies a
# song of 4 GiB and 3 MiB whole, in pieces: the output is the conversion of
# the song's first 600 bytes followed by the rest of it, checked in full
# length and byte for byte at marks across the 2 GiB and 4 GiB lines and
# at the end (the song is sparse between them). MEMORY is the address
# space in KiB the program runs in ("-": no limit, as under Wine), far
# below what holding the song would take.
big_song() {
  local label=$1 memory=$2
  shift 2
  local dir="$work/big-$label"
  # The output is written out in full: without room for it (and a margin)
  # the case cannot be set up here, which is said, not passed over.
  local free_kib
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt $((6 * 1048576)) ]; then
    echo "package_test: $label, 4 GiB song: skipped, $((free_kib / 1024)) MiB free in $work" >&2
    return 0
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$demo/MBDRV.BIN" "$dir/"
  "$fixture_tool" song "$dir/SMALL.MBM" kit=NONE size=600
  cp "$dir/SMALL.MBM" "$dir/BIG.MBM"
  local size=$((4 * 1073741824 + 3 * 1048576 + 5))
  local marks=(600 1048576 2147483644 4294967290 4294967296 $((size - 10)))
  truncate -s "$size" "$dir/BIG.MBM"
  local at
  for at in "${marks[@]}"; do
    printf '%010d' "$at" | dd of="$dir/BIG.MBM" bs=1 seek="$at" conv=notrunc status=none
  done
  local limit=""
  [ "$memory" = - ] || limit="ulimit -v $memory;"
  local status=0
  (cd "$dir" && bash -c "$limit"' exec "$@"' sh "$@" SMALL.MBM BIG.MBM >out.txt 2>err.raw) ||
    status=$?
  tr -d '\r' <"$dir/err.raw" >"$dir/err.txt"
  [ "$status" = 0 ] || fail "$label, 4 GiB song: status $status"
  [ "$(cat "$dir/err.txt")" = "$(printf 'load error(NONE.MBK).\nload error(NONE.MBK).')" ] ||
    fail "$label, 4 GiB song: messages $(cat "$dir/err.txt")"
  local head=$(($(stat -c %s "$dir/SMALL.KSS") - 600))
  [ "$(stat -c %s "$dir/BIG.KSS" 2>/dev/null)" = $((head + size)) ] ||
    fail "$label, 4 GiB song: $(stat -c %s "$dir/BIG.KSS" 2>/dev/null) bytes, wanted $((head + size))"
  cmp -s -n $((head + 600)) "$dir/SMALL.KSS" "$dir/BIG.KSS" ||
    fail "$label, 4 GiB song: not the conversion of its first bytes"
  for at in "${marks[@]}"; do
    cmp -s -n 10 -i "$at:$((head + at))" "$dir/BIG.MBM" "$dir/BIG.KSS" ||
      fail "$label, 4 GiB song: byte $at of the song is not at $((head + at))"
  done
  rm -rf "$dir"
}

# elf_machine LABEL PROGRAM MACHINE: PROGRAM is an ELF program for MACHINE,
# without the compiler's .comment notes and stripped.
elf_machine() {
  readelf -h "$2" | grep -q "Machine: .*$3" || fail "$1: $(readelf -h "$2" | grep Machine:)"
  readelf -S "$2" | grep -q '\.comment' && fail "$1: program has a .comment section"
  readelf -S "$2" | grep -q '\.symtab' && fail "$1: program not stripped"
  return 0
}

# gzip_no_name LABEL FILE: FILE is gzipped without a name or time stamp
# (gzip -n: bytes 4-7 of the header are 0).
gzip_no_name() {
  [ "$(od -An -tu1 -j4 -N4 "$2" | tr -s ' ')" = " 0 0 0 0" ] || fail "$1: gzip header has a time stamp"
  [ $(($(od -An -tu1 -j3 -N1 "$2") & 8)) = 0 ] || fail "$1: gzip header has a file name"
}

# root_owned LABEL TARBALL: every entry of TARBALL is owned by root:root
# (names and numbers).
root_owned() {
  { tar -tzvf "$2"; tar -tzvf "$2" --numeric-owner; } |
    awk '$2 != "root/root" && $2 != "0/0" { print "owner " $2 ": " $6 }' >"$work/owners.txt"
  [ -s "$work/owners.txt" ] && fail "$1:"$'\n'"$(cat "$work/owners.txt")"
  return 0
}

# same_text LABEL FILE SOURCE: FILE holds the text of SOURCE.
same_text() { cmp -s "$2" "$3" || fail "$1: differs from $(basename "$3")"; }

# user_readme LABEL FILE: FILE is README's user part: its title and the
# text from the "<!-- user part -->" line to the Development section, with
# no Markdown link and no picture (a file of the source tree); the usage text is in it, and nothing that needs the
# source tree (set-up scripts, the demo, the repository's folders).
user_readme() {
  [ "$(head -1 "$2")" = "# ksspack" ] || fail "$1: not README"
  grep -q '^## Development' "$2" && fail "$1: holds the Development section"
  grep -q '](' "$2" && fail "$1: holds Markdown links: $(grep -m1 '](' "$2")"
  grep -q '^## Install$' "$2" || fail "$1: no Install section"
  grep -q '^    Usage: /path/of/ksspack ' "$2" || fail "$1: no usage text"
  grep -En 'scripts/|build-demo|demo\.sh|test\.sh|examples/|tests/|The demo|<!--' "$2" >"$work/source-tree.txt" &&
    fail "$1: needs the source tree:"$'\n'"$(cat "$work/source-tree.txt")"
  { head -1 "$source_dir/README.md"; echo; sed -n '/^<!-- user part -->$/,/^## Development$/p' "$source_dir/README.md" | sed '1d;$d'; } |
    awk 'skip && /^$/ { skip = 0; next } { skip = 0 } /^!\[[^]]*\]\([^)]*\)$/ { skip = 1; next } { print }' |
    sed 's/\]([^)]*)//g; s/\[//g' | cmp -s - <(sed 's/\[//g' "$2") ||
    fail "$1: not README's title and its text from <!-- user part --> to its Development section"
}

# crlf_text LABEL FILE SOURCE: FILE is SOURCE with CR LF line ends.
crlf_text() {
  local lf crlf
  lf=$(tr -cd '\n' <"$2" | wc -c)
  crlf=$(grep -c $'\r$' "$2" || true)
  [ "$lf" -gt 0 ] && [ "$lf" = "$crlf" ] || fail "$1: $crlf of $lf lines end in CR LF"
  [ "$(tr -cd '\r' <"$2" | wc -c)" = "$crlf" ] || fail "$1: a CR that ends no line"
  [ -n "$3" ] && { tr -d '\r' <"$2" | cmp -s - "$3" || fail "$1: differs from $(basename "$3")"; }
  return 0
}

# list_is LABEL WANTED-FILE GOT-FILE: the two listings are equal.
list_is() {
  if ! diff "$2" "$3" >"$work/diff.txt"; then
    fail "$1: contents differ (< wanted, > got):"$'\n'"$(cat "$work/diff.txt")"
  fi
}

# man_header LABEL MAN-PAGE-SOURCE: the header line names the version and
# the release date.
man_header() {
  grep -qx ".TH KSSPACK 1 \"$release_date\" \"ksspack $version\" \"User Commands\"" "$2" ||
    fail "$1: man page header is $(head -1 "$2")"
}

# The reference: the native build's program on the same songs.
convert native "$work/run-native" "$native"
cmp -s "$work/run-native/DEMO.KSS" "$work/run-native/STEREO.KSS" &&
  fail "native: -d 3 -s 50 changed nothing in the KSS file"
# The README that a user reads, as the packages must hold it.
cmake -DIN="$source_dir/README.md" -DOUT="$work/README.md" -P "$source_dir/cmake/user_readme.cmake"
user_readme "user_readme.cmake" "$work/README.md"

# == the .debs
debs=()
while read -r arch cpu machine emulator libs; do
  deb="$dist/ksspack_${version}_$arch.deb"
  [ -f "$deb" ] || { fail "no $(basename "$deb") in $dist"; continue; }
  debs+=("$deb")
  label="deb-$arch"
  for field in Package=ksspack Version="$version" Architecture="$arch" Multi-Arch=foreign \
    Section=sound Priority=optional; do
    [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] ||
      fail "$label: ${field%%=*} is $(dpkg-deb -f "$deb" "${field%%=*}"), not ${field#*=}"
  done
  # Files, owners and modes: the program in /usr/lib/ksspack with a link
  # to it in /usr/bin, the man page, the documents; every folder 0755.
  dpkg-deb -c "$deb" | awk '{ print $1, $2, $6, $7, $8 }' | sed 's/ *$//' | sort -k3 >"$work/deb-files.txt"
  sort -k3 >"$work/deb-wanted.txt" <<'EOF'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
lrwxrwxrwx root/root ./usr/bin/ksspack -> ../lib/ksspack/ksspack
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/ksspack/
-rwxr-xr-x root/root ./usr/lib/ksspack/ksspack
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/ksspack/
-rw-r--r-- root/root ./usr/share/doc/ksspack/README.gz
-rw-r--r-- root/root ./usr/share/doc/ksspack/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/ksspack/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/ksspack
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/ksspack.1.gz
lrwxrwxrwx root/root ./usr/lib/ksspack/MBDRV.BIN -> ../../local/lib/ksspack/MBDRV.BIN
lrwxrwxrwx root/root ./usr/lib/ksspack/MBR143.001 -> ../../local/lib/ksspack/MBR143.001
EOF
  list_is "$label" "$work/deb-wanted.txt" "$work/deb-files.txt"
  # Installed-Size: each file's KiB rounded up, one for each folder and
  # link, the top folder included.
  kib=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } { kib++ } END { print kib }')
  [ "$(dpkg-deb -f "$deb" Installed-Size)" = "$kib" ] ||
    fail "$label: Installed-Size $(dpkg-deb -f "$deb" Installed-Size), its files make $kib KiB"

  root="$work/$label-root"
  dpkg -x "$deb" "$root"
  program="$root/usr/lib/ksspack/ksspack"
  elf_machine "$label" "$program" "$machine"
  # Dynamic, as Debian wants, and with BIND_NOW (full RELRO).
  readelf -d "$program" >"$work/dynamic.txt"
  grep -q '(NEEDED)' "$work/dynamic.txt" || fail "$label: program is not dynamic"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$work/dynamic.txt" || fail "$label: program lacks BIND_NOW"
  readelf -l "$program" | grep -q GNU_RELRO || fail "$label: program lacks RELRO"
  # Depends: libc6, from the newest GLIBC_ version among the program's
  # undefined symbols, and no other library (the C++ run-time is linked
  # in); on amd64 also what dpkg-shlibdeps reads in the system's own
  # symbols files.
  readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
    grep -Ev '^(libc|libm|ld-linux.*)\.so\.[0-9]+$' >"$work/libraries.txt" &&
    fail "$label: program needs libraries other than the C library: $(tr '\n' ' ' <"$work/libraries.txt")"
  glibc=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" { print $8 }' |
    sed -n 's/.*@GLIBC_\([0-9.]*\)$/\1/p' | sort -V | tail -1)
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$glibc" ] && [ "$depends" = "libc6 (>= $glibc)" ] ||
    fail "$label: Depends is \"$depends\", the program needs GLIBC_$glibc"
  if [ "$arch" = amd64 ]; then
    mkdir -p "$work/shlibdeps/debian"
    printf 'Source: ksspack\n\nPackage: ksspack\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
    shlibdeps=$(cd "$work/shlibdeps" && dpkg-shlibdeps -O -e"$program" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
    [ "$shlibdeps" = "$depends" ] || fail "$label: Depends is \"$depends\", dpkg-shlibdeps says \"$shlibdeps\""
  fi
  # The program's folder, /usr/lib/ksspack, belongs to the package; its
  # driver names are links to /usr/local/lib/ksspack, which the unpacked
  # root holds too. Started by its link in /usr/bin, the program finds a
  # driver put there under either name, and with no driver anywhere the
  # links that lead nowhere are no driver.
  local_drivers="$root/usr/local/lib/ksspack"
  mkdir -p "$local_drivers"
  link_command=("$root/usr/bin/ksspack")
  [ "$emulator" = - ] || link_command=("$emulator" -L "$libs" "$root/usr/bin/ksspack")
  for driver in MBDRV.BIN MBR143.001; do
    demo_copy "$work/link-$label-$driver"
    rm "$work/link-$label-$driver/MBDRV.BIN"
    cp "$demo/MBDRV.BIN" "$local_drivers/$driver"
    (cd "$work/link-$label-$driver" && "${link_command[@]}" DEMO.MBM -d 3 -s 50 STEREO.MBM) ||
      fail "$label: the link in /usr/bin failed"
    [ -f "$work/link-$label-$driver/DEMO.KSS" ] || fail "$label: no $driver found through /usr/lib/ksspack"
    same_output "$label through /usr/bin/ksspack and $driver" "$work/link-$label-$driver"
    rm "$local_drivers/$driver"
  done
  mkdir -p "$work/nodriver-$label"
  cp "$demo/DEMO.MBM" "$work/nodriver-$label/"
  status=0
  (cd "$work/nodriver-$label" && "${link_command[@]}" DEMO.MBM 2>err.txt) || status=$?
  [ "$status" = 1 ] && [ "$(cat "$work/nodriver-$label/err.txt")" = "load error(MBDRV.BIN)." ] ||
    fail "$label: without a driver: status $status, $(cat "$work/nodriver-$label/err.txt")"
  # The links lead nowhere here: the driver of the current folder serves.
  run_linux "$label" "$program" "$emulator" "$libs"
  if [ "$arch" = i386 ]; then big_song "$label" 131072 "$program"; fi

  [ "$arch" = amd64 ] || continue
  # The documents are the same on every architecture: checked once.
  # The man page, README and changelog gzipped without name or time
  # stamp; the version and release date in the man page's header, no
  # warning from man, the licence named.
  docs="$root/usr/share/doc/ksspack"
  for gz in "$root/usr/share/man/man1/ksspack.1.gz" "$docs/README.gz" "$docs/changelog.gz"; do
    gzip_no_name "$label $(basename "$gz")" "$gz"
  done
  man_page="$root/usr/share/man/man1/ksspack.1.gz"
  zcat "$man_page" >"$work/ksspack.1"
  man_header "$label" "$work/ksspack.1"
  grep -q 'MIT licence' "$work/ksspack.1" || fail "$label: man page names no licence"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$label: man page warnings: $warnings"
  # The copyright file in Debian's format, with the text of LICENSE.
  copyright="$docs/copyright"
  [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$label: copyright file not in Debian's format"
  grep -qx "Copyright: 2026 The ksspack developers" "$copyright" || fail "$label: copyright holder"
  sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ \.$//; s/^ //' >"$work/licence-text"
  tail -n +5 "$source_dir/LICENSE" | cmp -s - "$work/licence-text" ||
    fail "$label: the copyright file's licence text is not that of LICENSE"
  # changelog.gz: Debian's format, this version first, its trailer dated
  # by the release with the weekday of that date.
  zcat "$docs/changelog.gz" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "$label: changelog version"
  trailer=$(grep -m1 '^ -- ' "$work/changelog" | sed 's/.*>  //')
  [ "$(LC_ALL=C date -u -d "${trailer#*, }" '+%a, %-d %b %Y %H:%M:%S %z')" = "$trailer" ] ||
    fail "$label: changelog trailer date '$trailer' (weekday or form wrong)"
  [ "$(date -u -d "${trailer#*, }" +%F)" = "$release_date" ] ||
    fail "$label: changelog trailer date '$trailer' is not the release's, $release_date"
  zcat "$docs/README.gz" >"$work/deb-README.md"
  same_text "$label README.gz" "$work/deb-README.md" "$work/README.md"
done < <(linux_targets)

# lintian: nothing at all, pedantic and informational tags included.
if [ ${#debs[@]} -gt 0 ]; then
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic "${debs[@]}" >"$work/lintian.txt" 2>&1 ||
    fail "lintian failed"
  grep -v 'running with root privileges' "$work/lintian.txt" >"$work/lintian-tags.txt" &&
    fail "lintian reports:"$'\n'"$(cat "$work/lintian-tags.txt")"
fi

# == the tarballs
while read -r arch cpu machine emulator libs; do
  top="ksspack-$version-linux-$cpu"
  tarball="$dist/$top.tar.gz"
  [ -f "$tarball" ] || { fail "no $(basename "$tarball") in $dist"; continue; }
  label="tar-$cpu"
  gzip_no_name "$label" "$tarball"
  # Every entry, its top folder first, owned by root:root (0/0), with
  # release modes.
  tar -tzvf "$tarball" --numeric-owner | awk '{ print $1, $2, $6, $7, $8 }' | sed 's/ *$//' >"$work/tar-files.txt"
  root_owned "$label" "$tarball"
  cat >"$work/tar-wanted.txt" <<EOF
drwxr-xr-x 0/0 $top/
-rw-r--r-- 0/0 $top/LICENSE
-rw-r--r-- 0/0 $top/README.md
drwxr-xr-x 0/0 $top/bin/
lrwxrwxrwx 0/0 $top/bin/ksspack -> ../lib/ksspack/ksspack
drwxr-xr-x 0/0 $top/lib/
drwxr-xr-x 0/0 $top/lib/ksspack/
-rwxr-xr-x 0/0 $top/lib/ksspack/ksspack
drwxr-xr-x 0/0 $top/share/
drwxr-xr-x 0/0 $top/share/doc/
drwxr-xr-x 0/0 $top/share/doc/ksspack/
-rw-r--r-- 0/0 $top/share/doc/ksspack/CHANGELOG.md
-rw-r--r-- 0/0 $top/share/doc/ksspack/LICENSE
-rw-r--r-- 0/0 $top/share/doc/ksspack/README.md
drwxr-xr-x 0/0 $top/share/man/
drwxr-xr-x 0/0 $top/share/man/man1/
-rw-r--r-- 0/0 $top/share/man/man1/ksspack.1.gz
EOF
  list_is "$label" "$work/tar-wanted.txt" "$work/tar-files.txt"
  mkdir -p "$work/$label"
  tar -xzf "$tarball" -C "$work/$label"
  program="$work/$label/$top/lib/ksspack/ksspack"
  elf_machine "$label" "$program" "$machine"
  # Static: no shared library, no loader.
  readelf -d "$program" 2>&1 | grep -q '(NEEDED)' && fail "$label: program needs shared libraries"
  readelf -l "$program" | grep -q INTERP && fail "$label: program asks for a loader"
  run_linux "$label" "$program" "$emulator" -
  # As README says: the driver in lib/ksspack, the program started by its
  # link bin/ksspack from another folder.
  demo_copy "$work/$label-link"
  mv "$work/$label-link/MBDRV.BIN" "$work/$label/$top/lib/ksspack/"
  link_command=("$work/$label/$top/bin/ksspack")
  [ "$emulator" = - ] || link_command=("$emulator" "$work/$label/$top/bin/ksspack")
  (cd "$work/$label-link" && "${link_command[@]}" DEMO.MBM -d 3 -s 50 STEREO.MBM) ||
    fail "$label: bin/ksspack failed"
  same_output "$label through bin/ksspack, driver in lib/ksspack" "$work/$label-link"
  [ -f "$work/$label-link/DEMO.KSS" ] || fail "$label: no driver found in lib/ksspack"
  rm "$work/$label/$top/lib/ksspack/MBDRV.BIN"
  if [ "$arch" = i386 ]; then big_song "$label" 32768 "$program"; fi
  if [ "$emulator" = - ]; then
    # An empty root that holds only the tarball's bin/ and lib/, a driver
    # in lib/ksspack and a song (no /proc, no library): started as
    # /bin/ksspack, the program finds its folder from that name through
    # the link and converts the demo in /.
    empty="$work/$label-empty-root"
    mkdir -p "$empty"
    cp -R "$work/$label/$top/bin" "$work/$label/$top/lib" "$empty/"
    cp "$demo/MBDRV.BIN" "$empty/lib/ksspack/"
    cp "$demo/DEMO.MBM" "$demo/DEMO.MBK" "$empty/"
    chroot "$empty" /bin/ksspack /DEMO.MBM >"$work/chroot.txt" 2>&1 || fail "$label: in an empty root: status $?"
    [ -s "$work/chroot.txt" ] && fail "$label: in an empty root: $(cat "$work/chroot.txt")"
    cmp -s "$empty/DEMO.KSS" "$work/run-native/DEMO.KSS" ||
      fail "$label: DEMO.KSS made in an empty root differs from the native program's"
  fi
  [ "$arch" = amd64 ] || continue
  docs="$work/$label/$top/share/doc/ksspack"
  user_readme "$label README.md" "$docs/README.md"
  same_text "$label README.md" "$docs/README.md" "$work/README.md"
  same_text "$label top README.md" "$work/$label/$top/README.md" "$work/README.md"
  same_text "$label top LICENSE" "$work/$label/$top/LICENSE" "$source_dir/LICENSE"
  for doc in LICENSE CHANGELOG.md; do
    same_text "$label $doc" "$docs/$doc" "$source_dir/$doc"
  done
  gzip_no_name "$label ksspack.1.gz" "$work/$label/$top/share/man/man1/ksspack.1.gz"
  zcat "$work/$label/$top/share/man/man1/ksspack.1.gz" >"$work/tar-ksspack.1"
  man_header "$label" "$work/tar-ksspack.1"
done < <(linux_targets)

# == big-endian: an s390x build of these sources under qemu-s390x
echo "package_test: s390x build"
cmake -S "$source_dir" -B "$work/build-s390x" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-s390x.cmake" -DKSSPACK_STATIC=ON >/dev/null
cmake --build "$work/build-s390x" -j "$jobs" --target ksspack >/dev/null
elf_big=$(readelf -h "$work/build-s390x/ksspack" | grep -c 'big endian' || true)
[ "$elf_big" = 1 ] || fail "s390x: the build is not big-endian"
run_linux s390x "$work/build-s390x/ksspack" qemu-s390x -

# == the hosted folder
# One folder of release modes holding the page, its manifest, worker and
# icons. The page is the single file with only the registration script
# added and its policy widened by that script's hash and by the worker,
# manifest and icons of its own folder; the manifest's icons are PNGs of
# the sizes it says; the worker lists every other file with its sha256.
site_zip="$dist/ksspack-$version-web-site.zip"
if [ ! -f "$site_zip" ]; then
  fail "no $(basename "$site_zip") in $dist"
else
  top="ksspack-$version-web-site"
  unzip -Z "$site_zip" | awk '$1 ~ /^[-d]r/ { print $1, $NF }' >"$work/site-files.txt"
  {
    echo "drwxr-xr-x $top/"
    for name in icon-192.png icon-512.png icon-maskable-192.png icon-maskable-512.png index.html \
      manifest.webmanifest sw.js; do
      echo "-rw-r--r-- $top/$name"
    done
  } >"$work/site-wanted.txt"
  list_is "web-site zip" "$work/site-wanted.txt" "$work/site-files.txt"
  mkdir -p "$work/site"
  unzip -q "$site_zip" -d "$work/site"
  node --input-type=module - "$work/site/$top" "$page" "$version" >"$work/site-check.txt" 2>&1 <<'EOF' ||
import {createHash} from 'node:crypto';
import {readFileSync, readdirSync} from 'node:fs';
import {join} from 'node:path';
const [folder, single, version] = process.argv.slice(2);
const problems = [];
const want = (ok, what) => ok || problems.push(what);
const read = (name) => readFileSync(join(folder, name));
const index = read('index.html').toString('utf8');
const page = readFileSync(single, 'utf8');
want(index.includes(`<title>ksspack ${version}:`), `index.html: not version ${version}`);
const policy = (html) => /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)[1];
const directives = (text) => Object.fromEntries(text.split(';').map((d) => d.trim().split(/\s+/)).map((d) => [d[0], d.slice(1)]));
const registration = [...index.matchAll(/<script>([\s\S]*?)<\/script>/g)].at(-1)[1];
const hash = `'sha256-${createHash('sha256').update(registration, 'utf8').digest('base64')}'`;
const body = page.lastIndexOf('</body>');
want(index === (page.slice(0, body) + `<script>${registration}</script>\n` + page.slice(body)).replace(policy(page), policy(index)),
  'index.html is not the single file with the registration script and another policy');
const before = directives(policy(page));
const after = directives(policy(index));
const added = {'script-src': [hash], 'worker-src': ["'self'"], 'img-src': ["'self'"], 'manifest-src': ["'self'"]};
for (const name of new Set([...Object.keys(before), ...Object.keys(after), ...Object.keys(added)])) {
  const wanted = [...(before[name] || []).filter((s) => !(added[name] && s === "'none'")), ...(added[name] || [])];
  want(JSON.stringify([...(after[name] || [])].sort()) === JSON.stringify(wanted.sort()),
    `index.html: ${name} is "${(after[name] || []).join(' ')}", not "${wanted.join(' ')}"`);
}
const manifest = JSON.parse(read('manifest.webmanifest'));
want(manifest.short_name === 'ksspack' && manifest.name && manifest.display === 'standalone' &&
  manifest.start_url === './' && manifest.scope === './', `manifest.webmanifest: ${JSON.stringify(manifest)}`);
want(manifest.icons.some((i) => i.purpose === 'maskable') &&
  ['192x192', '512x512'].every((s) => manifest.icons.some((i) => i.sizes === s && !i.purpose)),
  `manifest.webmanifest: icons ${JSON.stringify(manifest.icons)}`);
for (const icon of manifest.icons) {
  const png = read(icon.src);
  want(png.subarray(1, 4).toString() === 'PNG' && `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}` === icon.sizes,
    `${icon.src}: not a PNG of ${icon.sizes}`);
}
const worker = read('sw.js').toString('utf8');
const files = JSON.parse(/const kFiles = (\[[\s\S]*?\]);/.exec(worker)[1]);
want(JSON.stringify(files.map((f) => f.name).sort()) === JSON.stringify(readdirSync(folder).filter((n) => n !== 'sw.js').sort()),
  `sw.js: files ${files.map((f) => f.name).join(' ')}`);
for (const f of files) {
  want(createHash('sha256').update(read(f.name)).digest('base64') === f.sha256, `sw.js: the hash of ${f.name} is not its own`);
}
want(worker.includes(`const kRelease = "${version}-`), `sw.js: no release of version ${version}`);
if (problems.length) {
  console.log(problems.join('\n'));
  process.exit(1);
}
EOF
    fail "$site_zip:"$'\n'"$(cat "$work/site-check.txt")"
fi

# == the zip
zip="$dist/ksspack-$version-win32.zip"
if [ ! -f "$zip" ]; then
  fail "no $(basename "$zip") in $dist"
else
  top="ksspack-$version-win32"
  # Every entry, its top folder first, with release modes.
  unzip -Z "$zip" | awk '$1 ~ /^[-d]r/ { print $1, $NF }' >"$work/zip-files.txt"
  cat >"$work/zip-wanted.txt" <<EOF
drwxr-xr-x $top/
-rw-r--r-- $top/CHANGELOG.txt
-rw-r--r-- $top/LICENSE.txt
-rw-r--r-- $top/MANUAL.txt
-rw-r--r-- $top/README.txt
-rwxr-xr-x $top/ksspack.exe
EOF
  list_is zip "$work/zip-wanted.txt" "$work/zip-files.txt"
  mkdir -p "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  folder="$work/zip/$top"
  crlf_text README.txt "$folder/README.txt" "$work/README.md"
  crlf_text LICENSE.txt "$folder/LICENSE.txt" "$source_dir/LICENSE"
  crlf_text CHANGELOG.txt "$folder/CHANGELOG.txt" "$source_dir/CHANGELOG.md"
  # The man page as plain text: no overstriking or escape sequences, and
  # no word broken by hyphenation (a line may end in a hyphen only where
  # the page has one: "self-" of "self-contained").
  crlf_text MANUAL.txt "$folder/MANUAL.txt" ""
  LC_ALL=C grep -q $'[\b\033]' "$folder/MANUAL.txt" && fail "MANUAL.txt: control characters"
  tr -d '\r' <"$folder/MANUAL.txt" >"$work/manual.txt"
  sed 's/\\-/-/g; s/\\%//g' "$source_dir/doc/ksspack.1" >"$work/man-words.txt"
  awk 'prev != "" { split($0, w, " "); print prev w[1]; prev = "" }
    /[[:alpha:]]-$/ { n = split($0, w, " "); prev = w[n] }' "$work/manual.txt" |
    while read -r word; do
      grep -qF -- "${word%%[.,;:)]*}" "$work/man-words.txt" || fail "MANUAL.txt: word broken by hyphenation: $word"
    done
  grep -q '^KSSPACK(1) .* KSSPACK(1)$' "$work/manual.txt" || fail "MANUAL.txt: no header line"
  grep -q "^ksspack $version .*$release_date .* KSSPACK(1)$" "$work/manual.txt" || fail "MANUAL.txt: no version and date"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES EXAMPLES DIAGNOSTICS "EXIT STATUS" "SEE ALSO" COPYRIGHT; do
    grep -qx "$section" "$work/manual.txt" || fail "MANUAL.txt: no $section section"
  done

  exe="$folder/ksspack.exe"
  file -b "$exe" | grep -q '^PE32 executable (console) Intel 80386' || fail "ksspack.exe: $(file -b "$exe")"
  # Static: only the DLLs that come with Windows.
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
  [ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "ksspack.exe imports $dlls"
  # No build time in the COFF header's TimeDateStamp (after the "PE\0\0"
  # signature, the machine and the section count): 0 from the linker, or
  # the release's SOURCE_DATE_EPOCH that strip puts there.
  pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
  stamp=$(od -An -tu4 -j $((pe + 8)) -N4 "$exe" | tr -d ' ')
  epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}
  [ "$stamp" = 0 ] || [ "$stamp" = "$epoch" ] || fail "ksspack.exe: PE time stamp $stamp, not 0 or $epoch"
  # The manifest: the user's own rights, the Windows versions it was made
  # for, and nothing that changes code page or path handling.
  LC_ALL=C sed -n '/<assembly/,/<\/assembly>/p' "$exe" >"$work/manifest.xml"
  grep -q 'requestedExecutionLevel level="asInvoker" uiAccess="false"' "$work/manifest.xml" ||
    fail "ksspack.exe: manifest does not ask for asInvoker"
  for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
    8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"{$os}\"" "$work/manifest.xml" || fail "ksspack.exe: manifest lacks supportedOS $os"
  done
  grep -Eiq 'activeCodePage|longPathAware' "$work/manifest.xml" && fail "ksspack.exe: manifest changes code page or paths"
  # VERSIONINFO: the fixed part (file and product version as four 16-bit
  # numbers) after its signature FEEF04BD, and the strings.
  IFS=. read -r major minor patch <<<"$version"
  le32() { local h; h=$(printf '%08x' "$1"); echo "${h:6:2} ${h:4:2} ${h:2:2} ${h:0:2}"; }
  ms=$(le32 $((major << 16 | minor)))
  ls=$(le32 $((patch << 16)))
  offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$exe" | head -1 | cut -d: -f1)
  if [ -z "$offset" ]; then
    fail "ksspack.exe: no version resource"
  else
    fixed=$(od -An -v -tx1 -j $((offset + 4)) -N 20 "$exe" | tr -s ' \n' '  ')
    [ "$fixed" = " 00 00 01 00 $ms $ls $ms $ls " ] ||
      fail "ksspack.exe: fixed version info$fixed, wanted 00 00 01 00 $ms $ls $ms $ls"
  fi
  strings -el "$exe" >"$work/exe-strings.txt"
  value() { grep -A1 -x "$1" "$work/exe-strings.txt" | sed -n 2p; }
  [ "$(value ProductVersion)" = "$version" ] || fail "ksspack.exe: ProductVersion $(value ProductVersion)"
  [ "$(value FileVersion)" = "$version" ] || fail "ksspack.exe: FileVersion $(value FileVersion)"
  [ "$(value ProductName)" = ksspack ] || fail "ksspack.exe: ProductName $(value ProductName)"
  [ "$(value OriginalFilename)" = ksspack.exe ] || fail "ksspack.exe: OriginalFilename"
  [ -n "$(value FileDescription)" ] || fail "ksspack.exe: no FileDescription"
  [[ "$(value LegalCopyright)" == *"The ksspack developers"*MIT* ]] ||
    fail "ksspack.exe: LegalCopyright $(value LegalCopyright)"

  # The program under Wine, from its unpacked folder, on a copy of the
  # demo: the same bytes as the native program wrote.
  wait "$wine_pid" || { echo "Wine could not be started" >&2; exit 2; }
  convert zip "$work/run-zip" "$wine_run" "$exe"
  same_output zip "$work/run-zip"

  # MANUAL.txt's Windows examples, as they stand there, under Wine's
  # cmd.exe: the line typed at a prompt, and the batch file's line in a
  # .bat, each in a folder of two songs, their kit, the driver and
  # ksspack.exe, convert both songs without a message. (PowerShell does
  # not run under Wine: its line is not tried.)
  prompt_line=$(sed -n 's/^ *C:\\msx\\songs> //p' "$work/manual.txt")
  batch_line=$(sed -n 's/^ *\(for %%f in .*\)$/\1/p' "$work/manual.txt")
  [ "$prompt_line" = 'for %f in (*.MBM) do ksspack "%f"' ] || fail "MANUAL.txt: cmd.exe example is '$prompt_line'"
  [ "$batch_line" = 'for %%f in (*.MBM) do ksspack "%%f"' ] || fail "MANUAL.txt: batch file example is '$batch_line'"
  grep -q '^ *PS> Get-ChildItem \*\.MBM | ForEach-Object { ksspack \$_\.Name }$' "$work/manual.txt" ||
    fail "MANUAL.txt: no PowerShell example"
  for way in prompt batch; do
    dir="$work/zip-$way"
    demo_copy "$dir"
    cp "$exe" "$dir/"
    if [ "$way" = prompt ]; then
      printf '%s\r\n' "$prompt_line" >"$dir/typed.txt"
      (cd "$dir" && "$wine_run" cmd <typed.txt >out.txt 2>err.raw) || fail "zip: cmd.exe with the typed example: status $?"
    else
      printf '%s\r\n' '@echo off' "$batch_line" >"$dir/convert.bat"
      (cd "$dir" && "$wine_run" cmd /c convert.bat >out.txt 2>err.raw) || fail "zip: cmd.exe /c convert.bat: status $?"
    fi
    [ -s "$dir/err.raw" ] && fail "zip: the $way example: messages: $(cat "$dir/err.raw")"
    for name in DEMO STEREO; do
      cmp -s "$dir/$name.KSS" "$work/run-native/DEMO.KSS" ||
        fail "zip: the $way example: $name.KSS missing or not the native program's"
    done
  done
  big_song zip - "$wine_run" "$exe"
fi

# == the source tarball
source_tarball="$dist/ksspack-$version.tar.gz"
if [ ! -f "$source_tarball" ]; then
  fail "no $(basename "$source_tarball") in $dist"
else
  top="ksspack-$version"
  gzip_no_name source "$source_tarball"
  root_owned source "$source_tarball"
  tar -tzvf "$source_tarball" --numeric-owner >"$work/source-list.txt"
  awk '$2 != "0/0" { print "owner " $2 ": " $6 }
    $1 ~ /^d/ && $1 != "drwxr-xr-x" || $1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6 }' \
    "$work/source-list.txt" >"$work/source-bad.txt"
  [ -s "$work/source-bad.txt" ] && fail "source tarball:"$'\n'"$(cat "$work/source-bad.txt")"
  [ "$(awk 'NR == 1 { print $6 }' "$work/source-list.txt")" = "$top/" ] ||
    fail "source tarball: its first entry is not $top/"
  # The files that git tracks, and no other (no build folder, no dist/).
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    awk '$1 !~ /^d/ { print $6 }' "$work/source-list.txt" | sed "s|^$top/||" | sort >"$work/source-files.txt"
    git -C "$source_dir" ls-files | sort | list_is "source tarball" - "$work/source-files.txt"
  fi
  # Built from it alone, by README's plain configure and parallel build,
  # here where the test libraries, pasmo and libgme are installed: a
  # Release build of the program and nothing else (no test, no demo, no
  # tool), with a note that the tests are off; its program converts the
  # demo.
  tar -xzf "$source_tarball" -C "$work"
  cmake -S "$work/$top" -B "$work/build-source" >"$work/configure.txt" 2>&1 ||
    fail "source tarball: a plain configure failed:"$'\n'"$(cat "$work/configure.txt")"
  grep -q 'Tests off' "$work/configure.txt" || fail "source tarball: no note that the tests are off"
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/build-source/CMakeCache.txt" ||
    fail "source tarball: a plain build is not Release"
  cmake --build "$work/build-source" -j "$jobs" >"$work/build.txt" 2>&1 ||
    fail "source tarball: the build failed:"$'\n'"$(tail -20 "$work/build.txt")"
  (cd "$work/build-source" && find . -path ./CMakeFiles -prune -o -type f -perm -u+x -print) >"$work/built.txt"
  echo ./ksspack | list_is "source tarball: programs built" - "$work/built.txt"
  convert source "$work/run-source" "$work/build-source/ksspack"
  same_output source "$work/run-source"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "packages ok: $(cd "$dist" && ls | tr '\n' ' ')"
