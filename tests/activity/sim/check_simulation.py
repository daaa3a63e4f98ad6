#!/usr/bin/env python3
"""Runs the dual-port RAM's testbench in a simulator, fills a design from its
VCD with `tessarel activity`, and checks that the counts and rates equal the
ones the testbench printed. Exit 77 when the simulator is not installed."""

import argparse
import csv
import io
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

UNITS = {"fs": 1e-15, "ps": 1e-12, "ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# (time scale, write-enable bits, active-low, $dumpoff, instance as the design names it)
VERILOG_RUNS = [
    ("1ns/1ps", 1, False, False, "tb.u_sys.u_ram"),
    ("10ns/1ns", 2, False, True, "tb/u_sys/u_ram"),
    ("1ps/1ps", 1, True, False, "TB.U_SYS.U_RAM"),
    ("1us/10ns", 2, True, True, "tb.u_sys/u_ram"),
]


def unit_seconds(scale):
    number, unit = re.fullmatch(r"(\d+)\s*([a-z]+)", scale).groups()
    return int(number) * UNITS[unit]


def counts_of(output):
    ports = {}
    for port, fields in re.findall(r"port (\w) (.*)", output):
        ports[port] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", fields)}
    window = int(re.search(r"window (\d+)", output).group(1))
    return ports, window


def check(tessarel, work, instance, low, ports, window_seconds, label, extra=()):
    design = work / "design.csv"
    design.write_text("name,count,mode,colour,instance\nram,1,RAMB36,blue," + instance + "\n")
    args = [tessarel, "activity", str(work / "sim.vcd"), "--design", str(design),
            "--report-json", str(work / "report.json"), *extra]
    if low:
        args += ["--ports", "en_a=!en_a,we_a=!we_a,en_b=!en_b,we_b=!we_b"]
    run = subprocess.run(args, capture_output=True, text=True)
    failures = []
    if run.returncode != 0:
        return [f"{label}: exit {run.returncode}: {run.stderr}"]
    row = next(csv.DictReader(io.StringIO(run.stdout)))
    report = json.loads((work / "report.json").read_text())
    got = report["rows"][0]["ports"]
    if row["colour"] != "blue":
        failures.append(f"{label}: other column lost: {row}")
    for port in "ab":
        want = ports[port]
        have = got[port]
        pairs = [("edges", "risingEdges"), ("enabled", "enabledEdges"),
                 ("writes", "writeEdges"), ("compared", "bitsCompared"),
                 ("changed", "bitsChanged")]
        for mine, theirs in pairs:
            if want[mine] != have[theirs]:
                failures.append(f"{label}: port {port} {mine}: testbench {want[mine]}, "
                                f"read {have[theirs]}")
        expected = {
            f"clock_{port}_mhz": want["edges"] / window_seconds / 1e6,
            f"enable_{port}": want["enabled"] / want["edges"],
            f"write_rate_{port}": want["writes"] / want["enabled"],
        }
        for field, value in expected.items():
            if abs(float(row[field]) - value) > 1e-12 * max(1.0, value):
                failures.append(f"{label}: {field} {row[field]}, expected {value}")
    toggle = (ports["a"]["changed"] + ports["b"]["changed"]) / (
        ports["a"]["compared"] + ports["b"]["compared"])
    if abs(float(row["toggle"]) - toggle) > 1e-12:
        failures.append(f"{label}: toggle {row['toggle']}, expected {toggle}")
    return failures


def run_verilog(source, tessarel, root):
    failures = []
    for index, (scale, we_bits, low, dumpoff, instance) in enumerate(VERILOG_RUNS):
        work = root / f"v{index}"
        work.mkdir()
        (work / "timescale.v").write_text(f"`timescale {scale}\n")
        defines = [f"-DWE_BITS={we_bits}", f"-DLOW={int(low)}"] + (["-DDUMPOFF"] if dumpoff else [])
        subprocess.run(["iverilog", "-g2005", *defines, "-o", str(work / "sim"),
                        str(work / "timescale.v"), str(source / "dpram.v"), str(source / "tb.v")],
                       check=True)
        out = subprocess.run(["vvp", "-n", "sim"], cwd=work, check=True, capture_output=True,
                             text=True).stdout
        ports, window = counts_of(out)
        seconds = window * unit_seconds(scale.split("/")[0])
        failures += check(tessarel, work, instance, low, ports, seconds, f"iverilog {scale}")
    return failures


def run_vhdl(source, tessarel, root):
    failures = []
    for index, (generics, low, instance, from_ns) in enumerate(VHDL_RUNS):
        work = root / f"g{index}"
        work.mkdir()
        for unit in ("dpram.vhd", "tb.vhd"):
            subprocess.run(["ghdl", "-a", "--std=08", "-frelaxed", "-Wno-shared",
                            f"--workdir={work}", str(source / unit)], check=True, cwd=work)
        subprocess.run(["ghdl", "-e", "--std=08", "-frelaxed", f"--workdir={work}", "tb"], check=True, cwd=work)
        out = subprocess.run(["ghdl", "-r", "--std=08", "-frelaxed", f"--workdir={work}", "tb",
                              "--vcd=sim.vcd", *[f"-g{g}" for g in generics],
                              f"-gDUMP_FROM_NS={from_ns}"],
                             cwd=work, check=True, capture_output=True, text=True).stdout
        ports, window = counts_of(out)
        # The testbench's times are in ns.
        failures += check(tessarel, work, instance, low, ports, window * 1e-9,
                          f"ghdl {' '.join(generics)} from {from_ns} ns",
                          ["--from", f"{from_ns}ns"] if from_ns else [])
    return failures


# (generics, active-low, instance, start of the window in ns)
VHDL_RUNS = [
    (["LOW=false"], False, "tb.u_sys.u_ram", 0),
    (["LOW=true"], True, "tb/u_sys/u_ram", 1003),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("simulator", choices=["iverilog", "ghdl"])
    parser.add_argument("tessarel")
    args = parser.parse_args()
    tool = "iverilog" if args.simulator == "iverilog" else "ghdl"
    if shutil.which(tool) is None:
        print(f"{tool} is not installed (./scripts/setup installs it)")
        return 77
    source = pathlib.Path(__file__).resolve().parent
    with tempfile.TemporaryDirectory() as root:
        run = run_verilog if args.simulator == "iverilog" else run_vhdl
        failures = run(source, args.tessarel, pathlib.Path(root))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
