"""The installed package: imported from the prefix's site directory, it
finds its library and the bundled device data without any variable."""

import os
import subprocess
import sys

import pytest


def test_installed_package_imports_and_finds_its_devices(tmp_path):
    build = os.environ.get("TESSAREL_BUILD_DIR")
    site = os.environ.get("TESSAREL_PYTHON_INSTALL_DIR")
    if not build or not site:
        pytest.fail("TESSAREL_BUILD_DIR and TESSAREL_PYTHON_INSTALL_DIR are unset; run the suite through ctest")
    prefix = tmp_path / "prefix"
    installed = subprocess.run([os.environ.get("TESSAREL_CMAKE", "cmake"), "--install", build,
                                "--prefix", str(prefix)], capture_output=True, text=True)
    assert installed.returncode == 0, installed.stderr
    assert f"PYTHONPATH={prefix}/{site} imports tessarel" in installed.stdout
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TESSAREL_DEVICE_PATH")}
    env["PYTHONPATH"] = str(prefix / site)
    script = ("import tessarel; print(tessarel.__file__); "
              "print(tessarel.parts()[0].file); print(tessarel.Environment('cv5m40-2').family)")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    module, device_file, family = done.stdout.splitlines()
    assert module.startswith(str(prefix / site))
    assert device_file.startswith(str(prefix / "share" / "tessarel" / "devices"))
    assert family == "corvane5"
