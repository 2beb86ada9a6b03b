#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds ksspack and its demo in build-demo/ and converts the demo song:
# build-demo/demo/DEMO.KSS, and DEMO.WAV beside it (rendered in libgme).
# Installs the Debian packages it needs when they are missing (as root,
# with apt-get install -y). Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_missing.sh cmake ninja-build g++ pasmo libgme-dev

cmake -S . -B build-demo -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo --target demo
echo "demo: $(pwd)/build-demo/demo/DEMO.KSS"
if [ -f build-demo/demo/DEMO.WAV ]; then
  echo "demo: $(pwd)/build-demo/demo/DEMO.WAV"
fi
