"""Ctrl-C while the engine works.

Python runs signal handlers between bytecodes of the main thread, and the
engine calls back into Python (the picture callback) in the middle of its
work. A KeyboardInterrupt raised inside that callback would be swallowed by
ctypes, the call would run on, and the picture of that wave would be lost
while the call still reported success. So while the main thread is inside an
engine call, SIGINT is only noted; the handler that was installed runs once
the call has returned, so the interrupt surfaces between calls, with every
picture the engine sent in place."""

import signal
import threading
from typing import Any, Optional


class DeferredInterrupts:
    """Context manager around one engine call (nests; only the outermost counts)."""

    def __init__(self) -> None:
        self._depth = 0
        self._previous: Any = None
        self._pending = False
        self._frame: Optional[Any] = None

    def _note(self, signum: int, frame: Any) -> None:
        self._pending, self._frame = True, frame

    def __enter__(self) -> "DeferredInterrupts":
        if threading.current_thread() is not threading.main_thread():
            return self  # signals are only ever handled on the main thread
        if self._depth == 0:
            previous = signal.getsignal(signal.SIGINT)
            if not callable(previous):
                return self  # ignored, or the default action: nothing of Python's to defer
            self._previous = previous
            self._pending, self._frame = False, None
            signal.signal(signal.SIGINT, self._note)
        self._depth += 1
        return self

    def __exit__(self, *exc: Any) -> bool:
        if self._depth == 0 or threading.current_thread() is not threading.main_thread():
            return False
        self._depth -= 1
        if self._depth:
            return False
        previous, self._previous = self._previous, None
        signal.signal(signal.SIGINT, previous)
        pending, frame = self._pending, self._frame
        self._pending, self._frame = False, None
        if pending:
            previous(signal.SIGINT, frame)  # the default handler raises KeyboardInterrupt here
        return False


deferred_interrupts = DeferredInterrupts()
