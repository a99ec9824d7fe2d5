"""The Python examples of the README and of docs/python.md run as written,
each as a script file, in the virtual environment the install lines make,
from a folder laid out like the checkout, with no environment variable."""

import os
import re
import shutil

import pytest

import quorvant
from conftest import REPO, clean_env, run_checked


def examples_in(page, heading):
    with open(os.path.join(REPO, page), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(heading):]
    end = section.find("\n#", 1)
    return re.findall(r"```python\n(.*?)```", section if end < 0 else section[:end], re.S)


@pytest.fixture(scope="module")
def examples():
    return examples_in(os.path.join("docs", "python.md"), "# Using the engine from Python")


def test_the_readme_example_runs_as_written(tmp_path, venv):
    (example,) = examples_in("README.md", "### Python")
    (tmp_path / "samples").mkdir()
    shutil.copy(os.path.join(REPO, "samples", "coffee.png"), tmp_path / "samples")
    (tmp_path / "example.py").write_text(example)
    run_checked([venv.python, str(tmp_path / "example.py")], tmp_path, clean_env())
    assert (tmp_path / "coffee-cartoon.png").stat().st_size > 0


def test_the_python_pages_examples_run_as_written(tmp_path, examples, venv, coffee_bgr):
    assert len(examples) == 3
    (tmp_path / "samples").mkdir()
    shutil.copy(os.path.join(REPO, "samples", "coffee.png"), tmp_path / "samples")
    (tmp_path / "photos").mkdir()
    quorvant.write_image(tmp_path / "photos" / "cup.jpg", coffee_bgr)
    quorvant.write_image(tmp_path / "photos" / "crop.jpg", coffee_bgr[100:300, 50:450])
    outputs = []
    for k, example in enumerate(examples):
        script = tmp_path / f"example{k}.py"
        script.write_text(example)
        outputs.append(run_checked([venv.python, str(script)], tmp_path, clean_env()))

    assert outputs[0] == ("QuantLevels=50 is outside the range of QuantLevels, 2 .. 20 (force=True uses it anyway)\n"
                          "(400, 600, 3) (400, 600) (400, 600) uint16 float32\n")
    assert (tmp_path / "coffee-cartoon.png").stat().st_size > 0
    assert 'name="DoGSigma"' in (tmp_path / "bold.xml").read_text()

    assert outputs[1] == "photos/crop.jpg (200, 400)\nphotos/cup.jpg (400, 600)\n"
    assert outputs[2] == "[True]\n[(400, 600, 3), (30, 40, 3)]\n"
    assert sorted(os.listdir(tmp_path / "cartoons")) == ["coffee-quorvant.png", "crop-quorvant.png",
                                                         "cup-quorvant.png"]
