"""estimate_design against `tessarel batch --format json`."""

import json

import pytest

import tessarel
from conftest import DEVICES, EXAMPLES, PART

BAD_DESIGN = """name,count,mode,width,clock_a_mhz,enable_a,colour
good,2,RAMB36,36,200,0.5,red
wide,1,RAMB36,37,200,0.5,blue
unknown,1,RAMB72,36,200,0.5,
negative,-1,RAMB36,36,200,0.5,
nine,3,RAMB9,9,100,0.5,
"""


def as_program_keys(result):
    """The result in the keys of the program's JSON; a row's part as the
    program gives it, on the rows that name their own only."""
    rename = {"power_w": "powerW", "port_a_w": "portAW", "port_b_w": "portBW", "routing_w": "routingW",
              "total_w": "totalW"}
    return {
        "part": result.part, "family": result.family, "vccint": result.vccint,
        "rows": [{rename.get(k, k): v for k, v in row.items() if k != "part" or v != result.part}
                 for row in result.rows],
        "errors": result.errors,
        "byMode": {mode: {"count": t["count"], "totalW": t["total_w"]} for mode, t in result.by_mode.items()},
        "totalW": result.total_w,
    }


@pytest.mark.parametrize("design", ["design.csv", "design.json"])
@pytest.mark.parametrize("jobs", [1, 3])
def test_example_design_equals_the_program(batch_json, design, jobs, quiet):
    expected = batch_json(EXAMPLES / design, "--part", PART)
    result = tessarel.estimate_design(EXAMPLES / design, part=PART, jobs=jobs)
    assert as_program_keys(result) == expected
    assert quiet == []


def test_bad_rows_equal_the_program(batch_json, tmp_path, quiet):
    path = tmp_path / "bad.csv"
    path.write_text(BAD_DESIGN)
    expected = batch_json(path, "--part", PART, "--vccint", "0.97")
    result = tessarel.estimate_design(path, part=PART, vccint=0.97)
    assert as_program_keys(result) == expected
    assert len(result.rows) == 2 and len(result.errors) == 4
    assert result.rows[1]["messages"][0].startswith("ERROR: Invalid BRAM width 37")
    assert [str(w.message) for w in quiet] == [f"{path}:3 (wide): " + m for m in result.rows[1]["messages"]]
    frame = result.to_pandas()
    assert frame["total_w"].sum() == pytest.approx(result.total_w)
    assert list(frame["name"]) == ["good", "wide"]
    assert as_program_keys(tessarel.estimate_design(path, part=PART, vccint=0.97, jobs=4)) == expected


def test_design_part_and_errors(tmp_path, quiet):
    result = tessarel.estimate_design(EXAMPLES / "design.json")  # its own part
    assert result.part == PART and result.vccint == 1.0
    with pytest.raises(ValueError, match="no part: give part=NAME"):
        tessarel.estimate_design(EXAMPLES / "design.csv")
    with pytest.raises(tessarel.UnknownPartError, match="cv5m40-3"):
        tessarel.estimate_design(EXAMPLES / "design.csv", part="cv5m40-4")
    own = tmp_path / "own.json"
    own.write_text('{"part": "cv5m40-4", "brams": [{"mode": "RAMB36"}]}')
    for jobs in (1, 2):
        with pytest.raises(tessarel.UnknownPartError, match="cv5m40-3") as raised:
            tessarel.estimate_design(own, jobs=jobs)
        assert raised.value.part == "cv5m40-4"
    with pytest.raises(ValueError, match="Vccint value must be between"):
        tessarel.estimate_design(EXAMPLES / "design.csv", part=PART, vccint=5)
    with pytest.raises(FileNotFoundError):
        tessarel.estimate_design(tmp_path / "missing.csv", part=PART)
    empty = tmp_path / "header.csv"
    empty.write_text("name,count\n")
    with pytest.raises(ValueError, match="no 'mode' column"):
        tessarel.estimate_design(empty, part=PART)
    assert tessarel.estimate_design(EXAMPLES / "design.csv", part=PART, device_path=DEVICES).rows


