"""tessarel.activity: the example simulation's rates, as the program gives
them, ready for estimate_many; the port map, the window and bad files."""

import csv
import io
import math
import subprocess

import pytest

import tessarel
from conftest import DEVICES, EXAMPLES, PART

SIMULATION = EXAMPLES / "simulation.vcd"
RAM = "tb.u_sys.u_ram"
FIELDS = ["clock_a_mhz", "clock_b_mhz", "enable_a", "enable_b", "write_rate_a",
          "write_rate_b", "toggle"]


def test_rates_equal_the_programs_and_feed_estimate_many(program):
    frame = tessarel.activity(SIMULATION, [RAM, "tb/absent"])
    filled = subprocess.run([program, "activity", str(SIMULATION), "--design",
                             str(EXAMPLES / "design-activity.csv")],
                            capture_output=True, text=True, check=True).stdout
    row = next(csv.DictReader(io.StringIO(filled)))
    assert list(frame["instance"]) == [RAM, "tb/absent"]
    for field in FIELDS:
        assert frame[field][0] == float(row[field])
        assert math.isnan(frame[field][1])
    assert frame.attrs["complete"] == [True, False]
    frame["mode"] = "RAMB36"
    environment = tessarel.Environment(PART, device_path=DEVICES)
    estimates = environment.estimate_many(frame)
    # The simulated row has its clocks; the other keeps the defaults (0 MHz).
    assert estimates["total_w"][0] > 0
    assert estimates["total_w"][1] == 0


def test_ports_and_window():
    whole = tessarel.activity(SIMULATION, RAM)
    # Active-low enable on port A: the share of edges with it at 0.
    low = tessarel.activity(SIMULATION, RAM, ports={"en_a": "!en_a"})
    assert low["enable_a"][0] == pytest.approx(1 - whole["enable_a"][0])
    # Half the window: about half the edges in half the time.
    half = tessarel.activity(SIMULATION, RAM, window=("0", 2.5e-6))
    assert half["clock_a_mhz"][0] == pytest.approx(whole["clock_a_mhz"][0], rel=0.01)
    with pytest.raises(ValueError, match="unknown role"):
        tessarel.activity(SIMULATION, RAM, ports="clock=x")
    with pytest.raises(ValueError, match="time unit"):
        tessarel.activity(SIMULATION, RAM, window=("10", None))


def test_bad_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        tessarel.activity(tmp_path / "missing.vcd", RAM)
    junk = tmp_path / "junk.vcd"
    junk.write_text("not a waveform\n")
    with pytest.raises(ValueError, match="junk.vcd:1: not a waveform"):
        tessarel.activity(junk, RAM)
