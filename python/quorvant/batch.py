"""Many picture files on one machine: worker processes (each with an engine
of its own), or threads when the library has engine handles."""

import concurrent.futures
import dataclasses
import multiprocessing
import multiprocessing.connection
import os
import signal
import sys
import time
import uuid
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

import numpy as np

from ._errors import FileError, QuorvantError

OUTPUT_SUFFIX = "-quorvant.png"
PathLike = Union[str, "os.PathLike[str]"]


@dataclasses.dataclass
class Result:
    """What became of one picture: ok with its output, size and seconds, or
    the error that stopped it."""

    input: str
    output: str
    ok: bool
    error: str = ""
    width: int = 0
    height: int = 0
    seconds: float = 0.0

    @property
    def shape(self) -> Tuple[int, int]:
        """(height, width) of the picture, as numpy orders them."""
        return self.height, self.width


def output_for(input_path: PathLike, out_dir: PathLike, suffix: str = OUTPUT_SUFFIX) -> str:
    """The output of an input, named as the quorvant command names it: NAME-quorvant.png."""
    stem = os.path.splitext(os.path.basename(os.fspath(input_path)))[0]
    return os.path.join(os.fspath(out_dir), stem + suffix)


def temporary_for(output_path: str) -> str:
    """A hidden name beside an output, of the same extension, to write it under
    before it is renamed into place."""
    folder, name = os.path.split(os.path.abspath(output_path))
    stem, extension = os.path.splitext(name)
    return os.path.join(folder, f".{stem}.{uuid.uuid4().hex[:12]}.part{extension}")


def _remove(path: Optional[str]) -> None:
    if path:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def abstract_file(input_path: PathLike, output_path: PathLike, look: Optional[PathLike] = None, iterations: int = 0,
                  parameters: Optional[Dict[str, Any]] = None, temporary: Optional[str] = None,
                  force: bool = False) -> Result:
    """Abstracts one picture file into another with an engine of this thread
    (the output is written under a temporary name beside itself and renamed
    into place, so a reader never sees half a file); never raises, the
    Result says what happened."""
    from .engine import _engine_for_this_thread, render

    input_path, output_path = os.fspath(input_path), os.fspath(output_path)
    start = time.perf_counter()
    result = Result(input_path, output_path, False)
    temporary = temporary or temporary_for(output_path)
    try:
        if os.path.abspath(input_path) == os.path.abspath(output_path):
            raise FileError(f"output {output_path} is the input itself; refusing to overwrite it")
        from . import _pixels
        from .engine import pixel_limit
        from .files import Source, write_image

        engine = _engine_for_this_thread()
        with engine._lock, Source(input_path) as source:
            prepared = _pixels.prepare(source.pixels, False, pixel_limit())
            render(engine, lambda e: e._load_prepared(prepared), look, iterations, parameters, force)
            # Written as the command writes its outputs: 8 bits, the input's alpha and
            # metadata kept, sRGB-tagged, by the picture layer.
            try:
                write_image(temporary, engine.picture(dtype=np.uint8), metadata=source)
                os.replace(temporary, output_path)
            finally:
                _remove(temporary)
            result.height, result.width = engine.shape
        result.ok = True
    except Exception as error:  # one bad picture must not stop the others
        result.error = str(error)
    result.seconds = time.perf_counter() - start
    return result


def _progress(total: int, description: str, progress: Optional[bool]):
    from tqdm import tqdm

    quiet = not sys.stderr.isatty() if progress is None else not progress
    return tqdm(total=total, desc=description, unit="picture", disable=quiet)


