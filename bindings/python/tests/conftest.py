"""Shared fixtures: the module from the build tree, the program and the
reference program that ctest names in the environment."""

import json
import os
import subprocess
import warnings
from pathlib import Path

import pytest

import tessarel

SOURCE_DIR = Path(os.environ.get("TESSAREL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
DEVICES = SOURCE_DIR / "devices"
EXAMPLES = SOURCE_DIR / "examples"
PART = "cv5m40-2"  # the example design's part


def _program(variable):
    path = os.environ.get(variable)
    if not path or not Path(path).exists():
        pytest.fail(f"{variable} does not name a built program; run the suite through ctest")
    return path


@pytest.fixture(scope="session")
def program():
    """The tessarel program."""
    return _program("TESSAREL_PROGRAM")


@pytest.fixture(scope="session")
def reference():
    """The library called from C++: tessarel_python_reference."""
    return _program("TESSAREL_REFERENCE")


@pytest.fixture(scope="session")
def run_program(program):
    def run(*args):
        return subprocess.run([program, *map(str, args)], capture_output=True, text=True,
                              env=dict(os.environ, TESSAREL_DEVICE_PATH=str(DEVICES)))
    return run


@pytest.fixture(scope="session")
def batch_json(run_program):
    def batch(design, *args):
        done = run_program("batch", design, "--format", "json", *args)
        assert done.returncode in (0, 1), done.stderr
        document = json.loads(done.stdout)
        document.pop("source", None)  # the run's provenance, not a figure of the design
        # The currents, BRAM sites and the per-part summary of a board are the
        # program's additions to the figures the module gives.
        for key in ("vccintA", "byPart", "parts", "overrides"):
            document.pop(key, None)
        for row in document.get("rows", []):
            row.pop("vccintA", None)
            row.pop("notes", None)
        for total in document.get("byMode", {}).values():
            total.pop("sites", None)
            total.pop("vccintA", None)
        return document
    return batch


@pytest.fixture
def env():
    return tessarel.Environment(PART)


@pytest.fixture
def quiet():
    """Collects TessarelWarnings instead of showing them."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield caught
