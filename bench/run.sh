#!/usr/bin/env bash
# ./run bench: the benchmarks.
set -euo pipefail
build=$1
echo "bench: not yet written"
