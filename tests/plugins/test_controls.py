"""The plug-ins' table of controls against the engine: every control's range
and default are the ones the engine declares, so a host's 0 and 1 are the
range's ends and a control left at its default keeps the look's value."""
import os
import re
import subprocess

from hosts import COMMAND, SOURCE

TABLE = os.path.join(SOURCE, "tools", "plugins", "common", "Controls.def")


def controls():
    with open(TABLE) as f:
        text = f.read()
    pattern = re.compile(r'QVP_CONTROL\((\w+), "(\w+)", (QVP_\w+), ([-\d.]+), ([-\d.]+), ([-\d.]+),')
    return [m.groups() for m in pattern.finditer(text)]


def declared():
    run = subprocess.run([COMMAND, "--list"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    rows = {}
    for line in run.stdout.splitlines()[1:]:
        parts = line.split()
        rows[parts[0]] = parts
    return rows


def test_every_control_has_the_engines_range_and_default():
    rows = declared()
    table = controls()
    assert len(table) > 10, "the table of controls was not read"
    for _, parameter, kind, low, high, default in table:
        if kind == "QVP_ITERATIONS":
            continue
        assert parameter in rows, f"{parameter} is not an engine parameter"
        row = rows[parameter]
        if kind == "QVP_BOOL":
            assert row[1] == "bool", f"{parameter} is {row[1]}, not bool"
            assert (row[2] == "TRUE") == (float(default) == 1), f"{parameter}: default {row[2]} is not {default}"
            continue
        assert float(row[2]) == float(default), f"{parameter}: default {row[2]} is not {default}"
        assert [float(row[3]), float(row[5])] == [float(low), float(high)], \
            f"{parameter}: declared {row[3]} .. {row[5]}, the table says {low} .. {high}"
