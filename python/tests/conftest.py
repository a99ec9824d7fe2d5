"""Shared fixtures: the bundled sample, the quorvant command of the same
build, and small pictures made on the spot."""

import os
import subprocess

import numpy as np
import pytest

import quorvant

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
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
