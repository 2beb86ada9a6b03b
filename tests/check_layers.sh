#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the code under src/ depends one way only:
#   front -> convert -> driver, kss -> platform
# A file may include headers of its own folder and of the folders below
# it; never of a folder above it, and driver/ and kss/ never each other.
# The unit tests beside the code (*_test.cpp) are left out: a test may
# build its inputs with any layer. Every quoted include of a product file
# must name its folder ("kss/boot_image.h").
#   tests/check_layers.sh [SRC]   (default: src/ of this checkout)
# Prints each include that breaks the rule and fails.
set -u
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# What each folder may include besides itself.
declare -A allowed=(
  [front]="convert driver kss platform"
  [convert]="driver kss platform"
  [driver]="platform"
  [kss]="platform"
  [platform]=""
)

broken=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "check_layers: $rel: folder '$folder' is in no layer" >&2
    broken=1
    continue
  fi
  while IFS= read -r header; do
    target=${header%%/*}
    [ "$target" = "$folder" ] && continue
    if [ "$target" = "$header" ] || [ -z "${allowed[$target]+set}" ]; then
      echo "check_layers: $rel includes \"$header\", which names no folder of src/" >&2
      broken=1
      continue
    fi
    case " ${allowed[$folder]} " in *" $target "*) continue ;; esac
    echo "check_layers: $rel includes \"$header\": $folder/ is below $target/" >&2
    broken=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' | sort)

if [ "$broken" = 0 ]; then
  echo "check_layers: no include under src/ breaks the layers"
fi
exit "$broken"
