"""Picture files as arrays, through libQuorvantPictures.so, the picture layer
the quorvant command and the studio read and write with: the same checks and
limits, EXIF orientation applied, embedded colour profiles converted to
sRGB, 8 or 16 bits a sample; blue first unless rgb. So a file gives the same
pixels here as in the command."""

import ctypes
import os
import threading
from typing import Any, Optional, Union

import numpy as np

from ._errors import ArrayTypeError, FileError

PathLike = Union[str, bytes, "os.PathLike[str]"]
PICTURES_NAME = "libQuorvantPictures.so"

KEEP_ORIENTATION, LENIENT, WITH_ALPHA, EIGHT_BITS, BLUE_FIRST, STRIP = 1, 2, 4, 8, 16, 32


class _Picture(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("depth", ctypes.c_int),
                ("channels", ctypes.c_int), ("stride", ctypes.c_size_t), ("pixels", ctypes.c_void_p),
                ("fileAlpha", ctypes.c_int), ("metadata", ctypes.c_void_p)]


_library = None
_library_lock = threading.Lock()


def _pictures():
    """libQuorvantPictures.so, found beside the engine library (QUORVANT_PICTURES_LIBRARY names another)."""
    global _library
    with _library_lock:
        if _library is None:
            from ._library import shared

            path = os.environ.get("QUORVANT_PICTURES_LIBRARY") or os.path.join(
                os.path.dirname(shared()[0].path), PICTURES_NAME)
            if not os.path.isfile(path):
                raise FileError(f"{PICTURES_NAME} not found beside the engine library ({path}); reinstall the "
                                "package (pip builds both) or set QUORVANT_PICTURES_LIBRARY", filename=path)
            try:
                lib = ctypes.CDLL(path)
            except OSError as error:
                raise FileError(f"cannot load {path}", str(error), filename=path) from None
            picture_p = ctypes.POINTER(_Picture)
            for name, args in [("qvpReadPicture", (ctypes.c_char_p, ctypes.c_int, picture_p, ctypes.c_char_p,
                                                   ctypes.c_size_t)),
                               ("qvpWritePicture", (ctypes.c_char_p, picture_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_char_p, ctypes.c_size_t)),
                               ("qvpSetPixelLimit", (ctypes.c_uint64,))]:
                fn = getattr(lib, name)
                fn.argtypes, fn.restype = args, ctypes.c_int
            lib.qvpFreePicture.argtypes, lib.qvpFreePicture.restype = (picture_p,), None
            _library = lib
        return _library


def _unload() -> None:
    """Unloads libQuorvantPictures.so, if it was loaded: it holds the engine library it is linked
    with, which can only go (its farewell lines captured) once it has gone."""
    global _library
    with _library_lock:
        if _library is not None:
            import _ctypes

            handle = _library._handle
            _library = None
            _ctypes.dlclose(handle)


def set_pixel_limit(pixels: int) -> None:
    """The pixel limit of picture files (quorvant.set_pixel_limit sets it with the engines')."""
    _pictures().qvpSetPixelLimit(pixels)


def _read(path: PathLike, flags: int, keep: Optional[_Picture] = None, copy: bool = True):
    """The picture of a file as an array of uint8 or uint16, H x W x C, or
    FileError. With keep, the picture read (and its metadata) is left in it
    for the caller to free; otherwise it is freed here. With keep and not
    copy, the array is a view of the picture's own memory, valid until the
    caller frees it."""
    name = os.fsdecode(os.fspath(path))
    if not os.path.exists(name):
        raise FileError(f"cannot read {name}: no such file", filename=name)
    lib = _pictures()
    picture = keep if keep is not None else _Picture()
    error = ctypes.create_string_buffer(1024)
    if not lib.qvpReadPicture(os.fsencode(name), flags, ctypes.byref(picture), error, len(error)):
        line = error.value.decode("utf-8", "replace")
        reason = line.split("': ", 1)[1] if "': " in line else line
        raise FileError(f"cannot read {name}: {reason}", reason, filename=name)
    try:
        sample = np.uint16 if picture.depth == 16 else np.uint8
        size = np.dtype(sample).itemsize
        raw = (ctypes.c_ubyte * (picture.stride * picture.height)).from_address(picture.pixels)
        rows = np.frombuffer(raw, np.uint8).reshape(picture.height, picture.stride)
        pixels = rows[:, : picture.width * picture.channels * size].view(sample)
        pixels = pixels.reshape(picture.height, picture.width, picture.channels)
        return pixels if keep is not None and not copy else pixels.copy()
    finally:
        if keep is None:
            lib.qvpFreePicture(ctypes.byref(picture))


