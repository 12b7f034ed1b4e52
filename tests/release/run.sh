#!/usr/bin/env bash
# The Windows release folder as a user meets it: for every DLL, a C host and
# a C++ host built in MSVC mode (clang, lld) against the release's import
# library, and the examples in C and C++ built with MinGW against its lib*.a,
# run under wine with the release's DLL and its simulated driver; the links
# of its documents; the zip's checksum, and that the zip is made the same
# from the same files whatever their times and order.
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
echo "== the zip depends on the files alone: a copy with other times and order zips the same"
cp -r "$dist" "$work/copy-of-release"
find "$work/copy-of-release" -exec touch -d "2001-02-03 04:05:06" {} +
mv "$work/copy-of-release" "$work/$(basename "$dist")"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 1767225600)} \
  python3 "$src/tools/make_zip.py" "$work/$(basename "$dist")" "$work/again.zip"
if cmp -s "$dist.zip" "$work/again.zip"; then
  echo "zip: the same ($(sha256sum "$work/again.zip" | cut -c1-16)...)"
else
  echo "zip: DIFFERS when made again from the same files"
  status=1
fi
rm -rf "${work:?}/$(basename "$dist")"

echo "== every relative link of the release's documents"
python3 "$src/tools/ship_docs.py" check "$dist" || status=1

echo "== the examples built with MinGW against the release's lib*.a"
for arch in $(python3 "$src/tools/winabi.py" archs); do
  prefix=$([ "$arch" = x86 ] && echo i686 || echo x86_64)-w64-mingw32
  for lib in $(python3 "$src/tools/winabi.py" variants --arch "$arch"); do
    for lang in c cpp; do
      compiler=$([ $lang = c ] && echo "$prefix-gcc" || echo "$prefix-g++ -std=c++17")
      exe=$work/rig-$lib-$lang.exe
      $compiler -Wall -Werror -static -I "$dist/include" "$dist/examples/rig.$lang" \
        -L "$dist/$arch/lib" -l"${lib,,}" -o "$exe"
      printf '%s %-4s mingw %-4s ' "$lib" "$arch" "$lang"
      if WINEPATH="$dist/$arch/bin;$dist/$arch/sim" timeout 120 wine "$exe" 1 2>/dev/null | tr -d '\r' |
           diff -q "$dist/examples/expected.txt" - >/dev/null; then
        echo "examples/rig.$lang: ok"
      else
        echo "examples/rig.$lang: FAILED"
        status=1
      fi
    done
  done
done

echo "== C and C++ hosts in MSVC mode against the release's .lib"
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
