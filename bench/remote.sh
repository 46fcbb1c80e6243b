#!/bin/bash
# Remote lines beside the pseudo-terminal, measured side by side in one run:
#  1. qm560-cli watch --interval 50 through ser2net's raw TCP on 127.0.0.1 and the same through
#     the pty directly, at the same time, each on a qm560-sim of its own: CPU per poll of each
#     client (and of ser2net itself), from /proc/PID/stat at the end of the run.
#  2. The window's cyclic poll at 50 ms through ser2net's raw TCP (qm560-bench window --port),
#     polls a minute.
# Usage: bench/remote.sh [BUILD_DIR [SECONDS]]   (default build-bench, 60 s)
set -eu
BUILD=${1:-build-bench}
SECONDS_RUN=${2:-60}
SIM=$BUILD/sim/qm560-sim
CLI=$BUILD/qm560-cli
BENCH=$BUILD/bench/qm560-bench
command -v ser2net >/dev/null || { echo "remote.sh: ser2net is not installed" >&2; exit 1; }
WORK=$(mktemp -d)
PIDS=""
cleanup() {
    for p in $PIDS; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A simulator of its own; its pty in PTY.
start_sim() {
    : > "$WORK/$1.out"
    "$SIM" --frozen > "$WORK/$1.out" 2>&1 &
    PIDS="$PIDS $!"
    while ! grep -q "serving on" "$WORK/$1.out"; do sleep 0.05; done
    PTY=$(sed -n 's/^qm560-sim: serving on //p' "$WORK/$1.out")
}

# ser2net in front of a pty, raw TCP; its pid in SER2NET_PID, its address in ADDRESS.
start_ser2net() {
    port=$(free_port)
    cat > "$WORK/$1.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$2,9600n81,local
YAML
    ser2net -n -c "$WORK/$1.yaml" -P "$WORK/$1.pid" > "$WORK/$1.log" 2>&1 &
    SER2NET_PID=$!
    PIDS="$PIDS $!"
    ADDRESS=tcp://127.0.0.1:$port
}

# Time a process has run on a CPU, in whole microseconds (the scheduler's own count,
# /proc/PID/schedstat, rather than utime + stime in ticks of 10 ms).
cpu_us() { awk '{ printf "%d\n", $1 / 1000 }' "/proc/$1/schedstat"; }

start_sim direct
PTY_DIRECT=$PTY
start_sim served
start_ser2net served "$PTY"
sleep 0.5 # ser2net's accepter is up

"$CLI" -d "$PTY_DIRECT" --json watch --interval 50 > "$WORK/direct.json" 2>&1 &
DIRECT=$!
"$CLI" -d "$ADDRESS" --json watch --interval 50 > "$WORK/tcp.json" 2>&1 &
TCP=$!
PIDS="$PIDS $DIRECT $TCP"
readings() { grep -c '"values"' "$1" || true; }
# The start-up (Qt, the open, the first reading) is left out: counted from 2 s on.
sleep 2
D_CPU0=$(cpu_us $DIRECT); T_CPU0=$(cpu_us $TCP); S_CPU0=$(cpu_us "$SER2NET_PID")
D_N0=$(readings "$WORK/direct.json"); T_N0=$(readings "$WORK/tcp.json")
sleep "$SECONDS_RUN"
D_CPU=$(( $(cpu_us $DIRECT) - D_CPU0 ))
T_CPU=$(( $(cpu_us $TCP) - T_CPU0 ))
S2N_CPU=$(( $(cpu_us "$SER2NET_PID") - S_CPU0 ))
D_POLLS=$(( $(readings "$WORK/direct.json") - D_N0 ))
T_POLLS=$(( $(readings "$WORK/tcp.json") - T_N0 ))
kill -TERM $DIRECT $TCP
wait $DIRECT $TCP 2>/dev/null || true
echo "qm560-cli watch --interval 50, $SECONDS_RUN s side by side (build $BUILD):"
awk -v dp="$D_POLLS" -v dc="$D_CPU" -v tp="$T_POLLS" -v tc="$T_CPU" -v sc="$S2N_CPU" 'BEGIN {
    dc /= 1000; tc /= 1000; sc /= 1000 # ms
    printf "  pty directly        %5d readings, CPU %7.1f ms, %.3f ms a poll\n", dp, dc, dc / dp
    printf "  ser2net raw TCP     %5d readings, CPU %7.1f ms, %.3f ms a poll\n", tp, tc, tc / tp
    printf "  ratio TCP / pty     %.2f x (goal at most 1.2 x)\n", (tc / tp) / (dc / dp)
    printf "  ser2net itself      CPU %7.1f ms, %.3f ms a poll\n", sc, sc / tp
}'

if [ -x "$BENCH" ]; then
    echo "the window through ser2net raw TCP at 50 ms:"
    QT_QPA_PLATFORM=offscreen "$BENCH" window --far-end sim --port "$ADDRESS" --seconds 60 \
        | grep -E "^figure (polls|cpu_per_poll_ms)|polls,"
fi
