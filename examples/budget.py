#!/usr/bin/env python3
"""A design's BRAM power budget per mode, and one BRAM's clock swept.

    python3 examples/budget.py [--part cv5m40-2] [--bram packet_buffer] [--chart budget.png]

Loads examples/design.csv with pandas, estimates every row with
Environment.estimate_many, prints the budget per mode (count times the power
of one BRAM), then sweeps the clock of one BRAM from 50 to 500 MHz (both
ports) and saves the power against the clock as a PNG chart.
"""

import argparse
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt
import numpy
import pandas

import tessarel

DESIGN = Path(__file__).resolve().parent / "design.csv"


def budget(env, design):
    """Per-mode BRAM count and power (W) of the design's rows."""
    rows = env.estimate_many(design)
    rows["row_w"] = rows["count"] * rows["total_w"]
    by_mode = rows.groupby("mode", sort=False).agg(brams=("count", "sum"), power_w=("row_w", "sum"))
    return rows, by_mode.sort_values("power_w", ascending=False)


def sweep_clock(env, bram, clocks_mhz):
    """One design row's power at each clock (both ports), as numpy arrays."""
    params = {k: v for k, v in bram.items() if k not in ("name", "count") and not pandas.isna(v)}
    columns = {k: numpy.full(len(clocks_mhz), v, dtype=object if isinstance(v, str) else float)
               for k, v in params.items()}
    columns["clock_a_mhz"] = clocks_mhz
    columns["clock_b_mhz"] = clocks_mhz
    return env.estimate_many(columns)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--part", default="cv5m40-2")
    parser.add_argument("--bram", default="packet_buffer", help="the design row whose clock is swept")
    parser.add_argument("--chart", default="budget.png", help="where the PNG chart goes")
    args = parser.parse_args()

    env = tessarel.Environment(args.part)
    design = pandas.read_csv(DESIGN)
    rows, by_mode = budget(env, design)
    print(f"BRAM budget of {DESIGN.name} on {env.part} ({env.family}, Vccint {env.vccint} V)")
    print(f"{'mode':<10} {'BRAMs':>6} {'power':>10}")
    for mode, line in by_mode.iterrows():
        print(f"{mode:<10} {int(line.brams):>6} {line.power_w * 1e3:>7.2f} mW")
    print(f"{'total':<10} {by_mode.brams.sum():>6} {by_mode.power_w.sum() * 1e3:>7.2f} mW")

    bram = design[design["name"] == args.bram].iloc[0].to_dict()
    clocks_mhz = numpy.linspace(50.0, 500.0, 91)
    swept = sweep_clock(env, bram, clocks_mhz)
    one = rows[rows["name"] == args.bram].iloc[0]
    print(f"\n{args.bram} ({bram['mode']}, {bram['count']} BRAMs): {one.total_w * 1e3:.3f} mW each "
          f"at {bram['clock_a_mhz']:g} MHz; {swept['total_w'][0] * 1e3:.3f} mW at 50 MHz, "
          f"{swept['total_w'][-1] * 1e3:.3f} mW at 500 MHz")

    figure, axes = plt.subplots(figsize=(7, 4), dpi=100)
    for key, label in [("total_w", "total"), ("port_a_w", "port A"), ("port_b_w", "port B"),
                       ("routing_w", "routing")]:
        axes.plot(clocks_mhz, swept[key] * 1e3, label=label)
    axes.set_xlabel("clock, both ports (MHz)")
    axes.set_ylabel("power of one BRAM (mW)")
    axes.set_title(f"{args.bram}: {bram['mode']} on {env.part}")
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(args.chart)
    print(f"chart: {args.chart}")


if __name__ == "__main__":
    main()
