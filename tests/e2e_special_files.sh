#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pipes, devices and sockets where files are read never block a run: each
# counts as a file that cannot be read (the song's load error, a kit
# candidate not accepted, the next driver try). Every run has a time
# limit, so a program that waits in open() fails the test instead of
# hanging it. POSIX only.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900
fixture driver good.bin prefix=9 size=700

# Songs: a pipe, a device, standard input from a pipe that never ends;
# the songs after them are converted.
fresh
mkfifo s/PIPE.MBM
fixture song s/AFTER.MBM kit=NONE
ln -s /dev/zero s/ZERO.MBM
limited "" "$prog" s/PIPE.MBM s/ZERO.MBM /dev/stdin s/AFTER.MBM < <(yes)
expect_status 0 "special songs"
expect_err 'load error(s/PIPE.MBM).\nload error(s/ZERO.MBM).\nload error(/dev/stdin).\nload error(s/NONE.MBK).\n' "special songs"
check_conversion s/AFTER.KSS s/AFTER.MBM
[ -e s/PIPE.KSS ] && fail "a KSS file for the pipe"

# Kit candidates that are pipes, under their exact names, under another
# letter case, and as DEFAULT.MBK: none is accepted, the next is tried (a
# pipe of the exact name is that candidate: no other spelling stands in).
# what|pipes|files|kit used|stderr
while IFS='|' read -r what pipes files used err; do
  [ -z "$what" ] && continue
  fresh
  fixture song s/TUNE.MBM kit=ROCK
  for p in $pipes; do mkfifo "s/$p"; done
  for f in $files; do fixture kit "s/$f" size=32824 seed=${#f}; done
  limited "" "$prog" s/TUNE.MBM
  expect_status 0 "$what"
  expect_err "$err" "$what"
  check_conversion s/TUNE.KSS s/TUNE.MBM "${used:+s/$used}"
done <<'TABLE'
named kit a pipe|ROCK.MBK|TUNE.MBK|TUNE.MBK|load error(s/ROCK.MBK).\n
named kit a pipe in another case|rock.mbk|DEFAULT.MBK|DEFAULT.MBK|load error(s/ROCK.MBK).\n
named kit a pipe, a file in another case|ROCK.MBK|rock.mbk DEFAULT.MBK|DEFAULT.MBK|load error(s/ROCK.MBK).\n
song's kit a pipe|ROCK.MBK TUNE.MBK|DEFAULT.MBK|DEFAULT.MBK|load error(s/ROCK.MBK).\n
every candidate a pipe|ROCK.MBK tune.mbk DEFAULT.MBK||-|load error(s/ROCK.MBK).\n
default kit a pipe in another case|Default.mbk||-|load error(s/ROCK.MBK).\n
a pipe and a file spelled alike|Rock.mbk|rock.mbk|rock.mbk|
TABLE

# Sockets as song, kit and driver: the song's load error, the next kit
# candidate and the next driver try. A socket of the exact name is that
# candidate: the file spelled otherwise beside it does not stand in.
fresh
fixture song s/TUNE.MBM kit=ROCK
fixture kit s/rock.mbk size=32824 seed=3
fixture kit s/TUNE.MBK size=32824 seed=4
mv bin/MBDRV.BIN driver.keep
cp good.bin MBDRV.BIN
fixture driver bin/mbdrv.bin prefix=5 size=650
limited "" "$fault_run" --socket s/SOCK.MBM --socket s/ROCK.MBK --socket bin/MBDRV.BIN -- \
  "$prog" s/SOCK.MBM s/TUNE.MBM
expect_status 0 "sockets"
expect_err 'load error(s/SOCK.MBM).\nload error(s/ROCK.MBK).\n' "sockets"
[ -S s/SOCK.MBM ] && [ -S s/ROCK.MBK ] && [ -S bin/MBDRV.BIN ] || fail "sockets: not made"
[ -e s/SOCK.KSS ] && fail "a KSS file for the socket"
check_conversion s/TUNE.KSS s/TUNE.MBM s/TUNE.MBK driver=good.bin
rm -f bin/MBDRV.BIN bin/mbdrv.bin MBDRV.BIN
mv driver.keep bin/MBDRV.BIN

# Driver tries that meet pipes go on to the next try; four pipes are no
# driver at all.
fresh
fixture song s/TUNE.MBM kit=NONE
mv bin/MBDRV.BIN driver.keep
mkfifo bin/MBDRV.BIN MBDRV.BIN bin/MBR143.001
cp good.bin MBR143.001
limited "" "$prog" s/TUNE.MBM
expect_status 0 "driver tries meet pipes"
expect_err 'load error(s/NONE.MBK).\n' "driver tries meet pipes"
check_conversion s/TUNE.KSS s/TUNE.MBM - driver=good.bin
rm MBR143.001 && mkfifo mbr143.001
limited "" "$prog" s/TUNE.MBM
expect_status 1 "every driver a pipe"
expect_err 'load error(MBDRV.BIN).\n' "every driver a pipe"
rm -f bin/MBDRV.BIN MBDRV.BIN bin/MBR143.001 mbr143.001
mv driver.keep bin/MBDRV.BIN

finish
