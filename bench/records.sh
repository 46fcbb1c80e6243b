#!/usr/bin/env bash
# What a record costs an apply: qm560-cli profile apply to twelve units (or UNITS) of a
# wire-paced simulator, with and without --record, each run on a fresh simulator; the medians
# and the difference a unit. For bench/README.md:
#
#   bench/records.sh [RUNS] [UNITS]      (default 5 runs, 12 units)
#
# Environment: QM560_BENCH_BUILD (default build-bench; a Release tree is configured there).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
runs=${1:-5}
units=${2:-12}
addresses=$(seq -s, 1 "$units")
if [[ ! -x $build/qm560-cli ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target qm560-cli qm560-sim
fi
cli=$build/qm560-cli
sim=$build/sim/qm560-sim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
cat >"$work/set.json" <<'SET'
{"format": "qm560-parameters", "version": 1, "saved": "2026-12-17T08:00:00+00:00", "station": 1,
 "tool": "bench", "parameters": {"temperature_upper": 33.50, "humidity_upper": 75.00, "control_mode": 2}}
SET

# One apply: its wall time in microseconds.
apply() {
    local fifo=$work/sim.out
    rm -f "$fifo"
    "$sim" --frozen --wire --address "$addresses" >"$fifo" &
    local pid=$!
    while ! grep -q 'serving on' "$fifo" 2>/dev/null; do sleep 0.05; done
    local device
    device=$(awk '/serving on/ {print $4; exit}' "$fifo")
    local start end
    start=$(date +%s%N)
    "$cli" -d "$device" profile apply "$work/set.json" --stations "1-$units" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

plain=() recorded=()
for ((i = 0; i < runs; i++)); do
    plain+=("$(apply)")
    rm -rf "$work/records"
    recorded+=("$(apply --record "$work/records" --site bench --technician bench)")
done
p=$(printf '%s\n' "${plain[@]}" | median)
r=$(printf '%s\n' "${recorded[@]}" | median)
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "apply to $units units, median of $runs: without --record $((p / 1000)) ms, with $((r / 1000)) ms"
echo "a record adds $(((r - p) / (units * 1000))) ms a unit"
