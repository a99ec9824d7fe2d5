"""Engines driven from Python: parameters, pictures, stage images and looks."""

import ctypes
import math
import numbers
import os
import tempfile
import threading
import warnings
import weakref
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _pixels
from ._errors import (ArrayValueError, FileError, NoSuchImageError, ParameterTypeError, ParameterValueError,
                      QuorvantError, UnknownParameterError, UnknownStageError)
from ._library import BOOL, COPY_OUT, COPY_OUT16, COPY_OUT_FLOAT, FLOAT, INT, UINT, reason_in, shared
from ._looks import resolve_look
from ._signals import deferred_interrupts

PathLike = Union[str, bytes, "os.PathLike[str]"]
Picture = np.ndarray

TYPE_NAMES = {FLOAT: "float", INT: "int", UINT: "uint", BOOL: "bool"}

# The stages and the names of their images, by index (the final picture is CopyOutProcess's).
STAGES: Dict[str, Tuple[str, ...]] = {
    "LoadProcess": ("Lab",),
    "BilateralProcess": ("temp", "out"),
    "DoGCSProcess": ("Center", "Surround"),
    "DoGProcess": ("Edges",),
    "SoftColorQuantizationProcess": ("Quantized",),
    "WarpSharpProcess": ("Sharpened", "WarpMap"),
    "CopyOutProcess": ("Final",),
}


class Parameter(NamedTuple):
    """One parameter: its name, type ('float', 'int', 'uint' or 'bool'),
    current value, the range a control should offer ((low, high), None for
    bool) and description."""

    name: str
    type: str
    value: Union[float, int, bool]
    range: Optional[Tuple[Union[float, int], Union[float, int]]]
    description: str


_TRUE = ("1", "true", "yes", "on")
_FALSE = ("0", "false", "no", "off")
_FLOAT_MAX = 3.4028234663852886e38


def _text_for(name: str, type_code: int, value: Any) -> str:
    """The text the engine should parse for value, checked against the type
    (the engine itself would read nonsense as 0): ParameterTypeError for a
    Python type the parameter cannot hold, ParameterValueError for text that
    is no value of the type or a number beyond the type's own limits."""
    kind = TYPE_NAMES.get(type_code, "?")

    def bad_type() -> ParameterTypeError:
        return ParameterTypeError(f"bad value {value!r} for {name} (expected {kind}, not {type(value).__name__})")

    def bad_value(why: str = "") -> ParameterValueError:
        return ParameterValueError(f"bad value {value!r} for {name} (expected {kind}{why})")

    if isinstance(value, str):
        text = value.strip()
        if type_code == BOOL:
            if text.lower() in _TRUE:
                return "1"
            if text.lower() in _FALSE:
                return "0"
            raise bad_value()
        try:
            value = float(text) if type_code == FLOAT else int(text, 10)
        except ValueError:
            raise bad_value() from None
    if type_code == BOOL:
        if isinstance(value, (bool, np.bool_)):
            return "1" if value else "0"
        if isinstance(value, numbers.Integral):
            if value in (0, 1):
                return "1" if value else "0"
            raise bad_value()
        raise bad_type()
    if isinstance(value, (bool, np.bool_)):
        raise bad_type()
    if type_code == FLOAT:
        if not isinstance(value, numbers.Real):
            raise bad_type()
        if not math.isfinite(value):
            raise bad_value()
        f = float(value)
        if abs(f) > _FLOAT_MAX:
            raise bad_value(", out of the float range")
        return repr(f)
    if not isinstance(value, numbers.Integral):
        raise bad_type()
    low, high = (-(2 ** 31), 2 ** 31 - 1) if type_code == INT else (0, 2 ** 32 - 1)
    if not low <= int(value) <= high:
        raise bad_value(f" from {low} to {high}")
    return str(int(value))


def _range_owner(name: str) -> str:
    """The parameter whose range holds for name: a stored history sigma
    ("BilatSigmaH3") answers to its sigma ("BilatSigmaH")."""
    for sigma in ("BilatSigmaH", "BilatSigmaV"):
        if name.startswith(sigma) and len(name) > len(sigma) and name[len(sigma):].isdigit():
            return sigma
    return name


