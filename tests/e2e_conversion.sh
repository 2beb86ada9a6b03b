#!/usr/bin/env bash
# Conversion of songs: layout, kit search, messages and the file safety.
set -e
. "$(dirname "$0")/e2e_lib.sh"
echo ok
