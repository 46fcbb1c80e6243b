#!/usr/bin/env bash
# Builds the Release tree and runs every benchmark in one go, then prints the figures next to
# the targets. The window runs offscreen (QT_QPA_PLATFORM=offscreen); with xvfb-run present the
# CPU per poll and the start-up are measured under Xvfb through the xcb platform as well.
#
#   bench/run.sh            1200 polls in the main runs (a minute each at 50 ms), about 13 minutes
#   bench/run.sh --quick    400 polls, 20 s for the wire runs, about 8 minutes
#   bench/run.sh --monitor  only the monitor's rounds: the window alone, with the monitor on the
#                           span 10 min and on the span 1 min, taking turns (about 5 minutes)
#   bench/run.sh --cpu      only the CPU per poll at 50 ms: the window (under Xvfb if there is
#                           one, and offscreen) and mbpoll taking turns, twice, 400 polls each
#                           (about 2 minutes)
#
# Environment: QM560_BENCH_BUILD (default build-bench), QM560_BENCH_OUT (default
# $QM560_BENCH_BUILD/bench-results).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
out=${QM560_BENCH_OUT:-$build/bench-results}
polls=1200
sidepolls=400
seconds=60
runs=20
monitoronly=0
cpuonly=0
[[ ${1:-} == --monitor ]] && monitoronly=1
[[ ${1:-} == --cpu ]] && cpuonly=1
if [[ ${1:-} == --quick ]]; then
    polls=400
    sidepolls=400
    seconds=20
    runs=10
fi

