#!/usr/bin/env bash
# Configures and builds the given presets (default: those the main job
# uses). Quiet while a step succeeds; when one fails, prints its whole
# output (kept in build/<preset>.log).
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
if ((${#presets[@]} == 0)); then
  archs=$(python3 tools/winabi.py archs)
  presets=(native)
  for arch in $archs; do
    presets+=("win-$arch")
  done
fi
mkdir -p build
for p in "${presets[@]}"; do
  echo "== build $p"
  log="build/$p.log"
  if ! { cmake --preset "$p" && cmake --build --preset "$p" -- -j2; } >"$log" 2>&1; then
    cat "$log"
    echo "== build $p failed (output above, also in $log)" >&2
    exit 1
  fi
done
