"""The frei0r filter through the real hosts: ffmpeg, GStreamer's frei0r
bridge and MLT's melt. A frame through each equals the quorvant command's
picture of the same frame as a still, byte for byte, and its alpha is the
frame's own."""
import os

import numpy as np
import pytest

from hosts import BUILD, SOURCE, assert_same, command_picture, make_picture, read_png, run, write_png

FREI0R_DIR = os.path.join(BUILD, "frei0r-1")
PLUGIN = os.path.join(FREI0R_DIR, "quorvant.so")
ENV = {"FREI0R_PATH": FREI0R_DIR}
NO_LOOK_NAMED = ("quorvant (frei0r): no look named 'nosuch' (shipped looks: comic, edges, watercolour); "
                 "give a look file as a path or with .xml; frames pass through unchanged")


@pytest.fixture(scope="module")
def picture(tmp_path_factory):
    if not os.path.exists(PLUGIN):
        pytest.skip(f"the frei0r filter was not built ({PLUGIN}): frei0r-plugins-dev is not installed")
    folder = tmp_path_factory.mktemp("frei0r")
    path = str(folder / "frame.png")
    write_png(path, make_picture())
    return str(folder), path


def have(program):
    import shutil
    if shutil.which(program) is None:
        pytest.skip(f"{program} is not installed (make deps installs it)")


def ffmpeg(args):
    return run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + args, ENV)


def check_frame(folder, produced, source, look, extra=()):
    got = read_png(produced)
    want = command_picture(folder, source, look, extra)
    assert_same(got[..., :3], want, f"{look} {' '.join(extra)} through the host")
    assert_same(got[..., 3], read_png(source)[..., 3], "the alpha channel")


@pytest.mark.parametrize("look", ["comic", "edges", "watercolour"])
def test_ffmpeg_frame_equals_the_command(picture, look):
    have("ffmpeg")
    folder, source = picture
    out = os.path.join(folder, f"ffmpeg-{look}.png")
    r = ffmpeg(["-i", source, "-vf", f"frei0r=filter_name=quorvant:filter_params={look}", "-pix_fmt", "rgba",
                "-update", "1", out])
    assert r.returncode == 0, r.stderr
    check_frame(folder, out, source, look)


@pytest.mark.parametrize("params, extra", [
    # By position: the look, then iterations (0.1 of 0 .. 10 is one).
    ("{look}|0.1", ["--iterations", "1"]),
    # Every control up to QuantLevels given, all but it at their defaults
    # written with six digits (which keep the look's values); QuantLevels
    # 0.5 of 2 .. 20 is 11.
    ("{look}|0|0.3|0.4|0.2|0.5|0.487805|0.65|0.2|1|y|0.5", ["--set", "QuantLevels=11"]),
])
def test_ffmpeg_controls_after_the_look(picture, params, extra):
    have("ffmpeg")
    folder, source = picture
    look = os.path.join(SOURCE, "looks", "comic.xml")
    out = os.path.join(folder, "ffmpeg-controls.png")
    r = ffmpeg(["-i", source, "-vf", "frei0r=filter_name=quorvant:filter_params=" + params.format(look=look),
                "-pix_fmt", "rgba", "-update", "1", out])
    assert r.returncode == 0, r.stderr
    check_frame(folder, out, source, look, extra)


def test_ffmpeg_two_instances_with_their_own_looks(picture):
    have("ffmpeg")
    folder, source = picture
    outs = [os.path.join(folder, f"split-{n}.png") for n in ("a", "b")]
    graph = ("[0:v]split[a][b];[a]frei0r=filter_name=quorvant:filter_params=comic[x];"
             "[b]frei0r=filter_name=quorvant:filter_params=edges[y]")
    r = ffmpeg(["-i", source, "-filter_complex", graph, "-map", "[x]", "-pix_fmt", "rgba", "-update", "1", outs[0],
                "-map", "[y]", "-pix_fmt", "rgba", "-update", "1", outs[1]])
    assert r.returncode == 0, r.stderr
    check_frame(folder, outs[0], source, "comic")
    check_frame(folder, outs[1], source, "edges")


def test_ffmpeg_two_instances_keep_their_own_engines_across_frames(picture):
    """Two looks without smoothing history, each set once and kept across
    frames: neither instance's engine may see the other's settings."""
    have("ffmpeg")
    folder, _ = picture
    frames = []
    for k in range(3):
        frames.append(os.path.join(folder, f"both{k + 1}.png"))
        write_png(frames[-1], make_picture(shift=7 * k))
    # By position: no look, no iterations, BilatSigmaH 0.2 of 0 .. 10 (2).
    graph = ("[0:v]split[a][b];[a]frei0r=filter_name=quorvant:filter_params=|0|0.2[x];"
             "[b]frei0r=filter_name=quorvant[y]")
    outs = [os.path.join(folder, f"both-{n}-%d.png") for n in ("a", "b")]
    r = ffmpeg(["-framerate", "5", "-i", os.path.join(folder, "both%d.png"), "-filter_complex", graph,
                "-map", "[x]", "-pix_fmt", "rgba", outs[0], "-map", "[y]", "-pix_fmt", "rgba", outs[1]])
    assert r.returncode == 0, r.stderr
    for k, frame in enumerate(frames):
        check_frame(folder, outs[0] % (k + 1), frame, "", ["--set", "BilatSigmaH=2"])
        check_frame(folder, outs[1] % (k + 1), frame, "")


