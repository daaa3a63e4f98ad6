"""estimate_design against `tessarel batch --format json`."""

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
    rename = {"power_w": "powerW", "port_a_w": "portAW", "port_b_w": "portBW", "routing_w": "routingW",
              "total_w": "totalW"}
    return {
        "part": result.part, "family": result.family, "vccint": result.vccint,
        "rows": [{rename.get(k, k): v for k, v in row.items()} for row in result.rows],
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
