#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: the emulator that
# ctest puts in front of every test program, and $KSSPACK_RUN of the
# end-to-end scripts.   wine-run.sh PROGRAM.exe ARGS...
# Uses $WINEPREFIX when set, else a 32-bit prefix of its own in the temp
# folder, made on first use.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/ksspack-wine-$(id -u)}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  ) 9>"$WINEPREFIX/.ksspack-lock"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-run.sh: no Wine prefix could be made in $WINEPREFIX" >&2
    exit 125
  fi
fi
exec wine "$@"
