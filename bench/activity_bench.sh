#!/usr/bin/env bash
# Throughput and memory of `tessarel activity` on a large VCD: 100 RAM
# scopes of 50 signals each (5000 signals), of which the design tracks 5
# scopes' port signals (1 %). Reads the file with `wc -l` first (so that both
# read it from the page cache), then with tessarel, and prints GB/s of both,
# their ratio and tessarel's peak memory; then the same for a file of 10 MB,
# to show that memory does not grow with the file.
#
#   bench/activity_bench.sh [PROGRAM] [GB]
#
# PROGRAM defaults to build/tools/tessarel/tessarel, GB to 2. The files are
# written to a temporary directory (TMPDIR) and removed at the end. Peak
# memory needs GNU time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
gigabytes=${2:-2}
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

seconds() { python3 -c 'import sys; print(float(sys.argv[1]))' "$1"; }

measure() {
  local file=$1 label=$2 bytes wc_s tessarel_s peak_kb
  bytes=$(stat -c %s "$file")
  wc -l "$file" >/dev/null
  local start end
  start=$(date +%s.%N)
  wc -l "$file" >/dev/null
  end=$(date +%s.%N)
  wc_s=$(python3 -c "print($end - $start)")
  if command -v /usr/bin/time >/dev/null; then
    /usr/bin/time -f "%e %M" -o "$dir/time" "$program" activity "$file" --design "$dir/design.csv" \
      -o /dev/null 2>/dev/null || true
    read -r tessarel_s peak_kb < <(tail -n 1 "$dir/time")
  else
    start=$(date +%s.%N)
    "$program" activity "$file" --design "$dir/design.csv" -o /dev/null 2>/dev/null || true
    end=$(date +%s.%N)
    tessarel_s=$(python3 -c "print($end - $start)")
    peak_kb="?"
  fi
  python3 - "$label" "$bytes" "$wc_s" "$tessarel_s" "$peak_kb" <<'PY'
import sys
label, size, wc, tessarel, peak = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
gb = size / 1e9
memory = f"{int(peak) / 1024:.1f} MiB" if peak != "?" else "?"
print(f"{label}: {gb:.3f} GB; tessarel {tessarel:.2f} s = {gb / tessarel:.2f} GB/s; "
      f"wc -l {wc:.2f} s = {gb / wc:.2f} GB/s; tessarel/wc {tessarel / wc:.2f}x; "
      f"peak memory {memory}")
PY
}

"$generator" "$dir/small.vcd" 10000000
measure "$dir/small.vcd" "10 MB file"
rm -f "$dir/small.vcd"
"$generator" "$dir/large.vcd" "$((gigabytes * 1000000000))"
measure "$dir/large.vcd" "$gigabytes GB file"
