#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What only the Windows program shows, run under Wine: the command line as
# Windows hands it over (split by the program itself, put in the code page
# without best fit), its own full path whatever word started it and the
# drivers beside it, the code page of the user's locale in paths, letter
# case in file names, console line ends, and a run ended from outside.
set -e
. "$(dirname "$0")/e2e_lib.sh"
: "${KSSPACK_LAUNCH:?starter of raw command lines}"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=5 size=800
fixture song TUNE.MBM kit=NONE title=TUNE

# launch RAW: starts a program with exactly the command line RAW (through
# CreateProcess), leaving out.txt, err.txt and $status as run does.
launch() {
  printf '%s' "$1" >"$work/cmdline.txt"
  run "$KSSPACK_LAUNCH" "$work/cmdline.txt"
}

# launch_utf8 RAW: the same with RAW in UTF-8, handed over as UTF-16.
launch_utf8() {
  printf '%s' "$1" >"$work/cmdline.txt"
  run "$KSSPACK_LAUNCH" --utf8 "$work/cmdline.txt"
}

# expect_songs LABEL ARG...: the program took exactly these arguments as
# songs, each unreadable and so named in one message.
expect_songs() {
  local label=$1
  shift
  local arg want=""
  for arg in "$@"; do want+="load error($arg)."$'\n'; done
  local got
  got=$(cat "$work/err.txt"; echo x)
  [ "$got" = "${want}x" ] || fail "$label: wanted [$want] got [${got%x}]"
  [ -s "$work/out.txt" ] && fail "$label: stdout written"
  return 0
}

# The program's words come from its own splitter (whose rules the unit
# tests of command_line hold case by case), not from the C runtime's: the
# rows are those where the two differ. Backslashes escape only a double
# quote, two quotes in a stretch are no quote, and no wildcard is
# expanded.
# words after the program's own|each argument, ended by '|'
while IFS= read -r row; do
  [ -z "$row" ] && continue
  raw=${row%%|*}
  IFS='|' read -r -a want <<<"${row#*|}"
  launch "bin\\ksspack.exe $raw"
  expect_status 0 "$raw"
  expect_songs "[$raw]" "${want[@]}"
done <<'TABLE'
\\"x y"|\"x|y|
"C:\MY MUSIC\\" X|C:\MY MUSIC\" X|
"a""b"|ab|
*.MBM "ONE?.MBM" ?|*.MBM|ONE?.MBM|?|
TABLE

# Argument zero is the program's full path, however it was started: by a
# relative name from another folder, or quoted with a blank in its folder.
program_copy "$work/my bin" >/dev/null
cp bin/MBDRV.BIN "my bin/"
mkdir -p elsewhere
usage_tail='MBM [OPTIONS] FILES[...]\n\tOPTIONS\n\t\t-d n  DEVICE(0:msxaudio 1:msxmusic 2:both 3:stereo)\n\t\t-s n  SYNC(50:PAL 60:NTSC)\n'
for start in '..\bin\ksspack.exe|bin' '"..\my bin\ksspack.exe"|my bin'; do
  full=$(shown_path "$work/${start#*|}/ksspack.exe")
  cd elsewhere
  launch "${start%|*}"
  cd "$work"
  expect_status 0 "started as ${start%|*}"
  expect_err "Usage: ${full//\\/\\\\} $usage_tail" "started as ${start%|*}"
  # A console program's lines end in CR LF.
  [ "$(grep -c $'\r$' err.raw)" = 4 ] || fail "started as ${start%|*}: lines do not end in CR LF"
done

