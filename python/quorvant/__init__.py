"""Quorvant from Python: photographs in, cartoon-like abstractions out.

    import quorvant
    cartoon = quorvant.abstract(picture)              # uint8 array, blue first
    comic = quorvant.abstract(picture, look="comic")  # a shipped look (quorvant.looks())
    engine = quorvant.Engine()                        # an engine of its own: load, set, look
    quorvant.batch(paths, "out/", workers=4)          # many files, many processes (or threads=True)

Arrays are H x W (grey), H x W x 3 or H x W x 4, blue first unless rgb=True,
of uint8, uint16 or float32/float64 in [0, 1]. Failures raise QuorvantError
subclasses that are also the standard exceptions: KeyError for an unknown
parameter or stage, ValueError for a value outside its range or an array of
a bad shape, TypeError for a wrong type or dtype, OSError for files; each
keeps the engine's line as ``reason``.

The library is the one inside this package (pip builds it), or the one named
by QUORVANT_LIBRARY, where `make install` put it, in a checkout's build/
folder, or in /usr/local/lib and /usr/lib.
"""

from ._errors import (ArrayError, ArrayTypeError, ArrayValueError, FileError, NoSuchImageError,
                      ParameterTypeError, ParameterValueError, QuorvantError, UnknownParameterError,
                      UnknownStageError)
from ._looks import looks
from .batch import Result, batch
from .engine import STAGES, Engine, Parameter, abstract, pixel_limit, set_pixel_limit
from .files import read_image, write_image

__all__ = ["abstract", "Engine", "Parameter", "STAGES", "looks", "batch", "Result", "read_image", "write_image",
           "pixel_limit", "set_pixel_limit", "QuorvantError", "UnknownParameterError", "UnknownStageError",
           "NoSuchImageError", "ParameterValueError", "ParameterTypeError", "ArrayError", "ArrayValueError",
           "ArrayTypeError", "FileError", "dask"]
__version__ = "0.1.0"


def __getattr__(name: str):
    # quorvant.dask imports Dask only when it is used.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'quorvant' has no attribute {name!r}")
