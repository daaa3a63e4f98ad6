"""Vocabulary, parts, the environment and its errors."""

import json
import shutil

import pytest

import tessarel
from conftest import DEVICES, PART


def test_version_is_the_programs(run_program):
    assert run_program("--version").stdout.splitlines()[0] == "tessarel " + tessarel.__version__


def test_vocabulary_matches_the_program(run_program):
    assert len(tessarel.modes()) == 13
    assert tessarel.modes()[0] == "RAMB9" and tessarel.modes()[-1] == "FIFO"
    assert tessarel.write_modes() == ["READ_FIRST", "WRITE_FIRST", "NO_CHANGE", "NONE"]
    assert tessarel.ecc_configs()[-1] == "NONE"
    help_text = run_program("estimate", "--help").stdout
    for name in tessarel.modes() + tessarel.write_modes() + tessarel.ecc_configs():
        assert name in help_text


def test_parts_equal_the_program_listing(run_program):
    listed = json.loads(run_program("parts", "--format", "json").stdout)
    parts = tessarel.parts(device_path=DEVICES)
    assert [p._asdict() for p in parts] == [
        {"name": p["part"], "family": p["family"], "device": p["device"],
         "speed_grade": p["speedGrade"], "file": p["file"]} for p in listed]
    # The default device path (the bundled data) serves the same.
    assert tessarel.parts() == parts


def test_parts_family_filter_and_device_path(tmp_path):
    assert {p.family for p in tessarel.parts(family="CORVANE5")} == {"corvane5"}
    assert tessarel.parts(family="no such family") == []
    shutil.copy(DEVICES / "os1a20.json", tmp_path)
    only = tessarel.parts(device_path=[tmp_path])
    assert {p.device for p in only} == {"os1a20"}
    # The device path applies to that call only.
    assert len(tessarel.parts()) > len(only)


def test_unknown_part_is_a_lookup_error_with_near_names(quiet):
    with pytest.raises(tessarel.UnknownPartError) as raised:
        tessarel.Environment("CV5M40-4")
    error = raised.value
    assert isinstance(error, LookupError)
    assert "Incorrect part name CV5M40-4" in str(error)  # the library's words
    assert error.part == "CV5M40-4"
    assert "cv5m40-3" in error.near_names and "cv5m40-3" in str(error)
    assert quiet == []


def test_environment_properties():
    env = tessarel.Environment("CV5M40-2")  # letter case ignored
    assert env.part == "CV5M40-2" and env.family == "corvane5"
    low, high = env.vccint_range
    assert low < env.default_vccint < high
    assert env.vccint == env.default_vccint
    assert set(env.modes) <= set(tessarel.modes()) and "RAMB36" in env.modes
    assert "RAMB9" not in env.modes


@pytest.mark.parametrize("bad", [0.5, 2.0, float("nan"), float("inf")])
def test_vccint_outside_the_range_is_refused_and_kept(bad):
    env = tessarel.Environment(PART)
    low, high = env.vccint_range
    env.vccint = high
    assert env.vccint == high
    with pytest.raises(ValueError, match="Vccint value must be between"):
        env.vccint = bad
    assert env.vccint == high
    with pytest.raises(ValueError, match="Vccint value must be between"):
        tessarel.Environment(PART, vccint=bad)
    assert tessarel.Environment(PART, vccint=low).vccint == low


def test_vccint_of_the_wrong_type():
    with pytest.raises(TypeError):
        tessarel.Environment(PART, vccint="high")
    env = tessarel.Environment(PART)
    with pytest.raises(TypeError):
        env.vccint = "high"


def test_vccint_changes_the_estimate():
    env = tessarel.Environment(PART)
    low, high = env.vccint_range
    env.vccint = low
    at_low = env.estimate("RAMB36", clock_a_mhz=200).total_w
    env.vccint = high
    assert env.estimate("RAMB36", clock_a_mhz=200).total_w > at_low


def test_skipped_device_files_are_warnings(tmp_path, capfd, quiet):
    shutil.copy(DEVICES / "os1a20.json", tmp_path)
    (tmp_path / "broken.json").write_text("{broken")
    missing = tmp_path / "missing"
    env = tessarel.Environment("os1a20-1", device_path=[missing, tmp_path])
    assert env.family == "ostrel"
    texts = [str(w.message) for w in quiet]
    assert any(f"'{missing}' does not exist" in t for t in texts)
    assert any("broken.json' skipped: JSON syntax error" in t for t in texts)
    assert all(w.category is tessarel.TessarelWarning for w in quiet)
    quiet.clear()
    tessarel.parts(device_path=[missing, tmp_path])
    assert all(w.filename == __file__ for w in quiet)  # attributed to the caller
    assert capfd.readouterr() == ("", "")
