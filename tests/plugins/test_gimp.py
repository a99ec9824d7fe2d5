"""The GIMP 2.10 plug-in through gimp-console's batch mode, under a GIMP
folder of the test's own: the layer (8 and 16 bits) and a selection give
the quorvant command's pictures, alpha is kept, and a bad look fails the
procedure with the reason."""
import os
import shutil

import numpy as np
import pytest

from hosts import BUILD, assert_same, command_picture, make_picture, read_png, run, write_png

PLUG_INS = os.path.join(BUILD, "gimp-plug-ins")
GIMP = shutil.which("gimp-console-2.10") or shutil.which("gimp-console")

if GIMP is None:
    pytest.skip("gimp-console-2.10 is not installed (make deps installs gimp)", allow_module_level=True)
if not os.path.exists(os.path.join(PLUG_INS, "quorvant", "quorvant")):
    pytest.skip(f"the GIMP plug-in is not installed in {PLUG_INS}: libgimp2.0-dev was missing at the build",
                allow_module_level=True)

SELECTION = (16, 8, 64, 48)  # x, y, width, height


def scheme_file(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


def abstract(source, out, look, selection=None):
    select = ""
    if selection:
        x, y, w, h = selection
        select = f"(gimp-image-select-rectangle image CHANNEL-OP-REPLACE {x} {y} {w} {h})"
    return (f"(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE {scheme_file(source)} {scheme_file(source)})))"
            f" (drawable (car (gimp-image-get-active-layer image)))) {select}"
            f" (plug-in-quorvant RUN-NONINTERACTIVE image drawable {scheme_file(look)})"
            f" (file-png-save2 RUN-NONINTERACTIVE image drawable {scheme_file(out)} {scheme_file(out)}"
            f" 0 9 0 0 0 0 0 0 1) (gimp-image-delete image))")


@pytest.fixture(scope="module")
def gimp(tmp_path_factory):
    """One GIMP run for every case: starting GIMP is the slow part."""
    folder = str(tmp_path_factory.mktemp("gimp"))
    config = os.path.join(folder, "config")
    os.makedirs(config)
    with open(os.path.join(config, "gimprc"), "w") as f:
        f.write(f'(plug-in-path "{PLUG_INS}:${{gimp_plug_in_dir}}/plug-ins")\n')
    paths = {name: os.path.join(folder, f"{name}.png") for name in ("in8", "in16", "rgb")}
    write_png(paths["in8"], make_picture())
    write_png(paths["in16"], make_picture(wide=True))
    write_png(paths["rgb"], make_picture(alpha=False))
    cases = {
        "comic8": (paths["in8"], "comic", None),
        "edges-rgb": (paths["rgb"], "edges", None),
        "comic16": (paths["in16"], "comic", None),
        "selection": (paths["in8"], "watercolour", SELECTION),
        "bad": (paths["in8"], "nosuch", None),
    }
    batch = []
    for name, (source, look, selection) in cases.items():
        batch += ["-b", abstract(source, os.path.join(folder, f"out-{name}.png"), look, selection)]
    r = run([GIMP, "-i", "-d", "-f"] + batch + ["-b", "(gimp-quit 0)"],
            {"HOME": folder, "GIMP2_DIRECTORY": config}, timeout=240)
    assert r.returncode == 0, r.stderr
    return folder, paths, r


@pytest.mark.parametrize("case, source, look, depth", [
    ("comic8", "in8", "comic", 8),
    ("edges-rgb", "rgb", "edges", 8),
    ("comic16", "in16", "comic", 16),
])
def test_gimp_layer_equals_the_command(gimp, case, source, look, depth):
    folder, paths, _ = gimp
    got = read_png(os.path.join(folder, f"out-{case}.png"))
    assert got.dtype == (np.uint16 if depth == 16 else np.uint8), f"{case}: saved in {got.dtype}"
    want = command_picture(folder, paths[source], look, depth=depth)
    assert_same(got[..., :3], want, f"{case} through GIMP")
    original = read_png(paths[source])
    if original.shape[2] == 4:
        assert_same(got[..., 3], original[..., 3], f"{case}: the alpha channel")


def test_gimp_selection_only(gimp):
    """The selection's pixels are abstracted as a picture of their own; the
    rest of the layer stays as it was."""
    folder, paths, _ = gimp
    x, y, w, h = SELECTION
    original = read_png(paths["in8"])
    crop = os.path.join(folder, "crop.png")
    write_png(crop, np.ascontiguousarray(original[y:y + h, x:x + w]))
    got = read_png(os.path.join(folder, "out-selection.png"))
    assert_same(got[y:y + h, x:x + w, :3], command_picture(folder, crop, "watercolour"), "the selection")
    outside = np.ones(got.shape[:2], dtype=bool)
    outside[y:y + h, x:x + w] = False
    assert np.array_equal(got[outside], original[outside]), "pixels outside the selection changed"
    assert np.array_equal(got[..., 3], original[..., 3]), "alpha changed"


def test_gimp_bad_look_fails_with_the_reason(gimp):
    folder, paths, r = gimp
    assert ("Procedure execution of plug-in-quorvant failed: no look named 'nosuch' (shipped looks: comic, "
            "edges, watercolour); give a look file as a path or with .xml") in r.stderr, r.stderr
    assert not os.path.exists(os.path.join(folder, "out-bad.png"))
