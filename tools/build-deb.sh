#!/usr/bin/env bash
# Builds the Debian packages (amd64) from the native build:
#   zuzoverave       the three libraries, zev and zev(1), the udev rule, the
#                    zev-serve@ service (not enabled), the documents
#   zuzoverave-dev   headers, CMake package, pkg-config files, zuzovEraVe(3),
#                    the examples, the bindings' sources
#   zuzoverave-sim   the simulated driver, for tests only
# into dist/deb/, and runs lintian on them when it is installed.
#
#     bash tools/build-deb.sh [--no-build]
#
# Two runs on one commit give the same packages: every time stamp is the
# commit's, the files are stripped and listed in a fixed order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "${1:-}" != "--no-build" ]; then
  bash tools/install-deps.sh
  bash tools/build.sh native
fi
upstream=$(sed -n 's/^#define ZEV_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/zuzovEraVe.h |
           paste -sd.)
version=$upstream-1
arch=$(dpkg --print-architecture)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}
maintainer="The zuzovEraVe developers <zuzoverave@example.org>"
work=$root/build/deb
out=$root/dist/deb
rm -rf "$work" "$out"
mkdir -p "$work" "$out"

# Everything under /usr, then split by path.
DESTDIR=$work/stage cmake --install build/native --prefix /usr >/dev/null
stage=$work/stage
find "$stage" -type f -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print |
  xargs -r strip --strip-unneeded --remove-section=.comment --remove-section=.note
# The libraries keep no search path, the tool finds them by the loader.
take() { # PACKAGE PATH...: moves paths of the staged tree into a package
  local pkg=$1
  shift
  for path in "$@"; do
    for match in "$stage"/$path; do
      [ -e "$match" ] || [ -L "$match" ] || { echo "build-deb: nothing at $path" >&2; exit 1; }
      local rel=${match#"$stage"/}
      mkdir -p "$work/$pkg/$(dirname "$rel")"
      mv "$match" "$work/$pkg/$rel"
    done
  done
}
take zuzoverave-sim usr/lib/zuzovEraVe/sim
take zuzoverave-dev usr/include usr/lib/cmake usr/lib/pkgconfig 'usr/lib/lib*.so' \
  usr/share/man/man3 usr/share/zuzovEraVe
take zuzoverave usr/bin usr/lib/udev usr/lib/systemd 'usr/lib/lib*.so.*' usr/share/man/man1
mkdir -p "$work/zuzoverave/usr/share/doc"
mv "$stage/usr/share/doc/zuzovEraVe" "$work/zuzoverave/usr/share/doc/zuzoverave"
left=$(find "$stage" -not -type d)
[ -z "$left" ] || { echo "build-deb: files in no package: $left" >&2; exit 1; }

# What the binaries need, from the system's symbol files.
mkdir -p "$work/shlibs/debian"
printf 'Source: zuzoverave\n\nPackage: zuzoverave\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends() { # FILE...: the Depends line of these binaries
  (cd "$work/shlibs" && dpkg-shlibdeps -O "$@" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
}
depends_runtime=$(depends "$work"/zuzoverave/usr/bin/zev "$work"/zuzoverave/usr/lib/lib*.so.1.*)
depends_sim=$(depends "$work"/zuzoverave-sim/usr/lib/zuzovEraVe/sim/libftd2xx.so)

changelog=$(cat <<TXT
zuzoverave ($version) unstable; urgency=medium

  * Packages built from the source tree at version $upstream.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
TXT
)
python3 - "$work" "$version" "$upstream" "$depends_runtime" "$depends_sim" <<'PY'
import sys
work, version, upstream, runtime, sim = sys.argv[1:]
text = open("packaging/debian/control.in").read()
text = text.replace("@VERSION@", version).replace("@DEPENDS_RUNTIME@", runtime)
text = text.replace("@DEPENDS_SIM@", sim)
for stanza in text.strip().split("\n\n"):
    name = stanza.split("\n", 1)[0].split(": ", 1)[1]
    with open(f"{work}/{name}.control", "w") as f:
        f.write(stanza + "\n")
shlibs = open("packaging/debian/shlibs.in").read().replace("@UPSTREAM@", upstream)
open(f"{work}/shlibs.txt", "w").write(shlibs)
PY

for pkg in zuzoverave zuzoverave-dev zuzoverave-sim; do
  dir=$work/$pkg
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/doc/$pkg"
  cp packaging/debian/copyright "$dir/usr/share/doc/$pkg/copyright"
  printf '%s\n' "$changelog" | gzip -9n >"$dir/usr/share/doc/$pkg/changelog.Debian.gz"
  if [ $pkg = zuzoverave ]; then
    cp packaging/debian/postinst packaging/debian/postrm "$dir/DEBIAN/"
    cp packaging/debian/triggers "$dir/DEBIAN/"
    cp "$work/shlibs.txt" "$dir/DEBIAN/shlibs"
  fi
  if [ -f "packaging/debian/$pkg.lintian-overrides" ]; then
    mkdir -p "$dir/usr/share/lintian/overrides"
    cp "packaging/debian/$pkg.lintian-overrides" "$dir/usr/share/lintian/overrides/$pkg"
  fi
  # Modes as Debian wants them: folders and programs 0755, the rest 0644
  # (shared libraries included).
  find "$dir" -type d -exec chmod 0755 {} +
  find "$dir" -type f -exec chmod 0644 {} +
  chmod 0755 "$dir"/DEBIAN/post* "$dir"/usr/bin/* 2>/dev/null || true
  size=$(du -sk --exclude=DEBIAN "$dir" | cut -f1)
  {
    head -1 "$work/$pkg.control"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    tail -n +2 "$work/$pkg.control"
  } >"$dir/DEBIAN/control"
  (cd "$dir" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$dir" "$out/${pkg}_${version}_$arch.deb" >/dev/null
done
ls -1 "$out"
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$out"/*.deb || { echo "lintian: errors (above)" >&2; exit 1; }
  echo "lintian: no errors"
fi
