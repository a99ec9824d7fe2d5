"""Many picture files on one machine: worker processes (each with an engine
of its own), or threads when the library has engine handles."""

import concurrent.futures
import dataclasses
import multiprocessing
import multiprocessing.connection
import os
import signal
import sys
import threading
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
        # The engine loads the picture layer's own memory (four channels; an
        # alpha the file does not have is not put back) and the output is
        # written from the engine's kept picture: no copy of either.
        with engine._lock, Source(input_path, copy=False) as source:
            prepared = _pixels.prepare(source.pixels, False, pixel_limit(), keep_alpha=source.has_alpha)
            render(engine, lambda e: e._load_prepared(prepared), look, iterations, parameters, force)
            # Written as the command writes its outputs: 8 bits, the input's alpha and
            # metadata kept, sRGB-tagged, by the picture layer.
            final = engine.picture(dtype=np.uint8) if source.has_alpha else engine._kept_picture()
            try:
                write_image(temporary, final, metadata=source)
                os.replace(temporary, output_path)
            finally:
                _remove(temporary)
            result.height, result.width = engine.shape
        result.ok = True
    except Exception as error:  # one bad picture must not stop the others
        result.error = str(error)
    result.seconds = time.perf_counter() - start
    return result


class _NoProgress:
    """What a progress bar offers when none is shown: lines still go out."""

    def __enter__(self) -> "_NoProgress":
        return self

    def __exit__(self, *exc: Any) -> None:
        pass

    def update(self, count: int = 1) -> None:
        pass

    @staticmethod
    def write(text: str, file: Any = None) -> None:
        print(text, file=file or sys.stdout)


def _progress(total: int, description: str, progress: Optional[bool]):
    quiet = not sys.stderr.isatty() if progress is None else not progress
    if quiet:
        return _NoProgress()  # without importing tqdm, a twentieth of a second
    from tqdm import tqdm

    return tqdm(total=total, desc=description, unit="picture")


