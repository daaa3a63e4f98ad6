"""estimate_many: every input kind gives the same kind back, equal to one
estimate per row; bad rows get NaN and their message."""

import json
import math

import numpy
import pandas
import pytest

import tessarel
from conftest import EXAMPLES, PART

ROWS = [
    {"mode": "RAMB36", "width": 36, "clock_a_mhz": 200.0, "enable_a": 0.5},
    {"mode": "FIFO18", "width": 18, "clock_a_mhz": 100.0, "clock_b_mhz": 200.0, "write_mode_a": "NO_CHANGE"},
    {"mode": "RAMB36SDP", "width": 72, "clock_a_mhz": 250.0, "ecc": "BRAM_ECC"},
    {"mode": "RAMB18", "width": 37, "clock_a_mhz": 10.0},            # library messages
    {"mode": "RAMB9", "clock_a_mhz": 10.0},                           # not on the part
    {"mode": "RAMB36", "width": "wide", "clock_a_mhz": -3.0},         # two refused values
    {"clock_a_mhz": 10.0},                                            # no mode
]
POWERS = ("total_w", "port_a_w", "port_b_w", "routing_w")


def one_by_one(env, rows):
    """What estimate() says per row: powers and messages, or the refusal."""
    results = []
    for row in rows:
        params = {k: v for k, v in row.items() if k != "mode" and v is not None}
        try:
            estimate = env.estimate(row.get("mode"), **params)
        except (ValueError, TypeError) as error:
            results.append(((math.nan,) * 4, str(error)))
            continue
        results.append((tuple(getattr(estimate, p) for p in POWERS), "\n".join(estimate.messages)))
    return results


def same(a, b):
    return all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


def as_columns(rows):
    names = {name: None for row in rows for name in row}
    return {name: [row.get(name) for row in rows] for name in names}


def test_list_of_dicts(env, quiet):
    expected = one_by_one(env, ROWS)
    out = env.estimate_many(ROWS)
    assert isinstance(out, list) and len(out) == len(ROWS)
    for row, result, (powers, messages) in zip(ROWS, out, expected):
        assert {k: result[k] for k in row} == row  # the input, untouched
        assert same([result[p] for p in POWERS], powers)
        if row.get("mode") is None:
            messages = "mode is required"
        # estimate() stops at the first refused value; a row lists them all.
        assert result["messages"].split("\n")[0] == messages.split("\n")[0]
    assert ROWS[0].keys() == {"mode", "width", "clock_a_mhz", "enable_a"}
    assert out[5]["messages"] == ("width 'wide' must be a whole number of bits, 1 or more\n"
                                  "clock_a_mhz '-3' is negative")


def test_dict_of_lists_and_of_numpy_arrays(env, quiet):
    listed = env.estimate_many(ROWS)
    columns = as_columns(ROWS)
    out = env.estimate_many(columns)
    assert isinstance(out["total_w"], list) and out["mode"] is columns["mode"]
    assert same(out["total_w"], [r["total_w"] for r in listed])
    arrays = {
        "mode": numpy.array([r.get("mode") or "" for r in ROWS]),
        "clock_a_mhz": numpy.array([r["clock_a_mhz"] for r in ROWS]),
        "width": numpy.array([r.get("width") for r in ROWS], dtype=object),
    }
    out = env.estimate_many(arrays)
    for key in POWERS:
        assert isinstance(out[key], numpy.ndarray) and out[key].dtype == numpy.float64
    assert isinstance(out["messages"], numpy.ndarray) and out["messages"][4].startswith("mode RAMB9")
    assert out["messages"][6] == "mode is required"
    rows_without = [{k: v for k, v in r.items() if k in arrays} for r in ROWS]
    assert same(out["total_w"], [r["total_w"] for r in env.estimate_many(rows_without)])


def test_dict_of_series_goes_by_position(env, quiet):
    series = {"mode": pandas.Series(["RAMB36", "RAMB18"], index=[7, 3]),
              "width": pandas.Series([36, 18], index=[7, 3])}
    out = env.estimate_many(series)
    assert isinstance(out["total_w"], numpy.ndarray)
    assert out["total_w"].tolist() == [env.estimate("RAMB36", width=36).total_w,
                                       env.estimate("RAMB18", width=18).total_w]


