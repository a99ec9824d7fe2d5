#!/usr/bin/python3
"""What the Python layer costs on a 1920 x 1080 picture: the C host's round
(qvtLoadImageFromMemory, the whole wave, the copy of the final picture out of
the callback) against the same round from Python (Engine.load of a numpy
array, then Engine.picture), in the same run, and quorvant.abstract, which
also starts the engine afresh. The picture is the bundled sample scaled up
with nearest-neighbour sampling, so that the smoothing sees a real photo.

    bench/python_overhead.py [BUILD_DIR] [REPEATS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 9
os.environ.setdefault("QUORVANT_LIBRARY", os.path.join(BUILD, "libQuorvantEngine.so"))
sys.path.insert(0, os.path.join(REPO, "python"))

import numpy as np  # noqa: E402

import quorvant  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def picture():
    sample = quorvant.read_image(os.path.join(REPO, "samples", "coffee.png"))
    h, w = sample.shape[:2]
    scale = WIDTH / w
    rows = (np.arange(HEIGHT) + (h * scale - HEIGHT) / 2) / scale
    cols = np.arange(WIDTH) / scale
    return np.ascontiguousarray(sample[rows.astype(int).clip(0, h - 1)][:, cols.astype(int)])


def rounds(fn, repeats):
    fn()  # warm-up
    out = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        out.append((time.perf_counter() - start) * 1e3)
    return out


def timed(fn, repeats=REPEATS):
    times = rounds(fn, repeats)
    return statistics.median(times), min(times)


def main():
    pixels = picture()
    engine = quorvant.Engine()

    def round_trip():
        engine.load(pixels)
        return engine.picture()

    # The C host and Python take turns, in three chunks, so that both see the
    # same load of a shared machine.
    chunk = max(1, REPEATS // 3)
    c_rounds, py_rounds = [], []
    with tempfile.NamedTemporaryFile(suffix=".raw") as raw:
        raw.write(pixels.tobytes())
        raw.flush()
        host = os.path.join(BUILD, "bench", "quorvant-memory-wave")
        for _ in range(3):
            line = subprocess.run([host, os.environ["QUORVANT_LIBRARY"], raw.name, str(WIDTH), str(HEIGHT), str(chunk),
                                   "all"], check=True, capture_output=True, text=True).stdout.split()
            c_rounds += [float(v) for v in line]
            py_rounds += rounds(round_trip, chunk)
    c_median, c_min = statistics.median(c_rounds), min(c_rounds)
    py_median, py_min = statistics.median(py_rounds), min(py_rounds)
    ab_median, _ = timed(lambda: quorvant.abstract(pixels), chunk)
    # The Python layer's own parts, apart from the machine's noise: one call
    # with its output capture, the array check, and the copy of the picture.
    call_ms, _ = timed(lambda: engine.loaded)
    check_ms, _ = timed(lambda: quorvant._pixels.prepare(pixels))
    copy_ms, _ = timed(engine.picture)
    threads = os.environ.get("OMP_NUM_THREADS", "all cores")
    print(f"python overhead, 1920 x 1080 copy in + wave + copy out ({len(c_rounds)} rounds each, median; OpenMP "
          f"threads: {threads}): C host {c_median:.1f} ms (min {c_min:.1f}), Python Engine.load+picture "
          f"{py_median:.1f} ms (min {py_min:.1f}), overhead {py_median - c_median:+.1f} ms "
          f"({(py_median / c_median - 1) * 100:+.1f} %); quorvant.abstract {ab_median:.1f} ms; Python's own parts: "
          f"a call with its capture {call_ms:.3f} ms, the array check {check_ms:.3f} ms, "
          f"picture() {copy_ms:.2f} ms (plus one copy in the callback)")


if __name__ == "__main__":
    main()
