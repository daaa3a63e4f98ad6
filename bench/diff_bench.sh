#!/usr/bin/env bash
# The costs that must grow no faster than the input, each at two sizes (the
# second ten times the first):
#   - `tessarel diff` of two batch outputs of ROWS bad rows each, the second
#     with one line inserted before them (every error moves by one line):
#     seconds and peak memory, beside the size of the two outputs;
#   - a JSON design of one row with ROWS distinct unknown keys: refused at
#     the cap on unknown keys, in the same small time and memory at both
#     sizes.
#
#   bench/diff_bench.sh [PROGRAM] [ROWS]
#
# PROGRAM defaults to build/tools/tessarel/tessarel; ROWS to 100000. Peak
# memory needs GNU time (Debian package "time"), else it shows as "?".
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-100000}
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

printf '%-22s %10s %12s %10s %12s\n' case size inputs_KiB seconds peak_KiB
for n in "$rows" $((rows * 10)); do
  output "$n" 0 > "$work/old.json"
  output "$n" 1 > "$work/new.json"
  inputs=$(( ($(stat -c %s "$work/old.json") + $(stat -c %s "$work/new.json")) / 1024 ))
  read -r seconds peak < <(measure "$program" diff "$work/old.json" "$work/new.json")
  printf '%-22s %10d %12d %10s %12s\n' "diff, errors moved" "$n" "$inputs" "$seconds" "$peak"
done
for n in "$rows" $((rows * 10)); do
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
