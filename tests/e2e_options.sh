#!/usr/bin/env bash
# The option and song loop.
set -e
. "$(dirname "$0")/e2e_lib.sh"
echo ok