@pytest.mark.parametrize("look", ["", "comic"])
def test_ffmpeg_moving_frames_equal_their_stills(picture, look):
    """A pan of frames: the default look keeps one engine set across frames,
    comic replays its smoothing on each; either way each frame is its still."""
    have("ffmpeg")
    folder, _ = picture
    frames = []
    for k in range(3):
        frames.append(os.path.join(folder, f"pan{k + 1}.png"))
        write_png(frames[-1], make_picture(shift=5 * k))
    vf = "frei0r=filter_name=quorvant" + (f":filter_params={look}" if look else "")
    pattern = os.path.join(folder, f"pan-out-{look or 'default'}-%d.png")
    r = ffmpeg(["-framerate", "5", "-i", os.path.join(folder, "pan%d.png"), "-vf", vf, "-pix_fmt", "rgba",
                pattern])
    assert r.returncode == 0, r.stderr
    for k, frame in enumerate(frames):
        check_frame(folder, pattern % (k + 1), frame, look)


@pytest.mark.parametrize("look, message", [
    ("nosuch", NO_LOOK_NAMED),
    ("/nonexistent/look.xml", "quorvant (frei0r): cannot read the look file '/nonexistent/look.xml'; "
                              "frames pass through unchanged"),
])
def test_ffmpeg_bad_look_is_reported_and_frames_pass(picture, look, message):
    have("ffmpeg")
    folder, source = picture
    out = os.path.join(folder, "bad.png")
    r = ffmpeg(["-i", source, "-vf", f"frei0r=filter_name=quorvant:filter_params={look}", "-pix_fmt", "rgba",
                "-update", "1", out])
    assert r.returncode == 0, r.stderr
    assert message in r.stderr.splitlines(), r.stderr
    assert np.array_equal(read_png(out), read_png(source)), "frames did not pass through unchanged"


# The engine's lines: its first when it starts, and one a parameter change prints.
ENGINE_LINES = ("DllMain called with reason: 1 (DLL_PROCESS_ATTACH)", ": Set to ")


@pytest.mark.parametrize("verbose", [False, True])
def test_ffmpeg_stream_on_stdout_is_the_stream_alone(picture, verbose):
    """A filter writing video to a pipe: standard output carries exactly the
    bytes the same run writes to a file, and the engine's lines are dropped,
    or on standard error with QUORVANT_VERBOSE=1."""
    have("ffmpeg")
    folder, source = picture
    out = os.path.join(folder, f"stream-{verbose}.raw")
    env = dict(ENV, QUORVANT_VERBOSE="1" if verbose else "0")
    base = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-loop", "1", "-i", source,
            "-frames:v", "3", "-vf", "frei0r=filter_name=quorvant:filter_params=comic", "-pix_fmt", "rgba",
            "-f", "rawvideo"]
    piped = run(base + ["-"], env, text=False)
    assert piped.returncode == 0, piped.stderr.decode(errors="replace")
    saved = run(base + [out], env, text=False)
    assert saved.returncode == 0, saved.stderr.decode(errors="replace")
    with open(out, "rb") as f:
        stream = f.read()
    height, width = read_png(source).shape[:2]
    assert len(stream) == 3 * width * height * 4
    assert piped.stdout == stream, f"standard output holds {len(piped.stdout)} bytes for {len(stream)}"
    errors = piped.stderr.decode(errors="replace")
    for line in ENGINE_LINES:
        assert (line in errors) == verbose, errors[:400]


def test_gstreamer_fdsink_carries_the_stream_alone(picture):
    have("gst-launch-1.0")
    folder, source = picture
    out = os.path.join(folder, "gst-stream.raw")
    env = dict(ENV, GST_REGISTRY=os.path.join(folder, "gst-registry.bin"))
    base = ["gst-launch-1.0", "-q", "filesrc", f"location={source}", "!", "pngdec", "!", "videoconvert", "!",
            "video/x-raw,format=RGBA", "!", "frei0r-filter-quorvant", "look=comic", "!", "videoconvert", "!",
            "video/x-raw,format=RGBA", "!"]
    piped = run(base + ["fdsink", "fd=1"], env, text=False)
    assert piped.returncode == 0, piped.stderr.decode(errors="replace")
    saved = run(base + ["filesink", f"location={out}"], env, text=False)
    assert saved.returncode == 0, saved.stderr.decode(errors="replace")
    with open(out, "rb") as f:
        stream = f.read()
    height, width = read_png(source).shape[:2]
    assert len(stream) == width * height * 4
    assert piped.stdout == stream, f"standard output holds {len(piped.stdout)} bytes for {len(stream)}"
    assert not any(line in piped.stderr.decode(errors="replace") for line in ENGINE_LINES)


