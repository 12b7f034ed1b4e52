#!/bin/sh
# The virtual-time test programs never reach a tty: none of them holds the
# tty transport, and the core's discovery and lock tests and the fault
# sweep pass while sim_pty serves an answering unit 5 and a silent unit 6
# beside them (in a tree of this test's own, removed at its end).
#
#     beside_a_pty_unit.sh NM SIM_PTY CORE_TESTS SWEEP_TESTS [PROGRAM...]
set -eu
nm=$1
sim_pty=$2
core=$3
sweep=$4
shift 4
status=0
for program in "$core" "$sweep" "$@"; do
  if "$nm" -C "$program" | grep -q 'zev::kTtyTransport'; then
    echo "$program holds the tty transport: its tests would find the machine's ttys"
    status=1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/beside-a-pty-unit.$$.XXXXXX")
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  [ -z "$server" ] || wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkfifo "$work/control"
"$sim_pty" --root "$work/tree" 5:in=0002 6:silent <"$work/control" >"$work/server" 2>&1 &
server=$!
exec 3>"$work/control"
tries=0
until grep -qx ready "$work/server"; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "sim_pty did not start:"
    cat "$work/server"
    exit 1
  fi
  sleep 0.1
done

"$core" --gtest_brief=1 --gtest_filter='Discovery.*:Locks.*' || status=1
"$sweep" --gtest_brief=1 || status=1

grep -qx ready "$work/server" || status=1
echo quit >&3
exec 3>&-
wait "$server" || status=1
server=
exit $status