def test_numpy_integer_and_float_columns(env):
    n = 1000
    clocks = numpy.linspace(0.0, 500.0, n)
    out = env.estimate_many({"mode": numpy.array(["RAMB36"] * n), "width": numpy.full(n, 36, dtype=numpy.int16),
                             "clock_a_mhz": clocks, "enable_a": numpy.full(n, numpy.nan)})
    for i in (0, 1, 517, n - 1):
        assert out["total_w"][i] == env.estimate("RAMB36", width=36, clock_a_mhz=float(clocks[i])).total_w
    with pytest.warns(tessarel.TessarelWarning):
        bad = env.estimate_many({"mode": ["RAMB36"] * 2, "width": numpy.array([36.0, 36.5])})
    assert not math.isnan(bad["total_w"][0]) and math.isnan(bad["total_w"][1])
    assert bad["messages"][1] == "width '36.5' must be a whole number of bits, 1 or more"


def test_dataframe_round_trip(env, quiet):
    design = pandas.read_csv(EXAMPLES / "design.csv")
    out = env.estimate_many(design)
    assert list(out.columns) == list(design.columns) + list(POWERS) + ["messages"]
    assert "total_w" not in design.columns  # a new frame; the input is left alone
    assert out.index.equals(design.index)
    rows = [{k: v for k, v in row.items() if isinstance(v, str) or not math.isnan(v)}
            for row in design.to_dict("records")]
    for result, (powers, messages) in zip(out.to_dict("records"), one_by_one(env, [
            {k: v for k, v in r.items() if k not in ("name", "count")} for r in rows])):
        assert same([result[p] for p in POWERS], powers) and result["messages"] == messages
    assert quiet == []


def test_pandas_missing_values_of_every_dtype_are_left_out(env, quiet):
    frame = pandas.DataFrame({
        "mode": pandas.Series(["RAMB36", None, "RAMB18"], dtype="string"),
        "width": pandas.array([36, None, 18], dtype="Int64"),
        "ecc": pandas.Categorical(["NONE", "BRAM_ECC", None]),
        "clock_a_mhz": [100.0, 200.0, numpy.nan],
    })
    out = env.estimate_many(frame)
    assert out["total_w"][0] == env.estimate("RAMB36", width=36, ecc="NONE", clock_a_mhz=100).total_w
    assert out["messages"][1] == "mode is required"
    assert out["total_w"][2] == env.estimate("RAMB18", width=18).total_w


def test_bad_counts_are_checked_but_not_multiplied(env, quiet):
    out = env.estimate_many([{"mode": "RAMB36", "count": 5}, {"mode": "RAMB36", "count": -1},
                             {"mode": "RAMB36", "count": 1.5}])
    assert out[0]["total_w"] == env.estimate("RAMB36").total_w
    assert out[1]["messages"] == "count '-1' is negative"
    assert out[2]["messages"] == "count '1.5' is not a whole number"


def test_one_warning_per_distinct_message(env, quiet):
    rows = [{"mode": "RAMB36", "enable_a": 2.0}] * 3 + [{"mode": "RAMB72"}]
    out = env.estimate_many(rows)
    texts = [str(w.message) for w in quiet]
    assert texts == ["Warning:  Can not set enable rate to greater than 1.0 (row 0 and 2 others)",
                     "unknown mode 'RAMB72' (modes: " + ", ".join(tessarel.modes()) + ") (row 3)"]
    assert quiet[0].filename == __file__
    assert out[1]["messages"] == "Warning:  Can not set enable rate to greater than 1.0"


