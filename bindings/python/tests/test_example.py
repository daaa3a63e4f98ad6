"""examples/budget.py runs and its budget adds up to estimate_design's."""

import os
import subprocess
import sys

import tessarel
from conftest import EXAMPLES, PART


def test_budget_example(tmp_path):
    chart = tmp_path / "budget.png"
    done = subprocess.run([sys.executable, str(EXAMPLES / "budget.py"), "--chart", str(chart)],
                          capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert chart.read_bytes().startswith(b"\x89PNG")
    total_line = next(line for line in done.stdout.splitlines() if line.startswith("total"))
    design = tessarel.estimate_design(EXAMPLES / "design.csv", part=PART)
    assert total_line.split()[1:] == [str(sum(r["count"] for r in design.rows)), f"{design.total_w * 1e3:.2f}",
                                      "mW"]
    assert done.stderr == ""
