#!/usr/bin/env bash
# Workbooks against CSV in `tessarel batch`, on one core, at ROWS rows
# (default one million) and at a tenth of ROWS:
#
# - reading: the design as CSV, and its twins that hold the same cells as a
#   workbook as spreadsheet programs write one (xlsx with shared strings,
#   ods with typed cells: bench/tools/workbook_twin.py); and the xlsx that
#   tessarel writes with --with-inputs (the inputs and the results, 26
#   columns), against the CSV that holds the same cells (`--format csv
#   --with-inputs`);
# - writing: the results as xlsx against CSV, with the default columns and
#   with --with-inputs on one core, then with --with-inputs and every core
#   free for the xlsx writer's compressing threads (median of RUNS
#   alternating runs);
# - peak memory of each.
#
# Prints the seconds of each (best of RUNS, default 3), their ratios to the
# CSV they are the twin of, and the peak memory in MiB: the workbook readers
# inflate the sheet a window at a time and stay flat in the rows (the xlsx
# shared strings grow with the distinct texts, here one name per row).
#
#   bench/workbook_bench.sh [PROGRAM] [ROWS] [RUNS]
#
# PROGRAM defaults to build/tools/tessarel/tessarel.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-1000000}
runs=${3:-3}
[[ -x "$program" ]] || { echo "workbook_bench: no program at $program (build it first)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "workbook_bench: needs GNU time (Debian package time)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "workbook_bench: needs python3" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A mixed inventory on the modes of the sample part, most fields given.
generate() {
  awk -v rows="$1" 'BEGIN {
    srand(7)
    split("RAMB36 RAMB18 FIFO36 FIFO18 RAMB36SDP RAMB18SDP FIFO36_72 CASC", mode, " ")
    split("36 18 36 18 72 36 72 1", width, " ")
    split("100 125 156.25 200 250 300", clock, " ")
    print "name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a,enable_b,write_rate_a,write_rate_b,toggle"
    for (i = 0; i < rows; i++) {
      m = int(rand() * 8) + 1
      printf "bram_%d,%d,%s,%s,%s,%s,%.1f,%.1f,%.1f,0,%.1f\n", i, int(rand() * 16) + 1, mode[m], width[m],
        clock[int(rand() * 6) + 1], clock[int(rand() * 6) + 1], (int(rand() * 10) + 1) / 10,
        (int(rand() * 10) + 1) / 10, int(rand() * 11) / 10, (int(rand() * 5) + 1) / 10
    }
  }'
}

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
onecore=("${pin[@]}")
run() {  # design format output [options] -> "seconds peakKiB"; status 1 (sites over-used) is expected
  local design=$1 format=$2 output=$3
  shift 3
  /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$program" batch "$design" --part cv5m40-2 \
    --device-path "$PWD/devices" --jobs 1 --format "$format" -o "$output" "$@" 2>/dev/null || [[ $? -eq 1 ]]
  tail -n 1 "$work/time"
}
best() {  # the least seconds of $runs runs, and the peak memory of the last
  local least="" line
  for ((i = 0; i < runs; i++)); do
    line=$(run "$@")
    if [[ -z $least ]] || awk -v a="${line% *}" -v b="$least" 'BEGIN { exit !(a < b) }'; then
      least=${line% *}
    fi
  done
  echo "$least ${line#* }"
}
kib() { echo $(( $(stat -c %s "$1") / 1024 )); }

# Writing: the CSV design estimated and written as CSV and as xlsx to a file,
# with the default columns and with --with-inputs, on one core, then with
# --with-inputs and every core free (still --jobs 1: the xlsx writer
# compresses its rows on threads of its own); the runs alternate CSV and
# xlsx, and each figure is the median of $runs. Prints the seconds, the ratio
# and the peak memory of each.
writing() {
  local inputs label csv xlsx
  for inputs in "" --with-inputs "--with-inputs free"; do
    pin=("${onecore[@]}")
    if [[ $inputs == *free ]]; then
      pin=() inputs=--with-inputs label="--with-inputs, every core free"
    fi
    csv=() xlsx=()
    for ((i = 0; i < runs; i++)); do
      csv+=("$(run "$work/design.csv" csv "$work/out.csv" $inputs)")
      xlsx+=("$(run "$work/design.csv" xlsx "$work/out.xlsx" $inputs)")
    done
    [[ ${#pin[@]} -eq 0 ]] || label=${inputs:-default columns}
    printf '%s\n' "${csv[@]}" | sort -n | awk -v runs="$runs" 'NR == int((runs + 1) / 2)' >"$work/csv"
    printf '%s\n' "${xlsx[@]}" | sort -n | awk -v runs="$runs" 'NR == int((runs + 1) / 2)' >"$work/xlsx"
    awk -v label="$label" -v c="$(cat "$work/csv")" -v x="$(cat "$work/xlsx")" 'BEGIN {
      split(c, C, " "); split(x, X, " ")
      printf "write (%s): CSV %.2f s, xlsx %.2f s: %.2fx; peak CSV %d MiB, xlsx %d MiB\n",
        label, C[1], X[1], X[1] / C[1], C[2] / 1024, X[2] / 1024
    }'
  done
}

for size in "$rows" $((rows / 10)); do
  generate "$size" > "$work/design.csv"
  python3 bench/tools/workbook_twin.py "$work/design.csv" "$work/twin.xlsx"
  python3 bench/tools/workbook_twin.py "$work/design.csv" "$work/twin.ods"
  # The workbook that tessarel writes, with its inputs, and its CSV twin.
  run "$work/design.csv" xlsx "$work/written.xlsx" --with-inputs >/dev/null
  run "$work/design.csv" csv "$work/written.csv" --with-inputs >/dev/null

  readCsv=$(best "$work/design.csv" csv /dev/null)
  readTwinXlsx=$(best "$work/twin.xlsx" csv /dev/null)
  readTwinOds=$(best "$work/twin.ods" csv /dev/null)
  readWrittenCsv=$(best "$work/written.csv" csv /dev/null)
  readWritten=$(best "$work/written.xlsx" csv /dev/null)
  echo "== $size rows (CSV $(kib "$work/design.csv") KiB, xlsx $(kib "$work/twin.xlsx") KiB, ods $(kib "$work/twin.ods") KiB; written: xlsx $(kib "$work/written.xlsx") KiB, CSV $(kib "$work/written.csv") KiB)"
  awk -v c="$readCsv" -v x="$readTwinXlsx" -v o="$readTwinOds" -v wc="$readWrittenCsv" \
      -v wx="$readWritten" 'BEGIN {
    split(c, C, " "); split(x, X, " "); split(o, O, " "); split(wc, WC, " "); split(wx, WX, " ")
    printf "read:  CSV %.2f s; xlsx %.2f s: %.2fx; ods %.2f s: %.2fx\n", C[1], X[1], X[1] / C[1], O[1], O[1] / C[1]
    printf "read, inputs and results: CSV %.2f s; xlsx written by tessarel %.2f s: %.2fx\n", WC[1], WX[1], WX[1] / WC[1]
    printf "peak:  CSV %d MiB, xlsx %d MiB, ods %d MiB, written xlsx %d MiB\n",
      C[2] / 1024, X[2] / 1024, O[2] / 1024, WX[2] / 1024
  }'
  writing
  pin=("${onecore[@]}")
done
