#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's own path, from which the usage line names it and the
# driver beside it is found, however it was started: through PATH, by a
# relative path, through a symbolic link, deleted while it runs, from an
# empty PATH entry (among others or the last), past a file of its name
# that may not be run, with a misleading argument zero; each with /proc
# and without it (a minimal container), where the program's file is read
# from the system's record of its start. POSIX only; the helper that
# starts it needs Linux.
set -e
. "$(dirname "$0")/e2e_lib.sh"

name=$(basename "$KSSPACK")
prog=$(program_copy "$work/bin")
fixture driver good_a.bin prefix=7 size=600
fixture driver good_b.bin prefix=9 size=700
fixture driver good_c.bin prefix=11 size=800
fixture song TUNE.MBM kit=NONE
# The program's driver, and others where a wrong path would look: the
# current folder, the link's folder, a folder of PATH before the program's.
cp good_a.bin bin/MBDRV.BIN
cp good_b.bin MBDRV.BIN
mkdir link decoy
ln -s ../bin/"$name" link/"$name"
cp good_c.bin link/MBDRV.BIN
cp good_c.bin decoy/MBDRV.BIN
echo "not a program" >decoy/"$name"
chmod 644 decoy/"$name"

# Each way of starting runs twice: with no argument for the usage line,
# then with TUNE.MBM for the driver used. The program's copy in del/ is made
# afresh for each run and deleted as it starts.
# what|folder run in|PATH|fault_run options|program|usage path|driver
cases() {
  cat <<TABLE
through PATH|.|$work/bin:$PATH||$name|$work/bin/$name|good_a.bin
by a relative path|.|$PATH||./bin/$name|$work/bin/$name|good_a.bin
through a symbolic link|.|$PATH||./link/$name|$work/bin/$name|good_a.bin
through a symbolic link in PATH|.|$work/link:$PATH||$name|$work/bin/$name|good_a.bin
deleted while it runs|.|$PATH|--at-exec 'rm del/$name'|./del/$name|$work/del/$name|good_c.bin
from an empty PATH entry|bin|/nonexistent::$PATH|--fexecve --argv0 $name|$work/bin/$name|$work/bin/$name|good_a.bin
from an empty last PATH entry|bin|/nonexistent:|--fexecve --argv0 $name|$work/bin/$name|$work/bin/$name|good_a.bin
past a file of its name that may not be run|.|$work/decoy:$work/bin:$PATH|--fexecve --argv0 $name|$work/bin/$name|$work/bin/$name|good_a.bin
with a misleading argument zero|.|$work/decoy:$PATH|--argv0 $work/decoy/$name|$work/bin/$name|$work/bin/$name|good_a.bin
TABLE
}

traced=yes
[ "$("$fault_run" --at-exec true -- /bin/true >/dev/null 2>&1; echo $?)" = 96 ] && traced=no
hidden=yes
if grep -q __asan_init "$KSSPACK" 2>/dev/null; then
  hidden=no
  skip "a sanitizer build needs /proc: the runs without it untested"
elif [ "$("$fault_run" --no-proc -- /bin/true >/dev/null 2>&1; echo $?)" = 96 ]; then
  hidden=no
  skip "no mount namespace can be made here: the runs without /proc untested"
fi

for proc in shown hidden; do
  [ "$proc" = hidden ] && [ "$hidden" = no ] && continue
  proc_option=()
  [ "$proc" = hidden ] && proc_option=(--no-proc)
  while IFS='|' read -r what folder path options program usage driver; do
    [ -z "$what" ] && continue
    case "$options" in --at-exec*) if [ "$traced" = no ]; then
      skip "the program cannot be traced here: $what untested"
      continue
    fi ;;
    esac
    what="$what, /proc $proc"
    for args in "" "$work/TUNE.MBM"; do
      rm -f TUNE.KSS
      rm -rf del && mkdir del && cp "$KSSPACK" del/ && cp good_c.bin del/MBDRV.BIN
      set +e
      (cd "$folder" && eval "PATH='$path' \"\$fault_run\" \"\${proc_option[@]}\" $options -- \"$program\" $args") \
        >out.txt 2>err.txt
      status=$?
      set -e
      case "$options" in --at-exec*) [ -e del/"$name" ] && fail "$what: the program was not deleted" ;; esac
      expect_status 0 "$what $args"
      if [ -z "$args" ]; then
        got=$(head -n 1 err.txt)
        [ "$got" = "Usage: $usage MBM [OPTIONS] FILES[...]" ] || fail "$what: usage line [$got]"
      else
        expect_err "load error($work/NONE.MBK).\n" "$what"
        check_conversion TUNE.KSS TUNE.MBM - driver="$driver"
      fi
    done
  done < <(cases)
done

finish
