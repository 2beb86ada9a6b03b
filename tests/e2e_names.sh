#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# File names as POSIX reads them: only '/' separates folders, every byte
# stands alone whatever the locale's encoding, letter case is folded only
# in names that are ASCII throughout; and an output name that is a link.
# POSIX only (the Windows reading is in the unit tests and e2e_windows).
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900


# ':' and '\' are plain bytes of a name: the song's folder, its kit
# candidates and its output name are read with '/' alone.
# what|song|kit field|kit files (comma separated)|kit used|output|stderr
while IFS='|' read -r what song field kits used output err; do
  [ -z "$what" ] && continue
  fresh
  fixture song "s/$song" kit="$field"
  IFS=, read -r -a kit_files <<<"$kits"
  for k in "${kit_files[@]}"; do fixture kit "s/$k" size=32824 seed=${#k}; done
  run "$prog" "s/$song"
  expect_status 0 "$what"
  expect_err "$err" "$what"
  check_conversion "s/$output" "s/$song" ${used:+"s/$used"}
  [ "$(ls -A s | wc -l)" = $((${#kit_files[@]} + 2)) ] || fail "$what: files made: $(ls -A s)"
done <<'TABLE'
colon in the song's name|Intro: part 1.MBM|ROCK|ROCK.MBK,DEFAULT.MBK|ROCK.MBK|Intro: part 1.KSS|
backslash in the song's name|back\slash.MBM|ROCK|ROCK.MBK,DEFAULT.MBK|ROCK.MBK|back\slash.KSS|
backslash in the song's name, its own kit in lower case|back\slash.MBM|NONE|back\slash.mbk,DEFAULT.MBK|back\slash.mbk|back\slash.KSS|load error(s/NONE.MBK).\n
song's own kit with a colon|Intro: part 1.MBM|NONE|Intro: part 1.MBK,DEFAULT.MBK|Intro: part 1.MBK|Intro: part 1.KSS|load error(s/NONE.MBK).\n
a dot before a colon ends the name|A.B:TUNE|NONE|A.MBK|A.MBK|A.KSS|load error(s/NONE.MBK).\n
kit name with a colon is a name|TUNE.MBM|A:B|A:B.MBK,DEFAULT.MBK|A:B.MBK|TUNE.KSS|
kit name with a backslash is a name|TUNE.MBM|..\ROCK|..\ROCK.MBK,DEFAULT.MBK|..\ROCK.MBK|TUNE.KSS|
kit name with a slash is not opened|TUNE.MBM|../ROCK|DEFAULT.MBK|DEFAULT.MBK|TUNE.KSS|load error(s/../ROCK.MBK).\n
TABLE

# The program's own name holds a colon and a backslash: the driver beside
# it is still found.
fresh
odd="$work/odd:dir"
mkdir -p "$odd"
cp "$prog" "$odd/ks:pack\\x"
fixture driver "$odd/MBDRV.BIN" prefix=9 size=700
fixture song s/TUNE.MBM kit=NONE
run "$odd/ks:pack\\x" s/TUNE.MBM
expect_status 0 "odd program name"
expect_err 'load error(s/NONE.MBK).\n' "odd program name"
check_conversion s/TUNE.KSS s/TUNE.MBM - driver="$odd/MBDRV.BIN"

# In an EUC-JP locale a folder "v1.0" followed by the three-byte character
# 8F B0 A1: read in two-byte steps, A1 and '/' would make one character,
# and the output would be v1.KSS beside that folder, replacing an
# unrelated file.
loc="$work/locales"
mkdir -p "$loc"
if localedef -c -i ja_JP -f EUC-JP "$loc/ja_JP.EUC-JP" >/dev/null 2>&1 &&
  [ "$(LOCPATH=$loc LC_ALL=ja_JP.EUC-JP locale charmap 2>/dev/null)" = EUC-JP ]; then
  fresh
  d=$(printf 's/v1.0\x8f\xb0\xa1')
  mkdir "$d"
  fixture song "$d/SONG" kit=NONE
  fixture kit "$d/SONG.MBK" size=32824
  echo "unrelated" >s/v1.KSS
  set +e
  LOCPATH=$loc LC_ALL=ja_JP.EUC-JP "$prog" "$d/SONG" >out.txt 2>err.txt
  status=$?
  set -e
  expect_status 0 "EUC-JP folder"
  expect_err "load error($d/NONE.MBK).\n" "EUC-JP folder"
  [ "$(cat s/v1.KSS)" = "unrelated" ] || fail "EUC-JP folder: s/v1.KSS replaced"
  check_conversion "$d/SONG.KSS" "$d/SONG" "$d/SONG.MBK"
else
  skip "no EUC-JP locale could be made (localedef, locales package): EUC-JP paths untested"
fi

# The letter-case lookup: a folder spelled like the kit is passed over (and
# one of the kit's exact name is the kit that cannot be read), a
# longer or shorter name never matches, of several spellings the first in
# byte order is taken (whatever order they were made in), and a name that
# is not ASCII throughout is never folded: in the Shift-JIS names
# "gi-ta-a" (83 4D ..) and "no-ta-a" (83 6D ..) 4D and 6D are no letters.
gitaa=$(printf '\x83\x4d\x83\x5e\x81\x5b')
notaa=$(printf '\x83\x6d\x83\x5e\x81\x5b')
# what|kit field|made in order (name, or name/ for a folder)|kit used|stderr
while IFS='|' read -r what field made used err; do
  [ -z "$what" ] && continue
  fresh
  fixture song s/TUNE.MBM kit="$field"
  fixture kit s/DEFAULT.MBK size=32824 seed=1
  for m in $made; do
    if [ "${m%/}" != "$m" ]; then mkdir "s/$m"; else fixture kit "s/$m" size=32824 seed=${#m}; fi
  done
  run "$prog" s/TUNE.MBM
  expect_err "$err" "$what"
  check_conversion s/TUNE.KSS s/TUNE.MBM "s/$used"
done <<TABLE
folder spelled like the kit|ROCK|ROCK.Mbk/ rock.mbk|rock.mbk|
only a folder spelled like the kit|ROCK|rock.mbk/|DEFAULT.MBK|load error(s/ROCK.MBK).\n
a folder of the kit's exact name|ROCK|ROCK.MBK/ rock.mbk|DEFAULT.MBK|load error(s/ROCK.MBK).\n
a longer name|ROCK|ROCK.MBK.bak rock.mbk.bak|DEFAULT.MBK|load error(s/ROCK.MBK).\n
a shorter name|ROCK|rock.mb|DEFAULT.MBK|load error(s/ROCK.MBK).\n
two spellings made in byte order|ROCK|Rock.mbk rock.MBK|Rock.mbk|
two spellings made in reverse|ROCK|rock.MBK Rock.mbk|Rock.mbk|
three spellings|ROCK|rOCK.mbk rock.mbk ROck.mbk|ROck.mbk|
Shift-JIS names differ|$gitaa|$notaa.MBK|DEFAULT.MBK|load error(s/$gitaa.MBK).\n
Shift-JIS name, other extension case|$gitaa|$gitaa.mbk|DEFAULT.MBK|load error(s/$gitaa.MBK).\n
Shift-JIS name, exact|$gitaa|$notaa.MBK $gitaa.MBK|$gitaa.MBK|
TABLE

# Names in messages cannot drive the terminal: each byte below 0x20 and
# 0x7F shows as '?', every other byte (UTF-8 and Shift-JIS names too) as it
# is. A kit field that clears the screen, a file name that would forge a
# second message line, and each kind of byte in a name of a missing song.
fresh
fixture song s/ESC.MBM kit="$(printf '\033[2J\033[H')"
forged=$(printf 'x).\nload error(y.MBM')
: >"s/$forged"
run "$prog" s/ESC.MBM "s/$forged" "$(printf 's/a\001b\037c\177d\te\rf')" \
  "$(printf 's/\200\240\377\343\201\202.MBM')" "s/$gitaa~.MBM"
expect_status 0 "control bytes"
expect_err "load error(s/?[2J?[H.MBK).\nload error(s/x).?load error(y.MBM).\nload error(s/a?b?c?d?e?f).\nload error(s/\200\240\377\343\201\202.MBM).\nload error(s/$gitaa~.MBM).\n" "control bytes"

# C1 controls: a character that the locale classes as a control shows as
# one '?'. In a UTF-8 locale the kit field C2 9B (CSI: with "2J" it
# clears a screen that honours C1 controls) and NEL (C2 85) in a song's
# name are such; e-acute and a kanji stay. In the C locale, and in
# Shift-JIS (C2 a katakana, 85 62 a kanji), the same bytes are no
# controls and stay as they are.
fresh
fixture song s/CSI.MBM kit="$(printf '\302\2332J')"
nel=$(printf 's/a\302\205b\303\251\350\241\250.MBM')
sjis_made=""
# localedef warns, with status 1, that Shift-JIS is not ASCII throughout.
localedef -c -i ja_JP -f SHIFT_JIS "$loc/ja_JP.SJIS" >/dev/null 2>&1 || true
if [ "$(LOCPATH=$loc LC_ALL=ja_JP.SJIS locale charmap 2>/dev/null)" = SHIFT_JIS ]; then
  sjis_made=ja_JP.SJIS
else
  skip "no Shift-JIS locale could be made (localedef, locales package): Shift-JIS names untested"
fi
# locale|stderr
while IFS='|' read -r locale err; do
  [ -z "$locale" ] && continue
  [ "$locale" = ja_JP.SJIS ] && [ -z "$sjis_made" ] && continue
  run env LOCPATH="$loc" LC_ALL="$locale" "$prog" s/CSI.MBM "$nel"
  expect_status 0 "C1 controls in $locale"
  expect_err "$err" "C1 controls in $locale"
done <<'TABLE'
C.UTF-8|load error(s/?2J.MBK).\nload error(s/a?b\303\251\350\241\250.MBM).\n
C|load error(s/\302\2332J.MBK).\nload error(s/a\302\205b\303\251\350\241\250.MBM).\n
ja_JP.SJIS|load error(s/\302\2332J.MBK).\nload error(s/a\302\205b\303\251\350\241\250.MBM).\n
TABLE

# An output name that is a link: the link itself is replaced by the new
# file; what it pointed at, or the other name of the same file, stays.
fresh
fixture song s/TUNE.MBM kit=NONE
echo "target" >target.kss
echo "twin" >twin.kss
# what|made before the run|the file that must stay as it was|its text
while IFS='|' read -r what setup kept text; do
  [ -z "$what" ] && continue
  rm -f s/TUNE.KSS
  eval "$setup"
  run "$prog" s/TUNE.MBM
  expect_err 'load error(s/NONE.MBK).\n' "$what"
  [ -L s/TUNE.KSS ] && fail "$what: the output is still a link"
  check_conversion s/TUNE.KSS s/TUNE.MBM
  if [ -n "$kept" ]; then
    [ "$(cat "$kept")" = "$text" ] || fail "$what: $kept changed"
  fi
  [ -e gone.kss ] && fail "$what: a dangling link was followed"
done <<'TABLE'
symbolic link|ln -s ../target.kss s/TUNE.KSS|target.kss|target
dangling symbolic link|ln -s ../gone.kss s/TUNE.KSS||
hard link|ln twin.kss s/TUNE.KSS|twin.kss|twin
TABLE
[ "$(stat -c %h twin.kss)" = 1 ] || fail "hard link: the twin still has another name"

finish
