#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the code under src/ depends one way only:
#   front -> convert -> driver, kss -> platform -> portable
# A file may include headers of its own folder and of the folders below
# it; never of a folder above it, and driver/ and kss/ never each other.
# portable/ (the same code on every system) is below all and includes
# nothing of src/ but itself.
# The unit tests beside the code (*_test.cpp) keep the same rule, and may
# also include the test support headers of tests/ (test_files.h,
# fixtures.h); a test that needs a layer above belongs in tests/. Every
# quoted include of a product file must name its folder ("kss/boot_image.h").
#   tests/check_layers.sh [SRC]   (default: src/ of this checkout)
# Prints each include that breaks the rule and fails.
set -u
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# What each folder may include besides itself.
declare -A allowed=(
  [front]="convert driver kss platform portable"
  [convert]="driver kss platform portable"
  [driver]="platform portable"
  [kss]="platform portable"
  [platform]="portable"
  [portable]=""
)

# Headers of tests/ that a unit test under src/ may include.
test_support=" test_files.h fixtures.h "

broken=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "check_layers: $rel: folder '$folder' is in no layer" >&2
    broken=1
    continue
  fi
  is_test=no
  case "$rel" in *_test.cpp) is_test=yes ;; esac
  while IFS= read -r header; do
    if [ "$is_test" = yes ]; then
      case "$test_support" in *" $header "*) continue ;; esac
    fi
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
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$broken" = 0 ]; then
  echo "check_layers: no include under src/ breaks the layers"
fi
exit "$broken"
