#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on its built-in controller
# simulator: the simulator serves on a new pseudo-terminal, COM1 is pointed at it, and the
# tool opens COM1 at start-up. Closing the window ends the simulator too.
#
#   scripts/demo.sh [--offscreen] [simulator options...]   (see build/sim/qm560-sim --help)
#
# JOBS sets the build's parallelism (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."

offscreen=0
sim_args=()
for arg in "$@"; do
    case "$arg" in
        --offscreen) offscreen=1 ;;
        *) sim_args+=("$arg") ;;
    esac
done

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"${JOBS:-$(nproc)}" --target qm560-tool qm560-sim

if [ "$offscreen" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
qm560: the tool is a desktop program and needs a display, but none is set (DISPLAY).
       Run this from a desktop session, under a virtual display on a free display number
       (xvfb-run -n 57 scripts/demo.sh),
       or with --offscreen to run the tool without showing its window.
MSG
    exit 1
fi

# The simulator ends when this script does: it watches its standard input.
coproc SIM { exec build/sim/qm560-sim --exit-on-stdin-eof "${sim_args[@]}"; }
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
if ! read -r ready <&"${SIM[0]}"; then
    echo "qm560: the simulator did not start" >&2
    exit 1
fi
pty=${ready#qm560-sim: serving on }
echo "$ready (COM1)"
exec {sim_out}<&"${SIM[0]}"
cat <&"$sim_out" &  # the simulator's log, if asked for

if [ "$offscreen" -eq 1 ]; then
    export QT_QPA_PLATFORM=offscreen
fi
QM560_COM1="$pty" build/qm560-tool
