#!/usr/bin/env bash
# qm560-cli listen on a 38400 line at full load: the simulator's other master polls back to
# back (--foreign-master 0) and the listener hears it for a minute. Figures for
# bench/README.md: the frames the simulator sent against those heard, and the listener's CPU.
#
#   bench/listen.sh                60 s
#   bench/listen.sh --quick        20 s
#   bench/listen.sh --seconds N    N s
#
# Environment: QM560_BENCH_BUILD (default build-bench, configured Release here).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM560_BENCH_BUILD:-$root/build-bench}
seconds=60
[[ ${1:-} == --quick ]] && seconds=20
[[ ${1:-} == --seconds ]] && seconds=${2:?listen.sh: --seconds needs a number}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qm560-cli qm560-sim >/dev/null
out=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$out"' EXIT

"$build/sim/qm560-sim" --foreign-master 0 --baud 38400 --address 1,2,3 --frozen --seed 1 \
    --log >"$out/sim.log" &
sim=$!
until [[ -s $out/sim.log ]]; do sleep 0.1; done
pty=$(head -1 "$out/sim.log" | sed 's/^qm560-sim: serving on //')

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
# The listener's user + system time from the kernel's accounting of a finished child.
python3 - "$build/qm560-cli" "$pty" "$seconds" "$out" <<'PY'
import json, resource, subprocess, sys
cli, pty, seconds, out = sys.argv[1:]
with open(out + "/listen.json", "w") as f:
    subprocess.run([cli, "listen", "-d", pty, "--bauds", "38400", "--seconds", seconds,
                    "--json"], stdout=f, check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = usage.ru_utime + usage.ru_stime
summary = None
with open(out + "/listen.json") as f:
    lines = [json.loads(l) for l in f if l.strip()]
summary = lines[-1]["summary"]
verdicts = {}
for l in lines[:-1]:
    verdicts[l["verdict"]] = verdicts.get(l["verdict"], 0) + 1
print(f"listened {seconds} s at {summary['baud']} baud: {summary['frames']} frames heard, "
      f"exchanges {verdicts}")
print(f"listener CPU: {cpu:.2f} s = {100 * cpu / float(seconds):.2f} % of a core "
      f"(max RSS {usage.ru_maxrss} KiB)")
PY
kill "$sim"
wait "$sim" 2>/dev/null || true
# What the simulator sent while the listener listened: every frame it wrote is a TX line.
sent=$(grep -c ' TX ' "$out/sim.log" || true)
echo "simulator: $sent frames sent in its whole run (a little longer than the listening)"