class _CallDepth(threading.local):
    """How deep this thread is inside engine calls (a picture callback may call again)."""

    depth = 0

    def __enter__(self) -> None:
        self.depth += 1

    def __exit__(self, *exc: Any) -> None:
        self.depth -= 1


_calls = _CallDepth()
# Handles of engines that were collected, to be destroyed outside every engine call.
_doomed: List[int] = []


def _destroy_doomed(lib: Any, capture: Any) -> None:
    while _doomed:
        try:
            handle = _doomed.pop()
        except IndexError:
            return
        with capture:
            lib.qvtDestroyEngine(handle)


def _path(path: PathLike) -> bytes:
    return os.fsencode(os.fspath(path))


def _handles_available() -> bool:
    return shared()[0].has_handles


class Engine:
    """An engine: the stage graph of the library, its parameters and its picture.

    Every change re-executes the stages that depend on it before the call
    returns; the new final picture is kept and ``picture()`` returns a copy.
    A failing call raises a QuorvantError that is also the standard exception
    for it (KeyError for an unknown name, ValueError for a value outside its
    range, TypeError for a wrong type, OSError for files) with the engine's
    line as ``reason``. The engine's diagnostics are kept off standard output;
    ``verbose = True`` passes them through.

    With a library that has engine handles each ``Engine()`` is an engine of
    its own, and engines may work in different threads at once (one engine
    is used by one thread at a time; its lock makes other threads wait);
    ``Engine.default()`` is the library's default engine, the one the flat C
    functions drive. With an older library ``Engine()`` is that one default
    engine.

    >>> engine = quorvant.Engine()
    >>> engine.load(numpy.zeros((30, 40, 3), numpy.uint8))
    >>> engine["QuantLevels"] = 5
    >>> engine.picture().shape
    (30, 40, 3)
    >>> engine["QuantLevels"] = 50
    Traceback (most recent call last):
    ...
    quorvant._errors.ParameterValueError: QuantLevels=50 is outside the range of QuantLevels, 2 .. 20 ...
    """

    _default: Optional["Engine"] = None
    _default_lock = threading.Lock()

    def __new__(cls) -> "Engine":
        if not _handles_available():
            return cls.default()
        engine = super().__new__(cls)
        engine._start(handle=True)
        return engine

    def __init__(self) -> None:
        pass  # everything is set up once, in _start

    @classmethod
    def default(cls) -> "Engine":
        """The library's default engine (the one the flat C functions drive): the same object on every call."""
        with cls._default_lock:
            if cls._default is None:
                engine = super().__new__(cls)
                engine._start(handle=False)
                cls._default = engine
            return cls._default

    # ---- life cycle ----

    def _start(self, handle: bool) -> None:
        self._lock = threading.RLock()
        self._lib, self._capture = shared()
        self._verbose = False
        self._output = ""
        self._handle: Optional[int] = None
        self._closed = False
        self._on_picture = COPY_OUT(self._receive)
        if handle:
            with self._capture:
                self._handle = self._lib.qvtCreateEngine()
            if not self._handle:
                raise QuorvantError("cannot create an engine", reason_in(self._capture.text), self._capture.text)
            with _engines_lock:
                _engines.add(self)
            if _pixel_limit != 100_000_000:
                self._call("qvtSetPixelLimit", _pixel_limit, what="cannot set the pixel limit")
        self._fresh_state()
        self._call("qvtSetCopyOutFn", self._on_picture, 0, what="cannot set the picture callback")

    def _fresh_state(self) -> None:
        self._picture: Optional[np.ndarray] = None
        self._buffer: Optional[np.ndarray] = None
        self._alpha: Optional[np.ndarray] = None
        self._dtype = np.dtype(np.uint8)
        self._shape: Tuple[int, int] = (0, 0)
        self._waves = 0

    def close(self) -> None:
        """Destroys an engine of its own (the default engine stays); it is unusable afterwards."""
        with self._lock:
            if getattr(self, "_handle", None) and not self._closed:
                self._closed = True
                with self._capture:
                    self._lib.qvtDestroyEngine(self._handle)
                self._handle = None

    def __del__(self) -> None:
        # The collector may run inside another engine's picture callback: the handle is
        # destroyed at the next call that starts outside every engine call.
        handle = getattr(self, "_handle", None)
        if handle and not getattr(self, "_closed", True):
            self._closed = True
            _doomed.append(handle)

    def __enter__(self) -> "Engine":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def restart(self) -> None:
        """Starts afresh: every parameter, stage switch and picture goes back to
        the state of a new engine."""
        with self._lock:
            self._fresh_state()
            self._call("qvtRestart", what="cannot restart the engine")
            self._call("qvtSetCopyOutFn", self._on_picture, 0, what="cannot set the picture callback")

    @property
    def library(self) -> str:
        """The path of the loaded libQuorvantEngine.so."""
        return self._lib.path

    @property
    def is_default(self) -> bool:
        """True for the library's default engine."""
        return self._handle is None

    @property
    def verbose(self) -> bool:
        """True: the engine's diagnostic lines are copied to standard output after each call."""
        return self._verbose

    @verbose.setter
    def verbose(self, on: bool) -> None:
        self._verbose = bool(on)

    @property
    def output(self) -> str:
        """Everything the engine printed during the last call."""
        return self._output

    def __repr__(self) -> str:
        which = "default" if self._handle is None else f"handle 0x{self._handle:x}"
        if self._closed:
            return f"<quorvant.Engine {which}, closed>"
        picture = f"picture {self._shape[0]} x {self._shape[1]} (H x W)" if self._shape != (0, 0) else "no picture"
        return f"<quorvant.Engine {which}, {picture}>"

    def _function(self, name: str) -> Callable[..., int]:
        if self._handle is None:
            return getattr(self._lib, name)
        twin = self._lib.engine_function(name)
        handle = self._handle
        return lambda *args: twin(handle, *args)

    def _raw(self, name: str, *args: Any) -> int:
        """Calls a C function of this engine with its output captured; gives its result."""
        if _doomed and not _calls.depth:
            _destroy_doomed(self._lib, self._capture)
        with self._lock, _calls:
            if self._closed:
                raise QuorvantError("the engine has been closed")
            with deferred_interrupts:
                start = self._capture.begin()
                try:
                    result = self._function(name)(*args)
                finally:
                    self._output = self._capture.end(start)
            if self._verbose and self._output:
                os.write(1, self._output.encode())
            return result

    def _call(self, name: str, *args: Any, what: str, success: Callable[[int], bool] = lambda r: r == 1,
              error: type = QuorvantError, **extra: Any) -> int:
        result = self._raw(name, *args)
        if not success(result):
            raise error(what, reason_in(self._output), self._output, **extra)
        return result

    def _file_reason(self) -> Optional[str]:
        """Why the last picture load or save failed: the engine's last error
        (qvtGetLastError), else the best line of its output, which is kept."""
        output = self._output
        buffer = ctypes.create_string_buffer(1024)
        found = self._raw("qvtGetLastError", buffer, len(buffer)) == 1 and buffer.value
        self._output = output
        return buffer.value.decode("utf-8", "replace") if found else reason_in(output)

    def _receive(self, width: int, height: int, pixels: Any, stride: int, channels: int, user: int) -> None:
        # The kept picture is private (callers get copies), so its buffer is reused.
        picture = _pixels.from_callback(width, height, pixels, stride, channels, np.uint8, self._buffer)
        self._picture = picture
        if picture is not None:
            self._buffer = picture
        self._waves += 1

    # ---- pictures ----

    def load(self, image: Union[PathLike, np.ndarray], rgb: bool = False) -> None:
        """Loads a picture and recomputes everything.

        image: a file path (read as quorvant.read_image reads it, upright and
        in sRGB, at its depth, as the quorvant command reads it) or an array,
        H x W (grey), H x W x 3 or H x W x 4 (its alpha is put back on
        picture()), blue first unless rgb, of uint8, uint16 (loaded at full
        depth) or float32/float64 in [0, 1]. A picture that cannot be loaded
        raises (FileError for a file, ArrayValueError or ArrayTypeError for an
        array) and the previous picture stays.

        >>> engine.load(numpy.full((20, 30), 0.5, numpy.float32))
        >>> engine.shape, engine.picture().dtype
        ((20, 30), dtype('float32'))
        """
        with self._lock:
            if isinstance(image, (str, bytes, os.PathLike)):
                self._load_file(image)
            else:
                self._load_prepared(_pixels.prepare(image, rgb, pixel_limit()))

    def _load_file(self, image: PathLike) -> None:
        # Read by the hosts' picture layer, then loaded from memory: the command's own way.
        from .files import read_for_engine

        self._load_prepared(_pixels.prepare(read_for_engine(image), False, pixel_limit()))

    def _load_prepared(self, prepared: _pixels.Prepared) -> None:
        with self._lock:
            waves = self._waves
            name = "qvtLoadImageFromMemory16" if prepared.depth == 16 else "qvtLoadImageFromMemory"
            result = self._raw(name, prepared.address, prepared.width, prepared.height, prepared.stride,
                               prepared.layout)
            if result != 1:
                raise ArrayValueError("cannot load the picture", reason_in(self._output), self._output)
            self._loaded(waves, prepared.alpha, prepared.dtype)

    def _loaded(self, waves: int, alpha: Optional[np.ndarray], dtype: np.dtype) -> None:
        # A load that sent no picture (the final stage switched off) leaves none to return.
        if self._waves == waves:
            self._picture = None
        self._alpha = alpha
        self._dtype = dtype
        height, width = ctypes.c_int(), ctypes.c_int()
        self._raw("qvtGetImageSize", ctypes.byref(width), ctypes.byref(height), None)
        self._shape = (height.value, width.value)

    @property
    def loaded(self) -> bool:
        """True when a picture is loaded."""
        return self._raw("qvtImageLoaded") == 1

    @property
    def shape(self) -> Tuple[int, int]:
        """(height, width) of the loaded picture, as numpy orders them; (0, 0) before any."""
        return self._shape

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) of the loaded picture. Deprecated: use shape, which is (height, width)."""
        warnings.warn("Engine.size is (width, height); use Engine.shape, which is (height, width)",
                      DeprecationWarning, stacklevel=2)
        return self._shape[1], self._shape[0]

    def picture(self, rgb: bool = False, dtype: Any = None) -> Picture:
        """A copy of the final picture: H x W x 3 blue first (red first when
        rgb), H x W x 4 when the loaded array had alpha; in dtype (uint8,
        uint16, float32 or float64), by default that of the loaded array
        (float32 for a float array, uint8 for a file). uint16 and float
        pictures come from the engine's 16-bit output, not from the 8 bits.

        >>> engine.picture(dtype=numpy.uint16).max() <= 65535
        True
        """
        with self._lock:
            wanted = _pixels.result_dtype(dtype, self._dtype)
            if self._picture is None:
                raise QuorvantError("no picture yet: load one first")
            if wanted == np.uint8:
                return _pixels.finish(self._picture, self._alpha, rgb, wanted)
            return _pixels.finish(self._stage16("CopyOutProcess", 0), self._alpha, rgb, wanted)

    def _kept_picture(self) -> Picture:
        """The final 8-bit picture as the engine keeps it, not copied: only
        for reading under the engine's lock, until its next wave."""
        if self._picture is None:
            raise QuorvantError("no picture yet: load one first")
        return self._picture

    def stages(self) -> Dict[str, Tuple[str, ...]]:
        """The stages in the order the pictures flow through them, each with the
        names of its images by index, as the engine lists them (STAGES for a
        library without the list)."""
        if not getattr(self._lib, "has_stage_list", False):
            return dict(STAGES)
        found: Dict[str, Tuple[str, ...]] = {}
        buffer = ctypes.create_string_buffer(256)
        with self._lock:
            while self._raw("qvtGetStageName", len(found), buffer, len(buffer)):
                stage = buffer.value.decode()
                images: List[str] = []
                while self._raw("qvtGetStageImageName", stage.encode(), len(images), buffer, len(buffer)):
                    images.append(buffer.value.decode())
                found[stage] = tuple(images)
        return found

    def _check_stage(self, name: str, index: int) -> None:
        if not isinstance(name, str):
            raise ParameterTypeError(f"a stage name is a str, not {type(name).__name__}")
        stages = self.stages()
        if name not in stages:
            raise UnknownStageError(f"unknown stage '{name}' (stages: {', '.join(stages)})")
        images = stages[name]
        if not isinstance(index, numbers.Integral) or isinstance(index, bool) or not 0 <= index < len(images):
            raise NoSuchImageError(f"no image {index!r} in stage '{name}' (it has {len(images)}: " +
                                   ", ".join(f"{i} {n}" for i, n in enumerate(images)) + ")")

    def _stage16(self, name: str, index: int) -> np.ndarray:
        got: List[Optional[np.ndarray]] = []

        def receive(width, height, pixels, stride, channels, user):
            got.append(_pixels.from_callback(width, height, pixels, stride, channels, np.uint16))

        callback = COPY_OUT16(receive)
        self._call("qvtGetImage16ViaCallback", name.encode(), index, callback, 0,
                   what=f"stage '{name}' has no image {index} (load a picture first)", error=NoSuchImageError)
        if not got or got[0] is None:
            raise NoSuchImageError(f"stage '{name}' has no picture (load one first)")
        return got[0]

    def _stage_raw(self, name: str, index: int) -> np.ndarray:
        if not getattr(self._lib, "has_float_images", False):
            raise QuorvantError(f"{self._lib.path} has no qvtGetImageFloatViaCallback: an engine library too old "
                                "for raw stage images")
        got: List[np.ndarray] = []

        def receive(width, height, pixels, stride, channels, user):
            if width > 0 and height > 0 and pixels:
                raw = ctypes.cast(pixels, ctypes.POINTER(ctypes.c_ubyte))
                rows = np.ctypeslib.as_array(raw, shape=(height * stride,)).reshape(height, stride)
                view = rows[:, : width * channels * 4].view(np.float32).reshape(height, width, channels)
                got.append(view[:, :, 0].copy() if channels == 1 else view.copy())

        callback = COPY_OUT_FLOAT(receive)
        self._call("qvtGetImageFloatViaCallback", name.encode(), index, callback, 0,
                   what=f"stage '{name}' has no image {index} (load a picture first)", error=NoSuchImageError)
        if not got:
            raise NoSuchImageError(f"stage '{name}' has no picture (load one first)")
        return got[0]

    def stage(self, name: str, index: int = 0, rgb: bool = False, dtype: Any = np.uint8,
              raw: bool = False) -> Picture:
        """Image index of a stage as display pixels: Lab images as blue, green,
        red (H x W x 3), lightness and edge images as grey (H x W); in dtype
        uint8 (the 8-bit display, as the command's --stage writes it), uint16
        (as the command's --stage with --depth 16) or float32/float64 (those
        16 bits over 65535). Stages and their images: LoadProcess (0 Lab),
        BilateralProcess (0 temp, 1 out), DoGCSProcess (0 Center,
        1 Surround), DoGProcess (0 Edges), SoftColorQuantizationProcess
        (0 Quantized), WarpSharpProcess (0 Sharpened, 1 WarpMap),
        CopyOutProcess (the final picture).

        raw=True gives the image as the engine holds it instead, float32 and
        unconverted: Lab images as H x W x 3 (L* from 0 to 100, a*, b*),
        lightness and edge images as H x W; for CopyOutProcess the Lab picture
        the final picture is converted from.

        >>> engine.stage("DoGProcess", 0).shape      # the edge lines
        (20, 30)
        >>> engine.stage("LoadProcess", 0, raw=True).dtype
        dtype('float32')
        """
        with self._lock:
            self._check_stage(name, index)
            if raw:
                return self._stage_raw(name, index)
            wanted = _pixels.result_dtype(dtype, np.dtype(np.uint8))
            if wanted != np.uint8:
                image = _pixels.convert(self._stage16(name, index), wanted)
                return image[:, :, ::-1].copy() if rgb and image.ndim == 3 else image
            got: List[Optional[np.ndarray]] = []

            def receive(width, height, pixels, stride, channels, user):
                got.append(_pixels.from_callback(width, height, pixels, stride, channels))

            callback = COPY_OUT(receive)
            self._call("qvtGetImageViaCallback", name.encode(), index, callback, 0,
                       what=f"stage '{name}' has no image {index} (load a picture first)", error=NoSuchImageError)
            if not got or got[0] is None:
                raise NoSuchImageError(f"stage '{name}' has no picture (load one first)")
            image = got[0]
            return image[:, :, ::-1].copy() if rgb and image.ndim == 3 else image

    def save(self, path: PathLike) -> None:
        """Writes the final picture; the format follows the extension."""
        path = os.fsdecode(os.fspath(path))
        with self._lock:
            if self._raw("qvtSaveImage", _path(path)) != 1:
                raise FileError(f"cannot write {path}", self._file_reason(), self._output, filename=path)

    # ---- parameters ----

    def _type(self, name: str) -> int:
        if not isinstance(name, str):
            raise ParameterTypeError(f"a parameter name is a str, not {type(name).__name__}")
        code = ctypes.c_int(-1)
        if not self._raw("qvtGetParameterType", name.encode(), ctypes.byref(code)):
            raise UnknownParameterError(f"unknown parameter '{name}' (see Engine().names())")
        return code.value

    def range(self, name: str) -> Optional[Tuple[Union[float, int], Union[float, int]]]:
        """The range a parameter's values must lie in, (low, high); None for a
        switch. The smoothing history (BilatSigmaH1, ...) has its sigma's."""
        with self._lock:
            return self._range(_range_owner(name), self._type(name))

    def _range(self, name: str, code: int) -> Optional[Tuple[Union[float, int], Union[float, int]]]:
        key = name.encode()
        if code == FLOAT:
            lo, hi = ctypes.c_float(), ctypes.c_float()
            if self._raw("qvtGetMinMaxFloat", key, ctypes.byref(lo), ctypes.byref(hi)):
                return (lo.value, hi.value)
        elif code == INT:
            lo, hi = ctypes.c_int32(), ctypes.c_int32()
            if self._raw("qvtGetMinMaxInt", key, ctypes.byref(lo), ctypes.byref(hi)):
                return (lo.value, hi.value)
        elif code == UINT:
            lo, hi = ctypes.c_uint32(), ctypes.c_uint32()
            if self._raw("qvtGetMinMaxUINT", key, ctypes.byref(lo), ctypes.byref(hi)):
                return (lo.value, hi.value)
        return None

    def check(self, name: str, value: Any, force: bool = False) -> str:
        """The text that setting name to value hands the engine. Raises
        UnknownParameterError (a KeyError) for an unknown name,
        ParameterTypeError (a TypeError) or ParameterValueError (a ValueError)
        for a value of the wrong type, and ParameterValueError for one outside
        the parameter's range unless force. Changes nothing."""
        with self._lock:
            code = self._type(name)
            text = _text_for(name, code, value)
            if force or code == BOOL:
                return text
            span = self._range(_range_owner(name), code)
            if span is None:
                return text
            low, high = span
            number = np.float32(float(text)) if code == FLOAT else int(text)
            if not (low <= number <= high):
                shown = f"{low:g} .. {high:g}" if code == FLOAT else f"{low} .. {high}"
                raise ParameterValueError(f"{name}={text} is outside the range of {_range_owner(name)}, {shown} "
                                          "(force=True uses it anyway)")
            return text

    def _set_text(self, name: str, text: str) -> None:
        self._call("qvtSetParameter", name.encode(), text.encode(), what=f"cannot set {name} to {text}")

    def set(self, name: str, value: Any, force: bool = False) -> None:
        """Sets a parameter, checked against its type and range (force: outside
        the range too), and recomputes what depends on it.

        >>> engine.set("DoGSigma", 12.0, force=True)   # beyond the range of 0 .. 10
        """
        with self._lock:
            self._set_text(name, self.check(name, value, force))

    def __setitem__(self, name: str, value: Any) -> None:
        """Sets a parameter, checked against its type and range, and recomputes what depends on it."""
        self.set(name, value)

    def __getitem__(self, name: str) -> Union[float, int, bool]:
        with self._lock:
            code = self._type(name)
            key = name.encode()
            out: Any
            if code == FLOAT:
                out = ctypes.c_float()
                self._call("qvtGetParameterFloat", key, ctypes.byref(out), what=f"cannot read {name}")
            elif code == INT:
                out = ctypes.c_int32()
                self._call("qvtGetParameterInt", key, ctypes.byref(out), what=f"cannot read {name}")
            elif code == UINT:
                out = ctypes.c_uint32()
                self._call("qvtGetParameterUINT", key, ctypes.byref(out), what=f"cannot read {name}")
            else:
                out = ctypes.c_bool()
                self._call("qvtGetParameterBool", key, ctypes.byref(out), what=f"cannot read {name}")
            return out.value

    def __contains__(self, name: object) -> bool:
        try:
            self._type(name)  # type: ignore[arg-type]
        except (UnknownParameterError, ParameterTypeError):
            return False
        return True

    def names(self) -> List[str]:
        """Every parameter name, in byte order."""
        names: List[str] = []
        buffer = ctypes.create_string_buffer(256)
        with self._lock:
            while self._raw("qvtGetParameterName", len(names), buffer, len(buffer)):
                names.append(buffer.value.decode())
        return names

    def parameters(self) -> List[Parameter]:
        """Every parameter as a Parameter(name, type, value, range, description)."""
        rows = []
        with self._lock:
            for name in self.names():
                code = self._type(name)
                comment = ctypes.create_string_buffer(4096)
                self._raw("qvtGetComment", name.encode(), comment, len(comment) - 1)
                rows.append(Parameter(name, TYPE_NAMES.get(code, "?"), self[name], self._range(name, code),
                                      comment.value.decode("utf-8", "replace")))
        return rows

    def iterate(self, count: int = 1) -> None:
        """Runs count further smoothing iterations (the BilatIterate button)."""
        if not isinstance(count, numbers.Integral) or isinstance(count, bool):
            raise ParameterTypeError(f"iterations must be a whole number, not {count!r}")
        if count < 0:
            raise ParameterValueError(f"iterations must be at least 0, not {count}")
        with self._lock:
            for _ in range(int(count)):
                self._call("qvtSetParameterBool", b"BilatIterate", 1, what="cannot iterate the smoothing")

    # ---- looks ----

    def save_look(self, path: PathLike) -> None:
        """Saves every parameter, the iterations included, as a look file."""
        path = os.fsdecode(os.fspath(path))
        self._call("qvtSaveParameters", _path(path), what=f"cannot write the look {path}",
                   success=lambda r: r == -1, error=FileError, filename=path)

    def load_look(self, look: PathLike) -> None:
        """Applies a look, a file or a shipped look's name (see quorvant.looks()),
        and replays its iterations on the loaded picture."""
        path = resolve_look(look)
        with self._lock:
            if not self.loaded:
                raise QuorvantError(f"cannot apply the look {path}: load a picture first")
            self._call("qvtLoadParameters", _path(path), what=f"cannot apply the look {path}", error=FileError,
                       filename=path)

    def reset(self) -> None:
        """Restores every parameter to its default and recomputes the picture."""
        self._call("qvtResetParameters", what="cannot reset the parameters")