def _worker_main(connection, library: Optional[str]) -> None:
    """A worker process: abstracts the pictures the parent sends, one at a
    time, until the parent sends None or goes away. Ctrl-C is the parent's
    to handle."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    if library:
        os.environ["QUORVANT_LIBRARY"] = library
    connection.send("ready")
    while True:
        try:
            task = connection.recv()
        except (EOFError, OSError):
            return
        if task is None:
            return
        connection.send(abstract_file(*task))


class _Worker:
    """One spawned worker process, its end of the pipe and the picture it is on."""

    def __init__(self, context, library: Optional[str]) -> None:
        self.connection, child = context.Pipe()
        self.process = context.Process(target=_worker_main, args=(child, library), daemon=True)
        self.process.start()
        child.close()
        self.ready = False
        self.task: Optional[int] = None
        self.temporary: Optional[str] = None

    def stop(self) -> None:
        try:
            self.connection.send(None)
        except OSError:
            pass
        self.process.join(5)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()
        self.connection.close()


def _died(worker: _Worker) -> str:
    worker.process.join(5)
    code = worker.process.exitcode
    if code is not None and code < 0:
        try:
            how = signal.Signals(-code).name
        except ValueError:
            how = f"signal {-code}"
        return f"the worker process was killed by {how} while abstracting it (the other pictures went on)"
    return f"the worker process ended (exit {code}) while abstracting it (the other pictures went on)"


_START_FAILURE = ("quorvant.batch: worker processes end as they start; when a script calls quorvant.batch at its "
                  "top level, put the call under if __name__ == \"__main__\": (worker processes import the script)")


def _run_processes(tasks: List[Tuple], workers: int, library: Optional[str], finished) -> None:
    """Runs tasks in spawned worker processes; finished(k, result) for each. A
    worker that dies fails only the picture it was on (its temporary file is
    removed) and is replaced by a new one."""
    context = multiprocessing.get_context("spawn")
    pending = list(range(len(tasks)))[::-1]
    pool: List[_Worker] = []
    try:
        pool = [_Worker(context, library) for _ in range(workers)]
        while pending or any(w.task is not None for w in pool):
            for index, worker in enumerate(pool):
                if worker.task is None and pending and not worker.process.is_alive():
                    worker.stop()  # ended between pictures: a new one takes its place
                    pool[index] = worker = _Worker(context, library)
                if worker.task is None and pending:
                    k = pending.pop()
                    worker.task, worker.temporary = k, temporary_for(tasks[k][1])
                    worker.connection.send((*tasks[k][:5], worker.temporary, tasks[k][5]))
            busy = [w for w in pool if w.task is not None]
            ready = multiprocessing.connection.wait([w.connection for w in busy] + [w.process.sentinel for w in busy])
            for index, worker in enumerate(pool):
                if worker.task is None or (worker.connection not in ready and worker.process.sentinel not in ready):
                    continue
                message: Any = None
                try:
                    while worker.connection.poll():
                        message = worker.connection.recv()
                        if message == "ready":
                            worker.ready, message = True, None
                        elif isinstance(message, Result):
                            break
                except (EOFError, OSError):
                    message = None
                if isinstance(message, Result):
                    k, worker.task, worker.temporary = worker.task, None, None
                    finished(k, message)
                elif not worker.process.is_alive() or worker.process.sentinel in ready:
                    if not worker.ready:
                        raise QuorvantError(_START_FAILURE)
                    k = worker.task
                    _remove(worker.temporary)
                    inputs, output = tasks[k][0], tasks[k][1]
                    finished(k, Result(inputs, output, False, _died(worker)))
                    worker.connection.close()
                    pool[index] = _Worker(context, library)
    finally:
        for worker in pool:
            if worker.task is not None and worker.process.is_alive():
                worker.process.kill()
            worker.stop()
            _remove(worker.temporary)


def _run_threads(tasks: List[Tuple], workers: int, finished) -> None:
    with concurrent.futures.ThreadPoolExecutor(workers, thread_name_prefix="quorvant") as pool:
        futures = {pool.submit(abstract_file, *task[:5], None, task[5]): k for k, task in enumerate(tasks)}
        try:
            for future in concurrent.futures.as_completed(futures):
                finished(futures[future], future.result())
        except BaseException:
            for future in futures:
                future.cancel()
            raise


def batch(inputs: Iterable[PathLike], out_dir: PathLike, look: Optional[PathLike] = None,
          workers: Optional[int] = None, iterations: int = 0, suffix: str = OUTPUT_SUFFIX,
          progress: Optional[bool] = None, threads: bool = False, force: bool = False,
          **parameters: Any) -> List[Result]:
    """Abstracts picture files into out_dir (created when missing) as
    NAME-quorvant.png, and returns one Result per input, in order.

    The pictures are shared out among worker processes (spawned, each with
    an engine of its own; a worker that crashes fails only its picture and
    is replaced), or among threads with threads=True when the library has
    engine handles. workers: how many (default: the machine's cores, at
    most one a picture). look (a file or a shipped look's name), iterations,
    parameters and force as for quorvant.abstract. A progress bar goes to
    standard error when it is a terminal (progress=True/False forces it). A
    failed picture is reported by name in its Result and the others go on;
    no output is ever half-written and no temporary file is left behind.

    Worker processes import the calling script, so a script calls it under
    a main guard:

    >>> if __name__ == "__main__":
    ...     results = quorvant.batch(paths, "cartoons/", look="comic", workers=4)
    ...     failed = [r.input for r in results if not r.ok]
    """
    from ._looks import resolve_look
    from .engine import Engine, _handles_available

    inputs = [os.fspath(p) for p in inputs]
    if look is not None:
        look = os.path.abspath(resolve_look(look))
    # Unknown names and bad values are refused before any work.
    engine = Engine.default()
    for name, value in parameters.items():
        engine.check(name, value, force)
    os.makedirs(os.fspath(out_dir), exist_ok=True)
    outputs = [output_for(p, out_dir, suffix) for p in inputs]
    results: List[Optional[Result]] = [None] * len(inputs)
    if not inputs:
        return []
    workers = max(1, min(workers or os.cpu_count() or 1, len(inputs)))
    tasks = [(i, o, look, iterations, parameters, force) for i, o in zip(inputs, outputs)]
    with _progress(len(inputs), "quorvant", progress) as bar:
        def finished(k: int, result: Result) -> None:
            results[k] = result
            if not result.ok:
                bar.write(f"quorvant: {result.input}: {result.error}", file=sys.stderr)
            bar.update(1)

        if threads:
            if not _handles_available():
                raise QuorvantError("quorvant.batch(threads=True) needs a library with engine handles "
                                    "(qvtCreateEngine); this one has one engine a process")
            _run_threads(tasks, workers, finished)
        else:
            _run_processes(tasks, workers, engine.library, finished)
    return results  # type: ignore[return-value]
