#!/usr/bin/env bash
# Checks that the code under src/ depends one way only:
#   front -> convert -> driver, kss -> platform
# A file may include headers of its own folder and of the folders below
# it; never of a folder above it, and driver/ and kss/ never each other.
# The unit tests beside the code (*_test.cpp) are left out: a test may
# build its inputs with any layer. Every quoted include of a product file
# must name its folder ("kss/boot_image.h").
#   tests/check_layers.sh [SRC]   (default: src/ of this checkout)
# Prints each include that breaks the rule and fails; a pending one (see
# below) is printed as such and does not fail.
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

# Includes that break the rule and wait for their fix, as FILE:HEADER
# relative to src/. Each is printed, but passes; remove it when it is gone.
pending=(
  convert/convert_song.cpp:front/file_names.h
  driver/driver_image.cpp:front/file_names.h
)

broken=0
found_pending=()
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
    is_pending=0
    for entry in "${pending[@]}"; do
      [ "$entry" = "$rel:$header" ] && is_pending=1
    done
    if [ "$is_pending" = 1 ]; then
      found_pending+=("$rel:$header")
      echo "check_layers: pending: $rel includes \"$header\" ($folder/ is below $target/)"
    else
      echo "check_layers: $rel includes \"$header\": $folder/ is below $target/" >&2
      broken=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' | sort)

# A pending entry that no longer occurs is only a reminder.
for entry in "${pending[@]}"; do
  case " ${found_pending[*]:-} " in *" $entry "*) ;; *)
    echo "check_layers: note: pending $entry is fixed; remove it from the list" ;;
  esac
done
if [ "$broken" = 0 ]; then
  echo "check_layers: no include under src/ breaks the layers" \
    "(${#found_pending[@]} pending)"
fi
exit "$broken"
