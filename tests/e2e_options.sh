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

# Option names follow the locale's case mapping, which is in force
# before the first argument is read: in a locale made here, where 0xE4
# upper-cases to 'D', "-\xE4 1" sets the device; in the C locale the
# same words are two song paths. Only for a program that runs here as it
# is: under qemu the locale's files would be the host's, and Wine reads
# option names by the Windows user's locale (e2e_windows.sh).
loc="$work/locales"
mkdir -p "$loc"
cat >"$work/upper_d" <<'EOF'
comment_char %
escape_char /
LC_CTYPE
upper <U0044>
lower <U0064>;<U00E4>
toupper (<U0064>,<U0044>);(<U00E4>,<U0044>)
END LC_CTYPE
EOF
# localedef warns, with status 1, of the categories left out.
localedef -c -i "$work/upper_d" -f ISO-8859-1 "$loc/xx_XX.ISO-8859-1" >/dev/null 2>&1 || true
umlaut=$(printf -- '-\xe4')
if [ -n "$run_prefix" ]; then
  :
elif [ "$(LOCPATH=$loc LC_ALL=xx_XX.ISO-8859-1 locale charmap 2>/dev/null)" = ISO-8859-1 ]; then
  rm -f ./*.KSS
  run env LOCPATH="$loc" LC_ALL=xx_XX.ISO-8859-1 "$prog" "$umlaut" 1 ONE.MBM
  expect_status 0 "an option name by the locale's case mapping"
  expect_err '' "an option name by the locale's case mapping"
  check_conversion ONE.KSS ONE.MBM KIT.MBK device=1 pal=0
  rm -f ./*.KSS
  run env LC_ALL=C "$prog" "$umlaut" 1 ONE.MBM
  expect_err 'load error(-\xe4).\nload error(1).\n' "the same words in the C locale"
  check_conversion ONE.KSS ONE.MBM KIT.MBK device=0 pal=0
else
  skip "no locale could be made (localedef, locales package)"
fi

finish
