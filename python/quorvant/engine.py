"""The engine of this process, driven from Python."""

import atexit
import collections
import ctypes
import math
import numbers
import os
import tempfile
import threading

import numpy as np

from . import _pixels
from ._library import BOOL, COPY_OUT, FLOAT, INT, UINT, Capture, Library, QuorvantError, find_library, reason_in

TYPE_NAMES = {FLOAT: "float", INT: "int", UINT: "uint", BOOL: "bool"}

Parameter = collections.namedtuple("Parameter", "name type value range description")
Parameter.__doc__ = """One parameter: its name, type ('float', 'int', 'uint' or 'bool'), current
value, the range a control should offer ((low, high), None for bool) and description."""

_TRUE = ("1", "true", "yes", "on")
_FALSE = ("0", "false", "no", "off")


def _text_for(name, type_code, value):
    """The text the engine should parse for value, checked against the type;
    the engine itself would read nonsense as 0."""
    kind = TYPE_NAMES.get(type_code, "?")

    def bad(why=""):
        return QuorvantError(f"bad value {value!r} for {name} (expected {kind}{why})")

    if isinstance(value, str):
        text = value.strip()
        if type_code == BOOL:
            if text.lower() in _TRUE:
                return "1"
            if text.lower() in _FALSE:
                return "0"
            raise bad()
        try:
            value = float(text) if type_code == FLOAT else int(text, 10)
        except ValueError:
            raise bad() from None
    if type_code == BOOL:
        if isinstance(value, (bool, np.bool_)) or (isinstance(value, numbers.Integral) and value in (0, 1)):
            return "1" if value else "0"
        raise bad()
    if isinstance(value, (bool, np.bool_)):
        raise bad()
    if type_code == FLOAT:
        if not isinstance(value, numbers.Real) or not math.isfinite(value):
            raise bad()
        f = float(value)
        if abs(f) > 3.4028234663852886e38:
            raise bad(", out of the float range")
        return repr(f)
    if not isinstance(value, numbers.Integral):
        raise bad()
    low, high = (-(2 ** 31), 2 ** 31 - 1) if type_code == INT else (0, 2 ** 32 - 1)
    if not low <= int(value) <= high:
        raise bad(f" from {low} to {high}")
    return str(int(value))


def _path(path):
    return os.fsencode(os.fspath(path))


