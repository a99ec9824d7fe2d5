"""The Python examples of the README and of docs/python.md run as written, from a folder laid out like the checkout."""

import os
import re
import shutil
import subprocess
import sys

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def first_example(page, heading):
    with open(os.path.join(REPO, page), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(heading):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def run_example(example, tmp_path):
    (tmp_path / "samples").mkdir()
    shutil.copy(os.path.join(REPO, "samples", "coffee.png"), tmp_path / "samples")
    env = dict(os.environ, PYTHONPATH=os.path.join(REPO, "python"))
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def test_the_readme_example_runs_as_written(tmp_path):
    run_example(first_example("README.md", "### Python"), tmp_path)
    assert (tmp_path / "coffee-cartoon.png").stat().st_size > 0


def test_the_python_page_example_runs_as_written(tmp_path):
    done = run_example(first_example(os.path.join("docs", "python.md"), "# Using the engine from Python"), tmp_path)
    assert done.stdout == "(400, 600, 3) (400, 600) 8 uint8\n"
    assert (tmp_path / "coffee-cartoon.png").stat().st_size > 0
    assert 'name="DoGSigma"' in (tmp_path / "bold.xml").read_text()
