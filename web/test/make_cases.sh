#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the song trees that the page tests give to the page and to the
# native program alike: the demo and the end-to-end conversion and option
# cases, built with the fixture tool. Each case is a folder OUT/NAME with
# the tree the user gives.
# Usage: web/test/make_cases.sh FIXTURE DEMO_DIR OUT
set -euo pipefail
fixture_tool=$1
demo=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
fx() { "$fixture_tool" "$@" >/dev/null || { echo "fixture $* failed" >&2; exit 2; }; }

# The demo: song, kit and the test replayer as the driver, given as files.
mkdir "$out/demo"
cp "$demo/DEMO.MBM" "$demo/DEMO.MBK" "$demo/MBDRV.BIN" "$out/demo/"

# The kit search, one sub-folder per case, given as one dropped folder
# with the driver at its top: name|files (name:size ...)|kit field
kits=$out/kits/Songs
mkdir -p "$kits"
fx driver "$kits/MBDRV.BIN" prefix=7 size=900
while IFS='|' read -r name files field; do
  [ -z "$name" ] && continue
  mkdir -p "$kits/$name"
  fx song "$kits/$name/TUNE.MBM" kit="$field" title="$name"
  for f in $files; do fx kit "$kits/$name/${f%%:*}" size="${f##*:}" seed=${#f}; done
done <<'TABLE'
named kit|ROCK.MBK:32824 TUNE.MBK:32824 DEFAULT.MBK:32824|ROCK
kit 40000 bytes|ROCK.MBK:40000|ROCK
kit of 32823 bytes refused|ROCK.MBK:32823|ROCK
own name when the named kit is missing|TUNE.MBK:32824 DEFAULT.MBK:32824|ROCK
default kit last|DEFAULT.MBK:32824|ROCK
no kit at all|TUNE.MBK:100|ROCK
refused kit, then the default|ROCK.MBK:100 DEFAULT.MBK:32824|ROCK
eight-letter name|DRUMKIT1.MBK:32824|DRUMKIT1
blank name field|DEFAULT.MBK:32824| ROCK
lower-case named kit|rock.mbk:32824|ROCK
lower-case song kit|tune.mbk:32824|ROCK
lower-case default kit|Default.Mbk:32824|ROCK
kit name with a folder part|DEFAULT.MBK:32824|../ROCK
TABLE
mkdir -p "$kits/Vol 2/Deeper"
fx song "$kits/Vol 2/INTRO.MBM" kit=INTRO title="Intro, volume 2"
fx kit "$kits/Vol 2/INTRO.MBK" size=32824 seed=5
fx song "$kits/Vol 2/Deeper/outro.mbm" kit=NONE title="outro"
# A name beyond ASCII: the page's text and the program's bytes agree.
fx song "$kits/Vol 2/Ça va, été.MBM" kit="Ça va, été" title="accents"
fx kit "$kits/Vol 2/Ça va, été.MBK" size=32824 seed=6

# Songs refused before the kit search, outputs that cannot be written, and
# two songs whose outputs share a name; given as files and one folder.
refused=$out/refused
mkdir -p "$refused/DIRTUNE.KSS"
fx driver "$refused/MBR143.001" prefix=3 size=700
fx song "$refused/SHORT.MBM" size=511
fx song "$refused/EXACT.MBM" size=512 kit=NONE
fx song "$refused/FF.MBM" first=255
: >"$refused/EMPTY.MBM"
fx song "$refused/DIRTUNE.MBM" kit=NONE
echo "a folder where the output goes" >"$refused/DIRTUNE.KSS/README.TXT"
fx song "$refused/TUNE.MBM" kit=NONE seed=1
fx song "$refused/TUNE.mbm" kit=NONE seed=2
fx song "$refused/ONE.MBM" title="A LONG FIRST TITLE OF FORTY BYTES EXACTLY" kit=ONE size=20000
fx kit "$refused/ONE.MBK" size=32824
fx song "$refused/BIG.MBM" kit=ONE size=300000 seed=4
# Outputs whose names differ only in letter case: one file on Windows.
fx song "$refused/Case.MBM" kit=NONE seed=5
fx song "$refused/CASE.mbm" kit=NONE seed=6
# Files the page never reads: not songs, kits or a driver at the top.
mkdir -p "$refused/deep"
fx driver "$refused/deep/MBDRV.BIN" prefix=3 size=700
echo "notes" >"$refused/deep/notes.txt"

# Options: the same songs under each device and timing (the page's
# choices); and songs without a driver.
options=$out/options
mkdir -p "$options"
fx driver "$options/MBDRV.BIN" prefix=3 size=700
for s in ONE TWO THREE; do fx song "$options/$s.MBM" kit=KIT title="$s" seed=${#s}; done
fx kit "$options/KIT.MBK" size=32824
# Two folders and the driver beside them, given one by one: the top of
# the tree is the folder above them.
two=$out/two
mkdir -p "$two/A" "$two/B"
fx driver "$two/MBDRV.BIN" prefix=3 size=700
fx song "$two/A/ONE.MBM" kit=ONE title="ONE"
fx kit "$two/A/ONE.MBK" size=32824
fx song "$two/B/TWO.MBM" kit=NONE title="TWO" seed=2
nodriver=$out/nodriver
mkdir -p "$nodriver"
for s in ONE TWO; do fx song "$nodriver/$s.MBM" kit=KIT title="$s" seed=${#s}; done
fx kit "$nodriver/KIT.MBK" size=32824

# Outputs past a 4 MiB step of the whole run and one output above 4 MiB,
# each with a kit: every download whole.
many=$out/many
mkdir -p "$many"
fx driver "$many/MBDRV.BIN" prefix=3 size=700
fx kit "$many/KIT.MBK" size=32824
for i in $(seq -w 1 130); do fx song "$many/S$i.MBM" kit=KIT title="S$i" seed=$((10#$i)); done
fx song "$many/HUGE.MBM" kit=KIT size=5000000 seed=7

# More songs than the rows shown: a few with messages among them.
rows=$out/rows
mkdir -p "$rows"
fx driver "$rows/MBDRV.BIN" prefix=3 size=700
fx kit "$rows/DEFAULT.MBK" size=32824
for i in $(seq -w 1 620); do
  case $i in
    *77) fx song "$rows/R$i.MBM" kit=GONE seed=$((10#$i)) ;;
    *) fx song "$rows/R$i.MBM" kit=DEFAULT seed=$((10#$i)) ;;
  esac
done

# Songs of one name from two places: two picks of files, and two folders
# of one name. Each pick is one folder as the picker gives it.
same=$out/same
seed=0
for side in one two; do
  seed=$((seed + 1))
  mkdir -p "$same/$side/songs"
  fx song "$same/$side/TUNE.MBM" kit=NONE seed=$seed
  fx song "$same/$side/$side.MBM" kit=NONE seed=3
  fx song "$same/$side/songs/TUNE.MBM" kit=NONE seed=$((seed + 4))
  fx song "$same/$side/songs/${side}_only.MBM" kit=NONE seed=4
done
fx driver "$same/one/MBDRV.BIN" prefix=3 size=700
fx driver "$same/two/songs/MBDRV.BIN" prefix=3 size=700

# A driver given that does not load.
baddriver=$out/baddriver
mkdir -p "$baddriver"
echo "this is no driver" >"$baddriver/MBDRV.BIN"
fx song "$baddriver/ONE.MBM" kit=NONE

# Kit names that are no UTF-8: Latin-1 and Shift-JIS half-width katakana.
bytes=$out/bytes
mkdir -p "$bytes"
fx driver "$bytes/MBDRV.BIN" prefix=3 size=700
fx song "$bytes/LATIN.MBM" kit="$(printf 'CAF\351')" title="latin"
fx song "$bytes/KANA.MBM" kit="$(printf '\261\262\337')" title="kana"

# Beside a song too large for the browser and a large file that is no
# song (the page test adds both, sparse, never read).
toobig=$out/toobig
mkdir -p "$toobig"
fx driver "$toobig/MBDRV.BIN" prefix=3 size=700
fx song "$toobig/OK.MBM" kit=NONE
