#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Faults from outside the program: a full disk, interrupted runs, folders
# that vanish, awkward files in the places of inputs and temporary files,
# and the permissions of what is created. POSIX only; the helper that makes
# the faults needs Linux.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900

# A full disk, made by a file-size limit of 4 KiB without anyone ignoring
# SIGXFSZ for the program: the small song fits, the one with a kit fails
# partway through the kit; its older file stays, no partial file remains.
# Both ways of writing: an unnamed file, and a named temporary file where
# the file system refuses unnamed ones.
for way in $(ways); do
  use_way "$way"
  fresh
  fixture song s/SMALL.MBM kit=NONE size=600
  fixture song s/BIG.MBM kit=ROCK size=2000
  fixture kit s/ROCK.MBK size=32824
  echo "older" >s/BIG.KSS
  limited "ulimit -f 4" "${way_run[@]}" "$prog" s/SMALL.MBM s/BIG.MBM
  expect_status 0 "disk full, $way"
  expect_err 'load error(s/NONE.MBK).\nload error(s/BIG.KSS).\n' "disk full, $way"
  check_conversion s/SMALL.KSS s/SMALL.MBM
  [ "$(cat s/BIG.KSS)" = "older" ] || fail "disk full, $way: older file changed"
  no_temp s "disk full, $way"
done

# Ended by a signal while writing a 64 MiB song: the program is stopped
# the moment it holds its output file in progress, sent the signal and
# continued. It ends as that signal ends a process (status 128 + its
# number), with no KSS file made, an older one as it was and no temporary
# file left. It writes an unnamed file, which only its last step names, so
# even SIGKILL leaves nothing; where the file system refuses unnamed files
# it writes a named temporary file, which every catchable signal whose
# default ends the process removes. (SIGSEGV, SIGBUS and SIGFPE are caught
# too, but are left out here: a sanitizer build reports them itself.)
ulimit -c 0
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
    runs "$fault_run" "$@" --wait-status "$work/ended.txt" --interrupt "$sig" s -- "$prog" "s/$song.MBM"
    [ "$status" = 98 ] || break
    rm -f s/HUGE.KSS && echo "older" >s/OLD.KSS
  done
}
# ended SIG WHAT [HOW]: the run ended by SIG and left nothing behind. Its
# parent saw it end by the signal itself, or with HOW ("exit N") where the
# system ignores the signal.
ended() {
  local number
  number=$(kill -l "$1") || { fail "$2: no such signal"; return 0; }
  expect_status $((128 + number)) "$2"
  [ "$(cat "$work/ended.txt")" = "${3:-signal $number}" ] ||
    fail "$2: ended by $(cat "$work/ended.txt"), wanted ${3:-signal $number}"
  expect_err 'load error(s/NONE.MBK).\n' "$2"
  no_temp s "$2"
  [ -e s/HUGE.KSS ] && fail "$2: partial HUGE.KSS"
  [ "$(cat s/OLD.KSS)" = "older" ] || fail "$2: older file changed"
  rm -f s/HUGE.KSS
  echo "older" >s/OLD.KSS
}
# Faults at one exact call, made by the helper tracing the program.
traced_ok=yes
runs "$fault_run" --log /dev/null -- /bin/true
if [ "$status" = 96 ]; then
  traced_ok=no
  skip "the program cannot be traced here: faults at single calls untested"
fi
while read -r sig song; do
  interrupt "$sig" "$song"
  ended "$sig" "SIG$sig, unnamed file"
  if [ "$named_ok" = yes ]; then
    interrupt "$sig" "$song" --no-tmpfile
    ended "$sig" "SIG$sig, named file"
  fi
done <<'TABLE'
HUP HUGE
INT OLD
QUIT HUGE
ILL OLD
TRAP HUGE
ABRT OLD
USR1 HUGE
USR2 OLD
PIPE HUGE
ALRM OLD
TERM HUGE
STKFLT OLD
XCPU HUGE
VTALRM OLD
PROF HUGE
IO OLD
PWR HUGE
SYS OLD
RTMIN HUGE
RTMAX OLD
TABLE
for song in HUGE OLD; do
  interrupt KILL "$song"
  ended KILL "SIGKILL, unnamed file, $song"
