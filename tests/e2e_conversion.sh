#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Conversion of songs: file layout, the kit search, messages, and that no
# song or older file is ever lost.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900

# The kit searches of tests/cases/kit_search.txt, each in a fresh s/.
while IFS='|' read -r name files field used err; do
  case $name in '' | '#'*) continue ;; esac
  fresh
  fixture song s/TUNE.MBM kit="$field" title="$name"
  seed=0
  for f in $files; do
    seed=$((seed + 1))
    case $f in
      */) mkdir "s/$f" ;;
      *) fixture kit "s/${f%%:*}" size="${f##*:}" seed="$seed" ;;
    esac
  done
  run "$prog" s/TUNE.MBM
  expect_status 0 "$name"
  expect_err "${err//@/s/}" "$name"
  if [ "$used" = "-" ]; then check_conversion s/TUNE.KSS s/TUNE.MBM -; else check_conversion s/TUNE.KSS s/TUNE.MBM "s/$used"; fi
  rm -f ROCK.MBK
done <"$KSSPACK_TESTS/cases/kit_search.txt"

# Songs refused before the kit search.
fresh
fixture song s/SHORT.MBM size=511
fixture song s/EXACT.MBM size=512 kit=NONE
fixture song s/FF.MBM first=255
: >s/EMPTY.MBM
mkdir s/DIR.MBM
run "$prog" s/SHORT.MBM s/FF.MBM s/MISSING.MBM s/EMPTY.MBM s/DIR.MBM s/EXACT.MBM
expect_status 0 "refused songs"
expect_err 'load error(s/SHORT.MBM).\nformat error(s/FF.MBM).\nload error(s/MISSING.MBM).\nload error(s/EMPTY.MBM).\nload error(s/DIR.MBM).\nload error(s/NONE.MBK).\n' "refused songs"
for f in SHORT FF MISSING EMPTY; do [ -e "s/$f.KSS" ] && fail "$f.KSS written"; done
check_conversion s/EXACT.KSS s/EXACT.MBM -

# Names: no extension, a dot in a folder name, the current folder.
fresh
mkdir s/my.dir
fixture song s/my.dir/TUNE kit=NONE
fixture kit s/my.dir/TUNE.MBK size=32824
fixture song LOCAL.MBM kit=LOCAL
fixture kit LOCAL.MBK size=32824
run "$prog" s/my.dir/TUNE LOCAL.MBM
expect_err 'load error(s/my.dir/NONE.MBK).\n' "names"
check_conversion s/my.dir/TUNE.KSS s/my.dir/TUNE s/my.dir/TUNE.MBK
check_conversion LOCAL.KSS LOCAL.MBM LOCAL.MBK
rm -f LOCAL.*

# Two songs in one run: nothing of the first reaches the second.
fresh
fixture song s/ONE.MBM title="A LONG FIRST TITLE OF FORTY BYTES EXACTLY" kit=ONE size=20000
fixture kit s/ONE.MBK size=32824
fixture song s/TWO.MBM title="2" kit=NONE size=600 seed=9
run "$prog" -d 3 -s 50 s/ONE.MBM -d 1 -s 60 s/TWO.MBM
expect_err 'load error(s/NONE.MBK).\n' "two songs"
check_conversion s/ONE.KSS s/ONE.MBM s/ONE.MBK device=3 pal=1
check_conversion s/TWO.KSS s/TWO.MBM - device=1
# The other way round: a song without a kit, then one with a kit, whose
# kit-load slot is a jump again.
rm -f s/ONE.KSS s/TWO.KSS
run "$prog" s/TWO.MBM s/ONE.MBM
expect_err 'load error(s/NONE.MBK).\n' "kit-less song first"
check_conversion s/TWO.KSS s/TWO.MBM -
check_conversion s/ONE.KSS s/ONE.MBM s/ONE.MBK

