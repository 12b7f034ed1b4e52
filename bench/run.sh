#!/bin/bash
# The timing table, the instruction table, the waits tables, then the
# system calls per exchange on the tty transport.
#   bash bench/run.sh [BUILD_DIR]
set -euo pipefail
here=$(dirname "$0")
build=${1:-$here/../build/native}
"$build/zev_bench" --benchmark_min_time=0.1
echo
bash "$here/callgrind.sh" "$build" 1000
echo
"$build/zev_waits"
echo
bash "$here/syscalls.sh" "$build"