done
# A hang-up that the caller ignores (nohup) stays ignored: the run ends well.
for way in $(ways); do
  use_way "$way"
  interrupt HUP HUGE --ignore HUP "${way_options[@]}"
  expect_status 0 "ignored SIGHUP $way"
  expect_err 'load error(s/NONE.MBK).\n' "ignored SIGHUP $way"
  check_conversion s/HUGE.KSS s/HUGE.MBM
  no_temp s "ignored SIGHUP $way"
  rm -f s/HUGE.KSS
done
# The output works relative to its folder: with a named temporary file,
# the folder renamed while the output is written takes the temporary file
# along. The run then ends well with the output in the renamed folder, or,
# sent a signal there, removes the temporary file through the held folder.
if [ "$named_ok" = yes ]; then
  for sig in CONT TERM; do
    rm -rf moved
    interrupt "$sig" HUGE --no-tmpfile --at-stop "mv '$work/s' '$work/moved'"
    what="folder renamed while written, then SIG$sig"
    if [ "$sig" = CONT ]; then
      expect_status 0 "$what"
      expect_err 'load error(s/NONE.MBK).\n' "$what"
      check_conversion moved/HUGE.KSS moved/HUGE.MBM
    else
      expect_status 143 "$what"
      [ -e moved/HUGE.KSS ] && fail "$what: partial HUGE.KSS"
    fi
    [ -d moved ] || fail "$what: the folder was not renamed"
    no_temp moved "$what"
    rm -f moved/HUGE.KSS
    mv moved s
  done
fi
# A song of the current folder: the output's folder is the current one
# itself, never opened, and a signal removes the temporary file there too.
if [ "$named_ok" = yes ]; then
  what="SIGTERM, named file in the current folder"
  for attempt in 1 2 3 4 5; do
    runs bash -c 'cd s && exec "$@"' - "$fault_run" --no-tmpfile --wait-status "$work/ended.txt" \
      --interrupt TERM . -- "$prog" HUGE.MBM
    [ "$status" = 98 ] || break
  done
  expect_status 143 "$what"
  [ "$(cat "$work/ended.txt")" = "signal 15" ] || fail "$what: ended by $(cat "$work/ended.txt")"
  expect_err 'load error(NONE.MBK).\n' "$what"
  [ -e s/HUGE.KSS ] && fail "$what: partial HUGE.KSS"
  no_temp s "$what"
  rm -f s/.ksspack-*
fi
# As the first process of a PID namespace (a container without init), a
# signal left at its default is ignored by the system: the program still
# ends, with the same status, once it has cleaned up.
runs "$fault_run" --init -- /bin/true
if [ "$status" = 96 ]; then
  skip "no PID namespace can be made here: the first-process runs untested"
else
  for way in $(ways); do
    use_way "$way"
    for sig in TERM USR1; do
      interrupt "$sig" OLD --init "${way_options[@]}"
      ended "$sig" "SIG$sig as the first process $way" "exit $((128 + $(kill -l "$sig")))"
    done
  done
fi
# Ended from the start as the first process: a read of the driver or of
# the song that stalls (on a network or FUSE mount) while TERM or INT is
# sent, before any output begins. The run ends with 128 + the signal and
# writes nothing; an ignored signal would let it run on and convert.
if [ "$traced_ok" = yes ] &&
  [ "$(runs "$fault_run" --init --log /dev/null -- /bin/true; echo "$status")" != 96 ]; then
  fresh
  fixture song s/TUNE.MBM kit=NONE
  # signal|the file whose first read stalls
  while IFS='|' read -r sig file; do
    runs "$fault_run" --init --at-read "$file" "kill -$sig \$FAULT_RUN_PID; sleep 0.2" -- \
      "$prog" s/TUNE.MBM
    what="SIG$sig as the first process, at the read of $file"
    expect_status "$((128 + $(kill -l "$sig")))" "$what"
    expect_err '' "$what"
    [ -e s/TUNE.KSS ] && fail "$what: TUNE.KSS written"
    rm -f s/TUNE.KSS
  done <<'TABLE'
TERM|MBDRV.BIN
INT|MBDRV.BIN
TERM|TUNE.MBM
INT|TUNE.MBM
TABLE
else
  skip "no traced first process of a PID namespace here: signals before the first output untested"
fi

