#!/usr/bin/env bash
# Throughput of `tessarel batch`, held against a limit of our own: the limit
# loop (bench/tools/LimitLoop.cpp) does the same CSV -> CSV job as `batch
# --jobs 1` as tightly as the design library allows, and must write the same
# bytes (the bench fails when it does not). Two designs: the bench's own
# (every mode of the sample part, widths in between the native ones, clocks
# that are no round numbers, every write mode and ECC configuration, and now
# and then a value that draws a library message) and a shaped one (each
# mode's own widths, per-port read widths on a third of the rows, blank
# write-mode and ECC fields, hierarchical, long and quoted names, optional
# columns given on some rows and blank on others). For each: the program's
# time on one thread as a ratio to the loop, its speed-up on 2 CPUs
# (taskset -c 0,1) and on all cores, and JSON against CSV. Then rows per
# second and peak memory for CSV to CSV, JSON to CSV and CSV to JSON, and
# the peak memory for a design of ROWS/1000 rows, to show that memory does
# not grow with the number of rows. Then --html and diff against the plain
# batch (bench/html_bench.sh, bench/diff_bench.sh), and last Python's
# estimate_many against batch on the same rows (bench/python_bench.py).
# Times are medians of RUNS alternating runs.
#
#   bench/batch_bench.sh [PROGRAM] [ROWS] [RUNS]
#   bench/batch_bench.sh --generate ROWS csv|json [shaped]   (a design alone, on standard output)
#
# PROGRAM defaults to build/tools/tessarel/tessarel, ROWS to 1000000 (try
# 10000000 for the all-cores figure), RUNS to 3. The limit loop is
# LIMIT_LOOP, by default bench/bench_limit_loop of PROGRAM's build tree. A
# program without --jobs (an older build) is measured on one thread only.
# Peak memory needs GNU time (Debian package "time"); without it it shows as "?".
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

# The shaped design, as CSV ($2 = csv) or JSON ($2 = json), of $1 rows.
generate_shaped() {
  awk -v rows="$1" -v format="$2" 'BEGIN {
    srand(23)
    n = split("RAMB18 RAMB36 RAMB18SDP RAMB36SDP FIFO18 FIFO36 FIFO18_36 FIFO36_72 CASC", mode, " ")
    # Each mode'"'"'s own widths.
    split("1 2 4 9 18|1 2 4 9 18 36|36|72|4 9 18|4 9 18 36|36|72|1", sets, "|")
    split("READ_FIRST WRITE_FIRST NO_CHANGE", writeMode, " ")
    split("BRAM_ECC BRAM_ECC_ENC BRAM_ECC_DEC BRAM_ECC_SCRUB NONE", ecc, " ")
    split("name count mode width width_a_read width_b_read width_b_write clock_a_mhz clock_b_mhz enable_a enable_b write_rate_a write_rate_b write_mode_a write_mode_b toggle ecc", key, " ")
    if (format == "csv") {
      print "name,count,mode,width,width_a_read,width_b_read,width_b_write,clock_a_mhz,clock_b_mhz,enable_a,enable_b,write_rate_a,write_rate_b,write_mode_a,write_mode_b,toggle,ecc"
    } else {
      print "{\"part\": \"cv5m40-2\", \"brams\": ["
    }
    for (i = 0; i < rows; i++) {
      m = int(rand() * n) + 1
      nw = split(sets[m], w, " ")
      r = rand()
      if (r < 0.05) name = sprintf("u_top/u_core_%d/u_fifo_bank/gen_lane[%d].u_buffer/mem_%d", i % 97, i % 8, i)
      else if (r < 0.08) name = sprintf("\"u_top/mem_%d, lane \"\"%d\"\"\"", i, i % 4)
      else name = sprintf("u_top/mem_%d", i)
      v[1] = name; v[2] = int(rand() * 8) + 1; v[3] = mode[m]; v[4] = w[int(rand() * nw) + 1]
      third = (rand() < 1 / 3)
      v[5] = third ? w[int(rand() * nw) + 1] : ""; v[6] = third ? w[int(rand() * nw) + 1] : ""
      v[7] = (rand() < 0.2) ? w[int(rand() * nw) + 1] : ""
      v[8] = sprintf("%.1f", 50 + rand() * 450); v[9] = (rand() < 0.7) ? sprintf("%.1f", 50 + rand() * 450) : ""
      v[10] = sprintf("%.2f", rand()); v[11] = (rand() < 0.5) ? sprintf("%.2f", rand()) : ""
      v[12] = sprintf("%.2f", rand()); v[13] = (rand() < 0.5) ? sprintf("%.2f", rand()) : ""
      v[14] = (rand() < 0.6) ? writeMode[int(rand() * 3) + 1] : ""; v[15] = (rand() < 0.6) ? writeMode[int(rand() * 3) + 1] : ""
      v[16] = (rand() < 0.8) ? sprintf("%.3f", rand()) : ""
      v[17] = (mode[m] ~ /SDP|FIFO36_72/ && rand() < 0.5) ? ecc[int(rand() * 5) + 1] : ""
      if (format == "csv") {
        line = v[1]
        for (k = 2; k <= 17; k++) line = line "," v[k]
        print line
      } else {
        # A quoted CSV name as JSON text: its quotes unescaped, then escaped for JSON.
        jn = v[1]
        if (substr(jn, 1, 1) == "\"") { jn = substr(jn, 2, length(jn) - 2); gsub(/""/, "\"", jn) }
        gsub(/"/, "\\\"", jn)
        printf "%s{\"name\": \"%s\", \"count\": %s, \"mode\": \"%s\"", (i ? ",\n" : ""), jn, v[2], v[3]
        for (k = 4; k <= 17; k++) {
          if (v[k] == "") continue
          if (k == 14 || k == 15 || k == 17) printf ", \"%s\": \"%s\"", key[k], v[k]
          else printf ", \"%s\": %s", key[k], v[k]
        }
        printf "}"
      }
    }
    if (format == "json") print "\n]}"
  }'
}