def test_a_designs_own_refused_vccint_is_warned_as_the_program_does(batch_json, tmp_path, quiet):
    path = tmp_path / "hot.json"
    path.write_text('{"part": "cv5m40-2", "vccint": 5, "brams": [{"mode": "RAMB36", "clock_a_mhz": 100}]}')
    result = tessarel.estimate_design(path)
    assert as_program_keys(result) == batch_json(path)
    assert result.vccint == 1.0 and result.messages[0].startswith(
        "part cv5m40-2: WARNING: Vccint value must be between")
    assert [str(w.message) for w in quiet] == result.messages


BOARD = """name,part,mode,width,clock_a_mhz
a,cv5m40-2,RAMB36,36,200
b,CV6H120-2,RAMB36,36,200
c,cv6h120-2,RAMB18,18,100
d,cv6h120-2,RAMB9,9,100
e,cv9x120-1,RAMB36,36,200
"""


def program_parts(run_program, design, *args):
    """The program's byPart, in the keys of by_part."""
    done = run_program("batch", design, "--format", "json", *args)
    assert done.returncode in (0, 1), done.stderr
    keys = {"family": "family", "vccint": "vccint", "count": "count", "totalW": "total_w",
            "vccintA": "vccint_a", "sites": "sites", "sitesAvailable": "sites_available"}
    return {part: {keys[k]: v for k, v in totals.items() if k in keys}
            for part, totals in json.loads(done.stdout)["byPart"].items()}


@pytest.mark.parametrize("jobs", [1, 3])
def test_a_board_is_estimated_part_by_part_as_the_program_does(batch_json, run_program, tmp_path, jobs,
                                                               quiet):
    path = tmp_path / "board.csv"
    path.write_text(BOARD)
    result = tessarel.estimate_design(path, jobs=jobs)
    expected = batch_json(path)
    assert [row["part"] for row in result.rows] == ["cv5m40-2", "cv6h120-2", "cv6h120-2"]
    assert as_program_keys(result)["rows"] == expected["rows"]
    assert result.errors == expected["errors"] and len(result.errors) == 2
    assert result.total_w == expected["totalW"]
    assert result.part is None and result.vccint is None  # a board: one Vccint per part
    parts = {name: {k: v for k, v in totals.items() if k not in ("vccint_source", "by_mode")}
             for name, totals in result.by_part.items()}
    assert parts == program_parts(run_program, path)
    assert result.by_part["cv6h120-2"]["by_mode"] == {
        mode: {"count": 1, "total_w": row["total_w"]} for mode, row in (("RAMB36", result.rows[1]),
                                                                         ("RAMB18", result.rows[2]))}
    assert {totals["vccint_source"] for totals in result.by_part.values()} == {"default"}


def test_a_designs_part_and_vccint_are_its_own_and_board_rows_keep_their_default(run_program, tmp_path,
                                                                                 quiet):
    path = tmp_path / "mixed.json"
    path.write_text('{"part": "cv5m40-2", "vccint": 0.97, "brams": ['
                    '{"mode": "RAMB36", "clock_a_mhz": 100}, '
                    '{"mode": "RAMB36", "clock_a_mhz": 100, "part": "cv6h120-2"}]}')
    result = tessarel.estimate_design(path)
    assert {name: (t["vccint"], t["vccint_source"]) for name, t in result.by_part.items()} == {
        "cv5m40-2": (0.97, "design"), "cv6h120-2": (0.85, "default")}
    assert result.rows[1]["power_w"] == tessarel.Environment("cv6h120-2").estimate(
        "RAMB36", clock_a_mhz=100).total_w
    chosen = tessarel.estimate_design(path, vccint={"CV5M40-2": 1.02, "cv6h120-2": "max"})
    assert {name: (t["vccint"], t["vccint_source"]) for name, t in chosen.by_part.items()} == {
        "cv5m40-2": (1.02, "option"), "cv6h120-2": (tessarel.Environment("cv6h120-2").vccint_range[1], "option")}
    with pytest.raises(ValueError, match=r"several parts \(cv5m40-2, cv6h120-2\): name the part"):
        tessarel.estimate_design(path, vccint=1.02)  # one value for two rails
    with pytest.raises(ValueError, match="part cv9x is not a part of the design"):
        tessarel.estimate_design(path, vccint={"cv9x": 1.0})
    parts = program_parts(run_program, path)
    assert {name: t["vccint_a"] for name, t in result.by_part.items()} == {
        name: t["vccint_a"] for name, t in parts.items()}


