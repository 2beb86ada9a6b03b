#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Letter case of output names. On a file system that tells case apart
# (this test's temp folder) TUNE.KSS and tune.KSS are two outputs. On FAT
# through FUSE (fusefat) they are one file that shows a number of its own
# under each spelling, also of its folder (./, Sub/ and SUB/): a song
# whose extension is KSS in any letter case is its own output, and an
# output of another spelling that shows the file written for another song
# is refused like that output's name.
# Without FUSE (no /dev/fuse, no fusefat or mkfs.fat, a mount refused) the
# FAT part is skipped with a note and the script ends with status 77.
# POSIX only.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900

# fill FOLDER: the songs TUNE.MBM, tune.mbm (the same file where case
# folds), tune.old, A.MBM and B.MBM (another song of A's size) and the
# song song.kss, each naming a kit that is not there.
fill() {
  fixture song "$1/TUNE.MBM" kit=NONE
  [ -e "$1/tune.mbm" ] || cp "$1/TUNE.MBM" "$1/tune.mbm"
  fixture song "$1/tune.old" kit=NONE seed=3
  fixture song "$1/A.MBM" kit=NONE seed=4
  fixture song "$1/B.MBM" kit=NONE seed=5
  fixture song "$1/song.kss" kit=NONE seed=6
  cp "$1/song.kss" song.keep
}

