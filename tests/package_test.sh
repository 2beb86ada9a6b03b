#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release packages in dist/ (written by scripts/package.sh) as a user
# gets them: each is unpacked into a fresh folder and its program converts
# the demo song there (the .deb through dpkg -x into a scratch root, the
# tar.gz natively, the zip's ksspack.exe under Wine), every output
# byte-identical to that of the native build's program; the layout,
# permissions, line ends, version and licence of each package are checked,
# and lintian must find no error in the .deb. Run by the "package" stage
# of scripts/test.sh (it needs pasmo, lintian, man-db, unzip, binutils,
# MinGW's objdump and 32-bit Wine).
# Usage: tests/package_test.sh DIST-FOLDER NATIVE-KSSPACK
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "Usage: tests/package_test.sh DIST-FOLDER NATIVE-KSSPACK" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
native=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -x "$native" ] || { echo "no program $native" >&2; exit 2; }
version=$(sed -n 's/^project(ksspack VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in project() of CMakeLists.txt" >&2; exit 2; }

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

# The demo's song, kit and driver, assembled as the demo build does.
demo="$work/demo"
mkdir -p "$demo"
pasmo "$source_dir/examples/demo_song.asm" "$demo/DEMO.MBM" >/dev/null
pasmo "$source_dir/examples/demo_kit.asm" "$demo/DEMO.MBK" >/dev/null
pasmo "$source_dir/examples/replayer.asm" "$demo/MBDRV.BIN" >/dev/null

# convert LABEL FOLDER PROGRAM...: converts a copy of the demo in FOLDER
# with the program (a command, such as wine-run.sh PROGRAM.exe), once as it
# is and once, as STEREO.MBM, with -d 3 -s 50: status 0, no message,
# nothing on stdout, and KSS files that are the KSSX header, our boot
# image and the driver, kit and song.
convert() {
  local label=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cp "$demo"/DEMO.MBM "$demo"/DEMO.MBK "$demo"/MBDRV.BIN "$dir/"
  cp "$demo"/DEMO.MBM "$dir/STEREO.MBM"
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

# same_text LABEL FILE SOURCE: FILE holds the text of SOURCE.
same_text() { cmp -s "$2" "$3" || fail "$1: differs from $(basename "$3")"; }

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

# list_is LABEL WANTED-FILE GOT-FILE: the two sorted listings are equal.
list_is() {
  if ! diff <(sort "$2") <(sort "$3") >"$work/diff.txt"; then
    fail "$1: contents differ (< wanted, > got):"$'\n'"$(cat "$work/diff.txt")"
  fi
}

# man_header LABEL MAN-PAGE-SOURCE: the header line names the version.
man_header() {
  grep -qx ".TH KSSPACK 1 \"[0-9-]*\" \"ksspack $version\" \"User Commands\"" "$2" ||
    fail "$1: man page header is $(head -1 "$2")"
}

# The reference: the native build's program on the same songs.
convert native "$work/run-native" "$native"
cmp -s "$work/run-native/DEMO.KSS" "$work/run-native/STEREO.KSS" &&
  fail "native: -d 3 -s 50 changed nothing in the KSS file"

# == the .deb
deb="$dist/ksspack_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  fail "no $(basename "$deb") in $dist"
else
  [ "$(dpkg-deb -f "$deb" Package)" = ksspack ] || fail "deb: Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "deb: Version field"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "deb: Architecture"
  [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "deb: no Section"
  [ -n "$(dpkg-deb -f "$deb" Priority)" ] || fail "deb: no Priority"
  # Run-time dependencies: the C and C++ run-time libraries only.
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ ",$depends" == *", libc6 ("* || ",$depends" == *",libc6 ("* ]] || fail "deb: no libc6 in Depends: $depends"
  for dep in ${depends//,/ }; do
    case $dep in
      libc6 | libstdc++6 | libgcc-s1) ;;
      '('* | *')' | '>='* | [0-9]*) ;;
      *) fail "deb: run-time dependency $dep" ;;
    esac
  done
  # Files, owners and modes: the program, the man page, the documents.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 } $1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }' \
    >"$work/deb-files.txt"
  cat >"$work/deb-wanted.txt" <<'EOF'
