#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs those of the Debian packages named that are not installed yet
# (as root, with apt-get install -y). Options before the names (such as
# --no-install-recommends) go to apt-get. Waits up to ten minutes for
# another apt or dpkg run to release the package lock; a failed package
# list update fails the run.
# Usage: scripts/install_missing.sh [APT-OPTION...] PKG...
set -euo pipefail
options=()
while [ $# -gt 0 ] && [ "${1#--}" != "$1" ]; do
  options+=("$1")
  shift
done
need=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  lock=(-o DPkg::Lock::Timeout=600)
  apt-get "${lock[@]}" update -qq
  apt-get "${lock[@]}" install -y -qq "${options[@]}" "${need[@]}"
fi
