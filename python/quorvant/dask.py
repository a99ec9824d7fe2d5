"""Many picture files on a Dask cluster: each task abstracts one picture in
the engine of its worker process.

Every worker needs this package and libQuorvantEngine.so (QUORVANT_LIBRARY
or an installed prefix), and the inputs and out_dir must be the same paths
on every machine (a shared file system). The look is sent with the tasks, so
it only has to exist where abstract_files is called. Use worker processes
with one thread each (``dask-worker --nthreads 1``, or LocalCluster with
processes=True, threads_per_worker=1): tasks in threads of one process share
its one engine and wait for each other."""

import os
import sys
import tempfile
import uuid

from ._errors import FileError, QuorvantError
from .batch import OUTPUT_SUFFIX, Result, abstract_file, output_for


def _task(input_path, output_path, look_text, iterations, parameters):
    if look_text is None:
        return abstract_file(input_path, output_path, None, iterations, parameters)
    fd, look = tempfile.mkstemp(prefix="quorvant-look-", suffix=".xml")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(look_text)
        return abstract_file(input_path, output_path, look, iterations, parameters)
    finally:
        os.unlink(look)


def _check_here(parameters):
    """Refuses unknown names and bad values before any task is sent, when this
    machine has the library; otherwise each task reports them itself."""
    from ._library import find_library
    from .engine import Engine

    try:
        find_library()
    except QuorvantError:
        return
    engine = Engine()
    for name, value in parameters.items():
        engine.check(name, value)


def abstract_files(client, inputs, out_dir, look=None, iterations=0, suffix=OUTPUT_SUFFIX, progress=None,
                   **parameters):
    """Abstracts picture files into out_dir as NAME-quorvant.png with one Dask
    task each on client's cluster, and returns one quorvant.batch.Result per
    input, in order (its size and seconds; or, for a failed picture, its
    error while the others go on). look, iterations and parameters as for
    quorvant.abstract; a progress bar as for quorvant.batch."""
    from distributed import as_completed

    from .batch import _progress

    inputs = [os.path.abspath(os.fspath(p)) for p in inputs]
    out_dir = os.path.abspath(os.fspath(out_dir))
    look_text = None
    if look is not None:
        try:
            with open(os.fspath(look), encoding="utf-8") as f:
                look_text = f.read()
        except OSError as error:
            raise QuorvantError(f"cannot read the look {os.fspath(look)}: {error.strerror}") from None
    _check_here(parameters)
    os.makedirs(out_dir, exist_ok=True)
    outputs = [output_for(p, out_dir, suffix) for p in inputs]
    run = uuid.uuid4().hex  # task keys of their own, whatever ran on the cluster before
    futures = [client.submit(_task, i, o, look_text, iterations, parameters,
                             key=f"quorvant-{os.path.basename(i)}-{run}-{k}")
               for k, (i, o) in enumerate(zip(inputs, outputs))]
    index = {f.key: k for k, f in enumerate(futures)}
    results = [None] * len(inputs)
    with _progress(len(inputs), "quorvant", progress) as bar:
        for future in as_completed(futures):
            k = index[future.key]
            try:
                results[k] = future.result()
            except Exception as error:  # the task could not run at all
                results[k] = Result(inputs[k], outputs[k], False, f"task failed: {error}")
            if not results[k].ok:
                bar.write(f"quorvant: {inputs[k]}: {results[k].error}", file=sys.stderr)
            bar.update(1)
    return results
