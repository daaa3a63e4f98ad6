#!/usr/bin/env bash
# End-to-end throughput of `tessarel batch`: a generated design of ROWS rows
# (default one million), CSV in and CSV out, on one core, RUNS times
# (default 5). Prints rows per second for each run and their median, and the
# peak memory for the full design and for a tenth of it, to show that memory
# does not grow with the number of rows; and the peak memory of the design as
# JSON, read from a file and from standard input, to show that standard input
# is not held in memory either.
#
#   bench/cli_bench.sh [PROGRAM] [ROWS] [RUNS]
#
# PROGRAM defaults to build/tools/tessarel/tessarel (see scripts/run-example).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-1000000}
runs=${3:-5}
[[ -x "$program" ]] || { echo "cli_bench: no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A mixed inventory on the modes of the sample part, most fields given.
generate() {
  awk -v rows="$1" 'BEGIN {
    srand(7)
    split("RAMB36 RAMB18 FIFO36 FIFO18 RAMB36SDP RAMB18SDP FIFO36_72 CASC", mode, " ")
    split("36 18 36 18 72 36 72 1", width, " ")
    split("100 125 156.25 200 250 300", clock, " ")
    print "name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a,enable_b,write_rate_a,write_rate_b,toggle,ecc"
    for (i = 0; i < rows; i++) {
      m = int(rand() * 8) + 1
      printf "bram_%d,%d,%s,%s,%s,%s,%.1f,%.1f,%.1f,0,%.1f,%s\n", i, int(rand() * 16) + 1, mode[m], width[m],
        clock[int(rand() * 6) + 1], clock[int(rand() * 6) + 1], (int(rand() * 10) + 1) / 10,
        (int(rand() * 10) + 1) / 10, int(rand() * 11) / 10, (int(rand() * 5) + 1) / 10,
        (rand() < 0.3 ? "BRAM_ECC" : "")
    }
  }'
}
generate "$rows" > "$work/design.csv"
generate $((rows / 10)) > "$work/tenth.csv"

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
# One thread on that core (a program with --jobs uses every CPU by default).
oneThread=()
if "$program" batch --help 2>/dev/null | grep -q -- '--jobs'; then oneThread=(--jobs 1); fi

# One run: seconds and peak resident memory (KiB) of the program alone; the
# memory needs GNU time (Debian package "time"), else it shows as "?".
measure() {
  local design=$1
  if [[ -x /usr/bin/time ]]; then
    # Status 1 is expected: a million generated rows need far more BRAM sites
    # than the part has, which the program reports after the rows.
    /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$program" batch "$design" --part cv5m40-2 \
      --device-path "$PWD/devices" --format csv "${oneThread[@]}" -o /dev/null 2>/dev/null || [[ $? -eq 1 ]]
    tail -n 1 "$work/time"
  else
    local start end
    start=$(date +%s.%N)
    "${pin[@]}" "$program" batch "$design" --part cv5m40-2 --device-path "$PWD/devices" --format csv "${oneThread[@]}" -o /dev/null \
      2>/dev/null || [[ $? -eq 1 ]]
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f ?\n", b - a }'
  fi
}

echo "cli_bench: $rows rows, CSV in and CSV out, one core, $runs runs"
rates=()
peak=0
for ((i = 1; i <= runs; i++)); do
  read -r seconds memory < <(measure "$work/design.csv")
  rate=$(awk -v r="$rows" -v s="$seconds" 'BEGIN { printf "%d", (s > 0 ? r / s : 0) }')
  rates+=("$rate")
  [[ "$memory" != "?" && "$memory" -gt "$peak" ]] && peak=$memory
  echo "  run $i: ${seconds} s, $rate rows/s, peak memory ${memory} KiB"
done
median=$(printf '%s\n' "${rates[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)) }')
read -r _ tenthMemory < <(measure "$work/tenth.csv")
echo "median: $median rows/s (goal: 500000)"
echo "peak memory: ${peak} KiB for $rows rows, ${tenthMemory} KiB for $((rows / 10)) rows"

# The same rows as a JSON design, from a file and from standard input.
awk -F, 'NR == 1 { next }
  { printf "%s{\"name\": \"%s\", \"count\": %s, \"mode\": \"%s\", \"clock_a_mhz\": %s}",
      (NR == 2 ? "{\"part\": \"cv5m40-2\", \"brams\": [\n" : ",\n"), $1, $2, $3, $5 }
  END { print "]}" }' "$work/design.csv" > "$work/design.json"
if [[ -x /usr/bin/time ]]; then
  json() {
    /usr/bin/time -f "%M" -o "$work/time" "$program" batch "$@" --device-path "$PWD/devices" --format csv \
      -o /dev/null 2>/dev/null || [[ $? -eq 1 ]]  # status 1: more BRAM sites than the part has
    tail -n 1 "$work/time"
  }
  fromFile=$(json "$work/design.json")
  fromStdin=$(json - < "$work/design.json")
  echo "peak memory, JSON design of $(( $(wc -c < "$work/design.json") / 1048576 )) MiB:" \
    "${fromFile} KiB from the file, ${fromStdin} KiB from standard input"
fi
