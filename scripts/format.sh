#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out every tracked C++ file with the repository's .clang-format.
# With --check it changes nothing and fails, listing the files, when any
# file differs from that layout (the native test stage runs it so).
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  differ=0
  for file in "${files[@]}"; do
    if ! clang-format --style=file "$file" | cmp -s - "$file"; then
      echo "format.sh: $file differs from .clang-format's layout" >&2
      differ=1
    fi
  done
  [ "$differ" = 0 ] && echo "format.sh: ${#files[@]} files laid out as .clang-format says"
  exit "$differ"
fi
clang-format --style=file -i "${files[@]}"
