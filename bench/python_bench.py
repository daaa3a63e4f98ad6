#!/usr/bin/env python3
"""Rows per second of Environment.estimate_many on numpy arrays, beside
`tessarel batch` on the same rows as a CSV design.

    PYTHONPATH=build/python python3 bench/python_bench.py [--rows N] [--runs R]
        [--program build/tools/tessarel/tessarel]

The rows are a mixed inventory on the modes of the sample part cv5m40-2 with
most fields given (as bench/cli_bench.sh generates). Both run on one thread,
then on every CPU the process may use; each figure is the median of the runs.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy

import tessarel

PART = "cv5m40-2"
MODES = ["RAMB36", "RAMB18", "FIFO36", "FIFO18", "RAMB36SDP", "RAMB18SDP", "FIFO36_72", "CASC"]
WIDTHS = [36, 18, 36, 18, 72, 36, 72, 1]
CLOCKS = [100, 125, 156.25, 200, 250, 300]


def generate(rows):
    rng = numpy.random.default_rng(7)
    mode = rng.integers(0, len(MODES), rows)
    return {
        "name": numpy.array([f"bram_{i}" for i in range(rows)], dtype=object),
        "count": rng.integers(1, 17, rows),
        "mode": numpy.array(MODES)[mode],
        "width": numpy.array(WIDTHS)[mode],
        "clock_a_mhz": numpy.array(CLOCKS)[rng.integers(0, 6, rows)],
        "clock_b_mhz": numpy.array(CLOCKS)[rng.integers(0, 6, rows)],
        "enable_a": rng.integers(1, 11, rows) / 10,
        "enable_b": rng.integers(1, 11, rows) / 10,
        "write_rate_a": rng.integers(0, 11, rows) / 10,
        "write_rate_b": numpy.zeros(rows),
        "toggle": rng.integers(1, 6, rows) / 10,
        "ecc": numpy.where(rng.random(rows) < 0.3, "BRAM_ECC", "NONE"),
    }


def median_seconds(run, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default="build/tools/tessarel/tessarel")
    args = parser.parse_args()

    columns = generate(args.rows)
    env = tessarel.Environment(PART)
    estimate_columns = {k: v for k, v in columns.items() if k != "name"}
    with warnings.catch_warnings():
        warnings.simplefilter("error", tessarel.TessarelWarning)  # the rows must be clean
        result = env.estimate_many(estimate_columns)
    assert not numpy.isnan(result["total_w"]).any()

    seconds, runs = median_seconds(lambda: env.estimate_many(estimate_columns), args.runs)
    print(f"estimate_many, numpy arrays, one thread: {args.rows} rows, median {seconds:.3f} s, "
          f"{args.rows / seconds:,.0f} rows/s (runs: {', '.join(f'{t:.3f}' for t in runs)})")
    cpus = tessarel._tessarel._available_cpus()
    all_seconds, runs = median_seconds(lambda: env.estimate_many(estimate_columns, jobs=cpus), args.runs)
    print(f"estimate_many, numpy arrays, jobs={cpus}: median {all_seconds:.3f} s, "
          f"{args.rows / all_seconds:,.0f} rows/s")

    if not os.access(args.program, os.X_OK):
        print(f"python_bench: no program at {args.program}; tessarel batch not measured", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as work:
        design = os.path.join(work, "design.csv")
        import pandas

        frame = pandas.DataFrame(columns)
        frame["ecc"] = frame["ecc"].where(frame["ecc"] != "NONE", "")
        frame.to_csv(design, index=False)

        def batch(jobs):
            subprocess.run([args.program, "batch", design, "--part", PART, "--format", "csv",
                            "--jobs", str(jobs), "-o", os.devnull], check=True, stderr=subprocess.DEVNULL)

        batch_runs = max(1, min(args.runs, 3))
        batch_seconds, runs = median_seconds(lambda: batch(1), batch_runs)
        print(f"tessarel batch --jobs 1, CSV in and out: {args.rows} rows, median {batch_seconds:.3f} s, "
              f"{args.rows / batch_seconds:,.0f} rows/s (runs: {', '.join(f'{t:.3f}' for t in runs)})")
        batch_all, runs = median_seconds(lambda: batch(cpus), batch_runs)
        print(f"tessarel batch --jobs {cpus}: median {batch_all:.3f} s, {args.rows / batch_all:,.0f} rows/s")

        frame_seconds, runs = median_seconds(
            lambda: env.estimate_many(frame.drop(columns=["name"])), batch_runs)
        print(f"estimate_many, DataFrame read back from the CSV, one thread: median {frame_seconds:.3f} s, "
              f"{args.rows / frame_seconds:,.0f} rows/s")
    print(f"one thread: estimate_many on numpy arrays is {batch_seconds / seconds:.1f}x the rows/s of "
          f"tessarel batch --jobs 1")


if __name__ == "__main__":
    main()
