"""Checking numpy pictures and laying them out for the engine."""

import numpy as np

from ._library import BGR, BGRA, GREY, RGB, RGBA, QuorvantError


class ArrayError(QuorvantError, ValueError):
    """An array that is not a picture the engine can take."""


class Prepared:
    """A picture ready for qvtLoadImageFromMemory: rows of uint8 samples whose
    stride may exceed the row (a crop of a larger array is used in place),
    the layout code, and the alpha plane to put back on the result."""

    def __init__(self, pixels, layout, alpha):
        self.pixels = pixels
        self.layout = layout
        self.alpha = alpha
        self.height, self.width = pixels.shape[:2]
        self.stride = pixels.strides[0]


def prepare(image, rgb=False):
    """Checks an H x W, H x W x 1, H x W x 3 or H x W x 4 uint8 array (blue
    first unless rgb) and gives what the engine needs to load it."""
    if not isinstance(image, np.ndarray):
        if hasattr(image, "__array__") or isinstance(image, (list, tuple)):
            image = np.asarray(image)
        else:
            raise ArrayError(f"a picture must be a numpy array or a file path, not {type(image).__name__}")
    if image.dtype != np.uint8:
        raise ArrayError(f"a picture must have uint8 pixels (0 to 255), not {image.dtype}; "
                         "convert it first, e.g. with numpy.clip(a, 0, 255).astype(numpy.uint8)")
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
        raise ArrayError(f"a picture must be H x W (grey), H x W x 3 or H x W x 4, not of shape {image.shape}")
    if image.shape[0] == 0 or image.shape[1] == 0:
        raise ArrayError(f"a picture of shape {image.shape} has no pixels")
    channels = 1 if image.ndim == 2 else image.shape[2]
    # Rows may lie apart (a crop), but each row's samples must be packed.
    packed_rows = image.strides[0] >= image.shape[1] * channels and image.strides[1] == channels and (
        image.ndim == 2 or image.strides[2] == 1)
    if not packed_rows:
        image = np.ascontiguousarray(image)
    alpha = image[:, :, 3].copy() if channels == 4 else None
    return Prepared(image, layout, alpha)


def finish(bgr, alpha, rgb):
    """The engine's blue-first picture as the caller wants it: red first when
    rgb, and with the loaded alpha plane put back when the sizes agree."""
    out = bgr[:, :, ::-1] if rgb and bgr.ndim == 3 and bgr.shape[2] >= 3 else bgr
    if alpha is not None and out.ndim == 3 and out.shape[:2] == alpha.shape:
        return np.dstack([out, alpha])
    return out.copy()  # a new array, whatever the caller does with it


def from_callback(width, height, pixels, stride, channels, into=None):
    """A copy of the pixels a copy-out callback received, H x W x C (H x W for
    one channel); written into the array into when it has that shape."""
    if width <= 0 or height <= 0 or stride <= 0 or channels <= 0 or not pixels:
        return None
    rows = np.ctypeslib.as_array(pixels, shape=(height * stride,)).reshape(height, stride)
    view = rows[:, : width * channels].reshape(height, width, channels)
    if channels == 1:
        view = view[:, :, 0]
    if into is not None and into.shape == view.shape:
        np.copyto(into, view)
        return into
    return view.copy()