# The song's folder vanishes after the song was opened: at the program's
# first read of the song the folder is renamed. Every kit candidate and the
# output are then missing; nothing is made in the moved folder.
if [ "$traced_ok" = yes ]; then
  fresh
  fixture song s/TUNE.MBM kit=ROCK
  rm -rf moved
  runs "$fault_run" --at-read TUNE.MBM 'mv s moved' -- "$prog" s/TUNE.MBM
  expect_status 0 "folder gone"
  expect_err 'load error(s/ROCK.MBK).\nload error(s/TUNE.KSS).\n' "folder gone"
  [ "$(ls -A moved | tr '\n' ' ')" = "TUNE.MBM " ] || fail "folder gone: files made"
  rm -rf moved s
fi

# The standard streams closed: the files that the program opens take their
# numbers, yet no message lands in an output file.
fresh
fixture song s/A.MBM kit=NONE
fixture song s/FF.MBM first=255
fixture song s/B.MBM kit=NONE size=3000
limited 'exec <&- >&- 2>&-' "$prog" s/A.MBM s/FF.MBM s/B.MBM
expect_status 0 "closed streams"
expect_err "" "closed streams"
check_conversion s/A.KSS s/A.MBM
check_conversion s/B.KSS s/B.MBM
no_temp s "closed streams"

# An output name too long for the file system: the file is written but
# cannot take the name, and nothing of it stays, in both ways of writing.
fresh
long=$(printf 'L%.0s' $(seq 253))
fixture song "s/$long" kit=NONE
for way in $(ways); do
  use_way "$way"
  runs "${way_run[@]}" "$prog" "s/$long"
  expect_err "load error(s/NONE.MBK).\nload error(s/$long.KSS).\n" "name too long, $way"
  no_temp s "name too long, $way"
done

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
  if [ "$want" = 0 ]; then check_conversion s/TUNE.KSS s/TUNE.MBM s/TUNE.MBK; fi
  rm -rf bin/MBDRV.BIN && mv driver.keep bin/MBDRV.BIN
done <<'TABLE'
driver is a folder|rm bin/MBDRV.BIN; mkdir bin/MBDRV.BIN|load error(MBDRV.BIN).\n|1
driver is empty|: >bin/MBDRV.BIN|load error(MBDRV.BIN).\n|1
kit is a folder|mkdir s/ROCK.MBK|load error(s/ROCK.MBK).\n|0
kit is empty|: >s/ROCK.MBK|load error(s/ROCK.MBK).\n|0
TABLE

# Stale temporary files in the output's folder, of the names an earlier
# program used (its pid and a count: the program's own pid here) and of
# today's pattern: the program takes none of their names and touches none
# of them, links and their targets included, in both ways of writing.
# what|stale names made|made before the run (in s/, $$ is the program's pid)
fresh
fixture song s/TUNE.MBM kit=NONE
echo "target" >target.txt
while IFS='|' read -r what count setup; do
  [ -z "$what" ] && continue
  for way in $(ways); do
    use_way "$way"
    rm -f s/TUNE.KSS s/.ksspack-*
    echo "older" >s/TUNE.KSS
    runs "${way_run[@]}" bash -c "cd s; $setup; cd ..; exec \"\$0\" s/TUNE.MBM" "$prog"
    expect_err 'load error(s/NONE.MBK).\n' "$what, $way"
    [ "$(cat target.txt)" = "target" ] || fail "$what, $way: link target changed"
    [ -e gone.txt ] && fail "$what, $way: dangling link followed"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    for taken in s/.ksspack-*; do
      [ -L "$taken" ] || [ "$(cat "$taken")" = "taken" ] || fail "$what, $way: $taken changed"
    done
    # Every one is still there, and nothing more.
    [ "$(ls -A s | grep -c '^\.ksspack-')" = "$count" ] ||
      fail "$what, $way: $(ls -A s | grep -c '^\.ksspack-') temporary names, wanted $count"
  done
done <<'TABLE'
a file|1|echo taken >.ksspack-$$-0.tmp
a link to a file|2|ln -s ../target.txt .ksspack-$$-0.tmp; ln -s ../target.txt .ksspack-$$-1.tmp
a dangling link|1|ln -s ../gone.txt .ksspack-$$-0.tmp
every numbered name|100|for n in $(seq 0 99); do ln -s ../target.txt .ksspack-$$-$n.tmp; done
names of the pattern|10|for n in 0 1 2 3 4 5 6 7 8 9; do echo taken >.ksspack-00000000000$n.tmp; done
TABLE
# The first process of a container has pid 1 in every run, so what one
# run left can meet the next: 100 of those names do not stop it.
if [ "$(runs "$fault_run" --init -- /bin/true; echo "$status")" != 96 ]; then
  for way in $(ways); do
    use_way "$way"
    rm -f s/TUNE.KSS s/.ksspack-*
    echo "older" >s/TUNE.KSS
    for n in $(seq 0 99); do echo taken >"s/.ksspack-1-$n.tmp"; done
    runs "$fault_run" --init "${way_options[@]}" -- "$prog" s/TUNE.MBM
    expect_status 0 "pid 1, $way"
    expect_err 'load error(s/NONE.MBK).\n' "pid 1, $way"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    [ "$(cat s/.ksspack-1-*.tmp | sort -u)" = "taken" ] || fail "pid 1, $way: stale file changed"
    [ "$(ls -A s | grep -c '^\.ksspack-')" = 100 ] || fail "pid 1, $way: temporary files"
  done