# A program whose folder alone is longer than MAX_PATH: the system gives
# a cut name in a buffer of that size (with ERROR_INSUFFICIENT_BUFFER), so
# the full path comes only from a larger one. The driver beside it, in no
# folder that the cut name would reach, is found, and the usage line shows
# the whole path.
# (winepath cuts such a path too: the Windows form is built here.)
long_parts=("$(printf 'L%.0s' $(seq 1 120))" "$(printf 'o%.0s' $(seq 1 120))" "$(printf 'n%.0s' $(seq 1 60))")
long=$work/${long_parts[0]}/${long_parts[1]}/${long_parts[2]}
program_copy "$long" >/dev/null
cp bin/MBDRV.BIN "$long/"
full="$(shown_path "$work")\\${long_parts[0]}\\${long_parts[1]}\\${long_parts[2]}\\ksspack.exe"
[ "${#full}" -gt 300 ] || fail "long program path: only ${#full} characters"
cd elsewhere
run "$long/ksspack.exe"
cd "$work"
expect_status 0 "program path of ${#full} characters"
expect_err "Usage: ${full//\\/\\\\} $usage_tail" "program path of ${#full} characters"
rm -rf "$work/LLLL"*

# Letter case: the song reached under another spelling is its own output,
# and an older output spelled otherwise is replaced, not joined by a second
# file.
mkdir s
fixture song s/Self.kss kit=NONE
cp s/Self.kss self.keep
run "$prog" s/Self.kss
expect_err 'load error(s/NONE.MBK).\nload error(s/Self.KSS).\n' "song is its output in other letters"
cmp -s s/Self.kss self.keep || fail "song replaced by its output"
cp TUNE.MBM s/TUNE.MBM
echo older >s/tune.kss
run "$prog" 's\TUNE.MBM'
expect_err 'load error(s\\NONE.MBK).\n' "older output in lower case"
[ "$(ls s | grep -ci '^tune\.kss$')" = 1 ] || fail "two outputs that differ in letter case"
kss=$(ls s | grep -i '^tune\.kss$')
check_args=(driver=bin/MBDRV.BIN song=TUNE.MBM)
$run_prefix "$KSSPACK_FIXTURE" check "s/$kss" "${check_args[@]}" || fail "older output not replaced"
ls -a s | grep -q '\.tmp$' && fail "temporary file left"

# One run never replaces the output that it wrote for another song, also
# when the second song's output is the first one's in other letters; the
# same song under another spelling replaces its own.
mkdir twice
fixture song twice/TUNE.MBM kit=NONE seed=1
fixture song twice/tune.old kit=NONE seed=2
cd twice
run "$prog" TUNE.MBM tune.old
cd "$work"
expect_err 'load error(NONE.MBK).\nload error(NONE.MBK).\nload error(tune.KSS).\n' "two songs, one output"
check_conversion twice/TUNE.KSS twice/TUNE.MBM
cd twice
run "$prog" -d 0 TUNE.MBM -d 1 tune.mbm
cd "$work"
expect_err 'load error(NONE.MBK).\nload error(NONE.MBK).\n' "one song in two spellings"
$run_prefix "$KSSPACK_FIXTURE" check twice/TUNE.KSS driver=bin/MBDRV.BIN song=twice/TUNE.MBM \
  device=1 ||
  fail "one song in two spellings: the last conversion is not the one kept"
[ "$(ls twice | grep -ci '^tune\.kss$')" = 1 ] || fail "two songs, one output: more than one output"

# The code page of the file functions decides what a path's bytes mean.
# Wine takes it from the Unix locale, so the run makes three that pass raw
# bytes on: Japanese in code page 932 (Shift-JIS), US English in 1252 and
# Chinese in 936 (GBK).
locales="$work/locales"
mkdir -p "$locales"
zcat /usr/share/i18n/charmaps/WINDOWS-31J.gz |
  sed '1s/^<code_set_name> .*/<code_set_name> CP932/' >"$locales/CP932.charmap"
localedef -i ja_JP -f "$locales/CP932.charmap" "$locales/ja_JP.CP932" >/dev/null 2>&1 || true
localedef -i en_US -f CP1252 "$locales/en_US.CP1252" >/dev/null 2>&1 || true
localedef -i zh_CN -f GBK "$locales/zh_CN.GBK" >/dev/null 2>&1 || true
[ -d "$locales/ja_JP.CP932" ] && [ -d "$locales/en_US.CP1252" ] && [ -d "$locales/zh_CN.GBK" ] ||
  fail "could not make the test locales (package locales missing?)"

