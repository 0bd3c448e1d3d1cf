"""pip install from the installed prefix, without network, and the library found there."""
from __future__ import annotations

import os
import subprocess
import sys

import pytest


def test_install_from_the_installed_prefix(tmp_path):
    build, cmake = os.environ.get("TAVLIN_BUILD_DIR"), os.environ.get("TAVLIN_CMAKE", "cmake")
    if not build:
        pytest.skip("TAVLIN_BUILD_DIR not set (ctest sets it)")
    prefix, venv = tmp_path / "prefix", tmp_path / "venv"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    package = prefix / "share" / "tavlin" / "python"
    assert (package / "pyproject.toml").is_file() and (package / "library_dir").is_file()
    # The interpreter the venv of the tests was made from, with the system's packages.
    base = getattr(sys, "_base_executable", sys.executable)
    subprocess.run([base, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    env = {k: v for k, v in os.environ.items() if k != "TAVLIN_LIBRARY"}
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-index", str(package)], check=True, env=env)
    probe = ("import tavlin; d = tavlin.Decoder(40, threads=1); print(d.library_path); print(tavlin.__file__)")
    r = subprocess.run([str(venv / "bin" / "python"), "-c", probe], capture_output=True, text=True, env=env,
                       cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    library, module = r.stdout.split()
    assert os.path.realpath(library).startswith(os.path.realpath(prefix / "lib"))
    assert module.startswith(str(venv))
