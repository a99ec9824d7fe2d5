#!/usr/bin/python3
"""Makes the pictures of the documentation with the real command, from the
bundled photo: docs/parameters.md with a strip per parameter (the photo at
three values of it), a before/after picture per shipped look, and the look
at two picture sizes with and without --scale-look.

Usage (from the repository root, after `make`):  tools/docs/make_parameter_docs.py [BUILD_DIR]
`make docs` runs it. Pictures are small JPEGs so that the repository stays light."""

import ctypes
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "python"))

import numpy as np  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("QUORVANT_LIBRARY", os.path.join(BUILD, "libQuorvantEngine.so"))
import quorvant  # noqa: E402

COMMAND = os.path.join(BUILD, "quorvant")
PHOTO = os.path.join(ROOT, "samples", "coffee.png")
DOCS = os.path.join(ROOT, "docs")
QUALITY = 82
# The part of the photo each strip shows at 1:1 (cup rim, handle, spoon,
# saucer): sizes in pixels look as they are.
CROP = (slice(110, 260), slice(330, 480))
GAP = 5

# Three values per parameter (two for switches), the default among them.
# Extra arguments make a parameter's effect visible where it needs them.
STRIPS = [
    ("BilatSigmaH", ["1", "3", "8"], []),
    ("BilatSigmaV", ["1", "4", "10"], []),
    ("BilatIterate", ["0", "2", "6"], "iterations"),
    ("DoGSigma", ["1", "2", "5"], []),
    ("DoGScaleSurround", ["0.95", "0.98125", "0.995"], []),
    ("DoGZero", ["0", "0.3", "0.6"], []),
    ("DoGSoftness", ["0.2", "0.6", "-0.6"], []),
    ("DoGBlackValue", ["0", "0.2", "0.6"], []),
    ("DoGWhiteValue", ["1", "0.8", "0.6"], []),
    ("DoGShow", ["true", "false"], []),
    ("DoGUpdateInput", ["true", "false"], ["--iterations", "4"]),
    ("QuantLevels", ["3", "8", "16"], []),
    ("QuantSobel", ["0.5", "4", "40"], []),
    ("QuantMin", ["0.5", "3", "10"], []),
    ("QuantRange", ["0.5", "2", "10"], []),
    ("QuantActive", ["true", "false"], []),
    ("QuantColorShow", ["true", "false"], []),
    ("WarpSharpBlur", ["0.04", "0.5", "1"], ["--set", "WarpSharpStrength=0.02"]),
    ("WarpSharpStrength", ["0", "0.001", "0.03"], []),
    ("SwapRedBlue", ["true", "false"], []),
]
# Parameters that change no picture by themselves, and why.
NO_STRIP = {
    "BilatReset": "a picture made in one run starts from the loaded picture anyway",
    "BilatIterations": "it only counts; `--iterations` runs them",
    "DoGFixAt": "it only records the iteration `DoGUpdateInput` froze the edges at",
    "WarpSharpUseOrlen": "every value gives the same picture",
    "Reload": "reading the same picture again gives the same picture",
}
LOOKS = ["comic", "watercolour", "edges"]


def run(args):
    subprocess.run([COMMAND, *args], check=True, stdout=subprocess.DEVNULL)


def abstract(work, name, args, photo=PHOTO):
    path = os.path.join(work, name + ".png")
    run([*args, "-o", path, photo])
    return quorvant.read_image(path)


def write_jpeg(path, image):
    il = ctypes.CDLL("libIL.so.1")
    il.ilSetInteger.argtypes = (ctypes.c_uint, ctypes.c_int)
    il.ilSetInteger(0x0711, QUALITY)  # IL_JPG_QUALITY
    if os.path.exists(path):
        os.remove(path)
    quorvant.write_image(path, image)


def side_by_side(images, gap=GAP):
    height = max(i.shape[0] for i in images)
    white = np.full((height, gap, 3), 255, np.uint8)
    parts = []
    for k, image in enumerate(images):
        if k:
            parts.append(white)
        parts.append(image)
    return np.concatenate(parts, axis=1)


