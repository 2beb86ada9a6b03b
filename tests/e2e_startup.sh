#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up: the driver search, the usage text and the exit status.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver good_a.bin prefix=7 size=600
fixture driver good_b.bin prefix=9 size=700
fixture driver good_c.bin prefix=11 size=800
fixture driver bad.bin prefix=0 size=600
fixture song TUNE.MBM kit=NONE

# which_driver FILE: the converted TUNE.MBM carries driver FILE.
which_driver() {
  rm -f TUNE.KSS
  run "$prog" TUNE.MBM
  expect_status 0 "$2"
  expect_err 'load error(NONE.MBK).\n' "$2"
  check_conversion TUNE.KSS TUNE.MBM - driver="$1"
}

# No driver anywhere: only the message, status 1, nothing converted.
run "$prog"
expect_status 1 "no driver, no arguments"
expect_err 'load error(MBDRV.BIN).\n' "no driver, no arguments"
run "$prog" TUNE.MBM
expect_status 1 "no driver, a song"
expect_err 'load error(MBDRV.BIN).\n' "no driver, a song"
[ -e TUNE.KSS ] && fail "no driver: a file was written"

# A driver that fails to load counts like a missing one.
cp bad.bin bin/MBDRV.BIN
run "$prog"
expect_status 1 "only a bad driver"
expect_err 'load error(MBDRV.BIN).\n' "only a bad driver"

# Usage text with the program's full path, also when started by a
# relative path from another folder.
cp good_a.bin bin/MBDRV.BIN
mkdir -p elsewhere
full=$(shown_path "$(cd bin && pwd -P)/$(basename "$prog")")
cd elsewhere
run ../bin/"$(basename "$prog")"
cd "$work"
expect_status 0 "usage"
expect_err "Usage: ${full//\\/\\\\} MBM [OPTIONS] FILES[...]\n\tOPTIONS\n\t\t-d n  DEVICE(0:msxaudio 1:msxmusic 2:both 3:stereo)\n\t\t-s n  SYNC(50:PAL 60:NTSC)\n" "usage"
# The README quotes the usage text exactly, with /path/of/ksspack for the
# program's path.
readme="$KSSPACK_TESTS/../README.md"
if [ -f "$readme" ]; then
  quoted=$(grep -A3 '^    Usage: /path/of/ksspack ' "$readme" | sed 's/^    //; s|/path/of/ksspack|PROGRAM|')
  printed=$(cat err.txt)
  printed=${printed//"$full"/PROGRAM}
  [ "$quoted" = "$printed" ] || fail "README's usage text differs from the program's: [$quoted]"
fi

# Options alone, or one empty argument: no usage text, status 0.
run "$prog" -d 1 -s 50
expect_status 0 "options only"
expect_err '' "options only"

# The search order: beside the program first, then the current folder,
# for MBDRV.BIN before MBR143.001, the names in any letter case (as copied
# from an MSX disk). The runs without /proc are in e2e_own_path.sh.
# what|files (fixture:where ...)|driver used
while IFS='|' read -r what files used; do
  [ -z "$what" ] && continue
  rm -f bin/MBDRV.BIN bin/mbdrv.bin bin/MBR143.001 MBDRV.BIN MBR143.001 Mbr143.001
  for f in $files; do cp "${f%%:*}" "${f#*:}"; done
  which_driver "$used" "$what"
done <<'TABLE'
both MBDRV.BIN: the program's is used|good_a.bin:bin/MBDRV.BIN good_b.bin:MBDRV.BIN|good_a.bin
current MBDRV.BIN comes before the program's MBR143.001|bad.bin:bin/MBDRV.BIN good_c.bin:bin/MBR143.001 good_b.bin:MBDRV.BIN|good_b.bin
MBR143.001 beside the program|bad.bin:bin/MBDRV.BIN good_c.bin:bin/MBR143.001|good_c.bin
MBR143.001 in the current folder|good_c.bin:MBR143.001|good_c.bin
lower-case mbdrv.bin|good_a.bin:bin/mbdrv.bin|good_a.bin
mixed-case Mbr143.001|good_b.bin:Mbr143.001|good_b.bin
TABLE

finish