fi
rm -f s/.ksspack-*

if [ "$traced_ok" = yes ]; then
  # The first output's folder refuses an unnamed file: that output takes a
  # named temporary file, and the next output is unnamed again.
  fresh
  fixture song s/ONE.MBM kit=NONE
  fixture song s/TWO.MBM kit=NONE seed=5
  rm -f log.txt
  runs "$fault_run" --refuse-tmpfile-once --log log.txt -- "$prog" s/ONE.MBM s/TWO.MBM
  expect_status 0 "unnamed file refused once"
  expect_err 'load error(s/NONE.MBK).\nload error(s/NONE.MBK).\n' "unnamed file refused once"
  check_conversion s/ONE.KSS s/ONE.MBM
  check_conversion s/TWO.KSS s/TWO.MBM
  no_temp s "unnamed file refused once"
  [ "$(cat log.txt)" = "$(printf 'unnamed refused\nunnamed')" ] ||
    fail "unnamed file refused once: the next output was not unnamed: $(cat log.txt)"

  # Calls that stop halfway: a read answered EINTR is made again (song,
  # kit, driver), and so is an interrupted writev or write, a writev that
  # wrote part of a piece goes on from there,
  # and a failed close() of the named temporary file is a failed output:
  # its load error, the older file as it was and no temporary name left.
  # what|fault_run options|stderr|the output (converted or older)|logged
  while IFS='|' read -r what options err output logged; do
    [ -z "$what" ] && continue
    case " $options " in *" --no-tmpfile "*) [ "$named_ok" = no ] && continue ;; esac
    fresh
    fixture song s/TUNE.MBM kit=ROCK size=3000
    fixture kit s/ROCK.MBK size=32824
    echo "older" >s/TUNE.KSS
    rm -f log.txt
    # shellcheck disable=SC2086
    runs "$fault_run" $options --log log.txt -- "$prog" s/TUNE.MBM
    expect_status 0 "$what"
    expect_err "$err" "$what"
    if [ "$output" = converted ]; then
      check_conversion s/TUNE.KSS s/TUNE.MBM s/ROCK.MBK
    else
      [ "$(cat s/TUNE.KSS)" = "older" ] || fail "$what: older file changed"
    fi
    grep -q "^$logged" log.txt || fail "$what: the fault was not made: $(cat log.txt)"
    no_temp s "$what"
  done <<'TABLE'
song read interrupted|--eintr-read TUNE.MBM||converted|read interrupted: TUNE.MBM
kit read interrupted|--eintr-read ROCK.MBK||converted|read interrupted: ROCK.MBK
driver read interrupted|--eintr-read MBDRV.BIN||converted|read interrupted: MBDRV.BIN
short writev, unnamed|--short-writev||converted|short writev
short writev, named|--no-tmpfile --short-writev||converted|short writev
writev interrupted|--eintr-write||converted|writev interrupted
writev and the write after a short one interrupted|--eintr-write --short-writev||converted|write interrupted
close of the temporary file fails|--no-tmpfile --fail-close|load error(s/TUNE.KSS).\n|older|close failed
TABLE

  # A signal that comes at the link or rename that names the output waits
  # until the name is given: the process then ends by it, the output's name
  # holds the whole new file and no temporary name stays. With an older
  # file the unnamed one is linked to a temporary name first (after a
  # direct link finds the name taken), then moved.
  # way|older file
  while IFS='|' read -r way older; do
    [ -z "$way" ] && continue
    [ "$way" = named ] && [ "$named_ok" = no ] && continue
    use_way "$way"
    fresh
    fixture song s/TUNE.MBM kit=NONE
    [ "$older" = yes ] && echo "older" >s/TUNE.KSS
    what="signal at the naming, $way, older file $older"
    runs "$fault_run" "${way_options[@]}" --signal-at-name TERM --wait-status ended.txt -- "$prog" s/TUNE.MBM
    expect_status 143 "$what"
    [ "$(cat ended.txt)" = "signal 15" ] || fail "$what: ended by $(cat ended.txt)"
    expect_err 'load error(s/NONE.MBK).\n' "$what"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    no_temp s "$what"
  done <<'TABLE'
