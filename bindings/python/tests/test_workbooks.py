"""Workbooks from Python: estimate_design reads a sheet of an xlsx workbook
as `tessarel batch --sheet` does, and estimate_many's results written by
pandas' to_excel read back in `tessarel batch` to the same powers (pandas
writes numbers to 16 significant digits: inputs that need 17 would not)."""

import pandas
import pytest

import tessarel
from conftest import EXAMPLES, PART


@pytest.fixture
def workbook(tmp_path):
    """The example design on the second sheet of a workbook, below a title."""
    design = pandas.read_csv(EXAMPLES / "design.csv")
    path = tmp_path / "budget.xlsx"
    with pandas.ExcelWriter(path) as writer:
        pandas.DataFrame({"note": ["nothing here"]}).to_excel(writer, sheet_name="Notes",
                                                              index=False)
        design.to_excel(writer, sheet_name="Inventory", index=False, startrow=2)
    return path


def test_estimate_design_reads_the_sheet(workbook, quiet):
    expected = tessarel.estimate_design(EXAMPLES / "design.csv", part=PART)
    for sheet in (None, "Inventory", 2):
        result = tessarel.estimate_design(workbook, part=PART, sheet=sheet)
        assert [r["total_w"] for r in result.rows] == [r["total_w"] for r in expected.rows]
        assert [r["line"] for r in result.rows] == [r["line"] + 2 for r in expected.rows]
    with pytest.raises(ValueError, match="sheet 'Notes' has no header row"):
        tessarel.estimate_design(workbook, part=PART, sheet="Notes")


def test_estimate_many_results_by_to_excel_read_back(env, batch_json, run_program, tmp_path,
                                                    quiet):
    """A board's rows (one on a part of its own): the result columns, total_w
    and the others, are known for what they are and passed over."""
    rows = pandas.DataFrame({
        "name": ["a", "b", "c"],
        "part": [None, "cv6h120-2", None],
        "mode": ["RAMB36", "RAMB18", "FIFO36"],
        "width": [36, 18, 36],
        "clock_a_mhz": [250.0, 125.5, 100.0],
        "enable_a": [0.8, 0.25, 0.5],
    })
    out = env.estimate_many(rows)
    path = tmp_path / "results.xlsx"
    out.to_excel(path, index=False)
    run = run_program("batch", path, "--part", PART, "--format", "csv")
    assert (run.returncode, run.stderr) == (0, "")
    document = batch_json(path, "--part", PART)
    assert [(r["name"], r.get("part")) for r in document["rows"]] == [
        ("a", None), ("b", "cv6h120-2"), ("c", None)]
    assert [r["powerW"] for r in document["rows"]] == list(out["total_w"])


def test_estimate_design_fills_a_sheet_from_a_simulation(tmp_path, quiet, capfd):
    """The sheet's rows filled as the same rows of a CSV design are; the
    rows keep the sheet's row numbers."""
    design = pandas.read_csv(EXAMPLES / "design-activity.csv")
    path = tmp_path / "budget.xlsx"
    with pandas.ExcelWriter(path) as writer:
        pandas.DataFrame({"note": ["nothing here"]}).to_excel(writer, sheet_name="Notes",
                                                              index=False)
        design.to_excel(writer, sheet_name="Inventory", index=False, startrow=2)
    before = path.read_bytes()
    simulation = EXAMPLES / "simulation.vcd"
    expected = tessarel.estimate_design(EXAMPLES / "design-activity.csv", part=PART,
                                        activity=simulation)
    for sheet in (None, "Inventory"):
        result = tessarel.estimate_design(path, part=PART, sheet=sheet, activity=simulation,
                                          jobs=2)
        assert [r["total_w"] for r in result.rows] == [r["total_w"] for r in expected.rows]
        assert [r["line"] for r in result.rows] == [r["line"] + 2 for r in expected.rows]
        assert "1 of 1 rows matched" in capfd.readouterr().err
    assert result.total_w != tessarel.estimate_design(path, part=PART).total_w
    assert path.read_bytes() == before
    assert quiet == []