def _worker_main(connection, library: Optional[str], engine_threads: int, at_once: int) -> None:
    """A worker process: abstracts the pictures the parent sends, up to
    at_once at a time (each on a thread with an engine of its own, all
    sharing the engine's engine_threads worker threads), until the parent
    sends None or goes away. Each result goes back as (index, Result).
    Ctrl-C is the parent's to handle."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    if library:
        os.environ["QUORVANT_LIBRARY"] = library
    # Read when the engine starts its threads, on the first picture; a
    # thread count the user gave the engine wins.
    os.environ.setdefault("QUORVANT_THREADS", str(engine_threads))
    sending = threading.Lock()

    def run(k: int, task: Tuple) -> None:
        try:
            result = abstract_file(*task)
            with sending:
                connection.send((k, result))
        except OSError:
            pass  # the parent went away
        except BaseException:
            # A result that cannot go back would leave the parent waiting for it:
            # the worker ends instead, which the parent sees and handles.
            os._exit(1)

    connection.send("ready")
    # One picture at a time runs on this thread, several on threads of their own.
    pool = concurrent.futures.ThreadPoolExecutor(at_once, thread_name_prefix="quorvant") if at_once > 1 else None
    try:
        while True:
            try:
                message = connection.recv()
            except (EOFError, OSError):
                return
            if message is None:
                break
            if pool:
                pool.submit(run, *message)
            else:
                run(*message)
    finally:
        if pool:
            pool.shutdown()
    # Every result has gone back and every output is in place: the worker
    # ends without the interpreter's and the libraries' tear-down, which took
    # about a tenth of a second a worker.
    os._exit(0)


class _Worker:
    """One spawned worker process, its end of the pipe and the pictures it is on."""

    def __init__(self, context, library: Optional[str], engine_threads: int, at_once: int) -> None:
        self.connection, child = context.Pipe()
        self.process = context.Process(target=_worker_main, args=(child, library, engine_threads, at_once),
                                       daemon=True)
        self.process.start()
        child.close()
        self.ready = False
        self.at_once = at_once
        self.tasks: Dict[int, str] = {}  # index -> temporary file
        self.alone = False  # on a picture that was on a worker that died with others

    def room(self) -> int:
        return 0 if self.alone else self.at_once - len(self.tasks)

    def ask_to_stop(self) -> None:
        try:
            self.connection.send(None)
        except OSError:
            pass

    def stop(self) -> None:
        self.ask_to_stop()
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


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# A picture's reading and writing run on one thread each (decoding, the PNG
# filter) while its engine wave runs on all the worker's threads; a worker
# keeps about one picture for every two engine threads going, so that the
# cores stay busy while some of its pictures are being read and written.
# Processes of 5 engine threads, as measured with bench/batch_bench.sh.
THREADS_A_WORKER = 5


def _sizing(count: int, workers: Optional[int], cores: int) -> Tuple[int, int, int]:
    """Worker processes, engine threads a worker and pictures at once a worker
    for count pictures: never more engine threads in all than cores. Asked
    for a number of workers, each takes one picture at a time."""
    if workers:
        workers = max(1, min(workers, count))
        return workers, max(1, cores // workers), 1
    threads = min(THREADS_A_WORKER, cores)
    at_once = max(1, (threads + 1) // 2)
    processes = max(1, min(cores // threads, -(-count // at_once)))
    return processes, threads, at_once


def _run_processes(tasks: List[Tuple], workers: int, engine_threads: int, at_once: int, library: Optional[str],
                   finished) -> None:
    """Runs tasks in spawned worker processes, up to at_once at a time on each;
    finished(k, result) for each. A worker that dies is replaced by a new one;
    when it was on one picture, that picture fails (its temporary file is
    removed); when it was on several, each of them is run again on a worker
    that runs it alone, so that only the picture that kills a worker fails."""
    context = multiprocessing.get_context("spawn")
    pending = list(range(len(tasks)))[::-1]
    again: List[int] = []  # pictures of a worker that died on several, to run alone

    def new_worker() -> _Worker:
        return _Worker(context, library, engine_threads, at_once)

    def send(worker: _Worker, k: int) -> None:
        temporary = temporary_for(tasks[k][1])
        worker.tasks[k] = temporary
        worker.connection.send((k, (*tasks[k][:5], temporary, tasks[k][5])))

    pool: List[_Worker] = []
    try:
        pool = [new_worker() for _ in range(workers)]
        while pending or again or any(w.tasks for w in pool):
            # One worker takes no new pictures while some wait to run alone, so that it is soon free for them.
            draining = min(pool, key=lambda w: len(w.tasks)) if again else None
            for index, worker in enumerate(pool):
                if not worker.tasks and (pending or again) and not worker.process.is_alive():
                    worker.stop()  # ended between pictures: a new one takes its place
                    pool[index] = worker = new_worker()
                if again and not worker.tasks:
                    worker.alone = True
                    send(worker, again.pop())
                while worker.room() > 0 and pending and worker is not draining:
                    send(worker, pending.pop())
            busy = [w for w in pool if w.tasks]
            ready = multiprocessing.connection.wait([w.connection for w in busy] + [w.process.sentinel for w in busy])
            for index, worker in enumerate(pool):
                if not worker.tasks or (worker.connection not in ready and worker.process.sentinel not in ready):
                    continue
                try:
                    while worker.tasks and worker.connection.poll():
                        message: Any = worker.connection.recv()
                        if message == "ready":
                            worker.ready = True
                        elif isinstance(message, tuple) and message[0] in worker.tasks:
                            k, result = message
                            del worker.tasks[k]
                            worker.alone = False
                            finished(k, result)
                except (EOFError, OSError):
                    pass
                if worker.tasks and (not worker.process.is_alive() or worker.process.sentinel in ready):
                    if not worker.ready:
                        raise QuorvantError(_START_FAILURE)
                    for temporary in worker.tasks.values():
                        _remove(temporary)
                    if len(worker.tasks) == 1:
                        k = next(iter(worker.tasks))
                        finished(k, Result(tasks[k][0], tasks[k][1], False, _died(worker)))
                    else:
                        again.extend(sorted(worker.tasks, reverse=True))
                    worker.tasks.clear()
                    worker.connection.close()
                    pool[index] = new_worker()
    finally:
        # All are told first, so that they end side by side.
        for worker in pool:
            if worker.tasks and worker.process.is_alive():
                worker.process.kill()
            worker.ask_to_stop()
        for worker in pool:
            worker.stop()
            for temporary in worker.tasks.values():
                _remove(temporary)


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

    The pictures are shared out among worker processes (spawned once for
    the batch, never more engine threads in all than the machine's cores; a
    worker that crashes fails only the picture that crashed it and is
    replaced), or among threads with threads=True when the library has
    engine handles. By default each worker process runs a few pictures at
    once, each with an engine of its own, on a share of the cores; with
    workers=N there are N processes (at most one a picture), each on one
    picture at a time with 1/N of the cores. With threads=True, workers is
    the number of threads (default: the machine's cores). look (a file or a shipped look's name), iterations,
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
            _run_threads(tasks, max(1, min(workers or _cores(), len(inputs))), finished)
        else:
            processes, engine_threads, at_once = _sizing(len(inputs), workers, _cores())
            _run_processes(tasks, processes, engine_threads, at_once, engine.library, finished)
    return results  # type: ignore[return-value]