[[ $monitoronly == 1 ]] || command -v mbpoll >/dev/null || { echo "run.sh: mbpoll is not installed (apt-get install mbpoll)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qm560-bench qm560-sim

export QT_QPA_PLATFORM=offscreen
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi
bench=$build/bench/qm560-bench
mkdir -p "$out"

run() {
    local name=$1
    shift
    echo "== $name: qm560-bench $*"
    "$bench" "$@" | tee "$out/$name.txt"
}

# The window as its users run it: through the xcb platform on an X server (a new Xvfb for
# each run), with the server's own CPU time over the same span.
xrun() {
    local name=$1
    shift
    echo "== $name: xvfb-run qm560-bench $* (xcb)"
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
        bash -c 'QM560_BENCH_XSERVER_PID=$(pgrep -n -x Xvfb) exec "$@"' xrun "$bench" "$@" |
        tee "$out/$name.txt"
}

fig() { # fig RUN NAME: the figure's value, or "-"
    [[ -f $out/$1.txt ]] || { echo -; return; }
    awk -v n="$2" '$1 == "figure" && $2 == n { v = $3 } END { print (v == "" ? "-" : v) }' \
        "$out/$1.txt"
}
f() { # f VALUE [DECIMALS]: rounded
    [[ $1 == - ]] && { echo -; return; }
    printf "%.${2:-2}f" "$1"
}
ratio() { # ratio A B [DECIMALS]
    awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.*f", d, a / b }'
}
nrounds=3
rounds() { # rounds RUN NAME: the figure of the rounds, "min median max"
    for ((i = 1; i <= nrounds; i++)); do fig "$1-$i" "$2"; done | grep -v '^-$' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "- - -"; else printf "%.4f %.4f %.4f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
# The monitor's turn in a round: open on its trend tab with a CSV log running, on the span
# 10 min and on the span 1 min (the one redrawn most often).
monitorRound() {
    run monitor-sim-$1 window --far-end sim --polls "$sidepolls" --monitor --csv "$out/monitor.csv"
    run monitor-1m-$1 window --far-end sim --polls "$sidepolls" --monitor --span 1m --csv "$out/monitor.csv"
}

# Only the monitor's rounds: the window alone, then with the monitor on the span 10 min and on
# the span 1 min, five times over, so that all three meet the same states of the machine.
if [[ $monitoronly == 1 ]]; then
    echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
    nrounds=5
    for ((i = 1; i <= nrounds; i++)); do
        run window-sim-$i window --far-end sim --polls "$sidepolls"
        monitorRound "$i"
    done
    read -r win_lo win_med win_hi <<<"$(rounds window-sim cpu_per_poll_ms)"
    read -r mon_lo mon_med mon_hi <<<"$(rounds monitor-sim cpu_per_poll_ms)"
    read -r m1_lo m1_med m1_hi <<<"$(rounds monitor-1m cpu_per_poll_ms)"
    cat <<EOF

================ qm560 monitor benchmarks ($(date -u +%Y-%m-%dT%H:%MZ)) ================
CPU per poll at 50 ms, ${nrounds} rounds of ${sidepolls} polls taking turns (median, min-max)    target: <= 1.5 x closed
  monitor closed                    $(f "$win_med" 3) ms ($(f "$win_lo" 3)-$(f "$win_hi" 3))
  trend tab, span 10 min, CSV log   $(f "$mon_med" 3) ms ($(f "$mon_lo" 3)-$(f "$mon_hi" 3))   ratio $(ratio "$mon_med" "$win_med" 2)   redraws $(f "$(fig monitor-sim-1 trend_redraws_per_second)" 1)/s
  trend tab, span 1 min, CSV log    $(f "$m1_med" 3) ms ($(f "$m1_lo" 3)-$(f "$m1_hi" 3))   ratio $(ratio "$m1_med" "$win_med" 2)   redraws $(f "$(fig monitor-1m-1 trend_redraws_per_second)" 1)/s
Full output: $out
EOF
    exit 0
fi

havex=0
command -v xvfb-run >/dev/null && havex=1

# Only the CPU per poll: the rounds of the main run below, two of them.
if [[ $cpuonly == 1 ]]; then
    echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
    nrounds=2
    for ((i = 1; i <= nrounds; i++)); do
        [[ $havex == 1 ]] && xrun window-sim-xcb-$i window --far-end sim --polls "$sidepolls"
        run window-sim-$i window --far-end sim --polls "$sidepolls"
        run mbpoll-sim-$i mbpoll --far-end sim --polls "$sidepolls"
    done
    read -r win_lo win_med win_hi <<<"$(rounds window-sim cpu_per_poll_ms)"
    read -r xcb_lo xcb_med xcb_hi <<<"$(rounds window-sim-xcb cpu_per_poll_ms)"
    read -r xs_lo xs_med xs_hi <<<"$(rounds window-sim-xcb xserver_cpu_per_poll_ms)"
    read -r mb_lo mb_med mb_hi <<<"$(rounds mbpoll-sim cpu_per_poll_ms)"
    cat <<EOF

================ qm560 window CPU per poll ($(date -u +%Y-%m-%dT%H:%MZ)) ================
CPU per poll, user+system, at 50 ms, ${nrounds} x ${sidepolls} polls taking turns (median, min-max)   target: <= 3 x mbpoll
  under Xvfb (xcb)  window $(f "$xcb_med" 3) ms ($(f "$xcb_lo" 3)-$(f "$xcb_hi" 3))   X server $(f "$xs_med" 3) ms ($(f "$xs_lo" 3)-$(f "$xs_hi" 3))   ratio to mbpoll $(ratio "$xcb_med" "$mb_med")
  offscreen         window $(f "$win_med" 3) ms ($(f "$win_lo" 3)-$(f "$win_hi" 3))   ratio to mbpoll $(ratio "$win_med" "$mb_med")
  mbpoll            $(f "$mb_med" 3) ms ($(f "$mb_lo" 3)-$(f "$mb_hi" 3))
Full output: $out
EOF
    exit 0
fi

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
# The CPU time of a process that sleeps between polls varies from one minute to the next on a
# virtual machine: the window and mbpoll take turns, three times each, on qm560-sim. One run
# side by side as well (both in the same span, but each then shares the caches with the other).
# The monitor open on its trend tab with a CSV log running takes its turn in the same rounds
# (monitorRound).
for i in 1 2 3; do
    [[ $havex == 1 ]] && xrun window-sim-xcb-$i window --far-end sim --polls "$sidepolls"
    run window-sim-$i window --far-end sim --polls "$sidepolls"
    run mbpoll-sim-$i mbpoll --far-end sim --polls "$sidepolls"
    monitorRound "$i"
done
run side-by-side window --far-end sim --with-mbpoll --polls "$sidepolls"
run floor floor --polls "$sidepolls"
run window-farend window --polls "$polls"
run mbpoll-farend mbpoll --polls "$polls"
run flat flat --polls 10000
run wire-sim window --far-end sim --wire --with-mbpoll --polls 0 --seconds "$seconds"
run wire-farend window --wire --polls 0 --seconds "$seconds"
run trend trend --readings 1728000
run startup startup --runs "$runs"
if command -v xvfb-run >/dev/null; then
    echo "== startup-xvfb: xvfb-run -a qm560-bench startup --runs $runs"
    QT_QPA_PLATFORM=xcb xvfb-run -a "$bench" startup --runs "$runs" | tee "$out/startup-xvfb.txt"
fi

# ---- The summary ----

read -r win_lo win_med win_hi <<<"$(rounds window-sim cpu_per_poll_ms)"
read -r xcb_lo xcb_med xcb_hi <<<"$(rounds window-sim-xcb cpu_per_poll_ms)"
read -r xs_lo xs_med xs_hi <<<"$(rounds window-sim-xcb xserver_cpu_per_poll_ms)"
read -r mb_lo mb_med mb_hi <<<"$(rounds mbpoll-sim cpu_per_poll_ms)"
read -r mon_lo mon_med mon_hi <<<"$(rounds monitor-sim cpu_per_poll_ms)"
read -r m1_lo m1_med m1_hi <<<"$(rounds monitor-1m cpu_per_poll_ms)"

cat <<EOF

================ qm560 benchmarks ($(date -u +%Y-%m-%dT%H:%MZ)) ================
CPU per poll, user+system, at 50 ms                                 target: <= 3 x mbpoll
  under Xvfb (xcb), 3 x ${sidepolls} polls (median, min-max)
                 window $(f "$xcb_med" 3) ms ($(f "$xcb_lo" 3)-$(f "$xcb_hi" 3))   X server $(f "$xs_med" 3) ms ($(f "$xs_lo" 3)-$(f "$xs_hi" 3))   ratio to mbpoll $(ratio "$xcb_med" "$mb_med")
  offscreen, taking turns, 3 x ${sidepolls} polls each (median, min-max)
                 window $(f "$win_med" 3) ms ($(f "$win_lo" 3)-$(f "$win_hi" 3))   mbpoll $(f "$mb_med" 3) ms ($(f "$mb_lo" 3)-$(f "$mb_hi" 3))   ratio $(ratio "$win_med" "$mb_med")
  side by side, ${sidepolls} polls   window $(f "$(fig side-by-side cpu_per_poll_ms)" 3) ms   mbpoll $(f "$(fig side-by-side mbpoll_cpu_per_poll_ms)" 3) ms   ratio $(f "$(fig side-by-side cpu_ratio)" 1)
  alone, ${polls} polls, new values every reply   window $(f "$(fig window-farend cpu_per_poll_ms)" 3) ms   mbpoll $(f "$(fig mbpoll-farend cpu_per_poll_ms)" 3) ms   ratio $(ratio "$(fig window-farend cpu_per_poll_ms)" "$(fig mbpoll-farend cpu_per_poll_ms)")
  9600 baud wire, side by side, ${seconds} s   window $(f "$(fig wire-sim cpu_per_poll_ms)" 3) ms   mbpoll $(f "$(fig wire-sim mbpoll_cpu_per_poll_ms)" 3) ms   ratio $(f "$(fig wire-sim cpu_ratio)" 1)
  floor: a Qt window of two labels, a bare tick $(f "$(fig floor floor_tick_cpu_per_tick_ms)" 3) ms, a tick repainting both labels $(f "$(fig floor floor_two_labels_cpu_per_tick_ms)" 3) ms
Poll period at a 50 ms setting, requests timed at the far end      target: p99 |dev| <= 1 ms, 1200/min
  window  median |dev| $(f "$(fig window-farend window_requests.period_dev_median_ms)" 3) ms  p99 $(f "$(fig window-farend window_requests.period_dev_p99_ms)" 3) ms  mean $(f "$(fig window-farend window_requests.period_mean_ms)" 3) ms  $(f "$(fig window-farend window_requests.polls_per_minute)" 1)/min
  mbpoll  median |dev| $(f "$(fig mbpoll-farend mbpoll_requests.period_dev_median_ms)" 3) ms  p99 $(f "$(fig mbpoll-farend mbpoll_requests.period_dev_p99_ms)" 3) ms  mean $(f "$(fig mbpoll-farend mbpoll_requests.period_mean_ms)" 3) ms  $(f "$(fig mbpoll-farend mbpoll_requests.polls_per_minute)" 1)/min
  window timer ticks (in the window) median |dev| $(f "$(fig window-farend window_ticks.period_dev_median_ms)" 3) ms  p99 $(f "$(fig window-farend window_ticks.period_dev_p99_ms)" 3) ms
  window tick to request at the far end  median $(f "$(fig window-farend tick_to_request_median_ms)" 3) ms  p99 $(f "$(fig window-farend tick_to_request_p99_ms)" 3) ms
Reply's last byte to the window, cyclic at 50 ms                   target: p99 < 2 ms
  text in the boxes  median $(f "$(fig window-farend latency_text_median_ms)" 3) ms  p99 $(f "$(fig window-farend latency_text_p99_ms)" 3) ms
  box painted        median $(f "$(fig window-farend latency_paint_median_ms)" 3) ms  p99 $(f "$(fig window-farend latency_paint_p99_ms)" 3) ms
  frame flushed      median $(f "$(fig window-farend latency_frame_median_ms)" 3) ms  p99 $(f "$(fig window-farend latency_frame_p99_ms)" 3) ms
  back to back       text p99 $(f "$(fig flat latency_text_p99_ms)" 3) ms  frame p99 $(f "$(fig flat latency_frame_p99_ms)" 3) ms
Start-up, process start to the first frame, median of ${runs}          target: < 200 ms
  window $(f "$(fig startup startup_window_median_ms)" 1) ms (max $(f "$(fig startup startup_window_max_ms)" 1))   empty Qt window $(f "$(fig startup startup_empty_median_ms)" 1) ms   under Xvfb: window $(f "$(fig startup-xvfb startup_window_median_ms)" 1) ms, empty $(f "$(fig startup-xvfb startup_empty_median_ms)" 1) ms
Resident memory                                                    target: < 45 MB, flat over 10,000 polls
  VmHWM polling at 50 ms $(f "$(fig window-farend vmhwm_mb)") MB; 10,000 polls back to back: VmHWM $(f "$(fig flat vmhwm_mb)") MB, VmRSS growth $(f "$(fig flat rss_growth_mb)" 3) MB
  at start-up: window $(f "$(fig startup startup_window_vmhwm_mb)") MB, empty Qt window $(f "$(fig startup startup_empty_vmhwm_mb)") MB (Xvfb: $(f "$(fig startup-xvfb startup_window_vmhwm_mb)") / $(f "$(fig startup-xvfb startup_empty_vmhwm_mb)") MB); mbpoll $(f "$(fig mbpoll-farend vmhwm_mb)") MB
The monitor on its trend tab and a CSV log, CPU per poll at 50 ms   target: <= 1.5 x the monitor closed
  taking turns with the above, 3 x ${sidepolls} polls, span 10 min   $(f "$mon_med" 3) ms ($(f "$mon_lo" 3)-$(f "$mon_hi" 3))   closed $(f "$win_med" 3) ms   ratio $(ratio "$mon_med" "$win_med")
  the same, span 1 min   $(f "$m1_med" 3) ms ($(f "$m1_lo" 3)-$(f "$m1_hi" 3))   ratio $(ratio "$m1_med" "$win_med")   redraws $(f "$(fig monitor-1m-1 trend_redraws_per_second)" 1)/s (span 10 min: $(f "$(fig monitor-sim-1 trend_redraws_per_second)" 1)/s)
The trend over 24 hours at 50 ms (1,728,000 readings at full speed)  target: VmRSS growth <= 60 MB, span "all" drawn < 50 ms
  VmRSS growth $(f "$(fig trend rss_growth_mb)") MB (VmHWM $(f "$(fig trend vmhwm_mb)") MB)   span "all" drawn: median $(f "$(fig trend redraw_all_median_ms)" 1) ms, max $(f "$(fig trend redraw_all_max_ms)" 1) ms   fed at $(f "$(fig trend readings_per_second)" 0) readings/s
9600 baud wire (--wire), 50 ms setting, ${seconds} s                   target: 1200/min
  qm560-sim --wire   replies received $(f "$(fig wire-sim replies_per_minute)" 1)/min
  built-in wire      replies received $(f "$(fig wire-farend replies_per_minute)" 1)/min, shown $(f "$(fig wire-farend shown_per_minute)" 1)/min
Full output: $out
EOF
