#!/usr/bin/env bash
# The Debian packages on a fresh Debian 12 machine: a copy of a root made by
# debootstrap (tests/deb/make-root.sh, kept in build/debroot and reused)
# gets the packages with `apt-get install ./*.deb`; then, inside it, `man
# zev` shows the page, `zev --sim scan` lists the simulated units, the
# documents' links work, the four
# examples build and run (tests/examples/run.sh with the prefix /usr, which
# also starts a pkg-config-linked program without LD_LIBRARY_PATH), and the
# packages remove cleanly. Needs root (chroot, mounts).
#
#     tests/deb/run.sh DEB_FOLDER
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
debs=$(cd "$1" && pwd)
cache=$src/build/debroot
bash "$here/make-root.sh" "$cache"
run=$cache/run-$$
cleanup() {
  for m in proc dev/pts dev; do
    mountpoint -q "$run/$m" && umount -l "$run/$m"
  done
  rm -rf --one-file-system "$run"
}
trap cleanup EXIT
cp -a --reflink=auto "$cache/base" "$run"
mount -t proc proc "$run/proc"
mount --bind /dev "$run/dev"
mount --bind /dev/pts "$run/dev/pts"
mkdir -p "$run/tmp/debs" "$run/tmp/work"
cp "$debs"/*.deb "$run/tmp/debs/"
cp "$src/tests/examples/run.sh" "$run/tmp/run-examples.sh"
cp "$src/tools/ship_docs.py" "$run/tmp/ship_docs.py"

in_root() {
  chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM=dumb "$@"
}
echo "== apt-get install ./*.deb in a fresh Debian 12 root"
in_root sh -c 'cd /tmp/debs && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./*.deb' \
  >"$run.apt.log" 2>&1 || { cat "$run.apt.log"; exit 1; }
rm -f "$run.apt.log"
status=0
expect() { # DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if out=$(in_root "$@" 2>&1); then
    echo "$what: ok"
  else
    echo "$what: FAILED"
    echo "$out"
    status=1
  fi
}
expect "the loader knows the libraries (ldconfig)" sh -c 'ldconfig -p | grep -q "libdadadaz4.so.1 "'
expect "the udev rule is installed" test -f /usr/lib/udev/rules.d/60-zuzovEraVe.rules
expect "man zev" sh -c 'MANWIDTH=80 man zev | grep -q "zev - drive USB parallel-I/O units"'
expect "man 3 zuzovEraVe" sh -c 'MANWIDTH=80 man 3 zuzovEraVe | grep -q zuzovEraVeOpen'
expect "zev --sim scan" sh -c 'zev --sim scan 2>/dev/null | grep -q ": unit 1$"'
expect "the links of the installed documents" python3 /tmp/ship_docs.py check /usr/share/doc/zuzoverave
in_root bash /tmp/run-examples.sh /usr /tmp/work || status=1
expect "the packages remove" sh -c 'apt-get purge -y -q zuzoverave-sim zuzoverave-dev zuzoverave >/dev/null &&
  ! test -e /usr/bin/zev && ! ldconfig -p | grep -q libdadadaz4'
exit $status