def test_column_errors(env, quiet):
    with pytest.raises(TypeError, match="'clok_a_mhz'; did you mean 'clock_a_mhz'"):
        env.estimate_many([{"mode": "RAMB36", "clok_a_mhz": 1}])
    frame = pandas.DataFrame({"mode": ["RAMB36"], "owner": ["ana"]})
    with pytest.raises(TypeError, match="'owner'"):
        env.estimate_many(frame)
    assert env.estimate_many(frame, ignore_unknown=True)["owner"].tolist() == ["ana"]
    # The environment gives the Vccint: a column of it is refused, not ignored.
    with pytest.raises(ValueError, match="column 'Vccint': the environment gives the Vccint"):
        env.estimate_many([{"mode": "RAMB36", "Vccint": 0.96}])
    with pytest.raises(ValueError, match="differ in length"):
        env.estimate_many({"mode": ["RAMB36"], "width": [36, 36]})
    with pytest.raises(ValueError, match="no 'mode'"):
        env.estimate_many({"width": [36]})
    with pytest.raises(TypeError, match="row 1 is a list"):
        env.estimate_many([{"mode": "RAMB36"}, ["RAMB36"]])
    with pytest.raises(TypeError, match="rows must be"):
        env.estimate_many("RAMB36")
    assert env.estimate_many([]) == []
    out = env.estimate_many([{"mode": "RAMB36", "clock_a_mhz": [1]}, {"mode": "RAMB36", "width": True}])
    assert out[0]["messages"] == "clock_a_mhz must be a number or a text, not list"
    assert out[1]["messages"] == "width must be a number or a text, not bool"
    out = env.estimate_many({"mode": numpy.array([b"RAMB36"]), "toggle": numpy.array([True])})
    assert out["messages"][0] == ("mode must be a number or a text, not bytes_\n"
                                  "toggle must be a number or a text, not bool")


def test_other_threads_run_while_rows_are_estimated(env):
    import threading
    n = 200000
    columns = {"mode": numpy.array(["RAMB36"] * n), "clock_a_mhz": numpy.linspace(1, 500, n)}
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    first = env.estimate_many(columns)["total_w"]
    stop.set()
    ticker.join()
    assert len(ticks) > 2
    assert numpy.array_equal(first, env.estimate_many(columns)["total_w"])



def test_each_thread_keeps_its_own_rows_messages(quiet):
    import threading
    n = 50000
    jobs = [
        (tessarel.Environment("cv5m40-2"), {"mode": numpy.array(["RAMB36"] * n), "enable_a": numpy.full(n, 2.0)},
         "Warning:  Can not set enable rate to greater than 1.0"),
        (tessarel.Environment("cv6h120-2"), {"mode": numpy.array(["RAMB18"] * n), "width": numpy.full(n, 37)},
         "ERROR: Invalid BRAM width 37 for the mode RAMB18."),
    ]
    results = [None, None]

    def run(index):
        env, columns, _ = jobs[index]
        results[index] = env.estimate_many(columns)["messages"]

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (_, _, expected), messages in zip(jobs, results):
        assert all(m.startswith(expected) for m in messages)
        assert len(set(messages)) == 1


def test_threads_of_the_parallel_engine_give_the_same_rows(env, quiet):
    n = 5000
    rng = numpy.random.default_rng(3)
    modes = numpy.array(["RAMB36", "FIFO18", "RAMB9", "RAMB36SDP", ""])[rng.integers(0, 5, n)]
    columns = {"mode": modes, "width": numpy.array([36, 18, 37, 72, 9])[rng.integers(0, 5, n)],
               "clock_a_mhz": rng.uniform(-10, 500, n), "enable_a": rng.uniform(0, 1.5, n)}
    one = env.estimate_many(columns, jobs=1)
    warned = [str(w.message) for w in quiet]
    quiet.clear()
    for jobs in (2, 5, None, numpy.int64(3)):
        many = env.estimate_many(columns, jobs=jobs)
        for key in POWERS:
            assert numpy.array_equal(one[key], many[key], equal_nan=True)
        assert (one["messages"] == many["messages"]).all()
        assert [str(w.message) for w in quiet] == warned
        quiet.clear()
    assert numpy.isnan(one["total_w"]).any() and (one["messages"] != "").any()
    for jobs, error, text in [(0, ValueError, "jobs must be 1 or more, not 0"),
                              (-2, ValueError, "jobs must be 1 or more, not -2"),
                              (1025, ValueError, "jobs must be at most 1024, not 1025"),
                              (2.5, TypeError, "jobs must be an int or None, not float"),
                              (True, TypeError, "jobs must be an int or None, not bool")]:
        with pytest.raises(error, match=text):
            env.estimate_many(columns, jobs=jobs)


