#!/usr/bin/env bash
# qm560-cli's benchmarks in one go (Release tree), figures for bench/README.md:
#
#   bench/cli.sh           1200 polls side by side with mbpoll, 10,000 for the memory, 20 reads
#   bench/cli.sh --quick   400 polls, 2000 for the memory, 10 reads
#   bench/cli.sh --watch   only the period: 400 polls side by side with mbpoll, then 400 through
#                          the simulator's --usb-latency 16 (about a minute)
#
# Environment: QM560_BENCH_BUILD (default build-bench), QM560_BENCH_OUT (default
# $QM560_BENCH_BUILD/bench-results).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
out=${QM560_BENCH_OUT:-$build/bench-results}
polls=1200
flat=10000
runs=20
watchonly=0
if [[ ${1:-} == --quick ]]; then
    polls=400
    flat=2000
    runs=10
fi
if [[ ${1:-} == --watch ]]; then
    polls=400
    watchonly=1
fi

command -v mbpoll >/dev/null || { echo "cli.sh: mbpoll is not installed (apt-get install mbpoll)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qm560-bench-cli
bench=$build/bench/qm560-bench-cli
mkdir -p "$out"

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
"$bench" watch --polls "$polls" | tee "$out/cli-watch.txt"
"$bench" usb --polls "$polls" --latency 16 | tee "$out/cli-usb.txt"
((watchonly)) && exit 0
"$bench" floor --polls "$polls" | tee "$out/cli-floor.txt"
"$bench" period --polls "$polls" | tee "$out/cli-period.txt"
"$bench" read --runs "$runs" | tee "$out/cli-read.txt"
"$bench" flat --polls "$flat" | tee "$out/cli-flat.txt"
