#!/usr/bin/env bash
# The Windows release folder as a user meets it: for every DLL, a C host and
# a C++ host built in MSVC mode (clang, lld) against the release's import
# library, run under wine with the release's DLL and its simulated driver;
# and the zip's checksum.
#
#     tests/release/run.sh DIST_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$src/build/wine-prefix} WINEDEBUG=-all
# zev --sim keeps its units' words in a file: here one of the test's own.
export ZEV_SIM_STATE=$work/sim-state

(cd "$(dirname "$dist")" && sha256sum -c "$(basename "$dist").zip.sha256")

status=0
for arch in $(python3 "$src/tools/winabi.py" archs); do
  triple=$([ "$arch" = x86 ] && echo i686-pc-windows-msvc || echo x86_64-pc-windows-msvc)
  machine=$([ "$arch" = x86 ] && echo i386 || echo i386:x86-64)
  python3 "$src/tools/winabi.py" def kernel32 --arch "$arch" -o "$work/kernel32-$arch.def"
  llvm-dlltool -m "$machine" -k -d "$work/kernel32-$arch.def" -l "$work/kernel32-$arch.lib"
  for lib in $(python3 "$src/tools/winabi.py" variants --arch "$arch"); do
    for lang in c c++; do
      exe=$work/consumer-$lib-$lang.exe
      extra=()
      [ "$arch" = x86 ] && extra=(-Wl,/safeseh:no)
      clang --target="$triple" -x "$lang" -ffreestanding -fno-builtin -fno-stack-protector \
        -mno-stack-arg-probe -Wall -Werror -I "$dist/include" "$here/consumer_win.c" -x none \
        -fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:consumer_entry \
        -Wl,/subsystem:console "${extra[@]}" \
        "$dist/$arch/lib/$lib.lib" "$work/kernel32-$arch.lib" -o "$exe"
      printf '%s %-4s %-4s ' "$lib" "$arch" "$lang"
      if ! WINEPATH="$dist/$arch/bin;$dist/$arch/sim" timeout 120 wine "$exe"; then
        echo "FAILED"
        status=1
      fi
    done
  done
  # The release's tool finds its DLLs beside it and the simulated driver in
  # ../sim.
  printf '%s %-4s zev  ' "$(python3 "$src/tools/winabi.py" variants --arch "$arch" | tail -1)" "$arch"
  if ! (cd "$dist/$arch/bin" && timeout 120 wine zev.exe --sim read 1 2>/dev/null |
          tr -d '\r' | grep -qx 'unit 1: read 0x1A2B (6699)'); then
    echo "FAILED"
    status=1
  else
    echo "zev.exe --sim read 1: ok"
  fi
done
exit $status
