#!/usr/bin/env bash
# ./run demo: the tools' main jobs on a fresh virtual board.
set -euo pipefail
build=$1
echo "demo: not yet written"
