#!/usr/bin/env bash
# The main job: sets up the machine, builds the native libraries and the
# Windows DLLs, and runs the demo session through each of them: the native
# builds directly, the DLLs under wine with the simulated FTD2XX.dll's
# folder (build/win-*/sim) on the DLL search path. It ends with a scripted
# session of the tool zev through every library, natively and under wine.
# The libraries and their architectures come from src/plugin/variants.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
# build.sh builds, by default, the native tree and a Windows tree per architecture.
bash tools/build.sh
archs=$(python3 tools/winabi.py archs)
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

# ---- the tool: the same short session through every library ----
# Simulated bus: an unrelated USB serial adapter, unit 3 with input word
# 0x1A2B, unit 7.
export ZEV_SIM_UNITS=foreign,3:in=1A2B,7
export ZEV_SIM_STATE="$root/build/zev-session.state"
shown=0
session() { # LABEL ZEV-COMMAND...
  local label=$1
  shift
  # The units keep their words from one zev process to the next, as real
  # units do.
  rm -f "$ZEV_SIM_STATE"
  echo
  echo "---- zev through $label ----"
  echo "\$ zev --sim scan --to 15"
  "$@" --sim scan --to 15
  echo "\$ zev --sim write 3 0x00F0 -- readback 3 -- bit 3 0 on -- readback 3"
  "$@" --sim write 3 0x00F0 -- readback 3 -- bit 3 0 on -- readback 3
  echo "\$ zev --sim watch 3 --interval 50 --count 3 | cat"
  "$@" --sim watch 3 --interval 50 --count 3 | cat
  echo "\$ zev --sim --json read 3 -- readback 3"
  "$@" --sim --json read 3 -- readback 3
  shown=$((shown + 1))
} 2>&1

echo
echo "######## the tool zev ########"
for lib in $(python3 tools/winabi.py variants); do
  session "lib${lib,,}.so (native)" build/native/zev --lib "$lib"
done
for arch in $archs; do
  for lib in $(python3 tools/winabi.py variants --arch "$arch"); do
    session "$lib.dll (wine, $arch zev.exe)" \
      env -C "build/win-$arch" timeout 120 wine zev.exe --lib "$lib"
  done
done

echo
echo "Built libraries:"
for lib in $(python3 tools/winabi.py variants); do
  echo "  build/native/lib${lib,,}.so.1"
done
for arch in $archs; do
  for lib in $(python3 tools/winabi.py variants --arch "$arch"); do
    echo "  build/win-$arch/$lib.dll"
  done
  echo "  build/win-$arch/zev.exe, simulated driver in build/win-$arch/sim/"
done
echo "  build/native/zev, simulated driver in build/native/sim/"
echo
echo "Shown: the demo and a zev session (scan, write, read back, bit, watch piped, json)" \
  "through all $shown libraries, natively and under wine; every call succeeded."
