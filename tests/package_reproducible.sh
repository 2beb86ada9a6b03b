#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages are reproducible: scripts/package.sh run again in a clone of
# this checkout in another folder (with the checkout's tracked files as
# they are now), under umask 077, writes packages with the same sha256 as
# those in DIST-FOLDER, written from this checkout (under the usual umask
# 022). Run by the "package" stage of scripts/test.sh after package.sh.
# Usage: tests/package_reproducible.sh DIST-FOLDER
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "Usage: tests/package_reproducible.sh DIST-FOLDER" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ksspack-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

clone="$work/another/place/ksspack"
(
  umask 077
  git clone -q --no-hardlinks "$source_dir" "$clone"
  (cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$clone"
  # Files added here but not committed are tracked there too.
  git -C "$clone" add -A
  cd "$clone"
  scripts/package.sh >"$work/package.log" 2>&1
) || { tail -30 "$work/package.log" >&2; echo "FAIL: package.sh in $clone failed" >&2; exit 1; }

if ! diff <(cd "$dist" && sha256sum ksspack[-_]* SHA256SUMS) \
  <(cd "$clone/dist" && sha256sum ksspack[-_]* SHA256SUMS) >"$work/diff.txt"; then
  echo "FAIL: packages built in $clone under umask 077 differ (< here, > there):" >&2
  cat "$work/diff.txt" >&2
  exit 1
fi
echo "packages reproducible: $(cd "$dist" && ls | wc -l) files, the same sha256 from two folders and umasks"
