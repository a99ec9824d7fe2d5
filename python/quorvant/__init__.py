"""Quorvant from Python: photographs in, cartoon-like abstractions out.

    import quorvant
    cartoon = quorvant.abstract(picture)          # uint8 array, blue first
    engine = quorvant.Engine()                    # live use: load, set, look
    quorvant.batch(paths, "out/", workers=4)      # many files, many processes

One process holds one engine: the C library keeps its stage graph in
process-wide state, so Engine() is always the same object and calls from
several threads wait for each other. Parallel work uses processes:
quorvant.batch spawns worker processes on this machine, quorvant.dask runs
tasks on the worker processes of a Dask cluster. Failures raise
QuorvantError with the engine's reason.

The library is found through QUORVANT_LIBRARY, beside this package, where
`make install` put it, in a checkout's build/ folder, or in /usr/local/lib
and /usr/lib.
"""

from ._library import QuorvantError
from ._pixels import ArrayError
from .batch import Result, batch
from .engine import Engine, Parameter, abstract
from .files import read_image, write_image

__all__ = ["abstract", "Engine", "Parameter", "QuorvantError", "ArrayError", "batch", "Result", "read_image",
           "write_image", "dask"]
__version__ = "0.1.0"


def __getattr__(name):
    # quorvant.dask imports Dask only when it is used.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'quorvant' has no attribute {name!r}")
