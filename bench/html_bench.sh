#!/usr/bin/env bash
# The cost of `batch --html` beside the plain batch of the same design, at
# two sizes (the second ten times the first), on two designs: the varied
# design of batch_bench.sh, and one whose every other row is a bad row (an
# unknown mode), which the report lists among its errors. Prints seconds
# and peak memory of each, and the ratio of --html to the plain batch.
#
#   bench/html_bench.sh [PROGRAM] [ROWS]
#
# PROGRAM defaults to build/tools/tessarel/tessarel; ROWS to 100000. Goal:
# the ratio <= 2 at both sizes, time linear in the rows and the bad rows.
# Peak memory needs GNU time (Debian package "time"), else it shows as "?".
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-100000}
[[ -x "$program" ]] || { echo "html_bench: no program at $program (build it first)" >&2; exit 2; }
export TESSAREL_DEVICE_PATH=${TESSAREL_DEVICE_PATH:-$PWD/devices}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ROWS rows, every other one of an unknown mode.
badRows() {
  awk -v rows="$1" 'BEGIN {
    print "name,count,mode,width,clock_a_mhz"
    for (i = 0; i < rows; i++)
      printf "m%d,%d,%s,%d,%.1f\n", i, i % 7 + 1, (i % 2 ? "RAMB72" : "RAMB36"), 36, 100 + i % 300
  }'
}

# "seconds peak-KiB" of one run.
measure() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time"
  else
    local start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    echo "$(echo "$(date +%s.%N) - $start" | bc) ?"
  fi
}

printf '%-14s %9s %10s %12s %10s %12s %7s\n' design rows plain_s plain_KiB html_s html_KiB ratio
for n in "$rows" $((rows * 10)); do
  bench/batch_bench.sh --generate "$n" csv > "$work/varied.csv"
  badRows "$n" > "$work/bad.csv"
  for design in varied bad; do
    run=("$program" batch "$work/$design.csv" --part cv5m40-2 --format csv -o "$work/out.csv")
    read -r plain plainPeak < <(measure "${run[@]}")
    read -r html htmlPeak < <(measure "${run[@]}" --html "$work/report.html")
    ratio=$(awk -v a="$html" -v b="$plain" 'BEGIN { printf (b > 0 ? "%.2f" : "?"), a / b }')
    printf '%-14s %9d %10s %12s %10s %12s %7s\n' "$design" "$n" "$plain" "$plainPeak" "$html" \
      "$htmlPeak" "$ratio"
  done
done
