"""Picture files through the hosts' picture layer: a phone photo (a JPEG
stored sideways with EXIF orientation 6, a Display P3 profile, a camera make
and model) gives the command's pixels, upright and in sRGB, through
read_image, abstract(path) and Engine.load(path), and batch writes the very
files the command writes (metadata and alpha kept); files the layer refuses
raise OSError with its reason."""

import ctypes
import ctypes.util
import os
import struct

import numpy as np
import pytest

import quorvant
from conftest import written


def display_p3_profile():
    """A Display P3 ICC profile (P3 primaries, D65, the sRGB curve), made with Little CMS."""
    path = ctypes.util.find_library("lcms2")
    if not path:
        pytest.skip("Little CMS (liblcms2) is needed to make the profile")
    lcms = ctypes.CDLL(path)

    class XyY(ctypes.Structure):
        _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]

    lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
    lcms.cmsBuildParametricToneCurve.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [ctypes.POINTER(XyY), ctypes.POINTER(XyY * 3), ctypes.c_void_p * 3]
    lcms.cmsSaveProfileToMem.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lcms.cmsFreeToneCurve.argtypes = [ctypes.c_void_p]
    srgb_curve = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    curve = lcms.cmsBuildParametricToneCurve(None, 4, srgb_curve)
    white = XyY(0.3127, 0.3290, 1.0)
    primaries = (XyY * 3)(XyY(0.680, 0.320, 1.0), XyY(0.265, 0.690, 1.0), XyY(0.150, 0.060, 1.0))
    profile = lcms.cmsCreateRGBProfile(ctypes.byref(white), ctypes.byref(primaries), (ctypes.c_void_p * 3)(
        curve, curve, curve))
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    data = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, data, ctypes.byref(size))
    lcms.cmsCloseProfile(profile)
    lcms.cmsFreeToneCurve(curve)
    return data.raw[: size.value]


def exif(orientation, make, model):
    """An APP1 EXIF segment with IFD0 holding Make, Model and Orientation (big-endian TIFF)."""
    make, model = make.encode() + b"\0", model.encode() + b"\0"
    entries = 3
    data_at = 8 + 2 + entries * 12 + 4
    ifd = struct.pack(">H", entries)
    ifd += struct.pack(">HHII", 0x010F, 2, len(make), data_at)
    ifd += struct.pack(">HHII", 0x0110, 2, len(model), data_at + len(make))
    ifd += struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff = b"MM\0*" + struct.pack(">I", 8) + ifd + struct.pack(">I", 0) + make + model
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def icc_segment(profile):
    body = b"ICC_PROFILE\0" + bytes([1, 1]) + profile
    return b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body


