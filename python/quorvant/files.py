"""Picture files as arrays, read and written by DevIL, the image-file library
the engine itself uses (so no other imaging library is needed), with the
engine's own conventions: blue first, top row first, any format DevIL knows.
The engine keeps pictures in Lab only, so exact file pixels come from here."""

import ctypes
import os

import numpy as np

from ._errors import ArrayTypeError, FileError
from ._library import shared

_IL_COLOUR_INDEX = 0x1900
_IL_RGB, _IL_RGBA, _IL_BGR, _IL_BGRA, _IL_LUMINANCE = 0x1907, 0x1908, 0x80E0, 0x80E1, 0x1909
_IL_UNSIGNED_BYTE = 0x1401
_IL_IMAGE_WIDTH, _IL_IMAGE_HEIGHT, _IL_IMAGE_FORMAT, _IL_IMAGE_ORIGIN = 0x0DE4, 0x0DE5, 0x0DEA, 0x0DFE
_IL_ORIGIN_UPPER_LEFT = 0x0602
_IL_TYPE_UNKNOWN = 0


def _devil():
    """DevIL as the engine loaded and set up, and the lock that keeps it to one thread at a time."""
    from .engine import Engine

    Engine.default()  # the library sets DevIL up when it loads
    il = ctypes.CDLL("libIL.so.1")
    u = ctypes.c_uint
    for name, args, result in [
        ("ilGenImages", (ctypes.c_int, ctypes.POINTER(u)), None),
        ("ilBindImage", (u,), None),
        ("ilDeleteImages", (ctypes.c_int, ctypes.POINTER(u)), None),
        ("ilLoadImage", (ctypes.c_char_p,), ctypes.c_ubyte),
        ("ilSaveImage", (ctypes.c_char_p,), ctypes.c_ubyte),
        ("ilGetInteger", (u,), ctypes.c_int),
        ("ilConvertImage", (u, u), ctypes.c_ubyte),
        ("ilCopyPixels", (u, u, u, u, u, u, u, u, ctypes.c_void_p), u),
        ("ilTexImage", (u, u, u, ctypes.c_ubyte, u, u, ctypes.c_void_p), ctypes.c_ubyte),
        ("ilGetError", (), u),
        ("ilTypeFromExt", (ctypes.c_char_p,), u),
    ]:
        fn = getattr(il, name)
        fn.argtypes, fn.restype = args, result
    return shared()[1].lock, il


class _Bound:
    def __init__(self, il):
        self.il = il
        self.image = ctypes.c_uint(0)

    def __enter__(self):
        while self.il.ilGetError():
            pass
        self.il.ilGenImages(1, ctypes.byref(self.image))
        self.il.ilBindImage(self.image)
        return self

    def __exit__(self, *exc):
        self.il.ilBindImage(0)
        self.il.ilDeleteImages(1, ctypes.byref(self.image))
        while self.il.ilGetError():
            pass
        return False


def read_image(path, rgb=False, alpha=False):
    """The pixels of a picture file as a new H x W x 3 uint8 array, blue first
    (red first when rgb), exactly as the engine reads them; H x W x 4 with the
    file's alpha (255 where it has none) when alpha is true."""
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileError(f"cannot read {path}: no such file", filename=path)
    lock, il = _devil()
    with lock, _Bound(il):
        if not il.ilLoadImage(os.fsencode(path)):
            raise FileError(f"cannot read {path}: format or sub-format not supported", filename=path)
        width, height = il.ilGetInteger(_IL_IMAGE_WIDTH), il.ilGetInteger(_IL_IMAGE_HEIGHT)
        channels = 4 if alpha else 3
        order = (_IL_RGBA if alpha else _IL_RGB) if rgb else (_IL_BGRA if alpha else _IL_BGR)
        if il.ilGetInteger(_IL_IMAGE_FORMAT) == _IL_COLOUR_INDEX:
            il.ilConvertImage(order, _IL_UNSIGNED_BYTE)
        pixels = np.empty((height, width, channels), np.uint8)
        if not il.ilCopyPixels(0, 0, 0, width, height, 1, order, _IL_UNSIGNED_BYTE, pixels.ctypes.data):
            raise FileError(f"cannot read {path}: no pixels could be taken from it", filename=path)
        if il.ilGetInteger(_IL_IMAGE_ORIGIN) != _IL_ORIGIN_UPPER_LEFT:
            pixels = np.ascontiguousarray(pixels[::-1])
    return pixels


def write_image(path, image, rgb=False):
    """Writes a uint8 array (H x W grey, H x W x 3, H x W x 4 with alpha; blue
    first unless rgb) to a picture file whose format follows the extension."""
    from ._pixels import prepare

    path = os.fspath(path)
    prepared = prepare(image, rgb)
    if prepared.pixels.dtype != np.uint8:
        raise ArrayTypeError(f"write_image writes uint8 pictures, not {np.asarray(image).dtype}")
    pixels = np.ascontiguousarray(prepared.pixels[::-1])  # DevIL keeps rows bottom first
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    order = {1: _IL_LUMINANCE, 3: _IL_RGB if rgb else _IL_BGR, 4: _IL_RGBA if rgb else _IL_BGRA}[channels]
    lock, il = _devil()
    with lock, _Bound(il):
        if il.ilTypeFromExt(os.fsencode(path)) == _IL_TYPE_UNKNOWN:
            raise FileError(f"cannot write {path}: unknown picture format (use .png, .jpg, .bmp, .tga, .tif ...)",
                            filename=path)
        if not il.ilTexImage(prepared.width, prepared.height, 1, channels, order, _IL_UNSIGNED_BYTE,
                             pixels.ctypes.data):
            raise FileError(f"cannot write {path}: the pixels were refused", filename=path)
        if not il.ilSaveImage(os.fsencode(path)):
            raise FileError(f"cannot write {path}: the file could not be written "
                            "(missing folder, no permission or unsupported format)", filename=path)
