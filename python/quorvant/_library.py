"""Finding and loading libQuorvantEngine.so, its C functions, and the capture
of the diagnostics it prints on file descriptor 1."""

import ctypes
import os
import re
import sys
import sysconfig
import tempfile
import threading

from ._errors import FileError, QuorvantError

LIBRARY_NAME = "libQuorvantEngine.so"

# The picture callback: width, height, pixels, stride, channels, user value.
COPY_OUT = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int,
                            ctypes.c_int, ctypes.c_size_t)

# The 16-bit picture callback: the same with 16-bit samples.
COPY_OUT16 = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_uint16), ctypes.c_int,
                              ctypes.c_int, ctypes.c_size_t)

# The float image callback: width, height, samples, stride in bytes, samples per pixel, user value.
COPY_OUT_FLOAT = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_float), ctypes.c_int,
                                  ctypes.c_int, ctypes.c_size_t)

# Type codes of qvtGetParameterType and pixel layouts of qvtLoadImageFromMemory.
FLOAT, INT, UINT, BOOL = 0, 1, 2, 3
GREY, BGR, RGB, BGRA, RGBA = 1, 2, 3, 4, 5

_c_int_p = ctypes.POINTER(ctypes.c_int)
_PROTOTYPES = {
    "qvtSetParameter": (ctypes.c_char_p, ctypes.c_char_p),
    "qvtRestart": (),
    "qvtSetParameterBool": (ctypes.c_char_p, ctypes.c_int),
    "qvtGetParameter": (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int),
    "qvtGetParameterFloat": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_float)),
    "qvtGetParameterInt": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32)),
    "qvtGetParameterUINT": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)),
    "qvtGetParameterBool": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_bool)),
    "qvtGetMinMaxFloat": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_float)),
    "qvtGetMinMaxInt": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32)),
    "qvtGetMinMaxUINT": (ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_uint32)),
    "qvtGetComment": (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int),
    "qvtGetParameterName": (ctypes.c_uint, ctypes.c_char_p, ctypes.c_int),
    "qvtGetParameterType": (ctypes.c_char_p, _c_int_p),
    "qvtLoadImage": (ctypes.c_char_p,),
    "qvtLoadImageFromMemory": (ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int),
    "qvtSaveImage": (ctypes.c_char_p,),
    "qvtSetCopyOutFn": (COPY_OUT, ctypes.c_size_t),
    "qvtGetImageViaCallback": (ctypes.c_char_p, ctypes.c_uint, COPY_OUT, ctypes.c_size_t),
    "qvtGetImageSize": (_c_int_p, _c_int_p, _c_int_p),
    "qvtImageLoaded": (),
    "qvtActivate": (ctypes.c_char_p,),
    "qvtDeactivate": (ctypes.c_char_p,),
    "qvtSaveParameters": (ctypes.c_char_p,),
    "qvtLoadParameters": (ctypes.c_char_p,),
    "qvtResetParameters": (),
    "qvtActivation": (ctypes.c_char_p, ctypes.c_int),
    "qvtSetPixelLimit": (ctypes.c_uint64,),
    "qvtGetLastError": (ctypes.c_char_p, ctypes.c_int),
    "qvtLoadImageFromMemory16": (ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int),
    "qvtGetImage16ViaCallback": (ctypes.c_char_p, ctypes.c_uint, COPY_OUT16, ctypes.c_size_t),
}


def candidates():
    """The places searched for the library, in order."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = []
    env = os.environ.get("QUORVANT_LIBRARY")
    if env:
        return [env]
    found.append(os.path.join(here, LIBRARY_NAME))
    try:
        from . import _installed  # written by `make install`

        found.append(_installed.LIBRARY)
    except ImportError:
        pass
    # Run from a checkout: python/quorvant beside build/.
    found.append(os.path.join(here, "..", "..", "build", LIBRARY_NAME))
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in dict.fromkeys([sys.prefix, "/usr/local", "/usr"]):
        found.append(os.path.join(prefix, "lib", LIBRARY_NAME))
        if multiarch:
            found.append(os.path.join(prefix, "lib", multiarch, LIBRARY_NAME))
    return [os.path.normpath(p) for p in found]


def find_library():
    """The path of the library to load, or a QuorvantError naming every place tried."""
    tried = candidates()
    for path in tried:
        if os.path.isfile(path):
            return path
    if os.environ.get("QUORVANT_LIBRARY"):
        raise FileError(f"QUORVANT_LIBRARY names {tried[0]}, which is not a file")
    raise FileError(f"{LIBRARY_NAME} not found (set QUORVANT_LIBRARY to its path); looked in: " + ", ".join(tried))


class Capture:
    """Sends file descriptor 1 into a temporary file while engines run, so that
    their diagnostics can explain a failure and stay out of the user's
    standard output. File descriptor 1 is the process's: the first call to
    begin redirects it and the last to end puts it back, so engines working in
    several threads at once share one redirection; each call gets the text
    written while it ran (lines of engines running beside it included)."""

    def __init__(self):
        self._libc = ctypes.CDLL(None)
        self._libc.fflush.argtypes = [ctypes.c_void_p]
        self._file = tempfile.TemporaryFile()
        self._depth = 0
        self._saved = -1
        self.lock = threading.RLock()
        self.text = ""

    def begin(self):
        """Starts capturing (or joins the capture under way); gives the offset to pass to end."""
        with self.lock:
            if self._depth == 0:
                if sys.stdout is not None:
                    try:
                        sys.stdout.flush()
                    except (OSError, ValueError):
                        pass
                self._libc.fflush(None)
                self._file.seek(0)
                self._file.truncate()
                self._saved = os.dup(1)
                os.dup2(self._file.fileno(), 1)
            else:
                self._libc.fflush(None)
            self._depth += 1
            return os.fstat(self._file.fileno()).st_size

    def end(self, start):
        """The text written since begin gave start; stops capturing when no other call still captures."""
        with self.lock:
            self._libc.fflush(None)
            size = os.fstat(self._file.fileno()).st_size
            data = os.pread(self._file.fileno(), max(0, size - start), start)
            self._depth -= 1
            if self._depth == 0:
                os.dup2(self._saved, 1)
                os.close(self._saved)
                self._saved = -1
            self.text = data.decode("utf-8", "replace")
            return self.text

    def __enter__(self):
        self._start = self.begin()
        return self

    def __exit__(self, *exc):
        self.end(self._start)
        return False


# Lines that say why something failed, in the order of preference.
_CAUSES = [
    re.compile(r"^qvt\w+: "),
    re.compile(r"Could not"),
    re.compile(r"Error|Cannot open|cannot"),
    re.compile(r"FAILED|invalid|not set"),
]


def reason_in(text):
    """The line of the engine's output that best explains a failure."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    for pattern in _CAUSES:
        for line in lines:
            if pattern.search(line):
                return line
    return lines[-1] if lines else None