# The bytes 0x95 0x5C: one character in code page 932, so the song lies in
# the current folder and its output is 0x95 0x5C .KSS; in 1252 they are a
# folder 0x95 and a separator, and the song is .MBM in that folder.
yen=$(printf '\x95\x5c')
cp TUNE.MBM "$yen.MBM"
mkdir "$(printf '\x95')"
cp TUNE.MBM "$(printf '\x95')/.MBM"
# in_locale "VAR=LOCALE..." COMMAND...: COMMAND with those Unix locale
# categories for Wine, which takes the code page of the file functions
# from LC_CTYPE and the user's locale from LC_MESSAGES.
in_locale() {
  local saved=$run_prefix
  run_prefix="env -u LC_ALL -u LANG LOCPATH=$locales $1 $saved"
  shift
  "$@"
  run_prefix=$saved
}
in_locale LC_ALL=ja_JP.CP932 run "$prog" -D 1 -S 50 "$yen.MBM"
expect_status 0 "code page 932"
expect_err 'load error(NONE.MBK).\n' "code page 932"
if [ -f "$yen.KSS" ]; then
  cp "$yen.KSS" YEN932.KSS
  $run_prefix "$KSSPACK_FIXTURE" check YEN932.KSS "${check_args[@]}" device=1 pal=1 ||
    fail "code page 932: output is not the song's, with -D 1 -S 50"
else
  fail "code page 932: no output beside the song"
fi
in_locale LC_ALL=en_US.CP1252 run "$prog" "$yen.MBM"
expect_status 0 "code page 1252"
expect_err 'load error(\x95\\NONE.MBK).\n' "code page 1252"
if [ -f "$(printf '\x95')/.KSS" ]; then
  cp "$(printf '\x95')/.KSS" YEN1252.KSS
  $run_prefix "$KSSPACK_FIXTURE" check YEN1252.KSS "${check_args[@]}" ||
    fail "code page 1252: output is not the song's"
else
  fail "code page 1252: no output in the folder 0x95"
fi

# The user's locale and the file functions may read bytes in different
# code pages; paths follow the file functions, option names the user.
# split_case FOLDER SONG: FOLDER with ./ROCK.MBK, an unrelated ./Vol.KSS
# and SONG (kit ROCK), whose own folder has a ROCK.MBK of its own. The
# names are made by Unix tools: the fixture tool under Wine would read
# their bytes in the test's own locale.
split_case() {
  local folder=$1 song=$2
  mkdir -p "$folder/$(dirname "$song")"
  fixture kit "$folder/ROCK.MBK" size=32824 seed=1
  fixture kit split.mbk size=32824 seed=2
  mv split.mbk "$folder/$(dirname "$song")/ROCK.MBK"
  fixture song split.mbm kit=ROCK title=SPLIT
  mv split.mbm "$folder/$song"
  echo unrelated >"$folder/Vol.KSS"
}
# split_check LABEL FOLDER SONG [CHECK-ARG...]: after the run of split_case.
split_check() {
  local label=$1 folder=$2 song=$3
  shift 3
  local kit=$folder/$(dirname "$song")/ROCK.MBK
  [ "$(dirname "$song")" = . ] && kit=$folder/ROCK.MBK
  expect_status 0 "$label"
  expect_err '' "$label"
  [ "$(cat "$folder/Vol.KSS")" = unrelated ] || fail "$label: unrelated Vol.KSS replaced"
  if [ -f "$folder/${song%.MBM}.KSS" ]; then
    # Plain names for the fixture tool.
    cp "$folder/${song%.MBM}.KSS" split.kss
    cp "$folder/$song" split.mbm
    cp "$kit" split.mbk
    $run_prefix "$KSSPACK_FIXTURE" check split.kss driver=bin/MBDRV.BIN song=split.mbm \
      kit=split.mbk "$@" || fail "$label: output is not the song's with its folder's kit"
  else
    fail "$label: no output beside the song"
  fi
  ls -A "$folder" | grep -q '^\.ksspack-' && fail "$label: temporary file left"
  return 0
}
# System code page 1252, user locale Chinese (GBK, where 0xE9 leads a
# character): "\xE9\\" is an e acute and a separator for the file functions.
cafe=$(printf 'Caf\xe9')
for song in "Vol.2 $cafe/$cafe.MBM" "Beyonc\xe9/HALO.MBM"; do
  song=$(printf "$song")
  split_case split1252 "$song"
  cd split1252
  in_locale "LC_CTYPE=en_US.CP1252 LC_MESSAGES=zh_CN.GBK" run "$prog" "${song//\//\\}"
  cd "$work"
  split_check "code page 1252, user locale 0804: $song" split1252 "$song"
  rm -rf split1252