_pixel_limit = 100_000_000
_HIGHEST_PIXEL_LIMIT = 1 << 28
# The engines of their own this package made, so a new pixel limit reaches each.
_engines: "weakref.WeakSet[Engine]" = weakref.WeakSet()
_engines_lock = threading.Lock()


def _forget_engines() -> None:
    """Marks every engine closed without destroying it: the library is about to unload, which destroys them."""
    with _engines_lock:
        for engine in list(_engines):
            engine._closed, engine._handle = True, None
    if Engine._default is not None:
        Engine._default._closed = True


def _set_picture_file_limit(pixels: int) -> None:
    from . import files

    files.set_pixel_limit(pixels)


def pixel_limit() -> int:
    """The most pixels a picture may have to be loaded (100000000 unless set_pixel_limit changed it)."""
    return _pixel_limit


def set_pixel_limit(pixels: int) -> None:
    """Sets the most pixels a picture may have to be loaded, for files and
    arrays alike, in every engine of the package, those made later included
    (0: the default, 100000000; at most 268435456).

    >>> quorvant.set_pixel_limit(50_000_000)
    """
    global _pixel_limit
    if not isinstance(pixels, numbers.Integral) or isinstance(pixels, bool):
        raise ParameterTypeError(f"a pixel limit is a whole number, not {pixels!r}")
    if not 0 <= pixels <= _HIGHEST_PIXEL_LIMIT:
        raise ParameterValueError(f"a pixel limit must lie from 0 to {_HIGHEST_PIXEL_LIMIT}, not {pixels}")
    with _engines_lock:
        engines = [Engine.default(), *[e for e in _engines if not e._closed]]
    for engine in engines:
        engine._call("qvtSetPixelLimit", int(pixels), what=f"cannot set the pixel limit to {pixels}")
    _pixel_limit = int(pixels) or 100_000_000
    _set_picture_file_limit(_pixel_limit)


