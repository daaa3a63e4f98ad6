"""One estimate: equal to the library called from C++, its errors in the
program's words, and its messages kept off standard output."""

import itertools
import math
import re
import subprocess

import numpy
import pandas
import pytest

import tessarel
from conftest import PART

MODES = tessarel.modes()
WRITE_MODES = tessarel.write_modes()
ECCS = tessarel.ecc_configs()


def configurations():
    """A table across modes, widths (valid, fallback), rates (in and out of
    range), write modes and ECC configurations."""
    env = tessarel.Environment(PART)
    widths = [(1, 1, 1, 1), (36, 36, 9, 9), (72, 72, 72, 72), (18, 37, 4, 2)]
    rates = [(0.0, 0.0, 0.5, 0.5), (1.0, 0.25, 1.0, 0.0), (1.5, 0.3, 0.7, 2.0)]
    clocks = [(0.0, 0.0), (200.0, 156.25), (612.5, 1e6)]
    rows = []
    for index, (mode, width, rate, clock) in enumerate(itertools.product(env.modes, widths, rates, clocks)):
        rows.append({
            "mode": mode, "toggle": [0.1, 0.5, 1.0, 0.0][index % 4],
            "width_a_read": width[0], "width_a_write": width[1],
            "width_b_read": width[2], "width_b_write": width[3],
            "clock_a_mhz": clock[0], "clock_b_mhz": clock[1],
            "enable_a": rate[0], "enable_b": rate[1], "write_rate_a": rate[2], "write_rate_b": rate[3],
            "write_mode_a": WRITE_MODES[index % 4], "write_mode_b": WRITE_MODES[(index // 4) % 4],
            "ecc": ECCS[index % 5],
        })
    return rows


def reference_powers(reference, rows):
    lines = []
    for row in rows:
        lines.append(" ".join(str(v) for v in [
            MODES.index(row["mode"]), repr(row["toggle"]),
            row["width_a_read"], row["width_a_write"], row["width_b_read"], row["width_b_write"],
            repr(row["clock_a_mhz"]), repr(row["clock_b_mhz"]), repr(row["enable_a"]), repr(row["enable_b"]),
            repr(row["write_rate_a"]), repr(row["write_rate_b"]),
            WRITE_MODES.index(row["write_mode_a"]), WRITE_MODES.index(row["write_mode_b"]),
            ECCS.index(row["ecc"])]))
    done = subprocess.run([reference, PART], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, check=True)
    return [tuple(float.fromhex(x) for x in line.split()) for line in done.stdout.splitlines()]


def test_estimates_equal_the_library_bit_for_bit(env, reference, quiet):
    rows = configurations()
    expected = reference_powers(reference, rows)
    assert len(expected) == len(rows) > 300
    for row, want in zip(rows, expected):
        params = {k: v for k, v in row.items() if k != "mode"}
        got = env.estimate(row["mode"], **params)
        assert (got.total_w, got.port_a_w, got.port_b_w, got.routing_w) == want, row
    # The same rows at once, as columns.
    many = env.estimate_many(rows)
    assert [(r["total_w"], r["port_a_w"], r["port_b_w"], r["routing_w"]) for r in many] == expected


# Every parameter with a value that changes the estimate of its row; the
# second row gives `width` alone (the port widths would override it).
NAMED_ROWS = [
    {"mode": "RAMB36", "width_a_read": 9, "width_a_write": 4, "width_b_read": 2, "width_b_write": 36,
     "clock_a_mhz": 150, "clock_b_mhz": 120, "enable_a": 0.3, "enable_b": 0.8, "write_rate_a": 0.2,
     "write_rate_b": 0.9, "write_mode_a": "READ_FIRST", "write_mode_b": "NO_CHANGE", "toggle": 0.25,
     "ecc": "BRAM_ECC"},
    {"mode": "RAMB36", "width": 18, "clock_a_mhz": 150},
]
# (No tab: a tab in every header cell makes a CSV design tab-separated.)
SPELLINGS = [str.upper, str.title, lambda name: f"  {name} ", lambda name: f" {name.upper()}  "]
# A misspelt name, and the name that every front end suggests for it (None:
# none is near enough, or two are as near).
MISSPELT = [("clok_a_mhz", "clock_a_mhz"), ("Clock-A-MHz", "clock_a_mhz"), ("widht", "width"),
            ("toggle_rate", None), ("write_mode", None), ("clock_c_mhz", None), ("clock a mhz", "clock_a_mhz")]


def spelt(row, spelling, every=False):
    return {name if name == "mode" and not every else spelling(name): value for name, value in row.items()}


def suggestion(text):
    found = re.search(r"did you mean '([^']*)'", text)
    return found.group(1) if found else None


@pytest.mark.parametrize("spelling", SPELLINGS)
def test_every_front_end_reads_a_name_by_the_one_rule(env, run_program, tmp_path, spelling):
    """Letter case and surrounding blanks do not count, in estimate,
    estimate_many (dicts and DataFrame) and batch alike."""
    want = [env.estimate(row["mode"], **{k: v for k, v in row.items() if k != "mode"}).total_w
            for row in NAMED_ROWS]
    rows = [spelt(row, spelling) for row in NAMED_ROWS]
    assert [env.estimate(row["mode"], **{k: v for k, v in row.items() if k != "mode"}).total_w
            for row in rows] == want
    assert [r["total_w"] for r in env.estimate_many(rows)] == want
    frame = pandas.DataFrame(rows)
    assert env.estimate_many(frame)["total_w"].tolist() == want
    # The rows' own fields too, which estimate() does not take: the rows on
    # a part of their own.
    other = tessarel.Environment("cv6h120-2")
    want = [other.estimate(row["mode"], **{k: v for k, v in row.items() if k != "mode"}).total_w
            for row in NAMED_ROWS]
    rows = [spelt({**row, "name": f"r{i}", "count": 2, "part": "cv6h120-2"}, spelling, every=True)
            for i, row in enumerate(NAMED_ROWS)]
    assert [r["total_w"] for r in env.estimate_many(rows)] == want
    frame = pandas.DataFrame(rows)
    assert env.estimate_many(frame)["total_w"].tolist() == want
    names = list(frame.columns)
    design = tmp_path / "spelt.csv"
    design.write_text("".join(",".join(str(row.get(name, "")) for name in names) + "\n"
                              for row in [dict(zip(names, names))] + rows))
    done = run_program("batch", design, "--part", PART, "--format", "csv")
    assert done.returncode == 0, done.stderr
    header, *lines = [line.split(",") for line in done.stdout.splitlines()]
    out = [dict(zip(header, line)) for line in lines]
    assert [(r["name"], r["count"], float(r["powerW"])) for r in out] == [
        (f"r{i}", "2", w) for i, w in enumerate(want)]


@pytest.mark.parametrize("name, nearest", MISSPELT)
def test_every_front_end_refuses_a_misspelt_name_alike(env, run_program, tmp_path, name, nearest):
    with pytest.raises(TypeError, match=f"unexpected keyword argument '{name}'") as raised:
        env.estimate("RAMB36", **{name: 1})
    assert suggestion(str(raised.value)) == nearest
    for rows in ([{"mode": "RAMB36", name: 1}], {"mode": ["RAMB36"], name: [1]},
                 pandas.DataFrame({"mode": ["RAMB36"], name: [1]})):
        with pytest.raises(TypeError, match=f"unexpected column '{name}'") as raised:
            env.estimate_many(rows)
        assert suggestion(str(raised.value)) == nearest
    design = tmp_path / "misspelt.csv"
    design.write_text(f"mode,{name}\nRAMB36,1\n")
    done = run_program("batch", design, "--part", PART)
    assert f"unknown column '{name}'" in done.stderr and done.returncode == 1
    assert suggestion(done.stderr) == nearest


@pytest.mark.parametrize("name", ["count", "name", "zzz"])
def test_row_only_and_far_names_are_type_errors(env, name):
    with pytest.raises(TypeError, match=f"unexpected keyword argument '{name}'"):
        env.estimate("RAMB36", **{name: 1})


@pytest.mark.parametrize("option, value", [
    ("clock-a-mhz", "fast"), ("clock-b-mhz", "-1"), ("width", "0"), ("width-a-read", "9.5"),
    ("enable-a", "-0.5"), ("write-mode-a", "LATER"), ("ecc", "PARITY"), ("mode", "RAMB72")])
def test_refused_values_use_the_programs_words(env, run_program, option, value):
    mode_args = [] if option == "mode" else ["--mode", "RAMB36"]
    done = run_program("estimate", "--part", PART, *mode_args, f"--{option}", value)
    assert done.returncode == 2
    words = done.stderr.strip().split(": ", 2)[-1]
    params = {option.replace("-", "_"): value}
    mode = params.pop("mode", "RAMB36")
    with pytest.raises(ValueError) as raised:
        env.estimate(mode, **params)
    assert str(raised.value) == words


def test_values_of_the_wrong_type(env):
    with pytest.raises(TypeError, match="clock_a_mhz must be a number or a text, not list"):
        env.estimate("RAMB36", clock_a_mhz=[200])
    with pytest.raises(TypeError, match="width must be a number or a text, not bool"):
        env.estimate("RAMB36", width=True)
    with pytest.raises(TypeError, match="mode must be a text"):
        env.estimate(36)
    with pytest.raises(ValueError, match="width '1000000000000000000000000000000000000000...' must be a whole number of bits, 1 or more"):
        env.estimate("RAMB36", width=10**400)
    with pytest.raises(ValueError, match="ecc must be a text, not the number '1'"):
        env.estimate("RAMB36", ecc=1)


def test_texts_numbers_and_none_mean_what_the_program_means(env):
    plain = env.estimate("RAMB36", width=36, clock_a_mhz=200.0, write_mode_a="READ_FIRST")
    assert env.estimate("ramb36", width="36", clock_a_mhz="200", write_mode_a="read_first").total_w == plain.total_w
    assert env.estimate("RAMB36", width=36, clock_a_mhz=200, write_mode_a="READ_FIRST",
                        toggle=None, ecc="").total_w == plain.total_w
    assert env.estimate("RAMB36", width=numpy.int32(36), clock_a_mhz=numpy.float32(200),
                        write_mode_a="READ_FIRST").total_w == plain.total_w


def test_mode_not_on_the_part(env):
    with pytest.raises(ValueError, match=r"mode RAMB9 is not available on part cv5m40-2 \(its modes: RAMB18,"):
        env.estimate("RAMB9")


def test_messages_are_kept_and_warned_never_printed(env, capfd, quiet):
    clean = env.estimate("RAMB36", width=36, clock_a_mhz=200)
    assert clean.messages == [] and quiet == []
    said = env.estimate("RAMB36", width=37, enable_a=1.5)
    assert "ERROR: Invalid BRAM width 37 for the mode RAMB36. Configured Widths are 1 2 4 9 18 36 ." in said.messages
    assert "Warning:  Can not set enable rate to greater than 1.0" in said.messages
    assert [str(w.message) for w in quiet] == said.messages
    assert all(w.category is tessarel.TessarelWarning and issubclass(w.category, UserWarning) for w in quiet)
    assert quiet[0].filename == __file__  # attributed to the caller
    # Nothing from the library on either standard stream, and the next
    # estimate starts clean.
    assert capfd.readouterr() == ("", "")
    assert env.estimate("RAMB36", width=36).messages == []


def test_a_power_that_is_not_finite_is_warned(env, quiet):
    result = env.estimate("RAMB36", clock_a_mhz=1e308)
    assert math.isinf(result.total_w)
    assert [str(w.message) for w in quiet] == result.messages
    assert any("is not a finite number" in line for line in result.messages)


def test_warning_filters_apply(env):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", tessarel.TessarelWarning)
        with pytest.raises(tessarel.TessarelWarning, match="Can not set enable rate"):
            env.estimate("RAMB36", enable_a=2)


def test_explain_is_the_models_report(env):
    report = env.estimate("RAMB36SDP", width=72, clock_a_mhz=250, ecc="BRAM_ECC").explain()
    assert report.startswith("Bram Mode:   RAMB36SDP\n")
    assert "Clock FreqA  250.000000 MHz" in report and "Ecc Config Mode BRAM_ECC" in report
    assert report.rstrip().endswith("***************************")
