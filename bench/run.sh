#!/usr/bin/env bash
# ./run bench: the benchmarks, against fresh virtual boards only.
set -euo pipefail
build=$1
echo "== port accesses on the virtual board =="
"$build/bench/bench_ports"
echo
echo "== qelflash commands on fresh virtual boards =="
"$build/bench/bench_tools" "$build"