def render(engine: Engine, load: Callable[[Engine], None], look: Optional[PathLike] = None, iterations: int = 0,
           parameters: Optional[Dict[str, Any]] = None, force: bool = False) -> None:
    """Computes a picture the way the quorvant command does: a fresh engine,
    the picture, the look, the parameters and the iterations; then, when any
    of them was given, the picture again from the look alone (values and
    iteration history) in a fresh engine, so that a saved look reproduces it.
    load(engine) loads the picture."""
    parameters = parameters or {}
    with engine._lock:
        look_path = resolve_look(look) if look is not None else None
        if not isinstance(iterations, numbers.Integral) or isinstance(iterations, bool):
            raise ParameterTypeError(f"iterations must be a whole number, not {iterations!r}")
        if iterations < 0:
            raise ParameterValueError(f"iterations must be at least 0, not {iterations}")
        engine.restart()
        # Names and values are checked against the fresh engine's types and ranges, before any work.
        texts = [(name, engine.check(name, value, force)) for name, value in parameters.items()]
        load(engine)
        if look_path is None and not texts and not iterations:
            return
        if look_path is not None:
            engine.load_look(look_path)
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


_local = threading.local()


def _engine_for_this_thread() -> Engine:
    """An engine for quorvant.abstract: one of this thread's own with engine
    handles (so threads work side by side), else the default engine."""
    if not _handles_available():
        return Engine.default()
    engine = getattr(_local, "engine", None)
    if engine is None:
        engine = _local.engine = Engine()
    return engine


