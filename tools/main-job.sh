#!/usr/bin/env bash
# The main job: sets up the machine, builds the native libraries and the
# Windows DLLs, and runs the demo session through each of them: the native
# builds directly, the DLLs under wine with the simulated FTD2XX.dll's
# folder (build/win-*/sim) on the DLL search path.
# The libraries and their architectures come from src/plugin/variants.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
archs=$(python3 tools/winabi.py archs)
presets=(native)
for arch in $archs; do
  presets+=("win-$arch")
done
bash tools/build.sh "${presets[@]}"
export WINEPREFIX="$root/build/wine-prefix" WINEDEBUG=-all

echo
echo "######## native libraries (Linux) ########"
libs=$(python3 tools/winabi.py variants)
for lib in $libs; do
  "build/native/demo_${lib,,}"
  echo
done
echo "######## Windows DLLs under wine ########"
for arch in $archs; do
  libs=$(python3 tools/winabi.py variants --arch "$arch")
  for lib in $libs; do
    (cd "build/win-$arch" && WINEPATH="$PWD/sim" timeout 120 wine "demo_${lib,,}.exe")
    echo
  done
done
for arch in $archs; do
  libs=$(python3 tools/winabi.py variants --arch "$arch")
  for lib in $libs; do
    python3 tools/winabi.py check --dll "$lib" "build/win-$arch/$lib.dll"
  done
done
