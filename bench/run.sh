#!/bin/bash
# The timing table, then the instruction table.
#   bash bench/run.sh [BUILD_DIR]
set -euo pipefail
here=$(dirname "$0")
build=${1:-$here/../build/native}
"$build/zev_bench" --benchmark_min_time=0.1
echo
bash "$here/callgrind.sh" "$build" 1000