# convert_table FOLDER: each case in a fresh folder of its own in FOLDER,
# FOLDER/N, written D/ in the table; the song whose conversion each output
# in the list holds, as "OUTPUT=SONG:DEVICE".
# what|made before|arguments|stderr|outputs
convert_table() {
  local base=$1 n=0 dir what made args err outputs pair
  while IFS='|' read -r what made args err outputs; do
    [ -z "$what" ] && continue
    n=$((n + 1))
    dir=$base/$n
    mkdir "$dir"
    fill "$dir"
    eval "${made//D\//$dir/}"
    eval "run \"\$prog\" ${args//D\//$dir/}"
    expect_status 0 "$what"
    expect_err "${err//D\//$dir/}" "$what"
    for pair in $outputs; do
      local out=${pair%%=*} rest=${pair#*=}
      holds "$dir/$out" "$dir/${rest%%:*}" "${rest#*:}"
    done
    cmp -s "$dir/song.kss" song.keep || fail "$what: song.kss replaced"
    if ls -a "$dir" | grep -q '\.tmp$'; then fail "$what: temporary file left"; fi
  done
}

# holds KSS SONG DEVICE: the file is the conversion of SONG, without a
# kit, for that device.
holds() {
  "$KSSPACK_FIXTURE" check "$1" driver=bin/MBDRV.BIN song="$2" device="$3" ||
    fail "$1 is not the conversion of $2 for device $3"
}

# == A file system that tells letter case apart: every output is written,
# also over two older files of both spellings; only a song whose
# extension is KSS in any case is refused.
mkdir s
: >s/probe
if [ -e s/PROBE ]; then
  echo "note: $work folds letter case; the part for a file system that tells it apart is left out"
else
  rm s/probe
  convert_table s <<'TABLE'
two songs, outputs of two spellings|:|D/TUNE.MBM D/tune.old|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:0 tune.KSS=tune.old:0
both spellings there before|echo older >D/TUNE.KSS; echo older >D/tune.KSS|-d 1 D/TUNE.MBM D/tune.old|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:1 tune.KSS=tune.old:1
two spellings of one song's name|:|-d 0 D/TUNE.MBM -d 1 D/tune.mbm|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:0 tune.KSS=tune.mbm:1
song whose extension is kss|:|D/song.kss|load error(D/NONE.MBK).\nload error(D/song.KSS).\n|
song whose extension is Kss|mv D/song.kss D/song.Kss; cp D/song.Kss D/song.kss|D/song.Kss|load error(D/NONE.MBK).\nload error(D/song.KSS).\n|
two songs, the second through ./|:|D/TUNE.MBM ./D/tune.old|load error(D/NONE.MBK).\nload error(./D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:0 tune.KSS=tune.old:0
two folders of two spellings|mkdir D/Sub D/SUB; cp D/TUNE.MBM D/Sub/; cp D/tune.old D/SUB/TUNE.MBM|D/Sub/TUNE.MBM D/SUB/TUNE.MBM|load error(D/Sub/NONE.MBK).\nload error(D/SUB/NONE.MBK).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:0 SUB/TUNE.KSS=SUB/TUNE.MBM:0
TABLE
  if ls s/*/song.KSS >/dev/null 2>&1; then fail "song.KSS written for a song of extension kss"; fi
fi

# == FAT through FUSE.
why_not=""
PATH=$PATH:/usr/sbin:/sbin
fat_mount() {
  local tool
  for tool in mkfs.fat fusefat; do
    command -v "$tool" >/dev/null 2>&1 || { why_not="no $tool (Debian: dosfstools, fusefat)"; return 1; }
  done
  [ -c /dev/fuse ] || { why_not="no /dev/fuse"; return 1; }
  mkfs.fat -C fat.img 8192 >/dev/null 2>&1 || { why_not="mkfs.fat failed"; return 1; }
  mkdir fat
  fusefat -o rw+ fat.img fat >/dev/null 2>&1 || true
  mountpoint -q fat || { why_not="FUSE refused the mount"; return 1; }
  mounted=1
  # What this part is about: two spellings, one file, two numbers.
  : >fat/probe
  if [ ! -e fat/PROBE ] || [ "$(stat -c %i fat/probe)" = "$(stat -c %i fat/PROBE)" ]; then
    why_not="this FAT through FUSE does not number spellings apart"
    return 1
  fi
  rm fat/probe
}
mounted=""
unmount() {
  [ -n "$mounted" ] || return 0
  fusermount -u "$work/fat" 2>/dev/null || umount "$work/fat" 2>/dev/null ||
    umount -l "$work/fat" || true
  mounted=""
}
trap 'unmount; rm -rf "$work"' EXIT

if fat_mount; then
  convert_table fat <<'TABLE'
another song, another spelling|:|D/TUNE.MBM D/tune.old|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\nload error(D/tune.KSS).\n|TUNE.KSS=TUNE.MBM:0
and back|:|D/tune.old D/TUNE.MBM|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\nload error(D/TUNE.KSS).\n|tune.KSS=tune.old:0
an older output of another spelling|echo older >D/tune.kss|-d 1 D/TUNE.MBM D/tune.old|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\nload error(D/tune.KSS).\n|TUNE.KSS=TUNE.MBM:1
that older output looked at just before|echo older >D/tune.kss; stat D/tune.kss >/dev/null|-d 1 D/TUNE.MBM D/tune.old|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\nload error(D/tune.KSS).\n|TUNE.KSS=TUNE.MBM:1
three spellings, the third of the first song|:|-d 0 D/TUNE.MBM D/tune.old -d 1 D/Tune.mbm|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\nload error(D/tune.KSS).\nload error(D/NONE.MBK).\n|Tune.KSS=TUNE.MBM:1
the same song by another spelling|:|-d 0 D/TUNE.MBM -d 1 D/tune.mbm|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:1
the same name again|:|D/TUNE.MBM D/TUNE.MBM|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|TUNE.KSS=TUNE.MBM:0
two names, two files of one size|:|D/A.MBM D/B.MBM|load error(D/NONE.MBK).\nload error(D/NONE.MBK).\n|A.KSS=A.MBM:0 B.KSS=B.MBM:0
song whose extension is kss|:|D/song.kss|load error(D/NONE.MBK).\nload error(D/song.KSS).\n|
song whose extension is kSs|:|D/song.kSs|load error(D/NONE.MBK).\nload error(D/song.KSS).\n|
another song through ./|:|D/TUNE.MBM ./D/tune.old|load error(D/NONE.MBK).\nload error(./D/NONE.MBK).\nload error(./D/tune.KSS).\n|TUNE.KSS=TUNE.MBM:0
another song, the folder spelled otherwise|mkdir D/Sub; cp D/TUNE.MBM D/tune.old D/Sub/|D/Sub/TUNE.MBM D/SUB/tune.old|load error(D/Sub/NONE.MBK).\nload error(D/SUB/NONE.MBK).\nload error(D/SUB/tune.KSS).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:0
another song of the same name, the folder spelled otherwise|mkdir D/Sub; cp D/TUNE.MBM D/Sub/; cp D/tune.old D/Sub/TUNE.old|D/Sub/TUNE.MBM D/sub/TUNE.old|load error(D/Sub/NONE.MBK).\nload error(D/sub/NONE.MBK).\nload error(D/sub/TUNE.KSS).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:0
the same song, the folder spelled otherwise|mkdir D/Sub; cp D/TUNE.MBM D/Sub/|-d 0 D/Sub/TUNE.MBM -d 1 ./D/SUB/tune.mbm -d 2 D/sub/TUNE.MBM|load error(D/Sub/NONE.MBK).\nload error(./D/SUB/NONE.MBK).\nload error(D/sub/NONE.MBK).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:2
TABLE
  # A second path to one folder that is no spelling of it: Bound, a bind
  # mount of Sub, shows Sub's files under numbers of Sub's own. Its outputs
  # are Sub's: another song's output through it is refused like one of
  # another spelling, the same song's replaces it.
  mkdir fat/bind_probe fat/bind_probe_to
  if mount --bind fat/bind_probe fat/bind_probe_to 2>/dev/null; then
    umount fat/bind_probe_to
    mkdir fat/bind
    bound=""
    convert_table fat/bind <<'TABLE'
another song through a bind mount|mkdir D/Sub D/Bound; cp D/TUNE.MBM D/tune.old D/Sub/; mount --bind D/Sub D/Bound; bound="$bound D/Bound"|D/Sub/TUNE.MBM D/Bound/tune.old|load error(D/Sub/NONE.MBK).\nload error(D/Bound/NONE.MBK).\nload error(D/Bound/tune.KSS).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:0
and back, the mount first|mkdir D/Sub D/Bound; cp D/TUNE.MBM D/tune.old D/Sub/; mount --bind D/Sub D/Bound; bound="$bound D/Bound"|D/Bound/tune.old ./D/Sub/TUNE.MBM|load error(D/Bound/NONE.MBK).\nload error(./D/Sub/NONE.MBK).\nload error(./D/Sub/TUNE.KSS).\n|Sub/tune.KSS=Sub/tune.old:0
the same song through the mount|mkdir D/Sub D/Bound; cp D/TUNE.MBM D/Sub/; mount --bind D/Sub D/Bound; bound="$bound D/Bound"|-d 0 D/Sub/TUNE.MBM -d 1 D/Bound/tune.mbm|load error(D/Sub/NONE.MBK).\nload error(D/Bound/NONE.MBK).\n|Sub/TUNE.KSS=Sub/TUNE.MBM:1
TABLE
    for mount_point in $bound; do umount "$mount_point"; done
  else
    skip "the bind mount part: mount --bind refused"
  fi
  unmount
else
  skip "the FAT through FUSE part: $why_not"
fi
finish
