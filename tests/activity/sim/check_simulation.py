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

# (time scale, write-enable bits, active-low, $dumpoff, instance as the design
# names it; an escaped name is the RAM's scope "ram.0")
VERILOG_RUNS = [
    ("1ns/1ps", 1, False, False, "tb.u_sys.u_ram"),
    ("10ns/1ns", 2, False, True, "tb/u_sys/u_ram"),
    ("1ps/1ps", 1, True, False, "TB.U_SYS.U_RAM"),
    ("1us/10ns", 2, True, True, "tb.u_sys/u_ram"),
    ("100ps/10ps", 2, False, False, "tb.u_sys.\\ram.0 "),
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


def write_saif(vcd, saif, scope):
    """The T0, T1, TC of every bit of the signals directly under `scope` (a
    list of scope names) over the whole VCD, as a SAIF."""
    names, codes, stack, header = {}, {}, [], True
    values, since, t0, t1, tc = {}, {}, {}, {}, {}
    now = 0
    tokens = vcd.read_text().split()
    i = 0
    while header:
        token = tokens[i]
        if token == "$scope":
            stack.append(tokens[i + 2])
        elif token == "$upscope":
            stack.pop()
        elif token == "$var" and stack == scope:
            width, code, name = int(tokens[i + 2]), tokens[i + 3], tokens[i + 4]
            codes.setdefault(code, []).append(name)
            names[name] = width
        elif token == "$enddefinitions":
            header = False
        i += 1

    def bits_of(name, value):
        width = names[name]
        value = value.rjust(width, "0" if value[0] == "1" else value[0])
        return {f"{name}[{width - 1 - k}]" if width > 1 else name: v for k, v in enumerate(value)}

    def settle(bit, value):
        old = values.get(bit, "x")
        span = now - since.get(bit, 0)
        if old == "0":
            t0[bit] = t0.get(bit, 0) + span
        elif old == "1":
            t1[bit] = t1.get(bit, 0) + span
        if old in "01" and value in "01" and old != value:
            tc[bit] = tc.get(bit, 0) + 1
        values[bit], since[bit] = value, now

    while i < len(tokens):
        token = tokens[i]
        if token[0] == "#":
            now = int(token[1:])
        elif token[0] in "bB":
            for name in codes.get(tokens[i + 1], []):
                for bit, value in bits_of(name, token[1:]).items():
                    settle(bit, value)
            i += 1
        elif token[0] in "01xXzZ":
            for name in codes.get(token[1:], []):
                settle(name, token[0].lower())
        i += 1
    for bit in list(values):
        settle(bit, values[bit])
    nets = "".join(
        f"      ({bit.replace('[', chr(92) + '[').replace(']', chr(92) + ']')} "
        f"(T0 {t0.get(bit, 0)}) (T1 {t1.get(bit, 0)}) (TX 0) (TC {tc.get(bit, 0)}))\n"
        for bit in sorted(values))
    body = f"(NET\n{nets}    )"
    for name in reversed(scope):
        body = f"(INSTANCE {name}\n    {body}\n  )"
    unit = re.search(r"\$timescale\s+(\d+\s*\w+)", vcd.read_text()).group(1)
    saif.write_text(f'(SAIFILE\n  (SAIFVERSION "2.0")\n  (DIRECTION "backward")\n'
                    f'  (DESIGN "tb")\n  (DIVIDER / )\n  (TIMESCALE {unit})\n'
                    f'  (DURATION {now})\n  {body}\n)\n')


def check_saif(tessarel, work, low, label, ram):
    """The SAIF of the same run: its time-based rates near the exact ones."""
    write_saif(work / "sim.vcd", work / "sim.saif", ["tb", "u_sys", ram])
    design = work / "design.csv"
    exact = next(csv.DictReader(io.StringIO(subprocess.run(
        [tessarel, "activity", str(work / "sim.vcd"), "--design", str(design)]
        + (["--ports", "en_a=!en_a,we_a=!we_a,en_b=!en_b,we_b=!we_b"] if low else []),
        capture_output=True, text=True).stdout)))
    run = subprocess.run([tessarel, "activity", str(work / "sim.saif"), "--design", str(design)]
                         + (["--ports", "en_a=!en_a,we_a=!we_a,en_b=!en_b,we_b=!we_b"]
                            if low else []), capture_output=True, text=True)
    if run.returncode != 0:
        return [f"{label} SAIF: exit {run.returncode}: {run.stderr}"]
    row = next(csv.DictReader(io.StringIO(run.stdout)))
    failures = []
    # A clock's edges are its transitions halved; the enable and write
    # enable are held for whole periods, so their time shares are near the
    # shares of edges.
    tolerances = {"clock_a_mhz": 0.1, "clock_b_mhz": 0.1, "enable_a": 0.01, "enable_b": 0.01,
                  "write_rate_a": 0.05, "write_rate_b": 0.05}
    for field, tolerance in tolerances.items():
        if abs(float(row[field]) - float(exact[field])) > tolerance:
            failures.append(f"{label} SAIF: {field} {row[field]}, VCD {exact[field]}")
    if not 0.0 < float(row["toggle"]) <= 1.0:
        failures.append(f"{label} SAIF: toggle {row['toggle']}")
    return failures


def run_verilog(source, tessarel, root):
    failures = []
    for index, (scale, we_bits, low, dumpoff, instance) in enumerate(VERILOG_RUNS):
        work = root / f"v{index}"
        work.mkdir()
        (work / "timescale.v").write_text(f"`timescale {scale}\n")
        escaped = "\\" in instance
        defines = [f"-DWE_BITS={we_bits}", f"-DLOW={int(low)}"] + (["-DDUMPOFF"] if dumpoff else [])
        defines += ["-DESCAPED"] if escaped else []
        subprocess.run(["iverilog", "-g2005", *defines, "-o", str(work / "sim"),
                        str(work / "timescale.v"), str(source / "dpram.v"), str(source / "tb.v")],
                       check=True)
        out = subprocess.run(["vvp", "-n", "sim"], cwd=work, check=True, capture_output=True,
                             text=True).stdout
        ports, window = counts_of(out)
        seconds = window * unit_seconds(scale.split("/")[0])
        failures += check(tessarel, work, instance, low, ports, seconds, f"iverilog {scale}")
        if not dumpoff:
            failures += check_saif(tessarel, work, low, f"iverilog {scale}",
                                   "ram.0" if escaped else "u_ram")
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
