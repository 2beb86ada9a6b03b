#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy, with the repository's .clang-tidy, on every file under
# src/ that the build folder's compile_commands.json compiles (the unit
# tests beside the code included), and on the src/ headers they include.
# Any finding fails the run.
#   scripts/tidy.sh [BUILD]   (default: build, the native build of
#                              scripts/test.sh, configured with
#                              -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "tidy.sh: no $database (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 2
fi
# CMake writes one "file" entry per line.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" |
  grep "^$root/src/" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: $database compiles nothing under src/" >&2
  exit 2
fi
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp "${TMPDIR:-/tmp}/ksspack-tidy.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    --header-filter="^$root/src/" >"$log" 2>&1 || status=$?
# The counts of warnings in system headers, which the filter drops, are
# noise; everything else is a finding or a failure to parse.
grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy.sh: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "tidy.sh: ${#files[@]} files clean"
