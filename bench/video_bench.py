#!/usr/bin/python3
"""Frames per second of `quorvant video` at 1280 x 720 and 1920 x 1080, beside
the usual per-frame OpenCV cartoon recipe (bilateral filter twice, median
blur, adaptive threshold for the edges, the edges laid over the colours) on
the same frames in the same run.

For each size a clip is made with ffmpeg: a slow pan across the
bundled photo, H.264 with a tone. Then:

  processing only  the frames decoded into memory first; the engine's time
                   per frame (Engine.load of the frame and Engine.picture),
                   and OpenCV's time per frame on the same arrays
  end to end       `quorvant video clip.mp4 out.mp4` as a whole (one engine,
                   the default number of engines side by side, and 2, 4, 6), and the same
                   through OpenCV: ffmpeg decoding into a pipe, the recipe,
                   ffmpeg encoding from a pipe with the same H.264 settings

and the flicker of both (mean change between consecutive output frames over
that of the input, on the frames of the processing-only run). Beside them,
ffmpeg alone decoding and re-encoding the same clip with the same H.264
settings (the ceiling of any pipeline through ffmpeg), and each end-to-end
rate as a ratio to it.

Then GIFs at 1920 x 1080: `quorvant video clip.mp4 out.gif` (a palette made
once from a sample of frames, error diffusion) and with --gif-fast (ordered
dithering), beside the way GIFs were made before: one palette over the whole
clip (split, palettegen, paletteuse), timed here as ffmpeg alone encoding
the engine's frames that way from a lossless file, without the engine's
time, so the ratio to it is a lower bound of the gain.

    bench/video_bench.py [BUILD_DIR] [FRAMES]
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 60
FPS = 30
os.environ.setdefault("QUORVANT_LIBRARY", os.path.join(BUILD, "libQuorvantEngine.so"))
sys.path.insert(0, os.path.join(REPO, "python"))

import cv2  # noqa: E402
import numpy as np  # noqa: E402

import quorvant  # noqa: E402

COMMAND = os.path.join(BUILD, "quorvant")
SAMPLE = os.path.join(REPO, "samples", "coffee.png")
X264 = ["-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", "yuv420p"]


def ffmpeg(*args, **kw):
    return subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", *args], check=True, **kw)


def make_clip(path, width, height):
    seconds = FRAMES / FPS
    # The photo scaled to 1.25 times the clip's width, a window of the clip's
    # size panning across it from left to right.
    filt = (f"[0:v]scale={width * 5 // 4}:-2,"
            f"crop=w={width}:h={height}:x='(iw-ow)*t/{seconds}':y='(ih-oh)/2',format=yuv420p[v]")
    ffmpeg("-loop", "1", "-framerate", str(FPS), "-i", SAMPLE,
           "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
           "-filter_complex", filt, "-map", "[v]", "-map", "1:a", "-c:a", "aac",
           "-t", str(seconds), "-r", str(FPS), *X264, path)


def decode(path, width, height):
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "bgr24", "pipe:1"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def cartoon(frame):
    colour = cv2.bilateralFilter(frame, 9, 75, 75)
    colour = cv2.bilateralFilter(colour, 9, 75, 75)
    grey = cv2.medianBlur(cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY), 7)
    edges = cv2.adaptiveThreshold(grey, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 9, 2)
    return cv2.bitwise_and(colour, colour, mask=edges)


def mean_change(frames):
    return float(np.mean([np.abs(frames[i].astype(np.int16) - frames[i - 1]).mean()
                          for i in range(1, len(frames))]))


def engine_frames(frames):
    engine = quorvant.Engine()
    engine.restart()
    out = []
    start = time.perf_counter()
    for frame in frames:
        engine.load(frame)
        out.append(engine.picture())
    return time.perf_counter() - start, out


def opencv_frames(frames):
    start = time.perf_counter()
    out = [cartoon(f) for f in frames]
    return time.perf_counter() - start, out


def quorvant_end_to_end(clip, out, extra=()):
    start = time.perf_counter()
    subprocess.run([COMMAND, "video", clip, out, *extra], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def ffmpeg_alone(clip, out):
    start = time.perf_counter()
    ffmpeg("-i", clip, "-map", "0:v", "-map", "0:a", "-c:a", "copy", *X264, out)
    return time.perf_counter() - start


def whole_clip_palette_gif(lossless, out):
    start = time.perf_counter()
    ffmpeg("-i", lossless, "-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse[v]",
           "-map", "[v]", "-c:v", "gif", "-f", "gif", out)
    return time.perf_counter() - start


def opencv_end_to_end(clip, out, width, height):
    start = time.perf_counter()
    dec = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-fps_mode", "passthrough",
                            "-f", "rawvideo", "-pix_fmt", "bgr24", "pipe:1"], stdout=subprocess.PIPE)
    enc = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                            "-video_size", f"{width}x{height}", "-framerate", str(FPS), "-i", "pipe:0",
                            "-i", clip, "-map", "0:v", "-map", "1:a", "-c:a", "copy", *X264, out],
                           stdin=subprocess.PIPE)
    size = width * height * 3
    while True:
        raw = dec.stdout.read(size)
        if len(raw) < size:
            break
        enc.stdin.write(cartoon(np.frombuffer(raw, np.uint8).reshape(height, width, 3)).tobytes())
    enc.stdin.close()
    if dec.wait() != 0 or enc.wait() != 0:
        raise RuntimeError("ffmpeg failed in the OpenCV pipeline")
    return time.perf_counter() - start


def main():
    threads = os.environ.get("QUORVANT_THREADS") or os.environ.get("OMP_NUM_THREADS") or str(os.cpu_count())
    print(f"video benchmark: {FRAMES} frames a clip at {FPS} frames/s, {os.cpu_count()} cores, "
          f"engine threads {threads}, OpenCV {cv2.__version__} threads {cv2.getNumThreads()}")
    print(f"{'size':>11}  {'pipeline':<26} {'processing':>12} {'end to end':>12} {'flicker':>8}")
    with tempfile.TemporaryDirectory(prefix="quorvant-video-bench-") as tmp:
        for width, height in ((1280, 720), (1920, 1080)):
            clip = os.path.join(tmp, f"clip{height}.mp4")
            make_clip(clip, width, height)
            frames = decode(clip, width, height)
            assert len(frames) == FRAMES, len(frames)
            change_in = mean_change(frames)
            rows = []
            seconds, out = engine_frames(frames)
            e2e = quorvant_end_to_end(clip, os.path.join(tmp, "q1.mp4"), ("--engines", "1"))
            rows.append(("quorvant --engines 1", seconds, e2e, mean_change(out) / change_in))
            del out
            e2e = quorvant_end_to_end(clip, os.path.join(tmp, "q.mp4"))
            rows.append(("quorvant video (default)", None, e2e, None))
            for engines in ("2", "4", "6"):
                e2e = quorvant_end_to_end(clip, os.path.join(tmp, "qn.mp4"), ("--engines", engines))
                rows.append((f"quorvant --engines {engines}", None, e2e, None))
            e2e = quorvant_end_to_end(clip, os.path.join(tmp, "q2.mp4"), ("--iterations", "2"))
            rows.append(("quorvant --iterations 2", None, e2e, None))
            seconds, out = opencv_frames(frames)
            e2e = opencv_end_to_end(clip, os.path.join(tmp, "cv.mp4"), width, height)
            rows.append(("OpenCV bilateral x2 ...", seconds, e2e, mean_change(out) / change_in))
            del out
            ceiling = ffmpeg_alone(clip, os.path.join(tmp, "ff.mp4"))
            rows.append(("ffmpeg alone (decode+encode)", None, ceiling, None))
            for name, processing, e2e, flicker in rows:
                p = f"{FRAMES / processing:8.1f} f/s" if processing else f"{'-':>12}"
                f = f"{flicker:8.3f}" if flicker is not None else f"{'-':>8}"
                print(f"{width:>5} x {height:<4}  {name:<26} {p} {FRAMES / e2e:8.1f} f/s {f}"
                      f"  {ceiling / e2e:6.3f} of ffmpeg alone")
            sys.stdout.flush()
        # GIFs at 1080p.
        clip = os.path.join(tmp, "clip1080.mp4")
        lossless = os.path.join(tmp, "engine.mkv")
        subprocess.run([COMMAND, "video", clip, lossless, "--codec", "ffv1"], check=True, stdout=subprocess.DEVNULL)
        before = whole_clip_palette_gif(lossless, os.path.join(tmp, "before.gif"))
        sampled = quorvant_end_to_end(clip, os.path.join(tmp, "q.gif"))
        fast = quorvant_end_to_end(clip, os.path.join(tmp, "qf.gif"), ("--gif-fast",))
        print(f"GIF 1920 x 1080: whole-clip palette, ffmpeg's part alone {FRAMES / before:6.1f} f/s; "
              f"quorvant video {FRAMES / sampled:6.1f} f/s ({before / sampled:.2f}x); "
              f"--gif-fast {FRAMES / fast:6.1f} f/s ({before / fast:.2f}x)")


if __name__ == "__main__":
    main()
