"""Pictures on a Dask cluster: files (local paths on a shared file system, or
fsspec URLs that every worker can reach: file://, s3://, gs://, ... as far as
fsspec and its backends are installed) and arrays already in memory.

Every worker needs this package (with its bundled library). The look is
read where the call is made and sent with the tasks, so it only has to exist
there. Each worker thread works in an engine of its own, so workers may run
several threads."""

import os
import sys
import tempfile
import uuid
from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

from ._errors import FileError, QuorvantError
from .batch import OUTPUT_SUFFIX, Result, abstract_file, output_for

PathLike = Union[str, "os.PathLike[str]"]


def _is_url(path: str) -> bool:
    return "://" in path


def _with_look(look_text: Optional[str], work):
    """Runs work(look_path) with the look's text in a temporary file of this machine."""
    if look_text is None:
        return work(None)
    fd, look = tempfile.mkstemp(prefix="quorvant-look-", suffix=".xml")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(look_text)
        return work(look)
    finally:
        os.unlink(look)


def _url_task(input_url: str, output_url: str, look_text: Optional[str], iterations: int,
              parameters: Dict[str, Any], force: bool) -> Result:
    """Reads a picture from a URL, abstracts it on this worker, and writes the
    output under a temporary name beside its URL, then moves it into place
    (a rename where the file system has one, so a reader never sees half a
    file). Never raises; the Result says what happened."""
    import fsspec

    result = Result(input_url, output_url, False)
    folder = tempfile.mkdtemp(prefix="quorvant-task-")
    try:
        extension = os.path.splitext(input_url.split("?")[0])[1] or ".png"
        local_in = os.path.join(folder, "input" + extension)
        local_out = os.path.join(folder, "output" + os.path.splitext(output_url)[1])
        try:
            with fsspec.open(input_url, "rb") as source, open(local_in, "wb") as target:
                target.write(source.read())
        except Exception as error:
            result.error = f"cannot read {input_url}: {error}"
            return result
        done = _with_look(look_text, lambda look: abstract_file(local_in, local_out, look, iterations, parameters,
                                                                 None, force))
        result.width, result.height, result.seconds = done.width, done.height, done.seconds
        if not done.ok:
            result.error = done.error.replace(local_in, input_url)
            return result
        fs, path = fsspec.core.url_to_fs(output_url)
        parent, name = path.rsplit("/", 1) if "/" in path else ("", path)
        temporary = f"{parent}/.{name}.{uuid.uuid4().hex[:12]}.part" if parent else f".{name}.part"
        try:
            fs.put_file(local_out, temporary)
            fs.mv(temporary, path)
        except Exception as error:
            try:
                if fs.exists(temporary):
                    fs.rm(temporary)
            except Exception:
                pass
            result.error = f"cannot write {output_url}: {error}"
            return result
        result.ok = True
        return result
    finally:
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)


def _file_task(input_path: str, output_path: str, look_text: Optional[str], iterations: int,
               parameters: Dict[str, Any], force: bool) -> Result:
    return _with_look(look_text, lambda look: abstract_file(input_path, output_path, look, iterations, parameters,
                                                             None, force))


def _array_task(image: Any, look_text: Optional[str], iterations: int, rgb: bool, dtype: Any, force: bool,
                parameters: Dict[str, Any]) -> np.ndarray:
    from .engine import abstract

    return _with_look(look_text, lambda look: abstract(image, look=look, iterations=iterations, rgb=rgb,
                                                       dtype=dtype, force=force, **parameters))


def _check_here(parameters: Dict[str, Any], force: bool) -> None:
    """Refuses unknown names and bad values before any task is sent, when this
    machine has the library; otherwise each task reports them itself."""
    from ._library import find_library
    from .engine import Engine

    try:
        find_library()
    except QuorvantError:
        return
    engine = Engine.default()
    for name, value in parameters.items():
        engine.check(name, value, force)


def _look_text(look: Optional[PathLike]) -> Optional[str]:
    from ._looks import resolve_look

    if look is None:
        return None
    path = resolve_look(look)
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as error:
        raise FileError(f"cannot read the look {path}: {error.strerror}", filename=path) from None


