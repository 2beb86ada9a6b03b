#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The option and song loop: values in force per song, option names, and
# arguments that only look like options.
set -e
. "$(dirname "$0")/e2e_lib.sh"

prog=$(program_copy "$work/bin")
fixture driver bin/MBDRV.BIN prefix=3 size=700
for s in ONE TWO THREE TUNE; do fixture song "$s.MBM" kit=KIT title="$s" seed=${#s}; done
fixture kit KIT.MBK size=32824

# args|expected stderr|then: kss=song:device:pal ...
while IFS='|' read -r args err expect; do
  [ -z "$args" ] && continue
  rm -f ./*.KSS
  eval "set -- $args"
  run "$prog" "$@"
  expect_status 0 "$args"
  expect_err "$err" "$args"
  for e in $expect; do
    IFS=: read -r name device pal <<<"$e"
    check_conversion "$name.KSS" "$name.MBM" KIT.MBK device="$device" pal="$pal"
  done
  # Only the songs named are converted.
  [ "$(ls ./*.KSS 2>/dev/null | wc -l)" -eq "$(echo $expect | wc -w)" ] || fail "$args: other files written"
done <<'TABLE'
-d 1 ONE.MBM -s 50 TWO.MBM -d 2 THREE.MBM||ONE:1:0 TWO:1:1 THREE:2:1
-D 1 -S 50 ONE.MBM||ONE:1:1
TUNE.MBM||TUNE:0:0
-s 51 ONE.MBM -s 0 TWO.MBM -s PAL THREE.MBM||ONE:0:0 TWO:0:0 THREE:0:0
-s 50Hz ONE.MBM -s +50 TWO.MBM -s 4294967346 THREE.MBM||ONE:0:1 TWO:0:1 THREE:0:1
-d 3 ONE.MBM -d 7 TWO.MBM -d -1 THREE.MBM||ONE:3:0 TWO:7:0 THREE:-1:0
-d 2147483647 ONE.MBM -d -2147483648 TWO.MBM -d 2147483648 -s 2147483647 THREE.MBM||ONE:2147483647:0 TWO:-2147483648:0 THREE:-2147483648:0
-d -s 50 TUNE.MBM|load error(50).\n|TUNE:0:0
-d TUNE.MBM||
TUNE.MBM -d 1 -s|| TUNE:0:0
-d 1 -s 50||
-d5 --d -dev /d|load error(-d5).\nload error(--d).\nload error(-dev).\nload error(/d).\n|
"" "*.MBM" "ONE?.MBM"|load error().\nload error(*.MBM).\nload error(ONE?.MBM).\n|
TABLE

# The same song twice: converted twice, the second replacing the first.
rm -f ./*.KSS
run "$prog" -s 50 ONE.MBM -s 60 ONE.MBM
expect_err '' "same song twice"
check_conversion ONE.KSS ONE.MBM KIT.MBK device=0 pal=0

finish
