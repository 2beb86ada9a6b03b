#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz) and runs each for SECONDS, all at
# once. Fails on any crash, leak, sanitizer report or broken property; the
# input that found it is left in build-fuzz/artifacts/ and printed in hex,
# ready for fuzz/regression/TARGET/NAME.hex. The targets and their input
# limits are those of fuzz/targets.txt; no TARGET means all of them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

declare -A max_len=()
all_targets=()
while read -r name limit _; do
  case $name in '' | '#'*) continue ;; esac
  all_targets+=("$name")
  max_len[$name]=$limit
done <fuzz/targets.txt
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [ -z "${max_len[$target]:-}" ]; then
    echo "fuzz.sh: no fuzz target '$target' (fuzz/targets.txt has: ${all_targets[*]})" >&2
    exit 2
  fi
done
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DKSSPACK_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/artifacts" "$build/logs"

# Every regression input first: a fault that came back fails at once.
for target in "${targets[@]}"; do
  inputs=(--seeds)
  [ -d "fuzz/regression/$target" ] && inputs+=("fuzz/regression/$target")
  "$build/fuzz/fuzz_${target}_replay" "${inputs[@]}" >/dev/null
done

pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  "$build/fuzz/fuzz_${target}_replay" --write-seeds "$corpus" >/dev/null
  "$build/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "== fuzz_$target FAILED; log tail:"
    tail -n 40 "$build/logs/$target.log"
    for artifact in "$build/artifacts/$target-"*; do
      [ -f "$artifact" ] || continue
      echo "-- $artifact ($(stat -c %s "$artifact") bytes):"
      od -An -v -tx1 "$artifact" | head -n 64
    done
  fi
done

# final_stat LOG NAME: the last value libFuzzer printed as stat::NAME.
final_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }
printf '%-12s %12s %10s %8s %8s\n' target executions exec/s corpus peak_MB
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  printf '%-12s %12s %10s %8s %8s\n' "$target" "$(final_stat "$log" number_of_executed_units)" \
    "$(final_stat "$log" average_exec_per_sec)" "$corpus" "$(final_stat "$log" peak_rss_mb)"
done
exit "$failed"