if [[ "${1:-}" == "--generate" ]]; then
  if [[ "${4:-}" == "shaped" ]]; then
    generate_shaped "${2:?rows}" "${3:?csv or json}"
  else
    generate "${2:?rows}" "${3:?csv or json}"
  fi
  exit 0
fi

program=${1:-build/tools/tessarel/tessarel}
rows=${2:-1000000}
runs=${3:-3}
[[ -x "$program" ]] || { echo "batch_bench: no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loop=${LIMIT_LOOP:-$(dirname "$program")/../../bench/bench_limit_loop}
[[ -x "$loop" ]] || { echo "batch_bench: no limit loop at $loop (build bench_limit_loop, or set LIMIT_LOOP)" >&2; exit 2; }

echo "batch_bench: generating $rows rows of each design (CSV and JSON) and $((rows / 1000)) rows"
generate "$rows" csv > "$work/design.csv"
generate "$rows" json > "$work/design.json"
generate_shaped "$rows" csv > "$work/shaped.csv"
generate_shaped "$rows" json > "$work/shaped.json"
generate $((rows / 1000)) csv > "$work/small.csv"
generate $((rows / 1000)) json > "$work/small.json"

cpus=$(nproc)
threads=(1)
if "$program" batch --help 2>/dev/null | grep -q -- '--jobs'; then
  threads=(1 2 "$cpus")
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
fmedian() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The wall time of one command, in seconds (exit status 1, problems in the
# design, is no failure).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" 2>/dev/null || [[ $? -eq 1 ]]
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

batch() {  # design format jobs output [taskset CPUs]
  local cpuArgs=()
  [[ -n "${5:-}" ]] && cpuArgs=(taskset -c "$5")
  local jobArgs=()
  [[ ${#threads[@]} -gt 1 ]] && jobArgs=(--jobs "$3")
  "${cpuArgs[@]}" "$program" batch "$1" --part "$part" --device-path "$PWD/devices" --format "$2" \
    "${jobArgs[@]}" -o "$4"
}

# Medians of runs that alternate between the commands given as names of
# functions: the machine's noise falls on each alike.
alternate() {  # name... ; prints one median per name
  local fns=("$@") i fn
  declare -A times=()
  for ((i = 1; i <= runs; i++)); do
    for fn in "${fns[@]}"; do
      times[$fn]+="$(seconds "$fn") "
    done
  done
  for fn in "${fns[@]}"; do
    printf '%s\n' ${times[$fn]} | fmedian
  done
}

echo
echo "Against the limit loop (one thread, CSV -> CSV, identical bytes), and scaling:"
printf '%-8s %9s %9s %8s %9s %9s %10s %10s\n' "design" "loop s" "batch s" "ratio" "2 CPUs" \
  "$cpus CPUs" "JSON->CSV" "CSV->JSON"
for name in design shaped; do
  design=$work/$name.csv
  "$loop" "$design" "$part" "$PWD/devices" "$work/loop.csv"
  batch "$design" csv 1 "$work/batch.csv" 2>/dev/null || [[ $? -eq 1 ]]
  if ! cmp -s "$work/loop.csv" "$work/batch.csv"; then
    echo "batch_bench: the limit loop and batch --jobs 1 write different CSV for the $name design:" >&2
    cmp "$work/loop.csv" "$work/batch.csv" >&2 || true
    diff "$work/loop.csv" "$work/batch.csv" | head -n 6 >&2 || true
    exit 1
  fi
  runLoop() { "$loop" "$design" "$part" "$PWD/devices" /dev/null; }
  runOne() { batch "$design" csv 1 /dev/null; }
  mapfile -t t < <(alternate runLoop runOne)
  loopSeconds=${t[0]} oneSeconds=${t[1]}
  two=- all=- json=- csvJson=-
  if [[ ${#threads[@]} -gt 1 ]]; then
    runTwo() { batch "$design" csv 2 /dev/null 0,1; }
    runAll() { batch "$design" csv "$cpus" /dev/null; }
    mapfile -t t < <(alternate runTwo runAll)
    two="$(ratio "$oneSeconds" "${t[0]}")x" all="$(ratio "$oneSeconds" "${t[1]}")x"
  fi
  runJson() { batch "$work/$name.json" csv 1 /dev/null; }
  runCsvJson() { batch "$design" json 1 /dev/null; }
  mapfile -t t < <(alternate runJson runCsvJson)
  json="$(ratio "${t[0]}" "$oneSeconds")x" csvJson="$(ratio "${t[1]}" "$oneSeconds")x"
  printf '%-8s %9s %9s %7sx %9s %9s %10s %10s\n' "$name" "$loopSeconds" "$oneSeconds" \
    "$(ratio "$oneSeconds" "$loopSeconds")" "$two" "$all" "$json" "$csvJson"
done
echo "(ratio: batch --jobs 1 over the loop; 2 and $cpus CPUs: speed-up over one thread;"
echo " JSON->CSV and CSV->JSON: time over CSV->CSV on one thread)"
echo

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
echo "goals: CSV->CSV 1 thread <= 1.3x the limit loop on both designs; 2 CPUs >= 1.8x, 15 >= 10x;"
echo "       JSON->CSV <= 1.5x CSV->CSV; peak memory flat in the rows"

# The other outputs against the plain batch of the same design, by their
# own benches: --html (bench/html_bench.sh, at a tenth of ROWS, at most
# 100000, and ten times that) and diff (bench/diff_bench.sh, at ROWS, at
# most 1000000).
sideRows=$((rows / 10 < 100000 ? rows / 10 : 100000))
sideRows=$((sideRows > 0 ? sideRows : 1))
diffRows=$((rows < 1000000 ? rows : 1000000))
echo
echo "--html against the plain batch:"
RUNS=$runs bench/html_bench.sh "$program" "$sideRows"
echo
echo "diff against the batch run that wrote its input:"
bench/diff_bench.sh "$program" "$diffRows" "$runs" "$sideRows"

# Python's estimate_many against batch on the same rows, by the first of
# $PYTHON, python3 and /usr/bin/python3 that imports the module of PROGRAM's
# build tree with numpy and pandas.
python_dir=$(dirname "$program")/../../python
python=
for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
  if PYTHONPATH=$python_dir "$candidate" -c 'import tessarel, numpy, pandas' 2>/dev/null; then
    python=$candidate
    break
  fi
done
echo
if [[ -n "$python" ]]; then
  PYTHONPATH=$python_dir "$python" -u bench/python_bench.py --rows "$rows" --runs "$runs" --program "$program"
else
  echo "(Python against batch: not measured; build the module and install numpy and pandas)"
fi