class Library:
    """One loaded copy of the engine library, its functions bound with their
    types. When the library has engine handles (qvtCreateEngine), each flat
    function qvtNAME also has its twin qvtEngineNAME, bound here as
    engine_function(name), taking the handle first."""

    def __init__(self, path, capture):
        self.path = path
        with capture:
            try:
                self._cdll = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
            except OSError as error:
                raise FileError(f"cannot load {path}", str(error), filename=path) from None
        for name, argtypes in _PROTOTYPES.items():
            try:
                fn = getattr(self._cdll, name)
            except AttributeError:
                raise QuorvantError(f"{path} lacks {name}: an engine library too old for this package") from None
            fn.argtypes = argtypes
            fn.restype = ctypes.c_int
            setattr(self, name, fn)
        # Later additions, bound when the library has them.
        self.has_float_images = hasattr(self._cdll, "qvtGetImageFloatViaCallback")
        if self.has_float_images:
            _PROTOTYPES.setdefault("qvtGetImageFloatViaCallback",
                                   (ctypes.c_char_p, ctypes.c_uint, COPY_OUT_FLOAT, ctypes.c_size_t))
            fn = self._cdll.qvtGetImageFloatViaCallback
            fn.argtypes, fn.restype = _PROTOTYPES["qvtGetImageFloatViaCallback"], ctypes.c_int
            self.qvtGetImageFloatViaCallback = fn
        self.has_stage_list = hasattr(self._cdll, "qvtGetStageName") and hasattr(self._cdll, "qvtGetStageImageName")
        if self.has_stage_list:
            _PROTOTYPES.setdefault("qvtGetStageName", (ctypes.c_uint, ctypes.c_char_p, ctypes.c_int))
            _PROTOTYPES.setdefault("qvtGetStageImageName", (ctypes.c_char_p, ctypes.c_uint, ctypes.c_char_p,
                                                            ctypes.c_int))
            for name in ("qvtGetStageName", "qvtGetStageImageName"):
                fn = getattr(self._cdll, name)
                fn.argtypes, fn.restype = _PROTOTYPES[name], ctypes.c_int
                setattr(self, name, fn)
        self.has_handles = hasattr(self._cdll, "qvtCreateEngine") and hasattr(self._cdll, "qvtDestroyEngine")
        self._twins = {}
        if self.has_handles:
            self.qvtCreateEngine = self._cdll.qvtCreateEngine
            self.qvtCreateEngine.argtypes, self.qvtCreateEngine.restype = (), ctypes.c_void_p
            self.qvtDestroyEngine = self._cdll.qvtDestroyEngine
            self.qvtDestroyEngine.argtypes, self.qvtDestroyEngine.restype = (ctypes.c_void_p,), None

    def engine_function(self, name):
        """The twin of flat function name that takes an engine handle first."""
        fn = self._twins.get(name)
        if fn is None:
            fn = getattr(self._cdll, "qvtEngine" + name[3:])
            fn.argtypes = (ctypes.c_void_p, *_PROTOTYPES[name])
            fn.restype = ctypes.c_int
            self._twins[name] = fn
        return fn

    def unload(self, capture):
        """Unloads the library (its stages are destroyed); the object is unusable afterwards."""
        import _ctypes

        handle = self._cdll._handle
        self._cdll = None
        self._twins = {}
        for name in _PROTOTYPES:
            delattr(self, name)
        with capture:
            _ctypes.dlclose(handle)


_shared = None
_shared_lock = threading.Lock()


def shared():
    """The process's (Library, Capture): the library is loaded once, on first
    use, and unloaded at exit (its farewell lines captured)."""
    global _shared
    with _shared_lock:
        if _shared is None:
            import atexit

            capture = Capture()
            # Loaded on a thread of its own: the library leaves its default engine current
            # on the thread that loads it, and the flat qvtRestart on that thread then
            # leaves it pointing at the engine it replaced. No thread of ours keeps that state.
            loaded = []

            def load():
                try:
                    loaded.append(Library(find_library(), capture))
                except BaseException as error:
                    loaded.append(error)

            loader = threading.Thread(target=load, name="quorvant-load")
            loader.start()
            loader.join()
            if isinstance(loaded[0], BaseException):
                raise loaded[0]
            library = loaded[0]
            _shared = (library, capture)

            def unload():
                # Engines still alive go with the library; none may be destroyed after it.
                from .engine import _forget_engines
                from .files import _unload as _unload_pictures

                _forget_engines()
                _unload_pictures()
                library.unload(capture)

            atexit.register(unload)
        return _shared
