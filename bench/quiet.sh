#!/usr/bin/env bash
# The figures still owed, in one run on a quiet machine (about ten minutes once built): builds
# the Release tree (ccache if there is one), runs each item through its own script, and prints
# a short table per item at the end.
#
#   (a) the scan: 1 to 249 at 9600 with the simulator turning round in 5 ms (3 runs), the same
#       behind --usb-latency 16 (3 runs), the five rates every one answering (1 run), the
#       window's scan beside qm560-cli's (2 runs)                     bench/commission.sh --scan
#   (b) what a record costs an apply, 3 runs                          bench/records.sh 3
#   (c) qm560-cli watch --interval 50 beside mbpoll, 400 polls, and through
#       --usb-latency 16, 400 polls                                   bench/cli.sh --watch
#   (d) the window's CPU per poll at 50 ms, 2 x 400 polls taking turns with mbpoll
#                                                                     bench/run.sh --cpu
#   (e) the listener's CPU, 30 s                                      bench/listen.sh --seconds 30
#
#   bench/quiet.sh            all of them
#   bench/quiet.sh a c        only those named
#
# Each item's whole output is in $QM560_BENCH_OUT/quiet-<item>.log. Environment:
# QM560_BENCH_BUILD (default build-bench), QM560_BENCH_OUT (default
# $QM560_BENCH_BUILD/bench-results).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
out=${QM560_BENCH_OUT:-$build/bench-results}
export QM560_BENCH_BUILD=$build QM560_BENCH_OUT=$out
items=("$@")
((${#items[@]})) || items=(a b c d e)

command -v mbpoll >/dev/null || { echo "quiet.sh: mbpoll is not installed (apt-get install mbpoll)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null || exit 1
echo "building the Release tree in $build ..."
cmake --build "$build" -j"$(nproc)" --target qm560-cli qm560-sim qm560-bench qm560-bench-cli \
    qm560-bench-commission qm560-bench-commission-window >"$build/quiet-build.log" 2>&1 ||
    { echo "quiet.sh: the build failed, see $build/quiet-build.log" >&2; exit 1; }
mkdir -p "$out"

began=$(date +%s)
load0=$(cut -d' ' -f1-3 /proc/loadavg)
failed=()
declare -A took
run() { # run ITEM SCRIPT ARGS...: the script's output to quiet-ITEM.log
    local item=$1
    shift
    local t0
    t0=$(date +%s)
    printf '%s: %s ... ' "$item" "$*"
    if "$@" >"$out/quiet-$item.log" 2>&1; then
        echo "$(($(date +%s) - t0)) s"
    else
        echo "$(($(date +%s) - t0)) s, FAILED (status $?; see $out/quiet-$item.log)"
        failed+=("$item")
    fi
    took[$item]=$(($(date +%s) - t0))
}
wanted() { [[ " ${items[*]} " == *" $1 "* ]]; }

echo "machine: $(nproc) cores, load $load0, $(uname -r)"
wanted a && run a "$root/bench/commission.sh" --scan
wanted b && run b "$root/bench/records.sh" 3
wanted c && run c "$root/bench/cli.sh" --watch
wanted d && run d "$root/bench/run.sh" --cpu
wanted e && run e "$root/bench/listen.sh" --seconds 30

# The line of a file that holds the text, its leading blanks dropped; "-" if none.
line() { grep -m1 -F -- "$2" "$1" 2>/dev/null | sed 's/^ *//' || echo -; }
# A figure of a bench's "figure NAME VALUE UNIT" lines, rounded.
fig() { awk -v n="$2" -v d="${3:-3}" '$1 == "figure" && $2 == n { printf "%.*f", d, $3; f = 1 } END { if (!f) printf "-" }' "$1" 2>/dev/null || echo -; }

cat <<EOF

================ the figures owed ($(date -u +%Y-%m-%dT%H:%MZ), $(($(date +%s) - began)) s, load $load0 at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end) ================
EOF
if wanted a; then
    s5=$out/commission-scan-5ms.txt u16=$out/commission-scan-usb16.txt
    sw=$out/commission-sweep-5ms.txt win=$out/commission-window-5ms.txt
    cat <<EOF
(a) the scan, stations 1 to 249, qm560-sim --wire --turnaround 5 (${took[a]:-?} s)     goals: 6.5 s; usb 16 none missed; sweep 30 s; window 1.1 x
  9600, 3 runs            $(line "$s5" "qm560-cli scan:")
                          $(line "$s5" "in process:"); $(line "$s5" "9600 baud: allowance")
                          a silent station $(line "$s5" "wire share")
  9600, --usb-latency 16  $(line "$u16" "qm560-cli scan:")
                          $(line "$u16" "in process:"); $(line "$u16" "9600 baud: allowance")
                          a silent station $(line "$u16" "wire share")
  five rates, each answering, --first off, 1 run
                          $(line "$sw" "qm560-cli scan --bauds all:")
                          $(line "$sw" "in process:")
$(grep -F "baud: allowance" "$sw" 2>/dev/null | sed 's/^ */                          /')
  the window beside the CLI, 2 runs
                          $(line "$win" "qm560-cli scan, start to exit:")
                          $(line "$win" "the window's scan, click to end:")
                          $(line "$win" "controllers missed by the window:")
EOF
fi
if wanted b; then
    cat <<EOF
(b) records, apply to 12 units, 3 runs (${took[b]:-?} s)
  $(line "$out/quiet-b.log" "apply to ")
  $(line "$out/quiet-b.log" "a record adds")
EOF
fi
if wanted c; then
    w=$out/cli-watch.txt u=$out/cli-usb.txt
    cat <<EOF
(c) qm560-cli watch --interval 50, 400 polls (${took[c]:-?} s)                                 goal: p99 within 1.5 ms; period kept
  beside mbpoll           watch: period p99 |dev| $(fig "$w" cli.period_dev_p99_ms) ms, median $(fig "$w" cli.period_dev_median_ms) ms, $(fig "$w" cli.readings_per_minute 1)/min, CPU $(fig "$w" cli.cpu_per_poll_ms) ms a poll
                          mbpoll: period p99 |dev| $(fig "$w" mbpoll.period_dev_p99_ms) ms, median $(fig "$w" mbpoll.period_dev_median_ms) ms, $(fig "$w" mbpoll.readings_per_minute 1)/min, CPU $(fig "$w" mbpoll.cpu_per_poll_ms) ms a poll
  --usb-latency 16        watch: period mean $(fig "$u" cli.period_mean_ms) ms, p99 |dev| $(fig "$u" cli.period_dev_p99_ms) ms, median $(fig "$u" cli.period_dev_median_ms) ms, $(fig "$u" cli.readings_per_minute 1)/min, CPU $(fig "$u" cli.cpu_per_poll_ms) ms a poll
EOF
fi
if wanted d; then
    echo "(d) the window's CPU per poll at 50 ms (${took[d]:-?} s)"
    sed -n '/^CPU per poll, user+system/,/^  mbpoll/p' "$out/quiet-d.log" 2>/dev/null | sed 's/^/  /'
fi
if wanted e; then
    cat <<EOF
(e) qm560-cli listen, 38400 at full load, 30 s (${took[e]:-?} s)
  $(line "$out/quiet-e.log" "listened")
  $(line "$out/quiet-e.log" "listener CPU:")
  $(line "$out/quiet-e.log" "simulator:")
EOF
fi
echo "Full output: $out"
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}"
    exit 1
fi
