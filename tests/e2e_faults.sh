#!/usr/bin/env bash
# Faults from outside the program: a full disk, interrupted runs, folders
# that vanish, awkward files in the places of inputs and temporary files,
# and the permissions of what is created. POSIX only.
set -e
. "$(dirname "$0")/e2e_lib.sh"
fault_run=$(dirname "$KSSPACK_FIXTURE")/ksspack_fault_run

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900

# check KSS SONG [KIT]: the file is exactly the conversion of SONG with KIT.
check() {
  local kitarg=()
  [ -n "${3:-}" ] && kitarg=(kit="$3")
  "$KSSPACK_FIXTURE" check "$1" driver=bin/MBDRV.BIN song="$2" "${kitarg[@]}" ||
    fail "$1 is not the conversion of $2 ${3:-}"
}

# no_temp FOLDER WHAT: no temporary file was left in FOLDER.
no_temp() {
  if ls -A "$1" | grep -q '^\.ksspack-'; then fail "$2: temporary file left in $1"; fi
  return 0
}

# runs ARGS...: like run, for a command line that is not the program alone.
runs() {
  set +e
  "$@" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  set -e
}

fresh() { rm -rf s && mkdir s; }

# A full disk, made by a file-size limit of 4 KiB without anyone ignoring
# SIGXFSZ for the program: the small song fits, the one with a kit fails
# partway through the kit; its older file stays, no partial file remains.
fresh
fixture song s/SMALL.MBM kit=NONE size=600
fixture song s/BIG.MBM kit=ROCK size=2000
fixture kit s/ROCK.MBK size=32824
echo "older" >s/BIG.KSS
runs bash -c 'ulimit -f 4; exec "$0" "$@"' "$prog" s/SMALL.MBM s/BIG.MBM
expect_status 0 "disk full"
expect_err 'load error(s/NONE.MBK).\nload error(s/BIG.KSS).\n' "disk full"
check s/SMALL.KSS s/SMALL.MBM
[ "$(cat s/BIG.KSS)" = "older" ] || fail "disk full: older file changed"
no_temp s "disk full"

# Interrupted while writing a 64 MiB song: the program is stopped the
# moment its temporary file appears, sent the signal and continued. It
# ends by that signal, with the temporary file removed and no KSS file.
fresh
fixture song s/HUGE.MBM kit=NONE size=67108864
echo "older" >s/OLD.KSS
cp s/HUGE.MBM s/OLD.MBM
# interrupt SIG SONG [HELPER OPTIONS]: the stop can come too late only on a
# machine so busy that the whole song was written first; the helper then
# says so (98) and the run is tried again.
interrupt() {
  local sig=$1 song=$2
  shift 2
  for attempt in 1 2 3 4 5; do
    runs "$fault_run" "$@" --interrupt "$sig" s -- "$prog" "s/$song.MBM"
    [ "$status" = 98 ] || break
    rm -f s/HUGE.KSS && echo "older" >s/OLD.KSS
  done
}
while read -r sig number song; do
  interrupt "$sig" "$song"
  expect_status $((128 + number)) "SIG$sig"
  expect_err 'load error(s/NONE.MBK).\n' "SIG$sig"
  no_temp s "SIG$sig"
done <<'TABLE'
INT 2 HUGE
TERM 15 OLD
HUP 1 HUGE
TABLE
[ -e s/HUGE.KSS ] && fail "interrupted: partial HUGE.KSS"
[ "$(cat s/OLD.KSS)" = "older" ] || fail "interrupted: older file changed"
# A hang-up that the caller ignores (nohup) stays ignored: the run ends well.
interrupt HUP HUGE --ignore HUP
expect_status 0 "ignored SIGHUP"
expect_err 'load error(s/NONE.MBK).\n' "ignored SIGHUP"
check s/HUGE.KSS s/HUGE.MBM
no_temp s "ignored SIGHUP"

# The song's folder vanishes after the song was opened: the program is
# stopped while it holds the song (a 64 MiB read, its first file after the
# driver, number 3, closed for it), the folder is renamed and the program
# continued. Every kit candidate and the output are then missing; nothing
# is made in the moved folder. A run in which the stop never came while
# the song was open is tried again.
fresh
fixture song s/TUNE.MBM kit=ROCK size=67108864
stopped=
for attempt in 1 2 3 4 5; do
  rm -rf moved
  "$prog" s/TUNE.MBM >out.txt 2>err.txt 3>&- &
  pid=$!
  # The driver is the first file held as number 3: look again until the
  # song is, or the program has ended.
  while kill -0 "$pid" 2>/dev/null; do
    [[ -e /proc/$pid/fd/3 ]] || continue
    kill -STOP "$pid" 2>/dev/null || true
    if [[ "$(readlink "/proc/$pid/fd/3" 2>/dev/null)" = */s/TUNE.MBM ]]; then
      mv s moved
      stopped=1
    fi
    kill -CONT "$pid" 2>/dev/null || true
    [ -n "$stopped" ] && break
  done
  set +e
  wait "$pid"
  status=$?
  set -e
  [ -n "$stopped" ] && break
  rm -f s/TUNE.KSS
done
if [ -z "$stopped" ]; then
  fail "folder gone: the program was never stopped while reading its song"