def test_a_board_without_a_part_for_every_row(tmp_path, quiet):
    path = tmp_path / "board.csv"
    path.write_text(BOARD + "f,,RAMB36,36,200\n")
    with pytest.raises(ValueError, match=r"no part: give part=NAME, or a part for each row "
                                         r"\('part' column or key\); 1 row names no part"):
        tessarel.estimate_design(path)
    assert len(tessarel.estimate_design(path, part=PART).rows) == 4  # f on the run's part
    with pytest.raises(ValueError, match="the design has several parts"):
        tessarel.estimate_design(tmp_path / "board.csv", vccint=0.9)


@pytest.mark.parametrize("vccint, used", [
    ("max", 1.05), (0.97, 0.97), ({"CV5M40-2": "min"}, 0.95), ({"all": 1.02}, 1.02),
    (True, TypeError), ([1.0], TypeError), ({3: 1.0}, TypeError), ("hot", ValueError),
    ({"cv5m40-2": 5}, "Vccint value must be between"),
])
def test_vccint_takes_what_the_program_takes(vccint, used, quiet):
    design = EXAMPLES / "design.json"
    if isinstance(used, type):
        with pytest.raises(used):
            tessarel.estimate_design(design, vccint=vccint)
        return
    result = tessarel.estimate_design(design, vccint=vccint)
    if isinstance(used, str):  # refused for the part: the default serves, and it is said
        assert result.vccint == 1.0 and used in result.messages[0]
        return
    assert result.vccint == used and result.by_part[PART]["vccint_source"] == "option"


SIMULATION = EXAMPLES / "simulation.vcd"


@pytest.mark.parametrize("args,kwargs", [
    ((), {}),
    (("--ports", "en_a=!en_a", "--from", "1us", "--to", "4us"),
     {"ports": {"en_a": "!en_a"}, "window": ("1us", 4e-6)}),
])
def test_a_design_filled_from_a_simulation_equals_batch_activity(batch_json, args, kwargs, quiet,
                                                                 capfd):
    design = EXAMPLES / "design-activity.csv"
    expected = batch_json(design, "--part", PART, "--activity", SIMULATION, *args)
    result = tessarel.estimate_design(design, part=PART, activity=SIMULATION, **kwargs)
    assert as_program_keys(result) == expected
    plain = tessarel.estimate_design(design, part=PART)
    assert result.total_w != plain.total_w
    assert "1 of 1 rows matched" in capfd.readouterr().err
    assert quiet == []


def test_a_simulation_that_does_not_fill_the_design(tmp_path, quiet, capfd):
    design = tmp_path / "design.csv"
    design.write_text("name,count,mode,instance\nram,1,RAMB36,tb.absent\n")
    result = tessarel.estimate_design(design, part=PART, activity=SIMULATION)
    assert len(result.rows) == 1
    assert [str(w.message) for w in quiet] == [
        f"activity: not every row was filled completely from {SIMULATION} "
        "(the coverage is on standard error)"]
    junk = tmp_path / "junk.vcd"
    junk.write_text("hello\n")
    with pytest.raises(ValueError, match="could not be filled"):
        tessarel.estimate_design(design, part=PART, activity=junk)
    assert "not a waveform" in capfd.readouterr().err
    with pytest.raises(FileNotFoundError):
        tessarel.estimate_design(design, part=PART, activity=tmp_path / "absent.vcd")
    with pytest.raises(ValueError, match="ports: "):
        tessarel.estimate_design(design, part=PART, activity=SIMULATION, ports="clock=x")