unnamed|yes
unnamed|no
named|yes
named|no
TABLE

  # A file that changes while it is read is not packed: a song grown, cut
  # (in its first piece or after it) or touched at its first read gives its
  # load error and no output; a kit so read is not accepted and the search
  # goes on; a driver so read counts as failed and the next try is taken.
  fixture driver MBDRV.BIN prefix=9 size=700
  cp bin/MBDRV.BIN driver.keep
  # what|file|command at its first read|stderr|kit used (x: no output)|driver used
  while IFS='|' read -r what file command err kit driver; do
    [ -z "$what" ] && continue
    fresh
    fixture song s/TUNE.MBM kit=ROCK size=200000
    fixture kit s/ROCK.MBK size=32824 seed=1
    fixture kit s/TUNE.MBK size=32824 seed=2
    runs "$fault_run" --at-read "$file" "$command" -- "$prog" s/TUNE.MBM
    expect_status 0 "$what"
    expect_err "$err" "$what"
    if [ "$kit" = x ]; then
      [ -e s/TUNE.KSS ] && fail "$what: an output was written"
    else
      check_conversion s/TUNE.KSS s/TUNE.MBM "s/$kit" driver="$driver"
    fi
    no_temp s "$what"
    cp driver.keep bin/MBDRV.BIN
  done <<'TABLE'
song grown|TUNE.MBM|printf x >>s/TUNE.MBM|load error(s/TUNE.MBM).\n|x|
song cut in its first piece|TUNE.MBM|truncate -s 600 s/TUNE.MBM|load error(s/TUNE.MBM).\n|x|
song cut after its first piece|TUNE.MBM|truncate -s 100000 s/TUNE.MBM|load error(s/TUNE.MBM).\n|x|
song touched|TUNE.MBM|touch -d 2001-01-01 s/TUNE.MBM|load error(s/TUNE.MBM).\n|x|
kit grown|ROCK.MBK|printf x >>s/ROCK.MBK|load error(s/ROCK.MBK).\n|TUNE.MBK|bin/MBDRV.BIN
kit touched|ROCK.MBK|touch -d 2001-01-01 s/ROCK.MBK|load error(s/ROCK.MBK).\n|TUNE.MBK|bin/MBDRV.BIN
driver grown|MBDRV.BIN|printf x >>bin/MBDRV.BIN||ROCK.MBK|MBDRV.BIN
TABLE
  rm -f MBDRV.BIN driver.keep

  # A stale file holds the very temporary name that the program draws: it
  # is neither taken over nor changed, and the program draws another.
  if [ "$named_ok" = yes ]; then
    fresh
    fixture song s/TUNE.MBM kit=NONE
    rm -f log.txt
    runs "$fault_run" --no-tmpfile --take-temp-name --log log.txt -- "$prog" s/TUNE.MBM
    expect_err 'load error(s/NONE.MBK).\n' "temporary name taken"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    stale=$(sed -n 's/^taken //p' log.txt 2>/dev/null || true)
    [ -n "$stale" ] || fail "temporary name taken: no name was drawn"
    [ "$(cat "$stale" 2>/dev/null)" = taken ] || fail "temporary name taken: $stale changed"
    [ "$(ls -A s | grep -c '^\.ksspack-')" = 1 ] || fail "temporary name taken: $(ls -A s)"
  fi
fi

# A new file gets what a plain create gives under the umask.
fresh
fixture song s/TUNE.MBM kit=NONE
for way in $(ways); do
  use_way "$way"
  for mask in 022 077 027 000; do
    rm -f s/TUNE.KSS
    limited "umask $mask" "${way_run[@]}" "$prog" s/TUNE.MBM
    expect_err 'load error(s/NONE.MBK).\n' "umask $mask, $way"
    want=$(printf '%o' $((0666 & ~0$mask)))
    got=$(stat -c %a s/TUNE.KSS)
    [ "$got" = "$want" ] || fail "umask $mask, $way: mode $got, wanted $want"
  done
  # A file that is replaced keeps its own permissions, less set-user-ID and
  # set-group-ID; root may write any file, a read-only one too.
  # mode before|mode after
  while IFS='|' read -r before after; do
    chmod "$before" s/TUNE.KSS
    limited "umask 022" "${way_run[@]}" "$prog" s/TUNE.MBM
    expect_err 'load error(s/NONE.MBK).\n' "replacing mode $before, $way"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    got=$(stat -c %a s/TUNE.KSS)
    [ "$got" = "$after" ] || fail "replacing mode $before, $way: mode $got, wanted $after"
  done <<'TABLE'
