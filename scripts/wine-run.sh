#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one place where Wine is set up and started, for everything that runs
# Windows programs of the cross build.
#   wine-run.sh PROGRAM.exe ARGS...  runs it under Wine: the emulator that
#                                    ctest puts in front of every test
#                                    program, and $KSSPACK_RUN of the
#                                    end-to-end scripts
#   wine-run.sh --start              makes the prefix and starts a server
#                                    that stays until --stop (so the tests
#                                    do not each wait for Wine's helpers)
#   wine-run.sh --stop               ends that server
# Uses $WINEPREFIX when set (scripts/test.sh makes one per run), else a
# 32-bit prefix of its own in the temp folder, made on first use.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/ksspack-wine-$(id -u)}

if [ "${1:-}" = --stop ]; then
  wineserver -k 2>/dev/null
  exit 0
fi

mkdir -p "$WINEPREFIX" || exit 125
# Wine needs its server and helper processes. Without a running server the
# first program would start them, and they would keep that program's
# output pipes open, so a test reading them would wait for ever. So: one
# server at a time, started here when none runs, and the helpers brought
# up with nothing attached. The server stays a minute after the last
# program, or until --stop when --start began it.
persist=-p60
[ "${1:-}" = --start ] && persist=-p
(
  flock 9
  # The server lives on: it must not hold the lock.
  if wineserver "$persist" 9>&-; then
    wineboot -i 9>&-
  fi
) 9>"$WINEPREFIX/.ksspack-lock" </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
  echo "wine-run.sh: no Wine prefix could be made in $WINEPREFIX" >&2
  exit 125
fi
# Debian's 32-bit loader: wine64 alone would end i686 programs at once,
# with status 0 and no output.
if [ -x /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "wine-run.sh: no 32-bit Wine (package wine32:i386)" >&2
  exit 125
fi
[ "${1:-}" = --start ] && exit 0
exec wine "$@"
