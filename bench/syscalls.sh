#!/bin/bash
# System calls per exchange on the tty transport, by kind: a process that
# opens a unit on a pseudo-terminal (sim_pty) and reads it N times runs
# under `strace -c`, once with N reads and once with none, and the
# difference is divided by N, so that start-up and discovery drop out.
# Then the same with the replies coming in two pieces (2 bytes, the rest
# 10 ms later).
#   bash bench/syscalls.sh [BUILD_DIR] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/native}" && pwd)
n=${2:-500}
command -v strace >/dev/null || { echo "syscalls.sh: strace is needed (tools/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/zev-syscalls.XXXXXX)
root=$work/tree
mkfifo "$work/control"
"$build/sim/sim_pty" --root "$root" 1:in=1A2B <"$work/control" >"$work/out" &
server=$!
exec 3>"$work/control"
cleanup() {
  echo quit >&3 || true
  exec 3>&-
  wait "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
until grep -q '^ready' "$work/out"; do
  kill -0 "$server" || { cat "$work/out"; exit 1; }
  sleep 0.05
done

# The calls of each kind a run of `reads` reads makes, as "name count" lines.
counts() {
  ZEV_TTY_CHILD_ROOT=$root ZEV_TTY_CHILD_UNIT=1 ZEV_TTY_CHILD_READS=$1 strace -c -o "$work/strace" \
    "$build/tty_tests" --gtest_filter=TtyChild.DISABLED_OpenAndRead \
    --gtest_also_run_disabled_tests >/dev/null
  awk '$NF != "syscall" && $NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' "$work/strace"
}

per_exchange() {
  local title=$1
  counts 0 >"$work/none"
  counts "$n" >"$work/some"
  echo "$title ($n reads)"
  awk -v n="$n" '
    NR == FNR { none[$1] = $2; next }
    { d = ($2 - none[$1]) / n; if (d > 0.005) { printf "  %-12s %6.2f\n", $1, d; total += d } }
    END { printf "  %-12s %6.2f\n", "total", total }' "$work/none" "$work/some"
}

per_exchange "System calls per exchange, reply whole"
echo "pieces 0 2 10" >&3
sleep 0.1
per_exchange "System calls per exchange, reply in two pieces"
