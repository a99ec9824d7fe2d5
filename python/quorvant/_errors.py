"""The exceptions of the package: one base class, QuorvantError, and beside it
the standard exception each failure is in Python's terms, so that
``except KeyError`` or ``except OSError`` catches what it should."""

from typing import Optional


class QuorvantError(Exception):
    """A call into the engine failed, or its arguments were refused before it.

    ``reason`` is the engine's own line about the failure (or ours, when the
    arguments were refused before the call) and ``output`` everything the
    engine printed during the call.

    >>> try:
    ...     quorvant.Engine()["NoSuchParameter"] = 1
    ... except KeyError as error:
    ...     print(error.reason)
    unknown parameter 'NoSuchParameter' (see Engine().names())
    """

    def __init__(self, message: str, reason: Optional[str] = None, output: str = "") -> None:
        text = message if not reason or reason in message else f"{message}: {reason}"
        super().__init__(text)
        self.message = text
        self.reason = reason or message
        self.output = output

    def __str__(self) -> str:
        # KeyError would show the repr of its argument; every class here shows the line itself.
        return self.message

    def __reduce__(self):
        # Pickled whole (Dask and process pools send exceptions between processes).
        return (_rebuild, (type(self), self.message, self.reason, self.output))


def _rebuild(cls, message, reason, output):
    error = cls.__new__(cls)
    QuorvantError.__init__(error, message, None, output)
    error.reason = reason
    return error


class UnknownParameterError(QuorvantError, KeyError):
    """A parameter name the engine does not have (names are case-sensitive)."""


class UnknownStageError(QuorvantError, KeyError):
    """A stage name the engine does not have."""


class NoSuchImageError(QuorvantError, IndexError):
    """A stage that exists but has no image of that index."""


class ParameterValueError(QuorvantError, ValueError):
    """A value outside the parameter's range, or text that is no value of its type.
    The message names the range, e.g. "QuantLevels=50 is outside the range of
    QuantLevels, 2 .. 20"."""


class ParameterTypeError(QuorvantError, TypeError):
    """A value of a Python type the parameter cannot hold (None, a float for a count)."""


class ArrayError(QuorvantError):
    """An array that is not a picture the engine can take (see the two kinds below)."""


class ArrayValueError(ArrayError, ValueError):
    """An array of a shape that is no picture, without pixels, with more pixels
    than the pixel limit, or a float picture with samples outside [0, 1]."""


class ArrayTypeError(ArrayError, TypeError):
    """An array of a dtype the engine cannot take (uint8, uint16, float32 and float64 are taken)."""


class FileError(QuorvantError, OSError):
    """A picture, look or library file that could not be read, written or loaded; ``filename`` is its path."""

    def __init__(self, message: str, reason: Optional[str] = None, output: str = "",
                 filename: Optional[str] = None) -> None:
        QuorvantError.__init__(self, message, reason, output)
        self.filename = filename

    def __reduce__(self):
        return (_rebuild_file, (self.message, self.reason, self.output, self.filename))


def _rebuild_file(message, reason, output, filename):
    error = FileError(message, None, output, filename)
    error.reason = reason
    return error
