#!/usr/bin/env bash
# Throughput of `tessarel batch` on a varied design: every mode of the sample
# part, widths in between the native ones, clocks that are no round numbers,
# every write mode and ECC configuration, and now and then a value that draws
# a library message. Prints rows per second (median of RUNS runs) and peak
# memory for CSV to CSV, JSON to CSV and CSV to JSON at 1, 2, 4 and 8 threads
# and on all cores, then the peak memory for a design of ROWS/1000 rows, to
# show that memory does not grow with the number of rows.
#
#   bench/batch_bench.sh [PROGRAM] [ROWS] [RUNS]
#   bench/batch_bench.sh --generate ROWS csv|json   (the design alone, on standard output)
#
# PROGRAM defaults to build/tools/tessarel/tessarel, ROWS to 1000000 (try
# 10000000 for the all-cores figure), RUNS to 3. A program without --jobs
# (an older build) is measured on one thread only. Peak memory needs GNU time
# (Debian package "time"); without it it shows as "?".
set -euo pipefail
cd "$(dirname "$0")/.."

part=cv5m40-2

# The varied design, as CSV ($2 = csv) or JSON ($2 = json), of $1 rows.
generate() {
  awk -v rows="$1" -v format="$2" 'BEGIN {
    srand(11)
    # The modes of the part and the widths each takes, native and in between.
    n = split("RAMB18 RAMB36 RAMB18SDP RAMB36SDP FIFO18 FIFO36 FIFO18_36 FIFO36_72 CASC", mode, " ")
    split("18 36 36 72 18 36 36 72 1", maxWidth, " ")
    nw = split("1 2 3 4 5 7 9 11 13 16 18 20 27 32 36 45 64 72", widths, " ")
    split("READ_FIRST WRITE_FIRST NO_CHANGE NONE", writeMode, " ")
    split("BRAM_ECC BRAM_ECC_ENC BRAM_ECC_DEC BRAM_ECC_SCRUB NONE", ecc, " ")
    if (format == "csv") {
      print "name,count,mode,width,width_b_write,clock_a_mhz,clock_b_mhz,enable_a,enable_b,write_rate_a,write_rate_b,write_mode_a,write_mode_b,toggle,ecc"
    } else {
      print "{\"part\": \"cv5m40-2\", \"vccint\": 1.0, \"brams\": ["
    }
    for (i = 0; i < rows; i++) {
      m = int(rand() * n) + 1
      do { w = widths[int(rand() * nw) + 1] } while (w + 0 > maxWidth[m] + 0)
      wb = (rand() < 0.3) ? widths[int(rand() * 6) + 1] : ""
      if (wb != "" && wb + 0 > maxWidth[m] + 0) wb = ""
      ca = sprintf("%.3f", 10 + rand() * 490)
      cb = sprintf("%.3f", 10 + rand() * 490)
      ea = sprintf("%.2f", rand()); eb = sprintf("%.2f", rand())
      ra = sprintf("%.2f", rand()); rb = sprintf("%.2f", rand())
      # NONE is no write mode of the true-dual-port RAMs: it draws a message there.
      wma = writeMode[int(rand() * 3) + 1]; wmb = writeMode[int(rand() * 3) + 1]
      if (mode[m] !~ /^RAMB(18|36)$/ && rand() < 0.25) wmb = "NONE"
      t = sprintf("%.2f", rand())
      e = (mode[m] ~ /SDP|FIFO36_72/) ? ecc[int(rand() * 5) + 1] : ""
      # About one row in a thousand draws library messages.
      if (rand() < 0.001) { if (rand() < 0.5) w = maxWidth[m] * 2; else ea = "1.5" }
      if (format == "csv") {
        printf "b%d,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", i, int(rand() * 16) + 1, mode[m], w, wb, ca, cb,
          ea, eb, ra, rb, wma, wmb, t, e
      } else {
        printf "%s{\"name\": \"b%d\", \"count\": %d, \"mode\": \"%s\", \"width\": %s", (i ? ",\n" : ""), i,
          int(rand() * 16) + 1, mode[m], w
        if (wb != "") printf ", \"width_b_write\": %s", wb
        printf ", \"clock_a_mhz\": %s, \"clock_b_mhz\": %s, \"enable_a\": %s, \"enable_b\": %s", ca, cb, ea, eb
        printf ", \"write_rate_a\": %s, \"write_rate_b\": %s, \"write_mode_a\": \"%s\", \"write_mode_b\": \"%s\"", ra, rb, wma, wmb
        printf ", \"toggle\": %s", t
        if (e != "") printf ", \"ecc\": \"%s\"", e
        printf "}"
      }
    }
    if (format == "json") print "\n]}"
  }'
}

if [[ "${1:-}" == "--generate" ]]; then
  generate "${2:?rows}" "${3:?csv or json}"
  exit 0
fi

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-1000000}
runs=${3:-3}
[[ -x "$program" ]] || { echo "batch_bench: no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "batch_bench: generating $rows rows (CSV and JSON) and $((rows / 1000)) rows"
generate "$rows" csv > "$work/design.csv"
generate "$rows" json > "$work/design.json"
generate $((rows / 1000)) csv > "$work/small.csv"
generate $((rows / 1000)) json > "$work/small.json"

cpus=$(nproc)
threads=(1)
if "$program" batch --help 2>/dev/null | grep -q -- '--jobs'; then
  threads=(1 2 4 8 "$cpus")
fi

# One run: "seconds peak-KiB" of the program alone.
measure() {  # design format jobs
  local design=$1 format=$2 jobs=$3 jobArgs=()
  [[ ${#threads[@]} -gt 1 ]] && jobArgs=(--jobs "$jobs")
  local cmd=("$program" batch "$design" --part "$part" --device-path "$PWD/devices" --format "$format"
             "${jobArgs[@]}" -o /dev/null)
  if [[ -x /usr/bin/time ]]; then
    # Problems and library messages are expected: exit status 1 is no failure.
    /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" 2>/dev/null || [[ $? -eq 1 ]]
    tail -n 1 "$work/time"
  else
    local start end
    start=$(date +%s.%N)
    "${cmd[@]}" 2>/dev/null || [[ $? -eq 1 ]]
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f ?\n", b - a }'
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)) }'; }

printf '%-12s %8s %14s %14s %16s\n' "case" "threads" "rows/s" "peak KiB" "peak KiB small"
for case in "csv csv" "json csv" "csv json"; do
  read -r input output <<<"$case"
  for jobs in "${threads[@]}"; do
    rates=()
    peak=0
    for ((i = 1; i <= runs; i++)); do
      read -r seconds memory < <(measure "$work/design.$input" "$output" "$jobs")
      rates+=("$(awk -v r="$rows" -v s="$seconds" 'BEGIN { printf "%d", (s > 0 ? r / s : 0) }')")
      [[ "$memory" != "?" && "$memory" -gt "$peak" ]] && peak=$memory
    done
    read -r _ smallMemory < <(measure "$work/small.$input" "$output" "$jobs")
    printf '%-12s %8s %14s %14s %16s\n' "$input->$output" "$jobs" "$(printf '%s\n' "${rates[@]}" | median)" \
      "$peak" "$smallMemory"
  done
done
echo "goals: CSV->CSV 1 thread >= 1000000 rows/s; JSON->CSV 1 thread >= 500000 rows/s;"
echo "       all cores >= 10x one thread on 15 cores for 10M rows; peak memory flat in the rows"