done
# System code page 932, user locale US English: 0x95 0x5C is one
# character, so the song lies in the current folder with its kit.
hyo=$(printf '\x95\x5cTUNE.MBM')
split_case split932 "$hyo"
cd split932
in_locale "LC_CTYPE=ja_JP.CP932 LC_MESSAGES=en_US.CP1252" run "$prog" -D 1 "$hyo"
cd "$work"
split_check "code page 932, user locale 0409" split932 "$hyo" device=1

# A read-only older output (Wine shows a file without write permission as
# read-only) stays as it was, read-only, and the conversion names it in
# "load error"; once writable it is replaced.
mkdir ro
fixture song ro/TUNE.MBM kit=NONE
echo "older" >ro/TUNE.KSS
chmod 444 ro/TUNE.KSS
run "$prog" 'ro\TUNE.MBM'
expect_status 0 "read-only output"
expect_err 'load error(ro\\NONE.MBK).\nload error(ro\\TUNE.KSS).\n' "read-only output"
[ "$(cat ro/TUNE.KSS)" = "older" ] || fail "read-only output: changed"
[ "$(stat -c %a ro/TUNE.KSS)" = 444 ] || fail "read-only output: mode now $(stat -c %a ro/TUNE.KSS)"
chmod 644 ro/TUNE.KSS
run "$prog" 'ro\TUNE.MBM'
expect_err 'load error(ro\\NONE.MBK).\n' "writable output"
$run_prefix "$KSSPACK_FIXTURE" check ro/TUNE.KSS driver=bin/MBDRV.BIN song=ro/TUNE.MBM ||
  fail "writable output: not replaced by the conversion"
if ls -A ro | grep -q '^\.ksspack-'; then fail "read-only output: temporary file left"; fi

# Code page 1252 with Unix names in UTF-8: Wine takes both from the locale
# C.UTF-8, so names the code page cannot hold are made by Unix tools. A
# character without exact form in the code page is '?' in the program's
# words, never its look-alike of "best fit": a fullwidth quote (U+FF02)
# does not end a quoted word, a fullwidth backslash (U+FF3C) does not
# separate, fullwidth digits are no digits.
utf8() { in_locale LC_ALL=C.UTF-8 "$@"; }
mkdir -p victim u8
fixture song victim/TUNE.MBM kit=NONE
echo older >victim/TUNE.KSS
cp TUNE.MBM u8/TUNE.MBM
while IFS= read -r row; do
  raw=${row%%|*}
  IFS='|' read -r -a want <<<"${row#*|}"
  cd u8
  utf8 launch_utf8 "..\\bin\\ksspack.exe $raw"
  cd "$work"
  expect_status 0 "$raw"
  expect_songs "[$raw]" "${want[@]}"
  [ "$(cat victim/TUNE.KSS)" = older ] || fail "[$raw]: victim/TUNE.KSS replaced"
  ls u8 | grep -qv '^TUNE\.MBM$' && fail "[$raw]: a file written"
