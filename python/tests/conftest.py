"""Shared fixtures: the bundled sample, the quorvant command of the same
build, and small pictures made on the spot."""

import glob
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import quorvant

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = os.path.join(REPO, "python")
SAMPLE = os.path.join(REPO, "samples", "coffee.png")


def _command():
    path = os.environ.get("QUORVANT_COMMAND")
    if path:
        return path
    # Beside the library when it is a build's.
    library = quorvant.Engine().library
    return os.path.join(os.path.dirname(library), "quorvant")


@pytest.fixture(scope="session")
def coffee():
    return SAMPLE


@pytest.fixture(scope="session")
def coffee_bgr():
    return quorvant.read_image(SAMPLE)


@pytest.fixture(scope="session")
def run_quorvant():
    """Runs the quorvant command with arguments; gives the completed process."""
    command = _command()
    if not os.path.isfile(command):
        pytest.skip(f"the quorvant command is not at {command} (set QUORVANT_COMMAND)")

    def run(*args, check=True):
        done = subprocess.run([command, *map(str, args)], capture_output=True, text=True)
        if check:
            assert done.returncode == 0, done.stderr
        return done

    return run


def written(path):
    """The pixels of a file as written, blue first, with no colour profile applied on reading."""
    cv2 = pytest.importorskip("cv2")
    pixels = cv2.imread(str(path), cv2.IMREAD_UNCHANGED)
    assert pixels is not None, path
    return pixels


@pytest.fixture(scope="session")
def small_bgr():
    """A 41 x 29 picture with a disc, a gradient and noise."""
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:29, 0:41]
    picture = np.zeros((29, 41, 3), np.uint8)
    picture[..., 0] = (x * 6) % 256
    picture[..., 1] = np.where((x - 20) ** 2 + (y - 14) ** 2 < 80, 220, 30)
    picture[..., 2] = rng.integers(0, 256, (29, 41))
    return picture


def clean_env(**extra):
    """The environment without anything that points at the checkout or its build."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVANT_") and k != "PYTHONPATH"}
    env.update(extra)
    return env


def run_checked(command, cwd, env):
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


@pytest.fixture(scope="session")
def build_dir():
    build = os.environ.get("QUORVANT_BUILD_DIR")
    if not build or not shutil.which("cmake"):
        pytest.skip("QUORVANT_BUILD_DIR (a configured build folder) and cmake are needed")
    return build


@pytest.fixture(scope="session")
def package_copy(tmp_path_factory):
    """A copy of the package's folder (pip writes its build files beside setup.py)."""
    copy = tmp_path_factory.mktemp("checkout") / "python"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    return copy


class Venv:
    def __init__(self, root):
        self.root = root
        self.python = str(root / "bin" / "python")
        self.pip = str(root / "bin" / "pip")
        self.site = glob.glob(str(root / "lib" / "python3*" / "site-packages"))[0]


@pytest.fixture(scope="session")
def venv(tmp_path_factory, build_dir, package_copy):
    """A virtual environment with the package installed as the README says:
    python3 -m venv --system-site-packages, then pip install --no-build-isolation
    (here building in the tests' build folder, which is built already)."""
    root = tmp_path_factory.mktemp("venv") / "v"
    run_checked([sys.executable, "-m", "venv", "--system-site-packages", str(root)], root.parent, clean_env())
    env = Venv(root)
    run_checked([env.pip, "install", "--no-build-isolation", "--no-index", str(package_copy)], root.parent,
                clean_env(QUORVANT_BUILD_DIR=build_dir))
    return env