def abstract(image: Union[PathLike, np.ndarray], look: Optional[PathLike] = None, iterations: int = 0,
             rgb: bool = False, dtype: Any = None, force: bool = False, **parameters: Any) -> Picture:
    """The abstraction of a picture as a new array.

    image: an array, H x W (grey), H x W x 3 or H x W x 4 (alpha is kept and
    put back on the result), in OpenCV's blue-green-red order (red first with
    rgb=True), of uint8, uint16 or float32/float64 in [0, 1]; or a file path.
    look: a look file or a shipped look's name (quorvant.looks()); iterations:
    further smoothing iterations; parameters: values by name, checked against
    their types and ranges (force=True lets values outside the ranges
    through), e.g. QuantLevels=5, DoGSigma=3.0, QuantColorShow=False. dtype:
    the result's (uint8, uint16, float32, float64), by default the input's
    (float32 for floats, uint8 for a file).

    Gives the same pixels as the quorvant command for the same picture and
    look (uint16 results those of its --depth 16). Each call starts from a
    fresh engine, so calls never see each other's values; it is safe from
    several threads at once.

    >>> cartoon = quorvant.abstract(picture, look="comic")
    >>> cartoon16 = quorvant.abstract(picture16, QuantLevels=5)   # uint16 in, uint16 out
    """
    engine = _engine_for_this_thread()
    with engine._lock:
        if isinstance(image, (str, bytes, os.PathLike)):
            render(engine, lambda e: e.load(image), look, iterations, parameters, force)
        else:
            prepared = _pixels.prepare(image, rgb, pixel_limit())
            render(engine, lambda e: e._load_prepared(prepared), look, iterations, parameters, force)
        return engine.picture(rgb=rgb, dtype=dtype)
