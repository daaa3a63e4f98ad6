#!/usr/bin/env python3
"""Environment.estimate_many held against `tessarel batch --jobs 1` on the same rows.

    PYTHONPATH=build/python python3 bench/python_bench.py [--rows N] [--runs R]
        [--program build/tools/tessarel/tessarel]

Three inputs of ROWS rows, each beside `batch --jobs 1` on the same rows as a
CSV design (CSV in and out):

- numpy numbers: a dict of numpy arrays (numbers, and the modes and ECC
  configurations as numpy texts), a mixed inventory on the modes of the
  sample part cv5m40-2;
- DataFrame of numbers: that design's CSV read by pandas.read_csv (numbers
  as float and int columns read to the last bit, blanks as NaN, texts as
  object columns);
- DataFrame of texts: the shaped design of bench/batch_bench.sh (each mode's
  own widths, per-port read widths on a third of the rows, blank fields,
  hierarchical and quoted names) read with dtype=str, every cell the text
  that the design file gives.

For each: the medians of alternating runs, estimate_many's time as a ratio
to batch's (goal: at most 1.2), and estimate_many's speed-up with jobs=2
and with every CPU beside batch's with --jobs 2 and --jobs N. The results
are checked to be the very numbers that batch writes; the bench fails when
they are not. The rows go on a copy of the sample device data without the
parts' BRAM site counts: a million rows would need more sites than one part
has, and batch would exit 1 over it.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy
import pandas

import tessarel

HERE = os.path.dirname(os.path.abspath(__file__))
PART = "cv5m40-2"
MODES = ["RAMB36", "RAMB18", "FIFO36", "FIFO18", "RAMB36SDP", "RAMB18SDP", "FIFO36_72", "CASC"]
WIDTHS = [36, 18, 36, 18, 72, 36, 72, 1]
CLOCKS = [100, 125, 156.25, 200, 250, 300]
POWERS = ["total_w", "port_a_w", "port_b_w", "routing_w"]
BATCH_POWERS = ["powerW", "portAW", "portBW", "routingW"]  # the same, as batch's CSV names them


def generate(rows):
    """The numbers design as numpy columns (most fields given)."""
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


def device_copy(work):
    """The sample device file of PART without BRAM site counts, in its own directory."""
    directory = os.path.join(work, "devices")
    os.mkdir(directory)
    with open(os.path.join(HERE, "..", "devices", "cv5m40.json")) as source:
        data = json.load(source)
    for part in data["parts"]:
        part.pop("bramSites", None)
    with open(os.path.join(directory, "cv5m40.json"), "w") as target:
        json.dump(data, target)
    return directory


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def alternate(runs, *functions):
    """The median seconds of each function, its runs alternating with the others'."""
    times = [[] for _ in functions]
    for _ in range(runs):
        for index, function in enumerate(functions):
            times[index].append(timed(function))
    return [statistics.median(each) for each in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default="build/tools/tessarel/tessarel")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"python_bench: no program at {args.program} (build it first, or give --program)")
    cpus = tessarel._tessarel._available_cpus()
    print(f"python_bench: {args.rows} rows, medians of {args.runs} alternating runs, {cpus} CPUs; "
          f"load average {', '.join(f'{x:.2f}' for x in os.getloadavg())}")

    with tempfile.TemporaryDirectory() as work:
        devices = device_copy(work)
        env = tessarel.Environment(PART, device_path=devices)

        numbers_csv = os.path.join(work, "numbers.csv")
        columns = generate(args.rows)
        frame = pandas.DataFrame(columns)
        frame["ecc"] = frame["ecc"].where(frame["ecc"] != "NONE", "")
        frame.to_csv(numbers_csv, index=False)
        shaped_csv = os.path.join(work, "shaped.csv")
        with open(shaped_csv, "w") as out:
            subprocess.run([os.path.join(HERE, "batch_bench.sh"), "--generate", str(args.rows), "csv", "shaped"],
                           stdout=out, check=True)

        cases = [
            ("numpy numbers", columns, numbers_csv),
            ("DataFrame of numbers", pandas.read_csv(numbers_csv, float_precision="round_trip"), numbers_csv),
            ("DataFrame of texts", pandas.read_csv(shaped_csv, dtype=str, keep_default_na=False), shaped_csv),
        ]

        def batch(design, jobs, output=os.devnull):
            subprocess.run([args.program, "batch", design, "--part", PART, "--device-path", devices,
                            "--format", "csv", "--jobs", str(jobs), "-o", output], check=True)

        print()
        print(f"{'input':<22} {'batch s':>8} {'python s':>9} {'ratio':>6} {'jobs=2':>7} {'batch 2':>8} "
              f"{'jobs=' + str(cpus):>8} {'batch ' + str(cpus):>9}")
        worst = 0.0
        for label, rows, design in cases:
            # The rows are clean, and estimate_many gives the very numbers batch writes.
            with warnings.catch_warnings():
                warnings.simplefilter("error", tessarel.TessarelWarning)
                result = env.estimate_many(rows, jobs=1)
            written = os.path.join(work, "batch.csv")
            batch(design, 1, written)
            expected = pandas.read_csv(written, float_precision="round_trip")
            for ours, theirs in zip(POWERS, BATCH_POWERS):
                if not numpy.array_equal(numpy.asarray(result[ours]), expected[theirs].to_numpy()):
                    sys.exit(f"python_bench: {label}: estimate_many's {ours} differs from batch's {theirs}")

            batch_one, python_one = alternate(args.runs, lambda: batch(design, 1),
                                              lambda: env.estimate_many(rows, jobs=1))
            batch_two, python_two, batch_all, python_all = alternate(
                args.runs, lambda: batch(design, 2), lambda: env.estimate_many(rows, jobs=2),
                lambda: batch(design, cpus), lambda: env.estimate_many(rows, jobs=cpus))
            ratio = python_one / batch_one
            worst = max(worst, ratio)
            print(f"{label:<22} {batch_one:8.3f} {python_one:9.3f} {ratio:5.2f}x "
                  f"{python_one / python_two:6.2f}x {batch_one / batch_two:7.2f}x "
                  f"{python_one / python_all:7.2f}x {batch_one / batch_all:8.2f}x")
        print("(ratio: estimate_many with jobs=1 over batch --jobs 1, goal <= 1.2x; "
              "jobs=N and batch N: speed-up over one thread)")
        print(f"worst ratio {worst:.2f}x")


if __name__ == "__main__":
    main()