class Engine:
    """The engine of this process: the library's stage graph, loaded once.

    One process holds one engine: the library keeps its stages and parameters
    in process-wide state, so ``Engine()`` always returns the same object, and
    work in parallel uses several processes (see ``quorvant.batch`` and
    ``quorvant.dask``), never threads. Calls from several threads are
    serialised by a lock.

    Every change re-executes the stages that depend on it before the call
    returns; the new final picture is kept and ``picture()`` returns a copy.
    A failing call raises ``QuorvantError`` with the engine's reason. The
    engine's diagnostics are kept off standard output; ``verbose = True``
    passes them through.
    """

    _instance = None
    _instance_lock = threading.Lock()

    def __new__(cls):
        with cls._instance_lock:
            if cls._instance is None:
                engine = super().__new__(cls)
                engine._start()
                cls._instance = engine
                atexit.register(engine._shutdown)
            return cls._instance

    # ---- life cycle ----

    def _start(self):
        self._lock = threading.RLock()
        self._capture = Capture()
        self._libc = ctypes.CDLL(None)
        self._library_path = find_library()
        self._on_picture = COPY_OUT(self._receive)
        self._lib = None
        self._load_library()

    def _load_library(self):
        self._lib = Library(self._library_path, self._capture)
        self._picture = None
        self._buffer = None
        self._alpha = None
        self._call("qvtSetCopyOutFn", self._on_picture, 0, what="cannot set the picture callback")

    def _shutdown(self):
        # Unloading at exit prints the engine's farewell; keep it captured.
        with self._lock:
            if self._lib is not None:
                self._lib.unload(self._capture)
                self._lib = None

    def restart(self):
        """Starts a fresh engine inside the loaded library (qvtRestart): every
        parameter, stage switch and picture goes back to the state of a fresh
        process."""
        with self._lock:
            self._picture = None
            self._buffer = None
            self._alpha = None
            self._call("qvtRestart", what="cannot restart the engine")
            self._call("qvtSetCopyOutFn", self._on_picture, 0, what="cannot set the picture callback")

    @property
    def library(self):
        """The path of the loaded libQuorvantEngine.so."""
        return self._library_path

    @property
    def verbose(self):
        """True: the engine's diagnostic lines are copied to standard output after each call."""
        return self._capture.passthrough

    @verbose.setter
    def verbose(self, on):
        self._capture.passthrough = bool(on)

    @property
    def output(self):
        """Everything the engine printed during the last call."""
        return self._capture.text

    def _call(self, name, *args, what, success=lambda r: r == 1):
        with self._lock:
            if self._lib is None:
                raise QuorvantError("the engine has been shut down")
            with self._capture:
                result = getattr(self._lib, name)(*args)
            if not success(result):
                text = self._capture.text
                raise QuorvantError(what, reason_in(text), text)
            return result

    def _receive(self, width, height, pixels, stride, channels, user):
        # The kept picture is private (callers get copies), so its buffer is reused.
        self._picture = _pixels.from_callback(width, height, pixels, stride, channels, self._buffer)
        if self._picture is not None:
            self._buffer = self._picture

    # ---- pictures ----

    def load(self, image, rgb=False):
        """Loads a picture and recomputes everything: a file path (read by the
        engine's file layer) or a uint8 array, H x W (grey), H x W x 3 or
        H x W x 4 (its alpha is put back on picture()), blue first unless rgb."""
        with self._lock:
            if isinstance(image, (str, bytes, os.PathLike)):
                path = os.fspath(image)
                if not os.path.isfile(path):
                    raise QuorvantError(f"cannot read {path}: no such file")
                self._picture = None
                self._call("qvtLoadImage", _path(path), what=f"cannot load {path}")
                self._alpha = None
            else:
                self._load_prepared(_pixels.prepare(image, rgb))

    def _load_prepared(self, prepared):
        with self._lock:
            self._picture = None
            self._call("qvtLoadImageFromMemory", prepared.pixels.ctypes.data, prepared.width, prepared.height,
                       prepared.stride, prepared.layout, what="cannot load the picture")
            self._alpha = prepared.alpha

    @property
    def loaded(self):
        """True when a picture is loaded."""
        with self._lock, self._capture:
            return self._lib.qvtImageLoaded() == 1

    @property
    def size(self):
        """(width, height) of the loaded picture, (0, 0) before any."""
        w, h = ctypes.c_int(), ctypes.c_int()
        self._call("qvtGetImageSize", ctypes.byref(w), ctypes.byref(h), None, what="no load stage")
        return w.value, h.value

    def picture(self, rgb=False):
        """A copy of the final picture, H x W x 3 blue first (red first when
        rgb), H x W x 4 when the loaded array had alpha."""
        with self._lock:
            if self._picture is None:
                raise QuorvantError("no picture yet: load one first")
            return _pixels.finish(self._picture, self._alpha, rgb)

    def stage(self, name, index=0, rgb=False):
        """Image index of a stage as 8-bit display pixels, e.g.
        ``stage("DoGProcess", 0)`` (the edge lines, H x W) or
        ``stage("LoadProcess", 0)`` (the loaded picture)."""
        got = []

        def receive(width, height, pixels, stride, channels, user):
            got.append(_pixels.from_callback(width, height, pixels, stride, channels))

        callback = COPY_OUT(receive)
        self._call("qvtGetImageViaCallback", name.encode(), index, callback, 0,
                   what=f"no image {index} in stage '{name}'")
        if not got or got[0] is None:
            raise QuorvantError(f"stage '{name}' has no picture (load one first)")
        image = got[0]
        return image[:, :, ::-1].copy() if rgb and image.ndim == 3 else image

    def save(self, path):
        """Writes the final picture; the format follows the extension."""
        path = os.fspath(path)
        self._call("qvtSaveImage", _path(path), what=f"cannot write {path}")

    # ---- parameters ----

    def _type(self, name):
        if not isinstance(name, str):
            raise QuorvantError(f"a parameter name is a str, not {type(name).__name__}")
        code = ctypes.c_int(-1)
        with self._lock, self._capture:
            found = self._lib.qvtGetParameterType(name.encode(), ctypes.byref(code))
        if not found:
            raise QuorvantError(f"unknown parameter '{name}' (see Engine().parameters())")
        return code.value

    def check(self, name, value):
        """The text that setting name to value hands the engine; raises for an
        unknown name or a value of the wrong type. Changes nothing."""
        return _text_for(name, self._type(name), value)

    def _set_text(self, name, text):
        self._call("qvtSetParameter", name.encode(), text.encode(), what=f"cannot set {name} to {text}")

    def __setitem__(self, name, value):
        """Sets a parameter, checked against its type, and recomputes what depends on it."""
        with self._lock:
            self._set_text(name, self.check(name, value))

    def __getitem__(self, name):
        with self._lock:
            code = self._type(name)
            key = name.encode()
            if code == FLOAT:
                out = ctypes.c_float()
                self._call("qvtGetParameterFloat", key, ctypes.byref(out), what=f"cannot read {name}")
                return out.value
            if code == INT:
                out = ctypes.c_int32()
                self._call("qvtGetParameterInt", key, ctypes.byref(out), what=f"cannot read {name}")
                return out.value
            if code == UINT:
                out = ctypes.c_uint32()
                self._call("qvtGetParameterUINT", key, ctypes.byref(out), what=f"cannot read {name}")
                return out.value
            out = ctypes.c_bool()
            self._call("qvtGetParameterBool", key, ctypes.byref(out), what=f"cannot read {name}")
            return out.value

    def __contains__(self, name):
        try:
            self._type(name)
        except QuorvantError:
            return False
        return True

    def names(self):
        """Every parameter name, in byte order."""
        names = []
        buffer = ctypes.create_string_buffer(256)
        with self._lock, self._capture:
            while self._lib.qvtGetParameterName(len(names), buffer, len(buffer)):
                names.append(buffer.value.decode())
        return names

    def parameters(self):
        """Every parameter as a Parameter(name, type, value, range, description)."""
        rows = []
        with self._lock:
            for name in self.names():
                code = self._type(name)
                key = name.encode()
                span = None
                with self._capture:
                    if code == FLOAT:
                        lo, hi = ctypes.c_float(), ctypes.c_float()
                        if self._lib.qvtGetMinMaxFloat(key, ctypes.byref(lo), ctypes.byref(hi)):
                            span = (lo.value, hi.value)
                    elif code == INT:
                        lo, hi = ctypes.c_int32(), ctypes.c_int32()
                        if self._lib.qvtGetMinMaxInt(key, ctypes.byref(lo), ctypes.byref(hi)):
                            span = (lo.value, hi.value)
                    elif code == UINT:
                        lo, hi = ctypes.c_uint32(), ctypes.c_uint32()
                        if self._lib.qvtGetMinMaxUINT(key, ctypes.byref(lo), ctypes.byref(hi)):
                            span = (lo.value, hi.value)
                    comment = ctypes.create_string_buffer(4096)
                    self._lib.qvtGetComment(key, comment, len(comment) - 1)
                rows.append(Parameter(name, TYPE_NAMES.get(code, "?"), self[name], span,
                                      comment.value.decode("utf-8", "replace")))
        return rows

    def iterate(self, count=1):
        """Runs count further smoothing iterations (the BilatIterate button)."""
        if not isinstance(count, numbers.Integral) or isinstance(count, bool) or count < 0:
            raise QuorvantError(f"iterations must be a whole number of at least 0, not {count!r}")
        for _ in range(int(count)):
            self._call("qvtSetParameterBool", b"BilatIterate", 1, what="cannot iterate the smoothing")

    # ---- looks ----

    def save_look(self, path):
        """Saves every parameter, the iterations included, as a look file."""
        path = os.fspath(path)
        self._call("qvtSaveParameters", _path(path), what=f"cannot write the look {path}",
                   success=lambda r: r == -1)

    def load_look(self, path):
        """Applies a look file and replays its iterations on the loaded picture."""
        path = os.fspath(path)
        if not os.path.isfile(path):
            raise QuorvantError(f"cannot read the look {path}: no such file")
        with self._lock:
            if not self.loaded:
                raise QuorvantError(f"cannot apply the look {path}: load a picture first")
            self._call("qvtLoadParameters", _path(path), what=f"cannot apply the look {path}")

    def reset(self):
        """Restores every parameter to its default and recomputes the picture."""
        with self._lock:
            self._call("qvtResetParameters", what="cannot reset the parameters")