def without_profiles(jpeg):
    """A JPEG with its ICC_PROFILE segments (the sRGB tag it was written with) taken out."""
    out, at = bytearray(jpeg[:2]), 2
    while jpeg[at] == 0xFF and jpeg[at + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        segment = jpeg[at:at + 2 + length]
        if not (jpeg[at + 1] == 0xE2 and segment[4:16] == b"ICC_PROFILE\0"):
            out += segment
        at += 2 + length
    return bytes(out + jpeg[at:])


@pytest.fixture(scope="module")
def phone_jpeg(tmp_path_factory):
    """A 64 x 40 photo stored sideways (40 wide, 64 high on disk), orientation 6, Display P3."""
    folder = tmp_path_factory.mktemp("phone")
    y, x = np.mgrid[0:64, 0:40]
    stored = np.dstack([(x * 6) % 256, np.where((x - 20) ** 2 + (y - 30) ** 2 < 150, 200, 60),
                        (y * 4) % 256]).astype(np.uint8)
    plain = folder / "plain.jpg"
    quorvant.write_image(plain, stored, quality=95, strip=True)
    jpeg = without_profiles(plain.read_bytes())
    assert jpeg[:2] == b"\xff\xd8" and b"ICC_PROFILE" not in jpeg
    # The segments a phone writes, right after the start of the picture.
    phone = folder / "phone.jpg"
    phone.write_bytes(jpeg[:2] + exif(6, "Quorvant", "Phone 1") + icc_segment(display_p3_profile()) + jpeg[2:])
    return phone


def test_a_phone_photo_is_upright_in_srgb_and_the_commands(tmp_path, phone_jpeg, run_quorvant):
    cv2 = pytest.importorskip("cv2")
    stored = cv2.imread(str(phone_jpeg), cv2.IMREAD_COLOR | cv2.IMREAD_IGNORE_ORIENTATION)
    assert stored.shape == (64, 40, 3)

    upright = quorvant.read_image(phone_jpeg)
    assert upright.shape == (40, 64, 3) and upright.dtype == np.uint8
    kept = quorvant.read_image(phone_jpeg, orient=False)
    assert kept.shape == (64, 40, 3)
    assert np.array_equal(np.rot90(kept, -1), upright)  # orientation 6: turned a quarter clockwise
    # The P3 profile was applied: sRGB needs more saturated samples than those stored.
    spread = lambda p: float(np.mean(p.max(axis=2).astype(int) - p.min(axis=2)))
    assert spread(kept) > spread(stored) + 1

    run_quorvant("-o", tmp_path / "phone.png", phone_jpeg)
    run_quorvant("--stage", "LoadProcess:0", "-o", tmp_path / "loaded.png", phone_jpeg)
    expected = written(tmp_path / "phone.png")
    assert expected.shape == (40, 64, 3)
    assert np.array_equal(quorvant.abstract(phone_jpeg), expected)
    assert np.array_equal(quorvant.abstract(upright), expected)
    engine = quorvant.Engine()
    engine.restart()
    engine.load(phone_jpeg)
    assert engine.shape == (40, 64)
    assert np.array_equal(engine.picture(), expected)
    assert np.array_equal(engine.stage("LoadProcess", 0), written(tmp_path / "loaded.png"))


def test_files_the_picture_layer_refuses_raise_oserror_with_its_reason(tmp_path, phone_jpeg):
    text = tmp_path / "notes.png"
    text.write_text("not a picture")
    head = tmp_path / "head.jpg"
    head.write_bytes(phone_jpeg.read_bytes()[:200])  # the headers alone: no picture data at all
    for path in (text, head):
        with pytest.raises(OSError) as caught:
            quorvant.read_image(path)
        assert isinstance(caught.value, quorvant.FileError) and caught.value.filename == str(path)
        assert str(path) in str(caught.value) and caught.value.reason and caught.value.reason in str(caught.value)
        with pytest.raises(OSError):
            quorvant.abstract(path)


def test_batch_writes_the_commands_files_metadata_and_alpha_included(tmp_path, phone_jpeg, small_bgr, run_quorvant):
    alpha = np.linspace(0, 255, small_bgr.shape[1]).astype(np.uint8)[None, :].repeat(small_bgr.shape[0], 0)
    see_through = tmp_path / "alpha.png"
    quorvant.write_image(see_through, np.dstack([small_bgr, alpha]))
    inputs = [str(phone_jpeg), str(see_through)]
    run_quorvant("-d", tmp_path / "command", *inputs)
    # Two processes of one picture each, the default (one process on both at once), two threads.
    for threads, workers in ((False, 2), (False, None), (True, 2)):
        out = tmp_path / f"batch-{threads}-{workers}"
        results = quorvant.batch(inputs, out, workers=workers, threads=threads, progress=False)
        assert all(r.ok for r in results), [r.error for r in results]
        for r in results:
            name = os.path.basename(r.output)
            assert (out / name).read_bytes() == (tmp_path / "command" / name).read_bytes(), name
    assert b"Phone 1" in (tmp_path / "command" / "phone-quorvant.png").read_bytes()  # the camera's model kept
    kept = written(tmp_path / "batch-False-2" / "alpha-quorvant.png")
    assert kept.shape == (29, 41, 4) and np.array_equal(kept[..., 3], alpha)
