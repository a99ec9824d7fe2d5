"""Checking numpy pictures, laying them out for the engine, and giving the
engine's pictures back in the dtype the caller wants."""

import ctypes
from typing import Any, Optional

import numpy as np

from ._errors import ArrayTypeError, ArrayValueError
from ._library import BGR, BGRA, GREY, RGB, RGBA

# The dtypes a picture may have, and those a result may be asked for in.
TAKEN = (np.uint8, np.uint16, np.float32, np.float64)
GIVEN = TAKEN
_FULL = {np.dtype(np.uint8): 255, np.dtype(np.uint16): 65535, np.dtype(np.float32): 1.0, np.dtype(np.float64): 1.0}


def result_dtype(dtype: Any, default: np.dtype) -> np.dtype:
    """The dtype a result is asked for in (None: default), checked."""
    if dtype is None:
        return default
    try:
        wanted = np.dtype(dtype)
    except TypeError:
        raise ArrayTypeError(f"dtype={dtype!r} is not a numpy dtype; use uint8, uint16, float32 or float64") from None
    if wanted not in _FULL:
        raise ArrayTypeError(f"pictures come as uint8, uint16, float32 or float64, not {wanted}")
    return wanted


class Prepared:
    """A picture ready for qvtLoadImageFromMemory (depth 8) or
    qvtLoadImageFromMemory16 (depth 16): rows of samples whose stride may
    exceed the row (a crop of a larger array is used in place), the layout
    code, the dtype results default to, and the alpha plane to put back."""

    def __init__(self, pixels: np.ndarray, layout: int, alpha: Optional[np.ndarray], dtype: np.dtype) -> None:
        self.pixels = pixels
        self.layout = layout
        self.alpha = alpha
        self.dtype = dtype
        self.depth = 16 if pixels.dtype == np.uint16 else 8
        self.height, self.width = pixels.shape[:2]
        self.stride = pixels.strides[0]

    @property
    def address(self) -> int:
        return self.pixels.ctypes.data


def prepare(image: Any, rgb: bool = False, pixel_limit: Optional[int] = None, keep_alpha: bool = True) -> Prepared:
    """Checks an H x W, H x W x 1, H x W x 3 or H x W x 4 array (blue first
    unless rgb) of uint8, uint16 or float in [0, 1], and gives what the engine
    needs to load it. Floats go in as 16-bit samples (x * 65535, rounded).
    keep_alpha=False loads four channels without putting their alpha back
    (an opaque alpha that the picture's file does not have)."""
    if not isinstance(image, np.ndarray):
        if hasattr(image, "__array__") or isinstance(image, (list, tuple)):
            image = np.asarray(image)
        else:
            raise ArrayTypeError(f"a picture must be a numpy array or a file path, not {type(image).__name__}")
    if image.dtype not in _FULL:
        raise ArrayTypeError(f"a picture must have uint8 (0 to 255), uint16 (0 to 65535) or float32/float64 "
                             f"(0 to 1) pixels, not {image.dtype}")
    if image.ndim == 3 and image.shape[2] == 1:
        image = image[:, :, 0]
    if image.ndim == 2:
        layout = GREY
    elif image.ndim == 3 and image.shape[2] in (3, 4):
        if image.shape[2] == 3:
            layout = RGB if rgb else BGR
        else:
            layout = RGBA if rgb else BGRA
    else:
        raise ArrayValueError(f"a picture must be H x W (grey), H x W x 3 or H x W x 4, not of shape {image.shape}")
    if image.shape[0] == 0 or image.shape[1] == 0:
        raise ArrayValueError(f"a picture of shape {image.shape} has no pixels")
    if pixel_limit is not None and image.shape[0] * image.shape[1] > pixel_limit:
        raise ArrayValueError(f"a picture of {image.shape[1]} x {image.shape[0]} pixels is above the pixel limit of "
                              f"{pixel_limit} (quorvant.set_pixel_limit changes it)")
    given = image.dtype
    if given.kind == "f":
        if not np.all(np.isfinite(image)) or image.min() < 0 or image.max() > 1:
            raise ArrayValueError("a float picture must have samples from 0 to 1 (and no NaN or infinity); "
                                  f"this one has {np.nanmin(image):g} to {np.nanmax(image):g}")
        image = np.rint(image * 65535.0).astype(np.uint16)
        default = np.dtype(np.float32)
    else:
        default = given
    channels = 1 if image.ndim == 2 else image.shape[2]
    size = image.itemsize
    # Rows may lie apart (a crop), but each row's samples must be packed and aligned.
    packed_rows = (image.strides[0] >= image.shape[1] * channels * size and image.strides[0] % size == 0
                   and image.strides[1] == channels * size and (image.ndim == 2 or image.strides[2] == size)
                   and image.ctypes.data % size == 0)
    if not packed_rows:
        image = np.ascontiguousarray(image)
    alpha = None
    if channels == 4 and keep_alpha:
        alpha = image[:, :, 3].copy()
    return Prepared(image, layout, alpha, default)


def convert(samples: np.ndarray, dtype: np.dtype) -> np.ndarray:
    """Samples of one dtype in another, by full scale (255, 65535 or 1.0)."""
    if samples.dtype == dtype:
        return samples
    source, target = _FULL[samples.dtype], _FULL[dtype]
    if samples.dtype == np.uint8 and dtype == np.uint16:
        return samples.astype(np.uint16) * np.uint16(257)
    scaled = samples.astype(np.float64) * (target / source)
    if dtype.kind == "f":
        return scaled.astype(dtype)
    return np.rint(scaled).astype(dtype)


def finish(picture: np.ndarray, alpha: Optional[np.ndarray], rgb: bool, dtype: np.dtype) -> np.ndarray:
    """The engine's blue-first picture (uint8 or uint16) as the caller wants
    it: in dtype, red first when rgb, and with the loaded alpha plane put back
    when the sizes agree."""
    out = convert(picture, dtype)
    if rgb and out.ndim == 3 and out.shape[2] >= 3:
        out = out[:, :, ::-1]
    if alpha is not None and out.ndim == 3 and out.shape[:2] == alpha.shape:
        return np.dstack([out, convert(alpha, dtype)])
    return np.array(out, copy=True)  # a new array, whatever the caller does with it


def from_callback(width: int, height: int, pixels: Any, stride: int, channels: int, sample: type = np.uint8,
                  into: Optional[np.ndarray] = None) -> Optional[np.ndarray]:
    """A copy of the pixels a copy-out callback received, H x W x C (H x W for
    one channel) of uint8 or uint16 samples; written into the array into when
    it has that shape and dtype."""
    if width <= 0 or height <= 0 or stride <= 0 or channels <= 0 or not pixels:
        return None
    size = np.dtype(sample).itemsize
    raw = ctypes.cast(pixels, ctypes.POINTER(ctypes.c_ubyte))
    rows = np.ctypeslib.as_array(raw, shape=(height * stride,)).reshape(height, stride)
    view = rows[:, : width * channels * size].view(sample).reshape(height, width, channels)
    if channels == 1:
        view = view[:, :, 0]
    if into is not None and into.shape == view.shape and into.dtype == view.dtype:
        np.copyto(into, view)
        return into
    return view.copy()
