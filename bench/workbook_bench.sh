#!/usr/bin/env bash
# Workbooks against CSV in `tessarel batch`, on one core: reading a design of
# ROWS rows (default one million) as xlsx and as its CSV twin, and writing the
# results as xlsx and as CSV (on one core, and with every core free for the
# xlsx writer's compressing threads). Prints the seconds of each (reading:
# best of RUNS, default 3; writing: median of RUNS alternating runs) and
# their ratio, and the peak memory of each at ROWS and at a tenth of ROWS:
# the workbook readers hold a sheet's part inflated (it grows with the
# rows), the CSV reader and both writers stay flat.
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
run() {  # design format output [option...] -> "seconds peakKiB"; status 1 (sites over-used) is expected
  /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$program" batch "$1" --part cv5m40-2 \
    --device-path "$PWD/devices" --jobs 1 --format "$2" -o "$3" "${@:4}" 2>/dev/null || [[ $? -eq 1 ]]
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
  # The xlsx twin: the design written by tessarel itself, with its inputs.
  "$program" batch "$work/design.csv" --part cv5m40-2 --device-path "$PWD/devices" --jobs 1 \
    --format xlsx --with-inputs -o "$work/design.xlsx" 2>/dev/null || [[ $? -eq 1 ]]
  readCsv=$(best "$work/design.csv" csv /dev/null)
  readXlsx=$(best "$work/design.xlsx" csv /dev/null)
  echo "== $size rows (xlsx $(( $(stat -c %s "$work/design.xlsx") / 1024 )) KiB, CSV $(( $(stat -c %s "$work/design.csv") / 1024 )) KiB)"
  awk -v c="$readCsv" -v x="$readXlsx" 'BEGIN {
    split(c, C, " "); split(x, X, " ")
    printf "read:  CSV %.2f s, xlsx %.2f s: %.2fx\n", C[1], X[1], X[1] / C[1]
    printf "peak:  CSV->CSV %d MiB, xlsx->CSV %d MiB\n", C[2] / 1024, X[2] / 1024
  }'
  writing
  pin=("${onecore[@]}")
done