def read_image(path: PathLike, rgb: bool = False, alpha: bool = False, dtype: Any = None, orient: bool = True,
               lenient: bool = False) -> np.ndarray:
    """The pixels of a picture file as a new array, H x W x 3 blue first (red
    first when rgb), H x W x 4 with the file's alpha (opaque where it has
    none) when alpha is true. Turned upright by its EXIF orientation unless
    orient=False; an embedded colour profile is converted to sRGB. dtype: by
    default the file's depth (uint16 for a 16-bit PNG or TIFF, else uint8);
    uint8, uint16, float32 or float64 ask for one. A file the picture layer
    refuses (damaged, above the pixel limit, not a picture) raises FileError,
    an OSError, with its reason; lenient=True accepts a picture its decoder
    only warned about.

    >>> photo = quorvant.read_image("samples/coffee.png")
    >>> photo.shape, photo.dtype
    ((400, 600, 3), dtype('uint8'))
    """
    from ._pixels import convert, result_dtype

    wanted = None if dtype is None else result_dtype(dtype, np.dtype(np.uint8))
    flags = (0 if rgb else BLUE_FIRST) | (WITH_ALPHA if alpha else 0) | (0 if orient else KEEP_ORIENTATION)
    flags |= (LENIENT if lenient else 0) | (EIGHT_BITS if wanted == np.uint8 else 0)
    pixels = _read(path, flags)
    return pixels if wanted is None else convert(pixels, wanted)


def write_image(path: PathLike, image: Any, rgb: bool = False, quality: int = 0, strip: bool = False,
                metadata: Optional["Source"] = None) -> None:
    """Writes an array (H x W grey, H x W x 3, H x W x 4 with alpha; blue first
    unless rgb; uint8, uint16 or float in [0, 1], which is written as 16
    bits) to a picture file whose format follows the extension (.png, .jpg,
    .tif, .webp, .gif, .avif, .heic, .jxl, .ppm, .pgm, .bmp, .tga); 16 bits
    are kept by PNG and TIFF. The file is replaced only once completely
    written. quality: 1 to 100 for the lossy formats, 0 for their default.
    metadata: a Source whose EXIF, XMP and IPTC go with the picture (unless
    strip), as the command keeps its input's.

    >>> quorvant.write_image("cartoon.png", quorvant.abstract(photo))
    """
    from ._pixels import prepare

    name = os.fsdecode(os.fspath(path))
    prepared = prepare(image, rgb)
    pixels = prepared.pixels
    if pixels.dtype not in (np.uint8, np.uint16):
        raise ArrayTypeError(f"cannot write samples of {pixels.dtype}")
    pixels = np.ascontiguousarray(pixels)
    held = metadata._picture.metadata if metadata is not None and metadata._picture is not None else None
    picture = _Picture(prepared.width, prepared.height, 16 if pixels.dtype == np.uint16 else 8,
                       1 if pixels.ndim == 2 else pixels.shape[2], pixels.strides[0], pixels.ctypes.data, 0, held)
    error = ctypes.create_string_buffer(1024)
    flags = (0 if rgb else BLUE_FIRST) | (STRIP if strip else 0)
    if not _pictures().qvpWritePicture(os.fsencode(name), ctypes.byref(picture), int(quality), flags, error,
                                       len(error)):
        line = error.value.decode("utf-8", "replace")
        reason = line.split("': ", 1)[1] if "': " in line else line
        raise FileError(f"cannot write {name}: {reason}", reason, filename=name)


class Source:
    """A picture file read as the command reads its inputs: blue first,
    upright, sRGB, at the file's depth; ``pixels`` is H x W x 3, or H x W x 4
    when the file has an alpha that is not opaque everywhere. Its metadata
    (EXIF, XMP, IPTC) is held until close(), for write_image(metadata=...).

    With copy=False nothing is copied: ``pixels`` is the picture layer's own
    memory, valid until close(), and always H x W x 4 (opaque where the file
    has no alpha; ``has_alpha`` says whether it has one)."""

    def __init__(self, path: PathLike, copy: bool = True) -> None:
        self._picture = _Picture()
        self.pixels = _read(path, BLUE_FIRST | WITH_ALPHA, keep=self._picture, copy=copy)
        self.has_alpha = bool(self._picture.fileAlpha)
        if not self.has_alpha and copy:
            self.pixels = np.ascontiguousarray(self.pixels[:, :, :3])

    def close(self) -> None:
        if self._picture is not None:
            _pictures().qvpFreePicture(ctypes.byref(self._picture))
            self._picture = None

    def __enter__(self) -> "Source":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass


def read_for_engine(path: PathLike) -> np.ndarray:
    """A file's pixels as the command hands them to the engine (see Source), its metadata dropped."""
    with Source(path) as source:
        return source.pixels
