#!/usr/bin/env bash
# Makes (once) a fresh Debian 12 root to install the packages into, with
# what a user needs to build the examples: a C and C++ compiler, CMake,
# pkg-config, Python's venv, Mono and man. The root is kept as
# ROOT/base and reused while this script and its package list are the same;
# each test run works on a copy of it.
#
#     tests/deb/make-root.sh ROOT
set -euo pipefail
root=$1
packages=gcc,g++,libc6-dev,cmake,make,pkg-config,python3,python3-venv,mono-mcs,mono-runtime,man-db,ca-certificates
stamp="bookworm minbase $packages"
if [ -f "$root/base.stamp" ] && [ "$(cat "$root/base.stamp")" = "$stamp" ]; then
  exit 0
fi
rm -rf "$root/base" "$root/base.stamp"
mkdir -p "$root"
echo "making a Debian 12 root in $root/base (once; later runs reuse it)"
timeout 1200 debootstrap --variant=minbase --include="$packages" bookworm "$root/base" \
  http://deb.debian.org/debian >"$root/debootstrap.log" 2>&1 ||
  { tail -20 "$root/debootstrap.log"; exit 1; }
# apt inside the root keeps no downloaded packages: the copies stay small.
rm -f "$root/base/var/cache/apt/archives/"*.deb
printf '%s' "$stamp" >"$root/base.stamp"
