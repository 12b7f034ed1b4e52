#!/bin/bash
# Instructions per call of each export, library, floor and typical, counted
# by callgrind: zev_bench --callgrind N makes N calls of each, with
# collection switched on only around the call itself, and dumps each run as
# "EXPORT|KIND". Start-up, set-up and the undoing calls (a close after an
# open) are not counted.
#   bash bench/callgrind.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-$(dirname "$0")/../build/native}
n=${2:-1000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" \
    "$build/zev_bench" --callgrind "$n" >"$out/log" 2>&1 || {
    cat "$out/log" >&2
    exit 1
}
# Each dump: "desc: Trigger: Client Request: EXPORT|KIND" and "totals: IR".
for f in $(ls "$out"/cg.out.* | sort -V); do
    awk '/^desc: Trigger: Client Request: /{sub(/^desc: Trigger: Client Request: /, ""); name=$0}
         /^totals: /{print name "|" $2}' "$f"
done | awk -F'|' -v n="$n" '
    $1 != "" { ir[$1, $2] = $3 / n; if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 } }
    END {
        printf "%-22s %10s %10s %10s %10s %10s %8s\n", "instructions per call",
               "library", "floor", "typical", "lib own", "typ own", "typ/lib"
        for (i = 1; i <= count; ++i) {
            e = order[i]; l = ir[e, "library"]; f = ir[e, "floor"]; t = ir[e, "typical"]
            r = (l - f) > 0 ? (t - f) / (l - f) : 0
            printf "%-22s %10.0f %10.0f %10.0f %10.0f %10.0f %8.1f\n", e, l, f, t, l - f, t - f, r
        }
    }'
