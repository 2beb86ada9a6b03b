# SPDX-License-Identifier: MIT
# Shared by the end-to-end scripts. Each script runs in a fresh temp folder
# and calls the program through $KSSPACK_RUN (empty natively, a Wine
# wrapper for the Windows build).
set -u
: "${KSSPACK:?program under test}"
: "${KSSPACK_FIXTURE:?fixture tool}"
run_prefix=${KSSPACK_RUN:-}
# The system the program was built for: "Windows" for the cross build
# that runs under Wine.
target=${KSSPACK_TARGET:-$(uname -s)}
on_windows() { [ "$target" = Windows ]; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ksspack-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# skip WHAT: a part that cannot be set up here. The script then ends as
# skipped (77, ctest's SKIP_RETURN_CODE) unless something failed.
skipped=0
skip() {
  echo "skipped: $*" >&2
  skipped=$((skipped + 1))
}

fixture() { $run_prefix "$KSSPACK_FIXTURE" "$@" || { echo "fixture $* failed" >&2; exit 2; }; }

# check_conversion KSS SONG [KIT] [driver=D] [device=N] [pal=1]: the file
# is exactly the conversion of SONG with KIT (none when omitted, empty or
# "-") and the driver D (bin/MBDRV.BIN when not given), with the device
# code N (0) and PAL timing when asked.
check_conversion() {
  local kss=$1 song=$2 kit=${3:-}
  shift 2
  [ $# -gt 0 ] && shift
  local kitarg=()
  [ -n "$kit" ] && [ "$kit" != - ] && kitarg=(kit="$kit")
  $run_prefix "$KSSPACK_FIXTURE" check "$kss" driver=bin/MBDRV.BIN song="$song" "${kitarg[@]}" "$@" ||
    fail "$kss is not the conversion of $song with kit ${kit:-none} $*"
}

# fresh: an empty folder s/ for the next case.
fresh() { rm -rf s && mkdir s; }

# no_temp FOLDER WHAT: no temporary file of the program is left in FOLDER.
no_temp() {
  if ls -A "$1" | grep -q '^\.ksspack-'; then fail "$2: temporary file left in $1"; fi
  return 0
}

# Copies the program into a folder of its own (so a driver beside it is
# under the test's control) and prints the copy's path.
program_copy() {
  local dir=$1
  mkdir -p "$dir"
  cp "$KSSPACK" "$dir/"
  echo "$dir/$(basename "$KSSPACK")"
}

# shown_path FULL_POSIX_PATH: the path as the program names it. Natively
# the same; under Wine the Windows path that Wine maps it to (Z:\...).
shown_path() {
  if on_windows; then
    $run_prefix winepath.exe -w "$1" 2>/dev/null | tr -d '\r'
  else
    printf '%s\n' "$1"
  fi
}

# Ways of writing an output: "unnamed" where the system makes files
# without a name (Linux), "named" for a named temporary file (always on
# Windows; natively where fault_run can make the file system refuse
# unnamed files). ways prints those that can be made here; use_way WAY
# sets way_run, what a run of WAY starts with (run starts so itself), and
# way_options, the fault_run options that make WAY in a run under
# fault_run already.
fault_run=$(dirname "$KSSPACK_FIXTURE")/ksspack_fault_run
named_ok=no
if on_windows; then
  named_ok=yes
elif [ -z "$run_prefix" ] && [ -x "$fault_run" ] &&
  "$fault_run" --no-tmpfile -- /bin/true >/dev/null 2>&1; then
  named_ok=yes
fi
# ways runs in a subshell ($(ways)): a way it leaves out is marked in a
# file, and finish counts it as a skipped part.
ways() {
  on_windows || echo unnamed
  if [ "$named_ok" = yes ]; then
    echo named
  else
    : >"$work/.named-way-left-out"
  fi
}
way_run=()
way_options=()
use_way() {
  way_run=()
  way_options=()
  if [ "$1" = named ] && ! on_windows; then
    way_run=("$fault_run" --no-tmpfile --)
    way_options=(--no-tmpfile)
  fi
}

# run PROGRAM ARGS...: runs it (in the way of writing of use_way), leaving
# stdout in out.txt, stderr in err.txt and the exit status in $status.
# Line ends are made plain, since a Windows console program writes CR LF.
run() {
  local program=$1
  shift
  set +e
  $run_prefix "${way_run[@]}" "$program" "$@" >"$work/out.txt" 2>"$work/err.raw"
  status=$?
  set -e
  tr -d '\r' <"$work/err.raw" >"$work/err.txt"
}

# expect_err TEXT: stderr is exactly TEXT (printf format, no arguments).
expect_err() {
  local want
  want=$(printf "$1"; echo x)
  local got
  got=$(cat "$work/err.txt"; echo x)
  [ "$got" = "$want" ] || fail "stderr: wanted [${want%x}] got [${got%x}] ($2)"
  [ -s "$work/out.txt" ] && fail "stdout written ($2)"
  return 0
}

# runs COMMAND ARGS...: like run, for a command line that is not the
# program alone (a helper or a shell that sets limits first); no prefix.
runs() {
  set +e
  "$@" >"$work/out.txt" 2>"$work/err.raw"
  status=$?
  set -e
  tr -d '\r' <"$work/err.raw" >"$work/err.txt"
}

# limited LIMITS COMMAND ARGS...: like runs, COMMAND started by a shell
# that runs LIMITS first (ulimit, umask; "" for none), and killed after 20
# seconds, so that a run that waits fails the test instead of hanging it.
limited() {
  local limits=$1
  shift
  set +e
  timeout -s KILL 20 bash -c "$limits"'
exec "$@"' sh "$@" >"$work/out.txt" 2>"$work/err.raw"
  status=$?
  set -e
  tr -d '\r' <"$work/err.raw" >"$work/err.txt"
  [ "$status" = 137 ] && fail "$* blocked"
  return 0
}

expect_status() { [ "$status" = "$1" ] || fail "status $status, wanted $1 ($2)"; }

finish() {
  if [ -e "$work/.named-way-left-out" ]; then
    skip "unnamed files cannot be refused here: the named temporary file untested"
  fi
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  if [ "$skipped" -ne 0 ]; then
    echo "ok, but $skipped part(s) skipped"
    exit 77
  fi
  echo "ok"
}