def test_rows_that_name_their_part_are_estimated_on_it(env, run_program, tmp_path, quiet):
    rows = {"mode": ["RAMB36", "RAMB36", "RAMB36", "RAMB9", "RAMB36"],
            "part": ["cv6h120-2", None, "cv9x120-1", "CV6H120-2", PART],
            "width": [36] * 5, "clock_a_mhz": [200] * 5}
    on_own = tessarel.Environment("cv6h120-2").estimate("RAMB36", width=36, clock_a_mhz=200).total_w
    before = env.estimate("RAMB36", width=36, clock_a_mhz=200).total_w
    assert on_own != before
    design = tmp_path / "parts.csv"
    design.write_text("mode,part,width,clock_a_mhz\n" + "".join(
        f"{m},{p or ''},36,200\n" for m, p in zip(rows["mode"], rows["part"])))
    done = run_program("batch", design, "--part", PART, "--format", "json")
    program = json.loads(done.stdout)
    refusals = [error["message"] for error in program["errors"]]
    for jobs in (1, 3):
        out = env.estimate_many(rows, jobs=jobs)
        assert out["total_w"][0] == on_own and out["total_w"][1] == before == out["total_w"][4]
        assert math.isnan(out["total_w"][2]) and math.isnan(out["total_w"][3])
        assert [out["messages"][2], out["messages"][3]] == refusals
        assert [r["totalW"] for r in program["rows"]] == [on_own, before, before]
    # The environment is on its own part again.
    assert env.estimate("RAMB36", width=36, clock_a_mhz=200).total_w == before and env.vccint == 1.0


@pytest.mark.parametrize("columns, error, text", [
    ({"mode": ["RAMB36"] * 2, "width": numpy.array([[36, 18], [18, 36]])}, ValueError,
     "column 'width' is a 2-dimensional array: give one value per row"),
    ({"mode": ["RAMB36"] * 2, "clock_a_mhz": numpy.array([100 + 1j, 200])}, TypeError,
     "column 'clock_a_mhz' holds complex numbers: give real numbers or texts"),
    ({"mode": "RAMB36"}, TypeError, "column 'mode' holds one str: give one value per row"),
    ({"mode": ["RAMB36"], "width": 36}, TypeError, "column 'width' holds one int: give one value per row"),
    ({"mode": ["RAMB36", "RAMB\udcff"]}, ValueError,
     r"column 'mode', row 1: 'RAMB\\udcff' is not text that UTF-8 can encode"),
    ({"mode": numpy.array(["RAMB36", "\udcff"])}, ValueError, "column 'mode', row 1: "),
    ({"Mode": ["RAMB36"], " mode": ["RAMB18"]}, ValueError, "columns 'Mode' and ' mode' both give mode"),
    (pandas.DataFrame([["RAMB36", 36, 18]], columns=["mode", "width", "width"]), ValueError,
     "column 'width' appears twice"),
    (pandas.DataFrame({"mode": ["RAMB36"], 7: [36]}), TypeError,
     r"the column name 7 \(int\) is not a text: name the columns with texts"),
    (pandas.DataFrame([["RAMB36", 36]], columns=pandas.MultiIndex.from_tuples([("mode", ""), ("width", "")])),
     TypeError, r"the column name \('mode', ''\) \(tuple\) is not a text.*flatten the MultiIndex"),
])
def test_columns_of_no_use_are_refused_by_name(env, columns, error, text):
    with pytest.raises(error, match=text):
        env.estimate_many(columns)


def test_cells_of_no_use_are_row_problems(env, quiet):
    out = env.estimate_many({"mode": ["RAMB36"] * 3, "clock_a_mhz": [100 + 1j, numpy.complex64(2j), 100]})
    assert out["messages"][:2] == ["clock_a_mhz must be a real number or a text, not complex"] * 2
    assert math.isnan(out["total_w"][0]) and not math.isnan(out["total_w"][2])
    assert env.estimate_many(pandas.DataFrame({"mode": ["RAMB36"], 7: [36]}), ignore_unknown=True)[7].tolist() == [36]


def test_rows_take_the_environments_vccint(env, quiet):
    row = {"mode": "RAMB36", "width": 36, "clock_a_mhz": 200}
    at_default = env.estimate("RAMB36", width=36, clock_a_mhz=200).total_w
    env.vccint = 0.9876543210123457
    at_set = env.estimate("RAMB36", width=36, clock_a_mhz=200).total_w
    assert at_set != at_default
    for jobs in (1, 3):
        assert [r["total_w"] for r in env.estimate_many([row] * 3, jobs=jobs)] == [at_set] * 3