def _output_url(input_url: str, out_dir: str, suffix: str) -> str:
    stem = os.path.splitext(input_url.split("?")[0].rstrip("/").rsplit("/", 1)[-1])[0]
    return out_dir.rstrip("/") + "/" + stem + suffix


def abstract_files(client, inputs: Sequence[PathLike], out_dir: PathLike, look: Optional[PathLike] = None,
                   iterations: int = 0, suffix: str = OUTPUT_SUFFIX, progress: Optional[bool] = None,
                   force: bool = False, **parameters: Any) -> List[Result]:
    """Abstracts picture files into out_dir as NAME-quorvant.png with one Dask
    task each on client's cluster, and returns one quorvant.batch.Result per
    input, in order (its size and seconds; or, for a failed picture, its
    error while the others go on).

    inputs and out_dir are local paths (the same on every machine: a shared
    file system) or fsspec URLs (file://, s3://, ...), which the workers read
    and write themselves; each output is written under a temporary name and
    moved into place. look (a file or a shipped look's name), iterations,
    parameters and force as for quorvant.abstract; a progress bar as for
    quorvant.batch.

    >>> results = quorvant.dask.abstract_files(client, ["s3://photos/a.jpg"], "s3://cartoons/", look="comic")
    """
    from distributed import as_completed

    from .batch import _progress

    inputs = [os.fspath(p) for p in inputs]
    out_dir = os.fspath(out_dir)
    look_text = _look_text(look)
    _check_here(parameters, force)
    tasks = []
    for path in inputs:
        if _is_url(path) or _is_url(out_dir):
            source = path if _is_url(path) else "file://" + os.path.abspath(path)
            target_dir = out_dir if _is_url(out_dir) else "file://" + os.path.abspath(out_dir)
            tasks.append((_url_task, path, source, _output_url(source, target_dir, suffix)))
        else:
            os.makedirs(out_dir, exist_ok=True)
            absolute = os.path.abspath(path)
            tasks.append((_file_task, path, absolute, output_for(absolute, os.path.abspath(out_dir), suffix)))
    if any(task[0] is _url_task for task in tasks) and _is_url(out_dir):
        import fsspec

        fs, folder = fsspec.core.url_to_fs(out_dir)
        fs.makedirs(folder, exist_ok=True)
    run = uuid.uuid4().hex  # task keys of their own, whatever ran on the cluster before
    futures = [client.submit(fn, source, target, look_text, iterations, parameters, force,
                             key=f"quorvant-{os.path.basename(source)}-{run}-{k}", pure=False)
               for k, (fn, _, source, target) in enumerate(tasks)]
    index = {f.key: k for k, f in enumerate(futures)}
    results: List[Optional[Result]] = [None] * len(inputs)
    with _progress(len(inputs), "quorvant", progress) as bar:
        for future in as_completed(futures):
            k = index[future.key]
            try:
                results[k] = future.result()
                if results[k].input != inputs[k] and not _is_url(inputs[k]):
                    results[k].input = inputs[k]
            except Exception as error:  # the task could not run at all
                results[k] = Result(inputs[k], tasks[k][3], False, f"task failed: {error}")
            if not results[k].ok:
                bar.write(f"quorvant: {inputs[k]}: {results[k].error}", file=sys.stderr)
            bar.update(1)
    return results  # type: ignore[return-value]


def abstract_arrays(client, arrays_or_futures: Sequence[Any], look: Optional[PathLike] = None, iterations: int = 0,
                    rgb: bool = False, dtype: Any = None, force: bool = False, **parameters: Any) -> List[np.ndarray]:
    """The abstraction of each picture, computed on client's cluster, in
    order: numpy arrays (sent to the workers) or Dask futures of arrays (used
    where they are). Arguments as for quorvant.abstract; the first picture
    that fails raises its error (a QuorvantError, with its reason) here.

    >>> pictures = [quorvant.read_image(p) for p in paths]
    >>> cartoons = quorvant.dask.abstract_arrays(client, pictures, look="comic")
    """
    look_text = _look_text(look)
    _check_here(parameters, force)
    run = uuid.uuid4().hex
    futures = [client.submit(_array_task, image, look_text, iterations, rgb, dtype, force, parameters,
                             key=f"quorvant-array-{run}-{k}", pure=False)
               for k, image in enumerate(arrays_or_futures)]
    return client.gather(futures)
