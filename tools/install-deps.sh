#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and creates the
# wine prefix the Windows tests run in. Safe to run again: it installs only
# what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang clang-format lld llvm libclang-rt-14-dev libgtest-dev
          libbenchmark-dev valgrind python3
          pkg-config python3-venv python3-pytest mono-mcs mono-runtime
          wine wine64 wine32:i386 g++-mingw-w64-i686 g++-mingw-w64-x86-64 tmux strace
          qemu-system-x86 seabios busybox-static cpio
          debootstrap lintian man-db file dpkg-dev
          libmodbus-dev libcpp-httplib-dev nlohmann-json3-dev python3-pymodbus
          python3-serial-asyncio mbpoll curl chromium stress-ng iproute2)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)

# playwright-core drives Debian's chromium in the tests of zev serve; it
# brings no browser of its own.
if [ ! -d "$root/build/node/node_modules/playwright-core" ]; then
  mkdir -p "$root/build/node"
  (cd "$root/build/node" && npm install --silent --no-audit --no-fund playwright-core@1 >/dev/null) ||
    echo "playwright-core could not be installed: the front panel tests will be skipped"
fi

# A wine prefix of the project's own; the first start creates it.
export WINEPREFIX="$root/build/wine-prefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # No Mono or Gecko: the tests need neither, and their installers would ask.
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wine cmd /c exit >/dev/null 2>&1 || true
  timeout 60 wineserver -w || true
fi
