#!/usr/bin/env bash
# Every test: native unit, fault-sweep and host tests (the host tests
# include the multi-threaded ones), the same under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, a short run of each
# fuzz target, and for each architecture of src/plugin/variants.txt the
# Windows DLLs' interface checks and their end-to-end tests under wine;
# then the Windows release folder, laid out from those builds and used by C
# and C++ hosts built against it, and its zip made twice; the Python wheels
# in a fresh virtual environment; the Debian packages, checked by lintian
# and installed into a fresh Debian 12 root; last the native libraries on the kernel's
# own USB serial driver in a virtual machine (tests/vm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
archs=$(python3 tools/winabi.py archs)
presets=(native asan tsan fuzz)
for arch in $archs; do
  presets+=("win-$arch")
done
bash tools/build.sh "${presets[@]}"
export WINEPREFIX="$root/build/wine-prefix" WINEDEBUG=-all
status=0
# The tsan preset runs a test that timed out once more: clang 14's
# ThreadSanitizer runtime now and then stalls a process for minutes
# (google/sanitizers#1552). A test that hangs twice still fails.
for p in "${presets[@]}"; do
  echo "== test $p"
  ctest --preset "$p" -j2 || status=1
done
echo "== test the Windows release folder"
bash tools/release-windows.sh --no-build
version=$(sed -n 's/^#define ZEV_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/zuzovEraVe.h |
          paste -sd.)
bash tests/release/run.sh "dist/zuzovEraVe-$version-windows" || status=1
echo "== test the Windows release zip: a second build of this commit gives the same checksum"
first=$(cut -d' ' -f1 "dist/zuzovEraVe-$version-windows.zip.sha256")
bash tools/release-windows.sh --no-build >/dev/null
second=$(cut -d' ' -f1 "dist/zuzovEraVe-$version-windows.zip.sha256")
if [ "$first" = "$second" ]; then echo "zip: $first (twice)"; else echo "zip: $first, then $second"; status=1; fi
echo "== test the Python wheels"
(bash tools/build-wheel.sh --no-build && bash tests/wheel/run.sh dist/python) || status=1
echo "== test the Debian packages in a fresh Debian 12 root"
(bash tools/build-deb.sh --no-build && bash tests/deb/run.sh dist/deb) || status=1
echo "== test the kernel's USB serial driver in a virtual machine"
timeout 900 python3 tests/vm/vm_test.py --build build/native || status=1
exit $status
