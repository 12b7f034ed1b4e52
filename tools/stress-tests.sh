#!/usr/bin/env bash
# The test suite under stress: the whole ctest of the native, asan and tsan
# presets, ROUNDS times (3 by default), while stress-ng keeps four
# CPU-bound workers busy; then, under the same load, the native suite of
# this tree and that of a fresh clone of its commit at the same time, as
# two checkouts on one machine would run them. Every run must pass; the
# script prints the pass count and the time of each run, and the machine's
# load beside them.
#
#     bash tools/stress-tests.sh [--no-build] [--rounds N] [--presets "native asan tsan"]
#                                [--no-clone]
#
# The clone is kept in build/stress-clone (and rebuilt there only as far as
# needed); it holds the current commit, not uncommitted changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=1
rounds=3
presets=(native asan tsan)
clone=1
while (($#)); do
  case $1 in
    --no-build) build=0 ;;
    --rounds) rounds=$2; shift ;;
    --presets) read -ra presets <<<"$2"; shift ;;
    --no-clone) clone=0 ;;
    *) echo "usage: bash tools/stress-tests.sh [--no-build] [--rounds N] [--presets LIST] [--no-clone]" >&2
       exit 2 ;;
  esac
  shift
done
if ! command -v stress-ng >/dev/null; then
  echo "stress-tests: stress-ng is missing (tools/install-deps.sh installs it)" >&2
  exit 1
fi
if ((build)); then
  bash tools/build.sh "${presets[@]}"
fi
mkdir -p build/logs
logs=$root/build/logs

load() { cut -d' ' -f1-4 /proc/loadavg; }

# The load: four CPU-bound workers until this script ends.
stress-ng --cpu 4 --timeout 3h --quiet &
load_pid=$!
clone_dir=$root/build/stress-clone
cleanup() {
  kill "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

status=0
lines=()
started=$SECONDS

# run LABEL DIR PRESET: one whole ctest in DIR; prints and records a line.
run() {
  local label=$1 dir=$2 preset=$3
  local log="$logs/stress-$label.log" t0=$SECONDS
  local ok=1
  (cd "$dir" && ctest --preset "$preset" -j2) >"$log" 2>&1 || ok=0
  local total failed skipped
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  local line
  line=$(printf '%-16s %3s passed, %s skipped, %s failed of %s; %4d s (load %s)' "$label" \
           "$((${total:-0} - ${failed:-0} - skipped))" "$skipped" "${failed:-?}" "${total:-?}" \
           "$((SECONDS - t0))" "$(load)")
  if ((!ok)) || [ -z "$total" ]; then
    line+=" FAILED: $(grep -E '^\s+[0-9]+ - ' "$log" | grep -v -E '\((Skipped|Disabled)\)$' | sed -E 's/^\s*[0-9]+ - //' | paste -sd' ') (output: $log)"
    status=1
  fi
  echo "$line"
  lines+=("$line")
}

echo "stress-tests: $(nproc) cores, stress-ng --cpu 4 running; load $(load)"
for ((r = 1; r <= rounds; ++r)); do
  for p in "${presets[@]}"; do
    run "round$r-$p" "$root" "$p"
  done
done

if ((clone)); then
  # A clone of this commit, built natively.
  commit=$(git rev-parse HEAD)
  if [ ! -d "$clone_dir/.git" ]; then
    git clone --quiet --shared --no-checkout "$root" "$clone_dir"
  fi
  git -C "$clone_dir" fetch --quiet "$root" "$commit"
  git -C "$clone_dir" checkout --quiet --force --detach "$commit"
  echo "stress-tests: building the clone ($commit) in $clone_dir"
  if ! (cd "$clone_dir" && bash tools/build.sh native) >"$logs/stress-clone-build.log" 2>&1; then
    line="clone build            FAILED (output: $logs/stress-clone-build.log)"
    echo "$line"
    lines+=("$line")
    status=1
  else
    # Both suites at once; each prints its line when it ends.
    run "together-this" "$root" native >"$logs/stress-together-this.line" &
    this_pid=$!
    run "together-clone" "$clone_dir" native >"$logs/stress-together-clone.line" &
    clone_pid=$!
    wait "$this_pid" || true
    wait "$clone_pid" || true
    for side in this clone; do
      line=$(cat "$logs/stress-together-$side.line")
      echo "$line"
      lines+=("$line")
      case $line in *FAILED*) status=1 ;; esac
    done
  fi
fi

echo
echo "== stress-tests summary ($((SECONDS - started)) s, stress-ng --cpu 4 throughout)"
printf '%s\n' "${lines[@]}"
if ((status == 0)); then
  echo "stress-tests: all passed"
else
  echo "stress-tests: FAILED"
fi
exit $status
