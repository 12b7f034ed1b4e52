#!/usr/bin/env bash
# Builds the Python wheels into dist/python/:
#   zuzoverave-<version>-py3-none-linux_x86_64.whl  with the three native
#       libraries and the simulated driver inside the package
#   zuzoverave-<version>-py3-none-any.whl           pure Python, for a system
#       that has the libraries installed
# offline, with pip in a virtual environment of its own (build/wheel-venv).
#
#     bash tools/build-wheel.sh [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "${1:-}" != "--no-build" ]; then
  bash tools/install-deps.sh
  bash tools/build.sh native
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}
out=$root/dist/python
rm -rf "$out" "$root/build/wheel-native"
mkdir -p "$out" "$root/build/wheel-native/sim"
# The libraries as the wheel carries them: stripped of their debugging
# information.
for f in libzuvivid.so.1 libdidovur6.so.1 libdadadaz4.so.1 sim/libftd2xx.so; do
  strip --strip-unneeded --remove-section=.comment -o "$root/build/wheel-native/$f" "build/native/$f"
done
[ -x build/wheel-venv/bin/pip ] || python3 -m venv build/wheel-venv
pip=(build/wheel-venv/bin/pip wheel --quiet --no-index --no-build-isolation --no-deps -w "$out")
"${pip[@]}" --config-settings native="$root/build/wheel-native" ./python
"${pip[@]}" ./python
ls -1 "$out"
