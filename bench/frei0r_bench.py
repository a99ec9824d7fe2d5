#!/usr/bin/python3
"""Frames per second of the frei0r filter quorvant inside ffmpeg, beside
Debian's frei0r filter cartoon (what video editors offer today) and ffmpeg
without a filter, in the same run, on the same 4 s 1080p pan.

The clip is made with ffmpeg: a pan across the bundled photo, H.264. Each
command decodes it, converts to RGBA (what frei0r filters take), runs the
filter and discards the frames (-f null), so the figures differ only by the
filter. The commands take turns, REPEAT rounds, and the median of each is
reported with its ratio to cartoon (the goal: quorvant at least twice
cartoon's frames per second).

    bench/frei0r_bench.py [BUILD_DIR] [REPEAT]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
REPEAT = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SECONDS, FPS, WIDTH, HEIGHT = 4, 30, 1920, 1080
FRAMES = SECONDS * FPS
SYSTEM_FREI0R = "/usr/lib/frei0r-1"


def fail(text):
    print(f"frei0r_bench: {text}")
    sys.exit(1)


def make_pan(path):
    photo = os.path.join(REPO, "samples", "coffee.png")
    pan = (f"scale={2 * WIDTH}:-2,crop={WIDTH}:{HEIGHT}:x='t*{WIDTH // SECONDS}':y=100,format=yuv420p")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-loop", "1", "-i", photo, "-vf", pan,
                    "-t", str(SECONDS), "-r", str(FPS), "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                    path], check=True)


def frames_per_second(clip, vf, env):
    start = time.monotonic()
    run = subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-i", clip, "-vf", vf, "-f", "null", "-"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    elapsed = time.monotonic() - start
    if run.returncode != 0 or run.stderr.strip():
        fail(f"ffmpeg -vf {vf} failed: {run.stderr.strip()}")
    return FRAMES / elapsed


def main():
    if shutil.which("ffmpeg") is None:
        fail("ffmpeg is not installed (make deps)")
    plugin = os.path.join(BUILD, "frei0r-1", "quorvant.so")
    if not os.path.exists(plugin):
        fail(f"{plugin} was not built (frei0r-plugins-dev is needed)")
    if not os.path.exists(os.path.join(SYSTEM_FREI0R, "cartoon.so")):
        fail(f"Debian's cartoon filter is missing from {SYSTEM_FREI0R} (frei0r-plugins)")
    env = dict(os.environ, FREI0R_PATH=f"{os.path.dirname(plugin)}:{SYSTEM_FREI0R}")
    commands = [
        ("ffmpeg, no filter", "format=rgba"),
        ("frei0r cartoon", "format=rgba,frei0r=filter_name=cartoon"),
        ("frei0r quorvant (default look)", "format=rgba,frei0r=filter_name=quorvant"),
        ("frei0r quorvant look=comic", "format=rgba,frei0r=filter_name=quorvant:filter_params=comic"),
    ]
    with tempfile.TemporaryDirectory(prefix="quorvant-frei0r-bench-") as folder:
        clip = os.path.join(folder, "pan.mp4")
        make_pan(clip)
        times = {name: [] for name, _ in commands}
        for _ in range(REPEAT):
            for name, vf in commands:
                times[name].append(frames_per_second(clip, vf, env))
    fps = {name: statistics.median(values) for name, values in times.items()}
    cartoon = fps["frei0r cartoon"]
    print(f"frei0r filters in ffmpeg: {SECONDS} s pan at {WIDTH} x {HEIGHT}, {FRAMES} frames, "
          f"median of {REPEAT} rounds taken in turns")
    print(f"{'command':34s} {'frames/s':>9s} {'x cartoon':>10s}")
    for name, _ in commands:
        print(f"{name:34s} {fps[name]:9.1f} {fps[name] / cartoon:10.2f}")
    ours = fps["frei0r quorvant (default look)"]
    verdict = "reached" if ours >= 2 * cartoon else "not reached"
    print(f"goal quorvant >= 2 x cartoon (default look): {ours / cartoon:.2f} x, {verdict}")


if __name__ == "__main__":
    main()