-rwxr-xr-x root/root ./usr/bin/ksspack
-rw-r--r-- root/root ./usr/share/man/man1/ksspack.1.gz
-rw-r--r-- root/root ./usr/share/doc/ksspack/README.md
-rw-r--r-- root/root ./usr/share/doc/ksspack/copyright
-rw-r--r-- root/root ./usr/share/doc/ksspack/changelog.gz
EOF
  list_is deb "$work/deb-wanted.txt" "$work/deb-files.txt"

  root="$work/deb-root"
  dpkg -x "$deb" "$root"
  program="$root/usr/bin/ksspack"
  readelf -S "$program" | grep -q '\.symtab' && fail "deb: program not stripped"
  ldd "$program" | grep -q 'not found' && fail "deb: program needs a missing library"
  convert deb "$work/run-deb" "$program"
  same_output deb "$work/run-deb"
  # The man page: gzipped without a time stamp, the version in its
  # header, no warning from man, the licence named.
  man_page="$root/usr/share/man/man1/ksspack.1.gz"
  [ "$(od -An -tu1 -j4 -N4 "$man_page" | tr -s ' ')" = " 0 0 0 0" ] || fail "deb: man page gzip has a time stamp"
  zcat "$man_page" >"$work/ksspack.1"
  man_header deb "$work/ksspack.1"
  grep -q 'MIT licence' "$work/ksspack.1" || fail "deb: man page names no licence"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "deb: man page warnings: $warnings"
  # The copyright file in Debian's format, with the text of LICENSE.
  copyright="$root/usr/share/doc/ksspack/copyright"
  [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "deb: copyright file not in Debian's format"
  grep -qx "Copyright: 2026 The ksspack developers" "$copyright" || fail "deb: copyright holder"
  sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ \.$//; s/^ //' >"$work/licence-text"
  tail -n +5 "$source_dir/LICENSE" | cmp -s - "$work/licence-text" ||
    fail "deb: the copyright file's licence text is not that of LICENSE"
  # changelog.gz: Debian's format, this version first.
  zcat "$root/usr/share/doc/ksspack/changelog.gz" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "deb: changelog version"
  same_text deb-readme "$root/usr/share/doc/ksspack/README.md" "$source_dir/README.md"

  # lintian: no error; its other findings are shown.
  if ! lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1; then
    fail "deb: lintian:"$'\n'"$(cat "$work/lintian.txt")"
  else
    grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/lintian: /' || true
  fi
fi

# == the tar.gz
tarball="$dist/ksspack-$version-linux-$(uname -m).tar.gz"
if [ ! -f "$tarball" ]; then
  fail "no $(basename "$tarball") in $dist"
else
  top="ksspack-$version-linux-$(uname -m)"
  tar -tzvf "$tarball" | awk '$1 !~ /^d/ { print $1, $6 }' >"$work/tar-files.txt"
  cat >"$work/tar-wanted.txt" <<EOF
-rwxr-xr-x $top/bin/ksspack
-rw-r--r-- $top/share/man/man1/ksspack.1.gz
-rw-r--r-- $top/share/doc/ksspack/README.md
-rw-r--r-- $top/share/doc/ksspack/LICENSE
-rw-r--r-- $top/share/doc/ksspack/CHANGELOG.md
EOF
  list_is tar.gz "$work/tar-wanted.txt" "$work/tar-files.txt"
  mkdir -p "$work/tar"
  tar -xzf "$tarball" -C "$work/tar"
  convert tar.gz "$work/run-tar" "$work/tar/$top/bin/ksspack"
  same_output tar.gz "$work/run-tar"
  for doc in README.md LICENSE CHANGELOG.md; do
    same_text "tar.gz $doc" "$work/tar/$top/share/doc/ksspack/$doc" "$source_dir/$doc"
  done
  zcat "$work/tar/$top/share/man/man1/ksspack.1.gz" >"$work/tar-ksspack.1"
  man_header tar.gz "$work/tar-ksspack.1"
fi

# == the zip
zip="$dist/ksspack-$version-win32.zip"
if [ ! -f "$zip" ]; then
  fail "no $(basename "$zip") in $dist"
else
  top="ksspack-$version-win32"
  mkdir -p "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  (cd "$work/zip" && find . -type f | sed 's|^\./||') >"$work/zip-files.txt"
  printf '%s\n' "$top/ksspack.exe" "$top/README.txt" "$top/LICENSE.txt" "$top/CHANGELOG.txt" \
    "$top/MANUAL.txt" >"$work/zip-wanted.txt"
  list_is zip "$work/zip-wanted.txt" "$work/zip-files.txt"
  folder="$work/zip/$top"
  crlf_text README.txt "$folder/README.txt" "$source_dir/README.md"
  crlf_text LICENSE.txt "$folder/LICENSE.txt" "$source_dir/LICENSE"
  crlf_text CHANGELOG.txt "$folder/CHANGELOG.txt" "$source_dir/CHANGELOG.md"
  # The man page as plain text: no overstriking or escape sequences.
  crlf_text MANUAL.txt "$folder/MANUAL.txt" ""
  LC_ALL=C grep -q $'[\b\033]' "$folder/MANUAL.txt" && fail "MANUAL.txt: control characters"
  tr -d '\r' <"$folder/MANUAL.txt" >"$work/manual.txt"
  grep -q '^KSSPACK(1) .* KSSPACK(1)$' "$work/manual.txt" || fail "MANUAL.txt: no header line"
  grep -q "^ksspack $version .* KSSPACK(1)$" "$work/manual.txt" || fail "MANUAL.txt: no version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES DIAGNOSTICS COPYRIGHT; do
    grep -qx "$section" "$work/manual.txt" || fail "MANUAL.txt: no $section section"
  done

  exe="$folder/ksspack.exe"
  file -b "$exe" | grep -q '^PE32 executable (console) Intel 80386' || fail "ksspack.exe: $(file -b "$exe")"
  # Static: only the DLLs that come with Windows.
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
  [ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "ksspack.exe imports $dlls"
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
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "packages ok: $(cd "$dist" && ls | tr '\n' ' ')"
