#!/usr/bin/env bash
# Speed of `tessarel plan` on a board of generated logical memories, and what
# the power objective saves against the site objective on them. The memories
# have depths from 16 to 64 Ki words and widths from 1 to 512 bits (both
# spread evenly on a log scale), every kind, and clocks and rates drawn at
# random. The budget lies halfway between the fewest sites the memories can
# take and the sites of their least-power arrangements, so that the knapsack
# has to choose. Prints the time of the budgeted plan (median of RUNS runs,
# one thread: the planner uses one) and the savings.
#
#   bench/plan_bench.sh [PROGRAM] [MEMORIES] [RUNS]
#   bench/plan_bench.sh --generate MEMORIES   (the memories alone, on standard output)
#
# PROGRAM defaults to build/tools/tessarel/tessarel, MEMORIES to 1000, RUNS to 5.
set -euo pipefail
cd "$(dirname "$0")/.."

part=cv5m40-2

generate() {
  awk -v count="$1" 'BEGIN {
    srand(27)
    split("single-port,simple dual-port,true dual-port,FIFO", kind, ",")
    print "name,depth,width,kind,clock_a_mhz,enable_a,write_rate_a,clock_b_mhz,enable_b,write_rate_b,toggle"
    for (i = 0; i < count; i++) {
      depth = int(2 ^ (4 + rand() * 12) + 0.5)
      width = int(2 ^ (rand() * 9) + 0.5)
      k = int(rand() * 4) + 1
      ca = sprintf("%.1f", 50 + rand() * 450)
      ea = sprintf("%.3f", 0.05 + rand() * 0.95)
      wa = (k == 1) ? sprintf("%.2f", rand()) : (k == 3 ? sprintf("%.2f", rand()) : "1")
      if (k == 1) {
        cb = ""; eb = ""; wb = ""
      } else {
        cb = sprintf("%.1f", 50 + rand() * 450)
        eb = sprintf("%.3f", 0.05 + rand() * 0.95)
        wb = (k == 3) ? sprintf("%.2f", rand()) : "0"
      }
      printf "m%d,%d,%d,%s,%s,%s,%s,%s,%s,%s,%.2f\n", i, depth, width, kind[k], ca, ea, wa, cb, eb, wb, rand()
    }
  }'
}

if [[ "${1:-}" == "--generate" ]]; then
  generate "${2:-1000}"
  exit 0
fi

program=${1:-build/tools/tessarel/tessarel}
count=${2:-1000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
generate "$count" >"$work/memories.csv"

# A total of the JSON plan: totals.KEY.
total() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["totals"][sys.argv[2]])' "$1" "$2"
}

unlimited=1000000000
"$program" plan "$work/memories.csv" --part $part --max-sites $unlimited --objective sites \
  --format json -o "$work/sites.json"
"$program" plan "$work/memories.csv" --part $part --max-sites $unlimited --format json \
  -o "$work/free.json"
fewest=$(total "$work/sites.json" sites)
free=$(total "$work/free.json" sites)
budget=$(python3 -c "import math, sys; print(math.ceil((float(sys.argv[1]) + float(sys.argv[2])) / 2))" "$fewest" "$free")

times=()
for ((r = 0; r < runs; r++)); do
  start=$(date +%s.%N)
  "$program" plan "$work/memories.csv" --part $part --max-sites "$budget" --format json \
    -o "$work/budget.json"
  end=$(date +%s.%N)
  times+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$end")")
done
median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')

python3 - "$work" "$count" "$budget" "$median" <<'PY'
import json, sys
work, count, budget, median = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
load = lambda name: json.load(open(f"{work}/{name}.json"))["totals"]
sites, free, budget_plan = load("sites"), load("free"), load("budget")
saving = lambda t: (sites["totalW"] - t["totalW"]) / sites["totalW"] * 100
print(f"{count} memories on one part, {budget} sites available")
print(f"  plan with the budget: {median:.3f} s (median of runs, one thread)")
print(f"  objective sites:          {sites['sites']:>8} sites  {sites['totalW']:.4f} W")
print(f"  objective power, budget:  {budget_plan['sites']:>8} sites  {budget_plan['totalW']:.4f} W"
      f"  saving {saving(budget_plan):.1f} %")
print(f"  objective power, no limit:{free['sites']:>8} sites  {free['totalW']:.4f} W"
      f"  saving {saving(free):.1f} %")
PY