def render(engine, load, look=None, iterations=0, parameters=None):
    """Computes a picture the way the quorvant command does: a fresh engine,
    the picture, the look, the parameters and the iterations; then, when any
    of them was given, the picture again from the look alone (values and
    iteration history) in a fresh engine, so that a saved look reproduces it.
    load(engine) loads the picture."""
    parameters = parameters or {}
    with engine._lock:
        if look is not None and not os.path.isfile(os.fspath(look)):
            raise QuorvantError(f"cannot read the look {os.fspath(look)}: no such file")
        if not isinstance(iterations, numbers.Integral) or isinstance(iterations, bool) or iterations < 0:
            raise QuorvantError(f"iterations must be a whole number of at least 0, not {iterations!r}")
        engine.restart()
        # Names and values are checked against the fresh engine's types, before any work.
        texts = [(name, engine.check(name, value)) for name, value in parameters.items()]
        load(engine)
        if look is None and not texts and not iterations:
            return
        if look is not None:
            engine.load_look(look)
        for name, text in texts:
            engine._set_text(name, text)
        engine.iterate(iterations)
        fd, combined = tempfile.mkstemp(prefix="quorvant-look-", suffix=".xml")
        os.close(fd)
        try:
            engine.save_look(combined)
            engine.restart()
            load(engine)
            engine.load_look(combined)
        finally:
            os.unlink(combined)


def abstract(image, look=None, iterations=0, rgb=False, **parameters):
    """The abstraction of a picture as a new array.

    image: a uint8 array, H x W (grey), H x W x 3 or H x W x 4 (alpha is kept
    and put back on the result), in OpenCV's blue-green-red order, or red first
    with rgb=True; or a file path. look: a look file to apply; iterations:
    further smoothing iterations; parameters: values by name, checked against
    their types (e.g. QuantLevels=5, DoGSigma=3.0, QuantColorShow=False).

    Gives the same pixels as the quorvant command for the same picture and
    look. The process's engine starts afresh for it (see Engine.restart)."""
    engine = Engine()
    if isinstance(image, (str, bytes, os.PathLike)):
        render(engine, lambda e: e.load(image), look, iterations, parameters)
    else:
        prepared = _pixels.prepare(image, rgb)
        render(engine, lambda e: e._load_prepared(prepared), look, iterations, parameters)
    return engine.picture(rgb=rgb)