600|600
640|640
755|755
444|444
4755|755
2750|750
6711|711
TABLE
  # An output name that is a symbolic link: the link is replaced by a file
  # that gets what the umask gives, not the permissions of what it points
  # at, which stays as it was.
  rm -f s/TUNE.KSS
  echo "linked" >linked.kss
  chmod 600 linked.kss
  ln -s ../linked.kss s/TUNE.KSS
  limited "umask 022" "${way_run[@]}" "$prog" s/TUNE.MBM
  expect_err 'load error(s/NONE.MBK).\n' "symbolic link, $way"
  [ -L s/TUNE.KSS ] && fail "symbolic link, $way: link kept"
  check_conversion s/TUNE.KSS s/TUNE.MBM
  [ "$(stat -c %a s/TUNE.KSS)" = 644 ] || fail "symbolic link, $way: mode $(stat -c %a s/TUNE.KSS)"
  [ "$(cat linked.kss)" = linked ] && [ "$(stat -c %a linked.kss)" = 600 ] ||
    fail "symbolic link, $way: target changed"
done

# A replaced file of another user keeps its owner and group where the
# system permits (root here), and its mode less set-user-ID and
# set-group-ID, in both ways of writing.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  nobody_group=$(id -gn nobody)
  for way in $(ways); do
    use_way "$way"
    echo "older" >s/TUNE.KSS
    chown "nobody:$nobody_group" s/TUNE.KSS
    chmod 6754 s/TUNE.KSS
    runs "${way_run[@]}" "$prog" s/TUNE.MBM
    expect_err 'load error(s/NONE.MBK).\n' "owner kept, $way"
    check_conversion s/TUNE.KSS s/TUNE.MBM
    got=$(stat -c %U:%G:%a s/TUNE.KSS)
    [ "$got" = "nobody:$nobody_group:754" ] || fail "owner kept, $way: now $got"
    rm -f s/TUNE.KSS
  done
fi

# An older output that the user may not write stays as it was, and the
# conversion names it in "load error"; one the user may write is replaced.
# Root may write any file, so the user here is nobody, in a folder that
# nobody may write to.
fresh
fixture song s/TUNE.MBM kit=NONE
chmod 755 "$work" bin
chmod 777 s
if ! runuser -u nobody -- test -x "$prog" 2>/dev/null; then
  skip "no user nobody who can run the program here: read-only outputs untested"
else
  # owner|mode|replaced (the owner then: nobody may not give a file away)
  while IFS='|' read -r owner mode replaced; do
    rm -f s/TUNE.KSS
    echo "older" >s/TUNE.KSS
    chown "$owner" s/TUNE.KSS
    chmod "$mode" s/TUNE.KSS
    runs runuser -u nobody -- bash -c "umask 022; exec \"\$0\" s/TUNE.MBM" "$prog"
    what="owner $owner, mode $mode"
    expect_status 0 "$what"
    if [ "$replaced" = yes ]; then
      expect_err 'load error(s/NONE.MBK).\n' "$what"
      check_conversion s/TUNE.KSS s/TUNE.MBM
      [ "$(stat -c %U s/TUNE.KSS)" = nobody ] || fail "$what: owner $(stat -c %U s/TUNE.KSS)"
    else
      expect_err 'load error(s/NONE.MBK).\nload error(s/TUNE.KSS).\n' "$what"
      [ "$(cat s/TUNE.KSS)" = "older" ] || fail "$what: read-only file changed"
      [ "$(stat -c %U:%a s/TUNE.KSS)" = "$owner:$mode" ] || fail "$what: now $(stat -c %U:%a s/TUNE.KSS)"
    fi
    no_temp s "$what"
  done <<'TABLE'
nobody|444|no
nobody|400|no
root|644|no
root|666|yes
nobody|644|yes
TABLE
fi

finish
