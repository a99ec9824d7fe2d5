"""The package installed the two ways a user installs it, used from another
folder: pip from the checkout (no package index), and make install's copy,
which finds its library without being told."""

import os
import shutil
import subprocess
import sys

import pytest

import quorvant

PACKAGE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

USE = ("import numpy, quorvant; p = numpy.zeros((9, 13, 3), numpy.uint8); p[3:6, 4:9] = 200; "
       "out = quorvant.abstract(p, QuantLevels=4); print(quorvant.__file__); print(quorvant.Engine().library); "
       "print(out.shape)")


def run_python(cwd, path, library=None):
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVANT_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = path
    if library:
        env["QUORVANT_LIBRARY"] = library
    done = subprocess.run([sys.executable, "-c", USE], cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_pip_installs_the_checkout_without_an_index(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    target = tmp_path / "target"
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                           "--target", str(target), str(source)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    library = quorvant.Engine().library
    lines = run_python(tmp_path, str(target), library)
    assert lines == [str(target / "quorvant" / "__init__.py"), library, "(9, 13, 3)"]


def test_make_install_puts_a_package_that_finds_its_library(tmp_path):
    build = os.environ.get("QUORVANT_BUILD_DIR")
    if not build or not shutil.which("cmake"):
        pytest.skip("QUORVANT_BUILD_DIR (a configured build folder) and cmake are needed")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    packages = [str(p.parent) for p in prefix.glob("lib/python3*/dist-packages/quorvant")]
    assert len(packages) == 1
    lines = run_python(tmp_path, packages[0])
    assert lines[0].startswith(packages[0])
    assert lines[1:] == [str(prefix / "lib" / "libQuorvantEngine.so"), "(9, 13, 3)"]
