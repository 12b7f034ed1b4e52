#!/usr/bin/env bash
# Builds the Windows DLLs and lays out the release folder
#   dist/zuzovEraVe-<version>-windows/
#     x86/bin/     ZUVIVID.dll, DIDOVUR6.dll, zev.exe (32-bit)
#     x86/lib/     import libraries: ZUVIVID.lib, DIDOVUR6.lib (MSVC),
#                  libzuvivid.a, libdidovur6.a (MinGW)
#     x86/sim/     the simulated FTD2XX.dll, for tests only
#     x64/...      the same for DADADAZ4 (64-bit)
#     include/     zuzovEraVe.h, zuzovEraVe.hpp
#     bindings/    python/ (the package), dotnet/ZuzovEraVe.cs
#     examples/    the example rig in C, C++, Python and C#
#     docs/        the manual and the simulator's notes
#     README.md    the quick start for Windows users (docs/windows-release.md)
#     LICENSE, CHANGELOG.md
# and beside it a zip of the folder and its SHA-256 checksum file; the zip
# is the same for two builds of one commit.
#
#     bash tools/release-windows.sh [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "${1:-}" != "--no-build" ]; then
  bash tools/install-deps.sh
  archs=$(python3 tools/winabi.py archs)
  presets=()
  for arch in $archs; do presets+=("win-$arch"); done
  bash tools/build.sh "${presets[@]}"
fi
version=$(sed -n 's/^#define ZEV_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/zuzovEraVe.h |
          paste -sd.)
name=zuzovEraVe-$version-windows
dist=$root/dist/$name
rm -rf "$dist" "$root/dist/$name.zip" "$root/dist/$name.zip.sha256"
mkdir -p "$dist"

for arch in $(python3 tools/winabi.py archs); do
  build=build/win-$arch
  machine=$([ "$arch" = x86 ] && echo i386 || echo i386:x86-64)
  mingw=$([ "$arch" = x86 ] && echo i686 || echo x86_64)-w64-mingw32
  mkdir -p "$dist/$arch/bin" "$dist/$arch/lib" "$dist/$arch/sim"
  for lib in $(python3 tools/winabi.py variants --arch "$arch"); do
    lower=${lib,,}
    cp "$build/$lib.dll" "$dist/$arch/bin/"
    # The import libraries come from the library's interface list (with
    # the C names as aliases), not from the linker. MinGW's own dlltool
    # makes the MinGW one: GNU ld does not take llvm-dlltool's aliases
    # (weak externals) from an archive, so a MinGW C host would not link.
    llvm-dlltool -m "$machine" -k -d "$build/generated/$lib-import.def" -l "$dist/$arch/lib/$lib.lib"
    "$mingw-dlltool" -k -d "$build/generated/$lib-import.def" -l "$dist/$arch/lib/lib$lower.a"
  done
  if [ -f "$build/zev.exe" ]; then
    cp "$build/zev.exe" "$dist/$arch/bin/"
  fi
  cp "$build/sim/FTD2XX.dll" "$dist/$arch/sim/"
  cat >"$dist/$arch/sim/README.txt" <<'TXT'
The simulated FTD2XX.dll: simulated units for testing host programs without
hardware. Never ship it: the vendor's driver provides the real FTD2XX.dll.
See docs/simulator.md.
TXT
done

mkdir -p "$dist/include" "$dist/bindings/python" "$dist/bindings/dotnet" "$dist/examples"
cp include/zuzovEraVe.h include/zuzovEraVe.hpp "$dist/include/"
cp -r python/pyproject.toml python/build_backend python/zuzoverave "$dist/bindings/python/"
find "$dist/bindings/python" -name __pycache__ -prune -exec rm -rf {} +
cp bindings/dotnet/ZuzovEraVe.cs "$dist/bindings/dotnet/"
cp examples/* "$dist/examples/"
# The documents, with their links pointing inside the release folder; its
# README.md is the quick start for Windows users.
python3 tools/ship_docs.py copy release "$root" "$dist"

# The zip: sorted entries, every time stamp the commit's, so that two
# builds of one commit give the same checksum.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}
(cd "$root/dist" && rm -f "$name.zip" && python3 "$root/tools/make_zip.py" "$name" "$name.zip" &&
  sha256sum "$name.zip" >"$name.zip.sha256")
echo "release folder: dist/$name"
echo "zip:            dist/$name.zip ($(sha256sum "$root/dist/$name.zip" | cut -c1-16)...)"
