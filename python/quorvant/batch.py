"""Many picture files on one machine: a pool of worker processes, each with
the engine of its own process."""

import concurrent.futures
import dataclasses
import multiprocessing
import os
import sys
import tempfile
import time

from ._library import QuorvantError

OUTPUT_SUFFIX = "-quorvant.png"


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


def output_for(input_path, out_dir, suffix=OUTPUT_SUFFIX):
    """The output of an input, named as the quorvant command names it: NAME-quorvant.png."""
    stem = os.path.splitext(os.path.basename(os.fspath(input_path)))[0]
    return os.path.join(os.fspath(out_dir), stem + suffix)


def abstract_file(input_path, output_path, look=None, iterations=0, parameters=None):
    """Abstracts one picture file into another in this process's engine (the
    output is written beside itself and renamed into place, so a reader never
    sees half a file); never raises, the Result says what happened."""
    from .engine import Engine, render

    input_path, output_path = os.fspath(input_path), os.fspath(output_path)
    start = time.perf_counter()
    result = Result(input_path, output_path, False)
    try:
        if os.path.abspath(input_path) == os.path.abspath(output_path):
            raise QuorvantError(f"output {output_path} is the input itself; refusing to overwrite it")
        engine = Engine()
        with engine._lock:
            render(engine, lambda e: e.load(input_path), look, iterations, parameters)
            folder, name = os.path.split(os.path.abspath(output_path))
            stem, extension = os.path.splitext(name)
            fd, temporary = tempfile.mkstemp(prefix=f".{stem}.", suffix=extension, dir=folder)
            os.close(fd)
            try:
                engine.save(temporary)
                os.replace(temporary, output_path)
            except BaseException:
                if os.path.exists(temporary):
                    os.unlink(temporary)
                raise
            result.width, result.height = engine.size
        result.ok = True
    except Exception as error:  # one bad picture must not stop the others
        result.error = str(error)
    result.seconds = time.perf_counter() - start
    return result


def _start_worker(library):
    # The library the parent found; each worker loads its own copy.
    if library:
        os.environ["QUORVANT_LIBRARY"] = library


def _progress(total, description, progress):
    from tqdm import tqdm

    quiet = not sys.stderr.isatty() if progress is None else not progress
    return tqdm(total=total, desc=description, unit="picture", disable=quiet)


def batch(inputs, out_dir, look=None, workers=None, iterations=0, suffix=OUTPUT_SUFFIX, progress=None,
          **parameters):
    """Abstracts picture files into out_dir (created when missing) as
    NAME-quorvant.png, in worker processes (spawned, each its own engine:
    one process holds one engine). workers: the number of processes (default:
    the machine's cores, at most one a picture). look, iterations and
    parameters as for quorvant.abstract. A progress bar goes to standard
    error when it is a terminal (progress=True/False forces it). Returns one
    Result per input, in order; a failed picture is reported by name in its
    Result and the others go on."""
    from .engine import Engine

    inputs = [os.fspath(p) for p in inputs]
    if look is not None:
        look = os.path.abspath(os.fspath(look))
        if not os.path.isfile(look):
            raise QuorvantError(f"cannot read the look {look}: no such file")
    # Unknown names and bad values are refused before any work.
    engine = Engine()
    for name, value in parameters.items():
        engine.check(name, value)
    os.makedirs(os.fspath(out_dir), exist_ok=True)
    outputs = [output_for(p, out_dir, suffix) for p in inputs]
    results = [None] * len(inputs)
    if not inputs:
        return []
    workers = max(1, min(workers or os.cpu_count() or 1, len(inputs)))
    context = multiprocessing.get_context("spawn")
    with _progress(len(inputs), "quorvant", progress) as bar, concurrent.futures.ProcessPoolExecutor(
            workers, mp_context=context, initializer=_start_worker, initargs=(engine.library,)) as pool:
        pending = {pool.submit(abstract_file, i, o, look, iterations, parameters): k
                   for k, (i, o) in enumerate(zip(inputs, outputs))}
        for future in concurrent.futures.as_completed(pending):
            k = pending[future]
            try:
                results[k] = future.result()
            except Exception as error:  # the worker itself died
                results[k] = Result(inputs[k], outputs[k], False, f"worker failed: {error}")
            if not results[k].ok:
                bar.write(f"quorvant: {inputs[k]}: {results[k].error}", file=sys.stderr)
            bar.update(1)
    return results
