#!/usr/bin/env bash
# Throughput and memory of `tessarel activity` on a large VCD: 100 RAM
# scopes of 50 signals each (5000 signals), of which the design tracks 5
# scopes' port signals (1 %). Each round reads the file with `wc -l` (the
# first round also warms the page cache), with tessarel on one thread
# (`-j 1`) and with tessarel on every CPU (the default); the medians of the
# rounds give GB/s of each, their ratios to `wc -l` and tessarel's peak
# memory. Files of 10 MB and 200 MB come first, to show that memory does not
# grow with the file. The machine's load (uptime) is printed first: on a
# shared machine, quote the ratios.
#
#   bench/activity_bench.sh [PROGRAM] [GB] [ROUNDS]
#
# PROGRAM defaults to build/tools/tessarel/tessarel, GB to 2, ROUNDS to 5.
# The files are written to a temporary directory (TMPDIR) and removed at the
# end. Peak memory needs GNU time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/tools/tessarel/tessarel}")
gigabytes=${2:-2}
rounds=${3:-5}
generator=$(dirname "$program")/../../bench/bench_vcd_generator
if [[ ! -x $generator ]]; then
  echo "activity_bench: $generator not built (configure with -DTESSAREL_BUILD_BENCHMARKS=ON)" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/tessarel-activity-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT

{
  echo "name,mode,instance"
  for s in 0 20 40 60 80; do echo "ram$s,RAMB36,tb.ram$s"; done
} >"$dir/design.csv"

measure() {
  python3 - "$program" "$1" "$2" "$dir/design.csv" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
program, path, label, design, rounds = sys.argv[1:6]
size = os.path.getsize(path)
gb = size / 1e9
timer = shutil.which("time", path="/usr/bin")

def run(command):
    """Wall seconds and peak memory (KiB, None without GNU time) of one run."""
    with tempfile.NamedTemporaryFile("r") as report:
        wrapped = [timer, "-f", "%M", "-o", report.name, *command] if timer else command
        start = time.perf_counter()
        subprocess.run(wrapped, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        lines = report.read().split()
        return seconds, int(lines[-1]) if timer and lines else None

activity = [program, "activity", path, "--design", design, "-o", "/dev/null"]
runs = {"wc": [], "one": [], "all": []}
run(["wc", "-l", path])  # the page cache
for _ in range(int(rounds)):
    runs["wc"].append(run(["wc", "-l", path]))
    runs["one"].append(run(activity + ["-j", "1"]))
    runs["all"].append(run(activity))
wc = statistics.median(s for s, _ in runs["wc"])
print(f"{label}: {gb:.3f} GB, medians of {rounds} rounds; wc -l {gb / wc:.2f} GB/s")
for key, name in (("one", "one thread"), ("all", "all threads")):
    seconds = statistics.median(s for s, _ in runs[key])
    peaks = [p for _, p in runs[key] if p is not None]
    memory = f"{max(peaks) / 1024:.1f} MiB" if peaks else "?"
    print(f"  tessarel, {name}: {seconds:.3f} s = {gb / seconds:.2f} GB/s; "
          f"{seconds / wc:.2f}x wc -l; peak memory {memory}")
PY
}

echo "load: $(uptime)"
# 10 MB is read on one thread whatever -j says (a small file); 200 MB and
# more are scanned ahead: their memory is the same.
"$generator" "$dir/small.vcd" 10000000
measure "$dir/small.vcd" "10 MB file"
"$generator" "$dir/small.vcd" 200000000
measure "$dir/small.vcd" "200 MB file"
rm -f "$dir/small.vcd"
"$generator" "$dir/large.vcd" "$((gigabytes * 1000000000))"
measure "$dir/large.vcd" "$gigabytes GB file"
echo "load: $(uptime)"