def shrink(image, factor):
    """Area average over factor x factor blocks."""
    h, w = image.shape[0] // factor * factor, image.shape[1] // factor * factor
    blocks = image[:h, :w].astype(np.float64).reshape(h // factor, factor, w // factor, factor, 3)
    return np.round(blocks.mean(axis=(1, 3))).astype(np.uint8)


def help_texts():
    out = subprocess.run([COMMAND, "--help-parameters"], check=True, capture_output=True, text=True).stdout
    texts = {}
    for line in out.splitlines():
        if line.startswith("  "):
            name, _, text = line.strip().partition(" ")
            texts[name] = text.lstrip(" *").strip()
            if "* " in line[:26]:
                texts[name] += " *(scaled by `--scale-look`)*"
    return texts


def defaults():
    out = subprocess.run([COMMAND, "--list"], check=True, capture_output=True, text=True).stdout
    return {line.split()[0]: line.split()[2] for line in out.splitlines()[1:]}


def parameter_docs(work):
    os.makedirs(os.path.join(DOCS, "parameters"), exist_ok=True)
    texts, values = help_texts(), defaults()
    lines = [
        "# What each parameter does",
        "",
        "Made by `tools/docs/make_parameter_docs.py` (`make docs`) with the `quorvant` command from",
        "`samples/coffee.png`: each strip shows the same part of the photo, at its full resolution, with the",
        "default look except for the one parameter, at the values given below it, left to right. The text is",
        "the command's own (`quorvant --help-parameters`); `quorvant --list` shows the ranges.",
        "",
    ]
    for name, choices, extra in STRIPS:
        tiles = []
        for value in choices:
            if extra == "iterations":
                args = ["--iterations", value]
            else:
                args = [*extra, "--set", f"{name}={value}"]
            tiles.append(abstract(work, f"{name}-{value}", args)[CROP])
        picture = f"parameters/{name}.jpg"
        write_jpeg(os.path.join(DOCS, picture), side_by_side(tiles))
        default = values.get(name, "")
        shown = []
        for v in choices:
            if extra == "iterations":
                shown.append(f"`--iterations {v}`")
            else:
                is_default = v.lower() == default.lower() or (
                    default not in ("TRUE", "FALSE") and float(v) == float(default))
                shown.append(f"`{v}`" + (" (default)" if is_default else ""))
        note = " (with `" + " ".join(extra) + "`)" if extra and extra != "iterations" else ""
        lines += [f"## {name}", "", texts.get(name, ""), "", f"![{name}]({picture})", "",
                  "Left to right: " + ", ".join(shown) + note + ".", ""]
    lines += ["## Parameters without a picture", ""]
    for name, why in NO_STRIP.items():
        lines += [f"- `{name}`: {texts.get(name, '')}. No strip: {why}."]
    lines.append("")
    with open(os.path.join(DOCS, "parameters.md"), "w") as f:
        f.write("\n".join(lines))
    print("docs/parameters.md")


def look_docs(work):
    os.makedirs(os.path.join(DOCS, "looks"), exist_ok=True)
    before = shrink(quorvant.read_image(PHOTO), 2)
    for name in LOOKS:
        after = shrink(abstract(work, "look-" + name, ["--look", name]), 2)
        write_jpeg(os.path.join(DOCS, "looks", name + ".jpg"), side_by_side([before, after]))
        print(f"docs/looks/{name}.jpg")


def scaling_docs(work):
    """The default look on the photo at 600 px and resized to 2400 px, the
    same part of both shown at the same size (the large one shrunk 4 times):
    without --scale-look the lines of the large one thin out; with it both
    read alike."""
    rows = []
    part = (slice(130, 310), slice(120, 390))
    for scale in ([], ["--scale-look"]):
        small = abstract(work, "small", scale)
        large = shrink(abstract(work, "large", [*scale, "--resize", "2400"]), 4)
        rows.append(side_by_side([small[part], large[part]]))
    white = np.full((GAP, rows[0].shape[1], 3), 255, np.uint8)
    write_jpeg(os.path.join(DOCS, "scale-look.jpg"), np.concatenate([rows[0], white, rows[1]], axis=0))
    print("docs/scale-look.jpg")


def main():
    with tempfile.TemporaryDirectory() as work:
        parameter_docs(work)
        look_docs(work)
        scaling_docs(work)


if __name__ == "__main__":
    main()
