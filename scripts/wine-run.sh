#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: the emulator that
# ctest puts in front of every test program, and $KSSPACK_RUN of the
# end-to-end scripts.   wine-run.sh PROGRAM.exe ARGS...
# Uses $WINEPREFIX when set (scripts/test.sh makes one per run), else a
# 32-bit prefix of its own in the temp folder, made on first use.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/ksspack-wine-$(id -u)}
mkdir -p "$WINEPREFIX" || exit 125

# Wine needs its server and helper processes. Without a running server the
# first program would start them, and they would keep that program's
# output pipes open, so a test reading them would wait for ever. So: one
# server at a time, started here when none runs (it stays a minute after
# the last program), and the helpers brought up with nothing attached.
(
  flock 9
  # The server lives on: it must not hold the lock.
  if wineserver -p60 9>&-; then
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
exec wine "$@"