done <<'TABLE'
"x＂ ＂..＼victim＼TUNE.MBM"|x? ?..?victim?TUNE.MBM|
"a＂ -d 3 ＂b.MBM"|a? -d 3 ?b.MBM|
ｋｓｓ＼..＼..＼victim＼TUNE.MBM Łukasz.MBM|????..?..?victim?TUNE.MBM|?ukasz.MBM|
TABLE
# An option value without ASCII digits is 0, as on other systems: NTSC.
cd u8
utf8 launch_utf8 '..\bin\ksspack.exe -s ５０ TUNE.MBM'
cd "$work"
expect_status 0 "fullwidth sync value"
expect_err 'load error(NONE.MBK).\n' "fullwidth sync value"
$run_prefix "$KSSPACK_FIXTURE" check u8/TUNE.KSS "${check_args[@]}" pal=0 ||
  fail "fullwidth sync value: not NTSC"

# The drivers beside the program, in a folder that code page 1252 cannot
# name (shown with '?'), or whose best fit names another folder: the
# fullwidth ｋｓｓ beside a kss with a driver of its own.
here=$(shown_path "$work")
for folder in 'Дмитрий|???????' 'Łukasz|?ukasz' 'ｋｓｓ|???'; do
  name=${folder%|*}
  program_copy "$work/$name" >/dev/null
  cp bin/MBDRV.BIN "$name/"
  cd elsewhere
  utf8 launch_utf8 "\"..\\$name\\ksspack.exe\""
  cd "$work"
  expect_status 0 "program in $name"
  expect_err "Usage: ${here//\\/\\\\}\\\\${folder#*|}\\\\ksspack.exe $usage_tail" "program in $name"
done
mkdir kss
fixture driver kss/MBDRV.BIN prefix=9 size=900
cp TUNE.MBM elsewhere/TUNE.MBM
cd elsewhere
utf8 launch_utf8 '"..\ｋｓｓ\ksspack.exe" TUNE.MBM'
cd "$work"
expect_status 0 "program in ｋｓｓ beside kss"
expect_err 'load error(NONE.MBK).\n' "program in ｋｓｓ beside kss"
$run_prefix "$KSSPACK_FIXTURE" check elsewhere/TUNE.KSS "${check_args[@]}" ||
  fail "program in ｋｓｓ beside kss: not packed with the driver beside it"

# Ended from outside while it writes: by TerminateProcess (the task
# manager) or by ExitProcess on a thread of the system's (Ctrl+C, the
# console closed), no temporary file is left and an older output stays
# as it was. The temporary file is marked for deletion on its handle.
# The statuses: the starter's 137, and 58, the low byte of
# STATUS_CONTROL_C_EXIT.
mkdir ended
fixture song ended/HUGE.MBM kit=NONE size=67108864
echo older >ended/OLD.KSS
cp ended/HUGE.MBM ended/OLD.MBM
for way in 'kill|137' 'exit|58'; do
  how=${way%|*}
  for song in HUGE OLD; do
    # The end can come too late only on a machine so busy that the whole
    # song was written first: the starter says so (98), and it is retried.
    for attempt in 1 2 3 4 5; do
      printf '%s' "bin\\ksspack.exe ended\\$song.MBM" >"$work/cmdline.txt"
      run "$KSSPACK_LAUNCH" --end-in ended "$how" "$work/cmdline.txt"
      [ "$status" = 98 ] || break
      rm -f ended/HUGE.KSS && echo older >ended/OLD.KSS
    done
    label="$how while writing $song.KSS"
    expect_status "${way#*|}" "$label"
    if ls -A ended | grep -q '^\.ksspack-'; then fail "$label: temporary file left"; fi
    [ -e ended/HUGE.KSS ] && fail "$label: partial HUGE.KSS"
    [ "$(cat ended/OLD.KSS)" = older ] || fail "$label: older file changed"
    rm -f ended/HUGE.KSS ended/.ksspack-*
    echo older >ended/OLD.KSS
  done
done

finish
