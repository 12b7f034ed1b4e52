#!/bin/sh
# The simulator's environment variables in a Windows host under wine:
# runs sim_env_probe twice with a bus of an unrelated device and unit 3,
# a state file, a trace and real timing, and checks what the probe printed
# and the files left behind; then two probes at once, each writing and
# reading back its own unit's word through one state file.
#
#     sim_env_wine.sh WINE PROBE.exe SIM_FOLDER
#
# Its files go to a folder of its own, removed at its end.
set -eu
wine=$1
probe=$2
sim=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/sim-env-wine.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
export WINEPATH="$sim" ZEV_SIM_UNITS="foreign,3:in=1A2B" ZEV_SIM_STATE="$work/state" \
  ZEV_SIM_TRACE="$work/trace" ZEV_SIM_TIMING=real ZEV_SIM_LATENCY_MS=16
status=0

check() { # what, expected, got
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    status=1
  fi
}

for run in 1 2; do
  timeout 120 "$wine" "$probe" >"$work/out$run" 2>"$work/err$run" || status=1
  # The reads take at least 16.8 ms each (a busy machine only adds to
  # that); allow for a coarse clock.
  ms=$(sed -n 's/^ten reads in \([0-9]*\) ms\r*$/\1/p' "$work/out$run")
  if [ -z "$ms" ] || [ "$ms" -lt 130 ]; then
    echo "run $run: ten reads with real timing took '${ms}' ms, expected at least 168"
    status=1
  fi
  check "run $run" "devices 2
open 3 = 1
in 1A2B
out 000$((run - 1))
write 000$run = 1" "$(sed '/^ten reads/d; s/\r$//' "$work/out$run")"
  check "run $run standard error" "" "$(cat "$work/err$run")"
done

check "state file" "3 dir=0000 out=0002 in=1A2B" "$(cat "$work/state")"
# Per run: discovery's query, the input, the read-back, the write, ten
# reads; a command line and a reply line each.
check "trace" "dev 1 unit 03 > FFU/
dev 1 unit 03 < 03/
dev 1 unit 03 > 03I/
dev 1 unit 03 < 1A2B/
dev 1 unit 03 > 03O/
dev 1 unit 03 < 0001/
dev 1 unit 03 > 03O0002/
dev 1 unit 03 < A" "$(sed -n '29,36s/^\[[ 0-9]\{5\}\.[0-9]\{3\} ms\] //p' "$work/trace")"
check "trace lines" "56" "$(grep -c '^\[[ 0-9]\{5\}\.[0-9]\{3\} ms\] dev 1 unit 03 [<>] ' "$work/trace")"

# Two processes, one state file, each unit's word written 2000 times: no
# word may be lost to the other process's write of the file.
unset ZEV_SIM_TRACE ZEV_SIM_TIMING ZEV_SIM_LATENCY_MS
export ZEV_SIM_UNITS="1,2" ZEV_SIM_STATE="$work/shared"
SIM_PROBE_HAMMER=1 timeout 120 "$wine" "$probe" >"$work/hammer1" 2>&1 &
one=$!
SIM_PROBE_HAMMER=2 timeout 120 "$wine" "$probe" >"$work/hammer2" 2>&1 || status=1
wait $one || status=1
for unit in 1 2; do
  check "hammer $unit" "uopen = 1
hammer: every word came back" "$(sed 's/\r$//' "$work/hammer$unit")"
done
# The last words: (2000 * 0x0101 + unit) & 0xFFFF.
check "shared state file" "1 dir=0000 out=D7D1 in=0000
2 dir=0000 out=D7D2 in=0000" "$(cat "$work/shared")"
exit $status