def gst(folder, source, element, out):
    env = dict(ENV, GST_REGISTRY=os.path.join(folder, "gst-registry.bin"))
    return run(["gst-launch-1.0", "-q", "filesrc", f"location={source}", "!", "pngdec", "!", "videoconvert", "!",
                "video/x-raw,format=RGBA", "!"] + element + ["!", "videoconvert", "!", "video/x-raw,format=RGBA",
                "!", "pngenc", "!", "filesink", f"location={out}"], env)


def test_gstreamer_frame_equals_the_command(picture):
    have("gst-launch-1.0")
    folder, source = picture
    out = os.path.join(folder, "gst-comic.png")
    r = gst(folder, source, ["frei0r-filter-quorvant", "look=comic"], out)
    assert r.returncode == 0, r.stderr
    check_frame(folder, out, source, "comic")


def test_gstreamer_named_controls(picture):
    """Properties by name: QuantLevels 0.5 of 2 .. 20 is 11, iterations 0.2 of 0 .. 10 is 2."""
    have("gst-launch-1.0")
    folder, source = picture
    look = os.path.join(SOURCE, "looks", "edges.xml")
    out = os.path.join(folder, "gst-controls.png")
    r = gst(folder, source, ["frei0r-filter-quorvant", f"look={look}", "quantlevels=0.5", "iterations=0.2"], out)
    assert r.returncode == 0, r.stderr
    check_frame(folder, out, source, look, ["--set", "QuantLevels=11", "--iterations", "2"])


def test_gstreamer_bad_look(picture):
    have("gst-launch-1.0")
    folder, source = picture
    out = os.path.join(folder, "gst-bad.png")
    r = gst(folder, source, ["frei0r-filter-quorvant", "look=nosuch"], out)
    assert r.returncode == 0, r.stderr
    assert NO_LOOK_NAMED in r.stderr.splitlines(), r.stderr
    assert np.array_equal(read_png(out), read_png(source))


def melt(folder, source, look, out, properties=()):
    height, width = read_png(source).shape[:2]
    profile = os.path.join(folder, "profile")
    with open(profile, "w") as f:
        f.write(f"description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth={width}\nheight={height}\n"
                f"progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num={width}\n"
                f"display_aspect_den={height}\ncolorspace=709\n")
    return run(["melt", "-silent", "-profile", profile, source, "out=0", "-filter", "frei0r.quorvant",
                f"look={look}"] + list(properties) + ["-consumer", f"avformat:{out}", "vcodec=png", "pix_fmt=rgba",
                "update=1"],
               dict(ENV, HOME=folder))


@pytest.mark.parametrize("properties, extra", [
    ([], []),
    # By name, as MLT XML and the editors store them: 0.5 of 2 .. 20 is 11.
    (["QuantLevels=0.5"], ["--set", "QuantLevels=11"]),
])
def test_melt_frame_equals_the_command(picture, properties, extra):
    have("melt")
    folder, source = picture
    out = os.path.join(folder, "melt-comic.png")
    r = melt(folder, source, "comic", out, properties)
    assert r.returncode == 0, r.stderr
    check_frame(folder, out, source, "comic", extra)


def test_melt_bad_look(picture):
    have("melt")
    folder, source = picture
    out = os.path.join(folder, "melt-bad.png")
    r = melt(folder, source, "nosuch", out)
    assert r.returncode == 0, r.stderr
    assert NO_LOOK_NAMED in r.stderr.splitlines(), r.stderr
    assert np.array_equal(read_png(out)[..., :3], read_png(source)[..., :3])


def test_ffmpeg_installed_filter_finds_the_installed_looks(picture, tmp_path):
    """make install's frei0r-1 folder is all ffmpeg needs: the filter finds
    the engine and the shipped looks from its own place."""
    have("ffmpeg")
    folder, source = picture
    prefix = str(tmp_path / "prefix")
    installed = run(["cmake", "--install", BUILD, "--prefix", prefix])
    assert installed.returncode == 0, installed.stderr
    plugin_dir = os.path.join(prefix, "lib", "frei0r-1")
    assert os.path.exists(os.path.join(plugin_dir, "quorvant.so")), os.listdir(prefix)
    out = os.path.join(folder, "installed.png")
    r = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", source, "-vf",
             "frei0r=filter_name=quorvant:filter_params=comic", "-pix_fmt", "rgba", "-update", "1", out],
            {"FREI0R_PATH": plugin_dir})
    assert r.returncode == 0 and r.stderr == "", r.stderr
    check_frame(folder, out, source, "comic")
