#!/usr/bin/env bash
# Every test: native unit, fault-sweep and host tests (the host tests
# include the multi-threaded ones), the same under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, a short run of each
# fuzz target, and for each architecture of src/plugin/variants.txt the
# Windows DLLs' interface checks and their end-to-end tests under wine;
# then the Windows release folder, laid out from those builds and used by C
# and C++ hosts built against it, and its zip made twice; the Python wheels
# in a fresh virtual environment; the Debian packages, checked by lintian
# and installed into a fresh Debian 12 root; last the native libraries on
# the kernel's own USB serial driver in a virtual machine (tests/vm).
#
#     bash tools/run-tests.sh [--stress]
#
# --stress adds the stress check of the test suite (tools/stress-tests.sh).
# A failing preset or step does not stop the run: it ends with a summary,
# one line per preset and per step, and the overall result last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
stress=0
for a in "$@"; do
  case $a in
    --stress) stress=1 ;;
    *) echo "usage: bash tools/run-tests.sh [--stress]" >&2; exit 2 ;;
  esac
done
bash tools/install-deps.sh
archs=$(python3 tools/winabi.py archs)
presets=(native asan tsan fuzz)
for arch in $archs; do
  presets+=("win-$arch")
done
export WINEPREFIX="$root/build/wine-prefix" WINEDEBUG=-all
mkdir -p build/logs

summary=()
status=0
started=$SECONDS

# Records one line of the summary; a line that does not start with
# "passed" or "skipped" makes the run fail.
record() { # name, result
  summary+=("$(printf '%-22s %s' "$1" "$2")")
  case $2 in
    passed* | skipped*) ;;
    *) status=1 ;;
  esac
}

# step NAME COMMAND...: runs one step beyond the presets' tests, its output
# shown and kept in build/logs/NAME.log, and records how it went.
step() {
  local name=$1
  shift
  local log="build/logs/$name.log"
  local t0=$SECONDS
  echo "== $name"
  if "$@" 2>&1 | tee "$log"; then
    record "$name" "passed ($((SECONDS - t0)) s)"
  else
    record "$name" "FAILED (output: $log)"
  fi
}

# Builds and tests one preset; the summary names the tests that failed and
# where their output is.
test_preset() {
  local p=$1
  local t0=$SECONDS
  if ! bash tools/build.sh "$p"; then
    record "$p" "FAILED to build (output: build/$p.log)"
    return
  fi
  echo "== test $p"
  local log="build/$p/ctest.log" junit="$root/build/$p/ctest-junit.xml"
  if ctest --preset "$p" -j2 --output-junit "$junit" 2>&1 | tee "$log"; then
    local count
    count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
    record "$p" "passed (${count:-?} tests, $((SECONDS - t0)) s)"
  else
    local failed="build/$p/Testing/Temporary/LastTestsFailed.log" names=""
    if [ -f "$failed" ]; then
      names=$(sed 's/^[0-9]*://' "$failed" | paste -sd' ')
    fi
    record "$p" "FAILED: ${names:-(see the log)} (output: build/$p/Testing/Temporary/LastTest.log, $log, ${junit#"$root"/})"
  fi
}

for p in "${presets[@]}"; do
  test_preset "$p"
done

version=$(sed -n 's/^#define ZEV_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/zuzovEraVe.h |
          paste -sd.)
release_folder() {
  bash tools/release-windows.sh --no-build && bash tests/release/run.sh "dist/zuzovEraVe-$version-windows"
}
# A second build of this commit gives the same checksum.
release_zip_twice() {
  local first second
  first=$(cut -d' ' -f1 "dist/zuzovEraVe-$version-windows.zip.sha256")
  bash tools/release-windows.sh --no-build >/dev/null
  second=$(cut -d' ' -f1 "dist/zuzovEraVe-$version-windows.zip.sha256")
  if [ "$first" = "$second" ]; then
    echo "zip: $first (twice)"
  else
    echo "zip: $first, then $second"
    return 1
  fi
}
python_wheels() { bash tools/build-wheel.sh --no-build && bash tests/wheel/run.sh dist/python; }
debian_packages() { bash tools/build-deb.sh --no-build && bash tests/deb/run.sh dist/deb; }
step release-folder release_folder
step release-zip-twice release_zip_twice
step python-wheels python_wheels
step debian-packages debian_packages
step vm timeout 900 python3 tests/vm/vm_test.py --build build/native
if ((stress)); then
  step stress bash tools/stress-tests.sh --no-build
fi

echo
echo "== summary ($((SECONDS - started)) s)"
printf '%s\n' "${summary[@]}"
if ((status == 0)); then
  echo "all passed"
else
  echo "FAILED (the lines above say which tests and where their output is)"
fi
exit $status
