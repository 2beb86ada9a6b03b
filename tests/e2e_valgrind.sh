#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program under valgrind's memcheck, converting songs with a kit and
# without, refusing one, and printing its usage text: no memory error and
# no leak of any kind.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=7 size=900
mkdir s
fixture song s/KIT.MBM kit=ROCK size=3000
fixture kit s/ROCK.MBK size=40000
fixture song s/NOKIT.MBM kit=NONE
fixture song s/FF.MBM first=255

# Linked in, libstdc++ keeps the pool it throws from when memory is out,
# allocated once at start and never given back: valgrind frees it only
# in a shared libstdc++. Passed over, and nothing else.
cat >"$work/libstdcxx.supp" <<'EOF'
{
   libstdc++ emergency exception pool, one block made at start
   Memcheck:Leak
   match-leak-kinds: reachable
   fun:malloc
   fun:_GLOBAL__sub_I_eh_alloc.cc
}
EOF
memcheck() {
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --suppressions="$work/libstdcxx.supp" "$@"
}

run memcheck "$prog" -d 1 s/KIT.MBM -s 50 s/NOKIT.MBM s/FF.MBM s/MISSING.MBM
expect_status 0 "songs"
expect_err 'load error(s/NONE.MBK).\nformat error(s/FF.MBM).\nload error(s/MISSING.MBM).\n' "songs"
check_conversion s/KIT.KSS s/KIT.MBM s/ROCK.MBK device=1
check_conversion s/NOKIT.KSS s/NOKIT.MBM - device=1 pal=1

run memcheck "$prog"
expect_status 0 "usage"
grep -q '^Usage: ' err.txt || fail "usage: no usage text"

rm bin/MBDRV.BIN
run memcheck "$prog" s/KIT.MBM
expect_status 1 "no driver"
expect_err 'load error(MBDRV.BIN).\n' "no driver"

finish
