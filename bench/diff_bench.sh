#!/usr/bin/env bash
# `tessarel diff` at the speed of the run that wrote its inputs, and the
# costs that must grow no faster than the input.
#
# First, on the shaped design of batch_bench.sh (long, hierarchical and
# quoted names) of ROWS rows, `batch --format json` writes the old output
# and `diff` compares it with: the next version of the design (a row
# inserted at the top, so that every line moves, one row in a thousand
# dropped and one in a hundred given another count), and the same design at
# another Vccint (every row changed), as text and as JSON. For each: the
# diff's time as a ratio to the batch run that wrote the old output, and its
# peak memory as a ratio to the size of its two inputs; medians of RUNS
# alternating runs. Goals: time ratio <= 1, memory ratio <= 2.
#
# Then, each at two sizes (the second ten times the first):
#   - `tessarel diff` of two batch outputs of SMALL bad rows each, the second
#     with one line inserted before them (every error moves by one line):
#     seconds and peak memory, beside the size of the two outputs;
#   - a JSON design of one row with SMALL distinct unknown keys: refused at
#     the cap on unknown keys, in the same small time and memory at both
#     sizes.
#
#   bench/diff_bench.sh [PROGRAM] [ROWS] [RUNS] [SMALL]
#
# PROGRAM defaults to build/tools/tessarel/tessarel; ROWS to 1000000, RUNS
# to 3, SMALL to 100000. Peak memory needs GNU time (Debian package "time"),
# else it shows as "?".
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-1000000}
runs=${3:-3}
small=${4:-100000}
[[ -x "$program" ]] || { echo "diff_bench: no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A batch output as `batch --format json` writes it: ROWS good rows and as
# many errors, the errors' lines shifted by SHIFT.
output() {
  awk -v rows="$1" -v shift="$2" 'BEGIN {
    print "{\"part\": \"cv5m40-2\", \"family\": \"corvane5\", \"vccint\": 1,"
    print " \"rows\": ["
    for (i = 0; i < rows; i++)
      printf "  {\"line\": %d, \"name\": \"bram_%d\", \"count\": 1, \"mode\": \"RAMB36\", \"powerW\": 0.001, \"totalW\": 0.001, \"vccintA\": 0.001, \"messages\": []}%s\n", 2 * i + 2, i, (i + 1 < rows ? "," : "")
    print " ],"
    print " \"errors\": ["
    for (i = 0; i < rows; i++)
      printf "  {\"line\": %d, \"message\": \"mode RAMB9 is not available on part cv5m40-2\"}%s\n", 2 * i + 3 + shift, (i + 1 < rows ? "," : "")
    print " ],"
    printf " \"byMode\": {\"RAMB36\": {\"count\": %d, \"totalW\": %.3f}}, \"totalW\": %.3f\n}\n", rows, rows * 0.001, rows * 0.001
  }'
}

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "?"), a / b }'; }
kib() { echo $(( $(stat -c %s "$1") / 1024 )); }

export TESSAREL_DEVICE_PATH=${TESSAREL_DEVICE_PATH:-$PWD/devices}
echo "diff_bench: generating $rows rows of the shaped design and its next version"
bench/batch_bench.sh --generate "$rows" csv shaped > "$work/v1.csv"
# The next version: a row inserted at the top, one row in a thousand dropped,
# one in a hundred (of those with a plain name) given another count.
awk 'NR == 1 { print; print "u_top/mem_new,1,RAMB36,36,,,,100.0,,0.5,,0.5,,,,0.5,"; next }
     NR % 1000 == 500 { next }
     NR % 100 == 0 && /^u_top\/mem_[0-9]+,[0-9]+,/ { sub(/,[0-9]+,/, ",9,") }
     { print }' "$work/v1.csv" > "$work/v2.csv"
batch=("$program" batch --part cv5m40-2 --format json)
"${batch[@]}" "$work/v2.csv" -o "$work/v2.json" >/dev/null 2>&1 || true
"${batch[@]}" "$work/v1.csv" --vccint 0.95 -o "$work/vccint.json" >/dev/null 2>&1 || true

printf '%-22s %8s %11s %9s %9s %7s %11s %7s\n' case rows inputs_KiB batch_s diff_s time peak_KiB memory
for case in "next version:v2:text" "another Vccint:vccint:text" "another Vccint, JSON:vccint:json"; do
  IFS=: read -r label other format <<< "$case"
  batchTimes=() diffTimes=() peaks=()
  for ((run = 0; run < runs; run++)); do
    read -r seconds _ < <(measure "${batch[@]}" "$work/v1.csv" -o "$work/v1.json")
    batchTimes+=("$seconds")
    read -r seconds peak < <(measure "$program" diff "$work/v1.json" "$work/$other.json" --format "$format")
    diffTimes+=("$seconds") peaks+=("$peak")
  done
  inputs=$(( $(kib "$work/v1.json") + $(kib "$work/$other.json") ))
  batchS=$(printf '%s\n' "${batchTimes[@]}" | median)
  diffS=$(printf '%s\n' "${diffTimes[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  printf '%-22s %8d %11d %9s %9s %6sx %11s %6sx\n' "$label" "$rows" "$inputs" "$batchS" "$diffS" \
    "$(ratio "$diffS" "$batchS")" "$peak" "$(ratio "$peak" "$inputs")"
done
echo "(time: diff over the batch run that wrote the old output; memory: peak over the two inputs)"
echo

printf '%-22s %10s %12s %10s %12s\n' case size inputs_KiB seconds peak_KiB
for n in "$small" $((small * 10)); do
  output "$n" 0 > "$work/old.json"
  output "$n" 1 > "$work/new.json"
  inputs=$(( ($(stat -c %s "$work/old.json") + $(stat -c %s "$work/new.json")) / 1024 ))
  read -r seconds peak < <(measure "$program" diff "$work/old.json" "$work/new.json")
  printf '%-22s %10d %12d %10s %12s\n' "diff, errors moved" "$n" "$inputs" "$seconds" "$peak"
done
for n in "$small" $((small * 10)); do
  awk -v keys="$n" 'BEGIN {
    printf "{\"brams\": [{\"mode\": \"RAMB36\""
    for (i = 0; i < keys; i++) printf ", \"k%d\": 1", i
    print "}]}"
  }' > "$work/keys.json"
  inputs=$(( $(stat -c %s "$work/keys.json") / 1024 ))
  read -r seconds peak < <(measure "$program" batch "$work/keys.json" --part cv5m40-2 \
    --device-path "$PWD/devices" -o /dev/null)
  printf '%-22s %10d %12d %10s %12s\n' "JSON unknown keys" "$n" "$inputs" "$seconds" "$peak"
done