# A board, as a design file gives it: rows on the run's part and on parts of
# their own, blank fields, per-port widths, a refused value, a row without a
# mode, an unknown part and library messages; repeated so that the rows fill
# several of the run's chunks.
BOARD_LINES = [
    "u_top/mem_a,2,RAMB36,36,,,200,0.5,,,",
    "u_top/mem_b,1,RAMB36,36,,,200,1.5,,,",
    "\"u_top/mem_c, lane 1\",1,RAMB18,x,,,100,0.5,,,",
    "u_top/u_core/mem_d,4,RAMB36,36,18,,156.25,0.25,cv6h120-2,WRITE_FIRST,",
    "mem_e,1,FIFO18,18,,,200,0.5,cv9x,,",
    "mem_f,1,,36,,,1,,,,",
    "mem_g,3,RAMB36SDP,72,,,250,,,,BRAM_ECC",
    "mem_h,1,RAMB18,37,,9,10,,,,",
    "mem_i,1,FIFO36,36,,,,,CV6H120-2,NO_CHANGE,",
]
BOARD_HEADER = "name,count,mode,width,width_a_read,width_b_read,clock_a_mhz,enable_a,part,write_mode_a,ecc"


@pytest.mark.parametrize("as_texts", [True, False])
def test_a_board_gives_what_batch_writes(env, run_program, tmp_path, quiet, as_texts):
    design = tmp_path / "board.csv"
    design.write_text(BOARD_HEADER + "\n" + "\n".join(BOARD_LINES * 130) + "\n")
    done = run_program("batch", design, "--part", PART, "--format", "csv", "--jobs", "1")
    assert done.returncode == 1, done.stderr
    written = pandas.read_csv(pandas.io.common.StringIO(done.stdout), float_precision="round_trip")
    by_line = written.set_index("line")
    # What batch says of each line: its library messages and its problems
    # (the notes that explain a replaced value are the program's own).
    document = json.loads(run_program("batch", design, "--part", PART, "--format", "json").stdout)
    said = {row["line"]: row["messages"] for row in document["rows"] if row["messages"]}
    for error in document["errors"]:
        said.setdefault(error["line"], []).extend(error["message"].splitlines())
    assert said and len(by_line) < len(BOARD_LINES) * 130
    frame = (pandas.read_csv(design, dtype=str, keep_default_na=False) if as_texts
             else pandas.read_csv(design, float_precision="round_trip"))
    for jobs in (1, 4):
        out = env.estimate_many(frame, jobs=jobs)
        for index, row in out.iterrows():
            line = index + 2
            if line in by_line.index:
                got = [row[key] for key in POWERS]
                assert got == by_line.loc[line, ["powerW", "portAW", "portBW", "routingW"]].tolist(), line
            else:
                assert all(math.isnan(row[key]) for key in POWERS), line
            assert row["messages"].splitlines() == said.get(line, []), line


def test_a_long_frame_comes_back_a_copy_with_its_results(env):
    # Long enough to be copied while its rows are estimated.
    n = tessarel._COPY_MEANWHILE_ROWS + 1
    frame = pandas.DataFrame({"mode": ["RAMB36", "RAMB18"] * (n // 2) + ["RAMB36"], "width": 18})
    out = env.estimate_many(frame, jobs=2)
    assert list(out.columns) == ["mode", "width", *tessarel.RESULT_FIELDS] and len(out) == n
    assert out["total_w"].iloc[0] == env.estimate("RAMB36", width=18).total_w
    out.loc[0, "mode"] = "changed"
    assert frame.loc[0, "mode"] == "RAMB36" and list(frame.columns) == ["mode", "width"]


def test_equal_texts_in_objects_of_their_own_are_one_value(env, quiet):
    # pandas gives equal texts one object per block of rows it reads; made
    # at run time, each text here is an object of its own.
    def text(*parts):
        return "".join(parts)
    cells = {"mode": [text("RAMB", "36"), text("RAMB", "36"), text("FIFO", "18"), text("RAMB", "36é")],
             "clock_a_mhz": [text("200", ""), text("2", "00"), text("1", "00MHz"), text("200", "")]}
    assert cells["mode"][0] is not cells["mode"][1]
    out = env.estimate_many(cells, jobs=1)
    assert out["total_w"][0] == out["total_w"][1] == env.estimate("RAMB36", clock_a_mhz=200).total_w
    assert out["total_w"][2] == env.estimate("FIFO18", clock_a_mhz=100).total_w
    assert math.isnan(out["total_w"][3]) and out["messages"][3].startswith("unknown mode 'RAMB36é'")
