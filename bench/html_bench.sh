#!/usr/bin/env bash
# The cost of `batch --html` beside the plain batch of the same design, at
# two sizes (the second ten times the first), on two designs: the varied
# design of batch_bench.sh, and one whose every other row is a bad row (an
# unknown mode), which the report lists among its errors. Runs the two
# alternately RUNS times (default 5) and prints the median seconds and the
# peak memory of each, the ratio of the medians (--html to the plain batch),
# and the page's size against the CSV output's.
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
runs=${RUNS:-5}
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

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-8s %9s %9s %9s %7s %11s %11s %9s\n' design rows plain_s html_s ratio plain_KiB \
  html_KiB page/csv
for n in "$rows" $((rows * 10)); do
  bench/batch_bench.sh --generate "$n" csv > "$work/varied.csv"
  badRows "$n" > "$work/bad.csv"
  for design in varied bad; do
    run=("$program" batch "$work/$design.csv" --part cv5m40-2 --format csv -o "$work/out.csv")
    : > "$work/plain" && : > "$work/html"
    for ((i = 0; i < runs; i++)); do
      measure "${run[@]}" >> "$work/plain"
      measure "${run[@]}" --html "$work/report.html" >> "$work/html"
    done
    plain=$(cut -d' ' -f1 "$work/plain" | median)
    html=$(cut -d' ' -f1 "$work/html" | median)
    plainPeak=$(cut -d' ' -f2 "$work/plain" | median)
    htmlPeak=$(cut -d' ' -f2 "$work/html" | median)
    ratio=$(awk -v a="$html" -v b="$plain" 'BEGIN { printf (b > 0 ? "%.2f" : "?"), a / b }')
    bytes=$(awk -v a="$(stat -c %s "$work/report.html")" -v b="$(stat -c %s "$work/out.csv")" \
      'BEGIN { printf (b > 0 ? "%.2f" : "?"), a / b }')
    printf '%-8s %9d %9s %9s %7s %11s %11s %9s\n' "$design" "$n" "$plain" "$html" "$ratio" \
      "$plainPeak" "$htmlPeak" "$bytes"
  done
done
