#!/usr/bin/env bash
# The bus scan's and the parameter set's benchmarks in one go (Release tree), figures for
# bench/README.md:
#
#   bench/commission.sh           scan at 9600 three times (the simulator turning round in 20 ms,
#                                 then 5 ms, then 5 ms behind --usb-latency 16), --bauds all once
#                                 (controllers at 9600 alone, then at every rate in 5 ms), apply
#                                 five times
#   bench/commission.sh --quick   scan at 9600 once, apply three times (no sweep)
#   bench/commission.sh --scan    the scan's figures alone, all in 5 ms: at 9600 three times, the
#                                 same behind --usb-latency 16, --bauds all once (every rate
#                                 answering), the window's scan beside the CLI's twice (offscreen)
#
# Environment: QM560_BENCH_BUILD (default build-bench), QM560_BENCH_OUT (default
# $QM560_BENCH_BUILD/bench-results).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
out=${QM560_BENCH_OUT:-$build/bench-results}
quick=0
scanonly=0
[[ ${1:-} == --quick ]] && quick=1
[[ ${1:-} == --scan ]] && scanonly=1

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qm560-bench-commission qm560-bench-commission-window
bench=$build/bench/qm560-bench-commission
mkdir -p "$out"

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
if ((scanonly)); then
    # A controller missed ends the bench with status 1: the other figures are still taken.
    failed=0
    "$bench" scan --runs 3 --turnaround 5 | tee "$out/commission-scan-5ms.txt" || failed=1
    "$bench" scan --runs 3 --turnaround 5 --sim-arg=--usb-latency=16 |
        tee "$out/commission-scan-usb16.txt" || failed=1
    "$bench" scan --bauds all --every-rate --turnaround 5 --runs 1 |
        tee "$out/commission-sweep-5ms.txt" || failed=1
    if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
        XDG_RUNTIME_DIR=$(mktemp -d)
        export XDG_RUNTIME_DIR
    fi
    QT_QPA_PLATFORM=offscreen "$build/bench/qm560-bench-commission-window" scan --runs 2 \
        --turnaround 5 | tee "$out/commission-window-5ms.txt" || failed=1
    exit "$failed"
elif ((quick)); then
    "$bench" scan --runs 1 | tee "$out/commission-scan.txt"
    "$bench" apply --runs 3 | tee "$out/commission-apply.txt"
else
    "$bench" scan --runs 3 | tee "$out/commission-scan.txt"
    "$bench" scan --runs 3 --turnaround 5 | tee "$out/commission-scan-5ms.txt"
    "$bench" scan --runs 3 --turnaround 5 --sim-arg=--usb-latency=16 |
        tee "$out/commission-scan-usb16.txt"
    "$bench" scan --bauds all --runs 1 | tee "$out/commission-sweep.txt"
    "$bench" scan --bauds all --every-rate --turnaround 5 --runs 1 |
        tee "$out/commission-sweep-5ms.txt"
    "$bench" apply --runs 5 | tee "$out/commission-apply.txt"
fi