else
  expect_status 0 "folder gone"
  expect_err 'load error(s/ROCK.MBK).\nload error(s/TUNE.KSS).\n' "folder gone"
  [ "$(ls -A moved | tr '\n' ' ')" = "TUNE.MBM " ] || fail "folder gone: files made"
fi
rm -rf moved s

# The standard streams closed: the files that the program opens take their
# numbers, yet no message lands in an output file.
fresh
fixture song s/A.MBM kit=NONE
fixture song s/FF.MBM first=255
fixture song s/B.MBM kit=NONE size=3000
runs bash -c 'exec "$0" "$@" <&- >&- 2>&-' "$prog" s/A.MBM s/FF.MBM s/B.MBM
expect_status 0 "closed streams"
expect_err "" "closed streams"
check s/A.KSS s/A.MBM
check s/B.KSS s/B.MBM
no_temp s "closed streams"

# An output name too long for the file system: the temporary file is made
# but cannot be renamed, and is removed.
fresh
long=$(printf 'L%.0s' $(seq 253))
fixture song "s/$long" kit=NONE
runs "$prog" "s/$long"
expect_err "load error(s/NONE.MBK).\nload error(s/$long.KSS).\n" "name too long"
no_temp s "name too long"

# A driver, or a kit found under its first name, that is a folder or
# empty: the driver counts as missing, the kit search goes on.
# what|setup|stderr|status
while IFS='|' read -r what setup err want; do
  [ -z "$what" ] && continue
  fresh
  cp bin/MBDRV.BIN driver.keep
  fixture song s/TUNE.MBM kit=ROCK
  fixture kit s/TUNE.MBK size=32824
  eval "$setup"
  runs "$prog" s/TUNE.MBM
  expect_status "$want" "$what"
  expect_err "$err" "$what"
  if [ "$want" = 0 ]; then check s/TUNE.KSS s/TUNE.MBM s/TUNE.MBK; fi
  rm -rf bin/MBDRV.BIN && mv driver.keep bin/MBDRV.BIN
done <<'TABLE'
driver is a folder|rm bin/MBDRV.BIN; mkdir bin/MBDRV.BIN|load error(MBDRV.BIN).\n|1
driver is empty|: >bin/MBDRV.BIN|load error(MBDRV.BIN).\n|1
kit is a folder|mkdir s/ROCK.MBK|load error(s/ROCK.MBK).\n|0
kit is empty|: >s/ROCK.MBK|load error(s/ROCK.MBK).\n|0
TABLE

# Temporary names already taken in the output's folder, for the pid that
# the program will have: it skips them and touches none of them, links
# and their targets included. With all names taken it writes nothing.
# what|made before the run (in s/, $$ is the program's pid)|stderr
fresh
fixture song s/TUNE.MBM kit=NONE
echo "target" >target.txt
while IFS='|' read -r what setup err; do
  [ -z "$what" ] && continue
  rm -f s/TUNE.KSS s/.ksspack-*
  echo "older" >s/TUNE.KSS
  runs bash -c "cd s; $setup; cd ..; exec \"\$0\" s/TUNE.MBM" "$prog"
  expect_err "$err" "$what"
  [ "$(cat target.txt)" = "target" ] || fail "$what: link target changed"
  [ -e gone.txt ] && fail "$what: dangling link followed"
  if [ "$err" = 'load error(s/NONE.MBK).\n' ]; then
    check s/TUNE.KSS s/TUNE.MBM
  else
    [ "$(cat s/TUNE.KSS)" = "older" ] || fail "$what: older file changed"
  fi
  for taken in s/.ksspack-*; do
    [ -L "$taken" ] || [ "$(cat "$taken")" = "taken" ] || fail "$what: $taken changed"
  done
done <<'TABLE'
a file|echo taken >.ksspack-$$-0.tmp|load error(s/NONE.MBK).\n
a link to a file|ln -s ../target.txt .ksspack-$$-0.tmp; ln -s ../target.txt .ksspack-$$-1.tmp|load error(s/NONE.MBK).\n
a dangling link|ln -s ../gone.txt .ksspack-$$-0.tmp|load error(s/NONE.MBK).\n
every name|for n in $(seq 0 99); do ln -s ../target.txt .ksspack-$$-$n.tmp; done|load error(s/NONE.MBK).\nload error(s/TUNE.KSS).\n
TABLE

# A new file gets what a plain create gives under the umask.
fresh
fixture song s/TUNE.MBM kit=NONE
for mask in 022 077 027 000; do
  rm -f s/TUNE.KSS
  runs bash -c "umask $mask; exec \"\$0\" s/TUNE.MBM" "$prog"
  expect_err 'load error(s/NONE.MBK).\n' "umask $mask"
  want=$(printf '%o' $((0666 & ~0$mask)))
  got=$(stat -c %a s/TUNE.KSS)
  [ "$got" = "$want" ] || fail "umask $mask: mode $got, wanted $want"
done
# A file that is replaced keeps its own permissions.
for mode in 600 640 755; do
  chmod "$mode" s/TUNE.KSS
  runs bash -c "umask 022; exec \"\$0\" s/TUNE.MBM" "$prog"
  expect_err 'load error(s/NONE.MBK).\n' "replacing mode $mode"
  got=$(stat -c %a s/TUNE.KSS)
  [ "$got" = "$mode" ] || fail "replacing mode $mode: mode $got"
done

finish
