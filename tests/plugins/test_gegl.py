"""The GEGL operation quorvant:abstract through the gegl command: its
pictures equal the quorvant command's for the same file and look, in 8 and
16 bits, and a bad look leaves the picture as it was, with the reason."""
import os
import shutil

import numpy as np
import pytest

from hosts import BUILD, SOURCE, assert_same, command_picture, make_picture, read_png, run, write_png

OPERATIONS = os.path.join(BUILD, "gegl-0.4")
SYSTEM = os.environ.get("QUORVANT_GEGL_SYSTEM_OPERATIONS", "")

if shutil.which("gegl") is None:
    pytest.skip("gegl is not installed (make deps installs it)", allow_module_level=True)
if not os.path.exists(os.path.join(OPERATIONS, "quorvant.so")):
    pytest.skip(f"the GEGL operation is not installed in {OPERATIONS}: libgegl-dev was missing at the build",
                allow_module_level=True)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return str(tmp_path_factory.mktemp("gegl"))


def gegl(source, out, *properties):
    env = {"GEGL_PATH": OPERATIONS + (":" + SYSTEM if SYSTEM else ""), "HOME": os.path.dirname(out)}
    return run(["gegl", source, "-o", out, "--", "quorvant:abstract"] + list(properties), env)


def as_depth(pixels, wide):
    """The gegl command saves 16-bit PNG files; an 8-bit result is in them
    as v * 257 exactly."""
    if wide:
        return pixels
    assert np.all(pixels % 257 == 0), "the 8-bit result was not saved exactly"
    return (pixels // 257).astype(np.uint8)


@pytest.mark.parametrize("look, properties, extra, wide", [
    ("comic", ["look=comic"], [], False),
    ("edges", ["look=edges"], [], False),
    ("comic", ["look=comic"], [], True),
    (os.path.join(SOURCE, "looks", "watercolour.xml"),
     [f"look={os.path.join(SOURCE, 'looks', 'watercolour.xml')}", "quant-levels=11", "iterations=1"],
     ["--set", "QuantLevels=11", "--iterations", "1"], False),
])
def test_gegl_picture_equals_the_command(folder, look, properties, extra, wide):
    source = os.path.join(folder, f"in-{'16' if wide else '8'}.png")
    write_png(source, make_picture(wide=wide))
    out = os.path.join(folder, "out.png")
    r = gegl(source, out, *properties)
    assert r.returncode == 0, r.stderr
    got = as_depth(read_png(out), wide)
    want = command_picture(folder, source, look, extra, depth=16 if wide else 8)
    assert_same(got[..., :3], want, f"gegl {' '.join(properties)} ({'16' if wide else '8'} bits)")
    assert_same(got[..., 3], read_png(source)[..., 3], "the alpha channel")


def test_gegl_bad_look_leaves_the_picture(folder):
    source = os.path.join(folder, "in-bad.png")
    write_png(source, make_picture())
    out = os.path.join(folder, "bad.png")
    r = gegl(source, out, "look=nosuch")
    assert r.returncode == 0, r.stderr
    assert ("quorvant:abstract: no look named 'nosuch' (shipped looks: comic, edges, watercolour); give a look "
            "file as a path or with .xml; the picture passes through unchanged") in r.stderr, r.stderr
    assert np.array_equal(as_depth(read_png(out), False), read_png(source))