# Outputs refused or failed leave no temporary file, in each way of
# writing (a named temporary file under fault_run natively, and always on
# Windows): the output a folder, a full disk, the song its own output or a
# link to it, another song's output of this run.
for way in $(ways); do
  use_way "$way"
  # An older output file is replaced; when the output cannot be written,
  # the kit warning comes first and the older file stays as it was.
  fresh
  fixture song s/TUNE.MBM kit=NONE
  echo "older" >s/TUNE.KSS
  run "$prog" s/TUNE.MBM
  check_conversion s/TUNE.KSS s/TUNE.MBM -
  mkdir s/DIRTUNE.KSS
  cp s/TUNE.MBM s/DIRTUNE.MBM
  run "$prog" s/DIRTUNE.MBM
  expect_err 'load error(s/NONE.MBK).\nload error(s/DIRTUNE.KSS).\n' "output is a folder, $way"
  no_temp s "output is a folder, $way"
  if [ -z "$run_prefix" ]; then
    # A full disk, made by a file-size limit.
    echo "older" >s/TUNE.KSS
    limited 'ulimit -f 2; trap "" XFSZ' "${way_run[@]}" "$prog" s/TUNE.MBM
    expect_status 0 "disk full, $way"
    expect_err 'load error(s/NONE.MBK).\nload error(s/TUNE.KSS).\n' "disk full, $way"
    [ "$(cat s/TUNE.KSS)" = "older" ] || fail "disk full, $way: older output changed"
    no_temp s "disk full, $way"
  fi

  # The song is never replaced by its own output, under any name.
  fresh
  fixture song s/SELF.KSS kit=NONE
  cp s/SELF.KSS s/self.keep
  run "$prog" s/SELF.KSS
  expect_err 'load error(s/NONE.MBK).\nload error(s/SELF.KSS).\n' "song is its output, $way"
  cmp -s s/SELF.KSS s/self.keep || fail "song replaced by its output, $way"
  fixture song s/LINKED.MBM kit=NONE
  ln s/LINKED.MBM s/LINKED.KSS
  cp s/LINKED.MBM s/linked.keep
  run "$prog" s/LINKED.MBM
  expect_err 'load error(s/NONE.MBK).\nload error(s/LINKED.KSS).\n' "output is a link to the song, $way"
  cmp -s s/LINKED.MBM s/linked.keep || fail "linked song replaced, $way"
  # Written by rename, a replaced output would leave the song as it is and
  # put a new file under LINKED.KSS: that name must still be the song's.
  [ "$(stat -c %i s/LINKED.KSS)" = "$(stat -c %i s/LINKED.MBM)" ] ||
    fail "output linked to the song replaced by another file, $way"
  cmp -s s/LINKED.KSS s/linked.keep || fail "output linked to the song changed, $way"
  no_temp s "song is its output, $way"

  # One run never replaces an output that it wrote for another song: the
  # later song says "load error" for the output (after its kit message)
  # and the first conversion stays. The same song file again, by any path
  # or name, replaces its own output, and the last conversion stays.
  if [ -z "$run_prefix" ]; then
    # what|arguments|stderr|the song and device that TUNE.KSS holds
    while IFS='|' read -r what args err song device; do
      [ -z "$what" ] && continue
      fresh
      fixture song s/TUNE.MBM kit=NONE
      fixture song s/TUNE.OLD kit=NONE seed=3
      ln s/TUNE.MBM s/TUNE.LNK
      eval "run \"\$prog\" $args"
      expect_status 0 "$what, $way"
      expect_err "$err" "$what, $way"
      check_conversion s/TUNE.KSS "$song" - device="$device"
      no_temp s "$what, $way"
    done <<'TABLE'
another song, same output|s/TUNE.MBM s/TUNE.OLD|load error(s/NONE.MBK).\nload error(s/NONE.MBK).\nload error(s/TUNE.KSS).\n|s/TUNE.MBM|0
another song after the song twice|-d 1 s/TUNE.MBM s/TUNE.MBM s/TUNE.OLD|load error(s/NONE.MBK).\nload error(s/NONE.MBK).\nload error(s/NONE.MBK).\nload error(s/TUNE.KSS).\n|s/TUNE.MBM|1
the same song again|-d 0 s/TUNE.MBM -d 1 s/TUNE.MBM|load error(s/NONE.MBK).\nload error(s/NONE.MBK).\n|s/TUNE.MBM|1
the same song by another path|-d 0 s/TUNE.MBM -d 1 ./s/TUNE.MBM|load error(s/NONE.MBK).\nload error(./s/NONE.MBK).\n|s/TUNE.MBM|1
the same song by a hard link|-d 0 s/TUNE.MBM -d 1 s/TUNE.LNK|load error(s/NONE.MBK).\nload error(s/NONE.MBK).\n|s/TUNE.MBM|1
TABLE
  fi
done
use_way unnamed

# Only '/' separates folders here (more in e2e_names.sh): these are files
# of the current folder.
if [ -z "$run_prefix" ]; then
  fixture song 'sub.d\TUNE.MBM' kit=NONE
  fixture song 'A.B:TUNE' kit=NONE
  run "$prog" 'sub.d\TUNE.MBM' 'A.B:TUNE'
  expect_err 'load error(NONE.MBK).\nload error(NONE.MBK).\n' "backslash and colon names"
  check_conversion 'sub.d\TUNE.KSS' 'sub.d\TUNE.MBM' -
  check_conversion 'A.KSS' 'A.B:TUNE' -
  rm -f 'sub.d\TUNE.MBM' 'sub.d\TUNE.KSS' 'A.B:TUNE' 'A.KSS'
fi

# A song is copied whole in pieces, however large: one of 3 MiB and a byte
# (sparse after its fields, as an image file given by mistake is) gives
# the conversion of its first bytes followed by the rest of it.
fresh
fixture song s/SMALL.MBM kit=ROCK size=600
fixture kit s/ROCK.MBK size=32824
cp s/SMALL.MBM s/BIG.MBM
truncate -s $((3 * 1048576 + 1)) s/BIG.MBM
printf 'end' | dd of=s/BIG.MBM bs=1 seek=$((3 * 1048576 - 2)) conv=notrunc status=none
run "$prog" s/SMALL.MBM s/BIG.MBM
expect_status 0 "big song"
expect_err '' "big song"
{ cat s/SMALL.KSS; tail -c +601 s/BIG.MBM; } >s/WANTED.KSS
cmp -s s/BIG.KSS s/WANTED.KSS || fail "big song: not the conversion followed by the rest of the song"
check_conversion s/BIG.KSS s/BIG.MBM s/ROCK.MBK

# Paths longer than 511 bytes are converted whole.
fresh
deep=s
for i in 1 2 3 4 5 6; do deep="$deep/folder-with-a-long-name-number-$i-$(printf 'x%.0s' $(seq 60))"; done
mkdir -p "$deep"
fixture song "$deep/TUNE.MBM" kit=ROCK
fixture kit "$deep/ROCK.MBK" size=32824
[ ${#deep} -gt 511 ] || fail "deep path too short for the test"
run "$prog" "$deep/TUNE.MBM"
expect_err '' "long path"
check_conversion "$deep/TUNE.KSS" "$deep/TUNE.MBM" "$deep/ROCK.MBK"

finish
