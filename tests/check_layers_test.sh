#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer check itself, on small trees made here: it must pass a tree
# that follows the layers and fail each kind of break.
set -u
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/ksspack-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE:INCLUDE...: a src/ tree whose FILEs include the INCLUDEs.
tree() {
  local dir="$work/$1"
  shift
  mkdir -p "$dir"/{front,convert,driver,kss,platform,portable}
  for pair in "$@"; do
    mkdir -p "$(dirname "$dir/${pair%%:*}")"
    printf '#include <string>\n#include "%s"\n' "${pair#*:}" >>"$dir/${pair%%:*}"
  done
  echo "$dir"
}
expect() {
  local want=$1 dir=$2
  bash "$check" "$dir" >"$work/out" 2>&1
  local got=$?
  if { [ "$want" = pass ] && [ "$got" != 0 ]; } || { [ "$want" = fail ] && [ "$got" = 0 ]; }; then
    echo "FAIL: expected $want for $(basename "$dir"):" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
}

expect pass "$(tree good front/main.cpp:convert/c.h convert/c.cpp:kss/k.h \
  convert/c.h:driver/d.h driver/d.cpp:platform/p.h kss/k.h:kss/b.h kss/k.cpp:platform/p.h \
  platform/p.cpp:platform/p.h kss/k_test.cpp:kss/k.h kss/k_test.cpp:platform/p.h \
  kss/k_test.cpp:fixtures.h kss/k_test.cpp:test_files.h \
  platform/p.cpp:portable/r.h front/main.cpp:portable/r.h convert/c.cpp:portable/r.h \
  driver/d.cpp:portable/r.h kss/k.cpp:portable/r.h portable/r.cpp:portable/r.h \
  portable/r_test.cpp:portable/r.h portable/r_test.cpp:test_files.h)"
expect fail "$(tree upward driver/d.cpp:front/file_names.h)"
expect fail "$(tree upward_two convert/c.cpp:front/options.h)"
expect fail "$(tree upward_header kss/k.h:convert/c.h)"
expect fail "$(tree sibling kss/k.cpp:driver/d.h)"
expect fail "$(tree platform_up platform/p.cpp:kss/k.h)"
expect fail "$(tree portable_up portable/r.cpp:platform/p.h)"
expect fail "$(tree portable_up_header portable/r.h:kss/k.h)"
expect fail "$(tree portable_test_up portable/r_test.cpp:platform/p.h)"
expect fail "$(tree no_folder convert/c.cpp:fixtures.h)"
expect fail "$(tree unknown_folder tools/t.cpp:platform/p.h)"
# Unit tests under src/ keep the layers too: a layer above, or a tests/
# header beyond the test support ones, sends the test to tests/.
expect fail "$(tree test_upward kss/k_test.cpp:convert/c.h)"
expect fail "$(tree test_sibling driver/d_test.cpp:kss/k.h)"
expect fail "$(tree test_player kss/k_test.cpp:z80_player.h)"
expect fail "$(tree support_in_product kss/k.cpp:test_files.h)"
[ "$failures" = 0 ]
