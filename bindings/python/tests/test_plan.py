"""tessarel.plan shares the program's planner: the same choices and watts."""

import json

import pandas
import pytest

import tessarel
from conftest import EXAMPLES, PART

MEMORIES = EXAMPLES / "memories.csv"


@pytest.mark.parametrize("options", [[], ["--max-sites", "18"], ["--objective", "sites"]])
def test_plan_matches_the_program(run_program, options):
    done = run_program("plan", MEMORIES, "--part", PART, "--format", "json", *options)
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    keywords = {}
    if "--max-sites" in options:
        keywords["max_sites"] = 18
    if "--objective" in options:
        keywords["objective"] = "sites"
    # From the file, and from the same memories as a DataFrame.
    for memories in (MEMORIES, pandas.read_csv(MEMORIES)):
        frame = tessarel.plan(memories, part=PART, **keywords)
        assert isinstance(frame, pandas.DataFrame)
        assert list(frame["name"]) == [m["name"] for m in expected["memories"]]
        for row, memory in zip(frame.to_dict(orient="records"), expected["memories"]):
            for prefix, arrangement in (("", memory["chosen"]),
                                        ("fewest_sites_", memory["fewestSites"])):
                assert row[prefix + "mode"] == arrangement["mode"]
                assert row[prefix + "blocks"] == arrangement["blocks"]
                assert row[prefix + "total_w"] == arrangement["totalW"]
        assert frame["total_w"].sum() == pytest.approx(expected["totals"]["totalW"], rel=1e-15)


def test_plan_problems(tmp_path):
    memory = {"name": "m", "depth": 16, "width": 4}
    with pytest.raises(tessarel.UnknownPartError):
        tessarel.plan([memory], part="no-such-part")
    with pytest.raises(ValueError, match="objective"):
        tessarel.plan([memory], part=PART, objective="area")
    with pytest.raises(ValueError, match="no width"):
        tessarel.plan([{"depth": 16}], part=PART)
    with pytest.raises(ValueError, match="no part"):
        tessarel.plan([memory])
    with pytest.raises(tessarel.UnknownPartError):
        tessarel.plan([memory], part=PART, device_path=tmp_path)
    frame = tessarel.plan([memory], part=PART, max_sites=0)
    assert frame.loc[0, "mode"] is None
    assert frame.loc[0, "problem"].startswith("does not fit")
