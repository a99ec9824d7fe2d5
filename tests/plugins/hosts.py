"""What the plug-in tests share: the build's places, a picture made for the
test, PNG files read and written with numpy, and the command's pictures to
compare with."""
import os
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest

BUILD = os.environ.get("QUORVANT_BUILD_DIR", "")
COMMAND = os.environ.get("QUORVANT_COMMAND", os.path.join(BUILD, "quorvant"))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def need(program, package):
    """Skips the module when a host program is not installed."""
    if shutil.which(program) is None:
        pytest.skip(f"{program} is not installed (make deps installs {package})", allow_module_level=True)


def need_file(path, what):
    if not os.path.exists(path):
        pytest.skip(f"{what} is not installed: {path} was not built", allow_module_level=True)


def make_picture(width=128, height=96, wide=False, alpha=True, shift=0):
    """A picture with flat regions, soft gradients, hard edges and fine
    texture, so that every stage of the look changes it; alpha a ramp.
    shift moves the content to the left, as a camera pan does."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    x = x + shift
    r = 0.5 + 0.5 * np.sin(x / 9.0) * np.cos(y / 13.0)
    g = np.clip((x + y) / (width + height), 0, 1)
    b = ((np.hypot(x - width * 0.6, y - height * 0.5) < height * 0.3) * 0.8 + 0.1)
    stripes = ((x.astype(int) // 6 + y.astype(int) // 10) % 2) * 0.25
    r = np.clip(r * 0.8 + stripes, 0, 1)
    rng = np.random.default_rng(7)
    noise = rng.normal(0, 0.02, (height, width))
    rgb = np.stack([r, g, np.clip(b + noise, 0, 1)], axis=-1)
    a = np.linspace(0.25, 1.0, width)[None, :].repeat(height, axis=0)[..., None]
    pixels = np.concatenate([rgb, a], axis=-1) if alpha else rgb
    top = 65535 if wide else 255
    return np.round(pixels * top).astype(np.uint16 if wide else np.uint8)


def write_png(path, pixels):
    """Writes an RGB or RGBA picture of 8 or 16 bits a sample."""
    height, width, channels = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    raw = pixels.astype(">u2").tobytes() if depth == 16 else pixels.tobytes()
    row = width * channels * depth // 8
    body = b"".join(b"\0" + raw[i * row:(i + 1) * row] for i in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(body)) +
                chunk(b"IEND", b""))


def read_png(path):
    """Reads a non-interlaced grey, grey-alpha, RGB or RGBA PNG of 8 or 16
    bits into an array of height x width x channels."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert interlace == 0 and depth in (8, 16) and colour in (0, 2, 4, 6), f"{path}: unsupported PNG {header}"
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    bpp = channels * depth // 8
    stride = width * bpp
    raw = np.frombuffer(zlib.decompress(idat), dtype=np.uint8).reshape(height, stride + 1)
    out = np.zeros((height, stride), dtype=np.int32)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind, line = raw[y, 0], raw[y, 1:].astype(np.int32)
        if kind == 0:
            cur = line
        elif kind == 2:
            cur = (line + previous) & 0xFF
        else:
            cur = np.zeros(stride, dtype=np.int32)
            for i in range(stride):
                left = cur[i - bpp] if i >= bpp else 0
                up = previous[i]
                if kind == 1:
                    pred = left
                elif kind == 3:
                    pred = (left + up) // 2
                else:
                    upleft = previous[i - bpp] if i >= bpp else 0
                    p = left + up - upleft
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                    pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                cur[i] = (line[i] + pred) & 0xFF
        out[y] = cur
        previous = cur
    samples = out.astype(np.uint8)
    if depth == 16:
        samples = samples.reshape(height, width * channels, 2)
        values = (samples[..., 0].astype(np.uint16) << 8) | samples[..., 1]
        return values.reshape(height, width, channels)
    return samples.reshape(height, width, channels)


_made = 0


def command_picture(tmp, source, look, extra=(), depth=8):
    """The quorvant command's picture of source with the look (RGB)."""
    global _made
    _made += 1
    out = os.path.join(tmp, f"command-{_made}.png")
    args = [COMMAND, "-o", out] + (["--look", look] if look else []) + list(extra)
    if depth == 16:
        args += ["--depth", "16"]
    run = subprocess.run(args + [source], capture_output=True, text=True)
    assert run.returncode == 0, f"quorvant failed: {run.stderr}"
    return read_png(out)[..., :3]


def run(args, env=None, timeout=120, text=True):
    """Runs a host (its output as text, or as bytes when text is false). In
    a sanitizer build the sanitizers' runtimes are preloaded into it, as its
    own build lacks them."""
    merged = dict(os.environ)
    merged.update(env or {})
    if os.environ.get("QUORVANT_HOST_PRELOAD"):
        merged["LD_PRELOAD"] = os.environ["QUORVANT_HOST_PRELOAD"]
        merged["ASAN_OPTIONS"] = os.environ.get("QUORVANT_HOST_ASAN_OPTIONS", "")
    return subprocess.run(args, capture_output=True, text=text, env=merged, timeout=timeout)


def assert_same(got, want, what):
    assert got.shape == want.shape, f"{what}: size {got.shape} where the command gives {want.shape}"
    differ = np.argwhere(got != want)
    assert differ.size == 0, (f"{what}: {len(differ)} samples differ from the command's picture, first at "
                              f"{tuple(differ[0])}: {got[tuple(differ[0])]} for {want[tuple(differ[0])]}")
