"""Batches: a pool of spawned worker processes and a Dask cluster of worker
processes give the very pictures that one engine gives, a bad input is
reported by name while the others are written, and nothing half-written is
left behind."""

import os

import numpy as np
import pytest

import quorvant
from conftest import written


@pytest.fixture(scope="module")
def pictures(tmp_path_factory, coffee_bgr, small_bgr):
    """Three readable pictures and one that is not a picture."""
    folder = tmp_path_factory.mktemp("inputs")
    paths = []
    for name, picture in [("coffee.png", coffee_bgr), ("crop.bmp", coffee_bgr[50:250, 100:420]),
                          ("small.png", small_bgr)]:
        quorvant.write_image(folder / name, picture)
        paths.append(str(folder / name))
    broken = folder / "broken.png"
    broken.write_bytes(b"\x89PNG but nothing after")
    return paths + [str(broken)]


@pytest.fixture(scope="module")
def look(tmp_path_factory, small_bgr):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    engine["QuantLevels"] = 4
    engine.iterate(1)
    path = tmp_path_factory.mktemp("look") / "look.xml"
    engine.save_look(path)
    return str(path)


def check(results, inputs, out_dir):
    assert [r.input for r in results] == inputs
    good, bad = results[:-1], results[-1]
    assert all(r.ok for r in good), [r.error for r in good]
    assert not bad.ok and "broken.png: is not a JPEG, PNG" in bad.error
    assert not os.path.exists(bad.output)
    assert sorted(os.listdir(out_dir)) == sorted(os.path.basename(r.output) for r in good)  # no temporaries
    for r in good:
        assert os.path.basename(r.output) == os.path.splitext(os.path.basename(r.input))[0] + "-quorvant.png"
        assert (r.width, r.height) == quorvant.read_image(r.input).shape[1::-1]
        assert r.seconds > 0
    return {os.path.basename(r.output): written(r.output) for r in good}


def test_a_process_pool_writes_what_one_engine_computes(tmp_path, pictures, look):
    results = quorvant.batch(pictures, tmp_path / "out", look=look, workers=2, progress=False)
    written = check(results, pictures, tmp_path / "out")
    for path in pictures[:-1]:
        name = os.path.splitext(os.path.basename(path))[0] + "-quorvant.png"
        assert np.array_equal(written[name], quorvant.abstract(quorvant.read_image(path), look=look)), name


def test_parameters_are_checked_before_any_work(tmp_path, pictures):
    with pytest.raises(quorvant.QuorvantError, match="unknown parameter 'Nope'"):
        quorvant.batch(pictures, tmp_path / "out", Nope=1)
    with pytest.raises(quorvant.QuorvantError, match="no such file"):
        quorvant.batch(pictures, tmp_path / "out", look=tmp_path / "absent.xml")
    assert not (tmp_path / "out").exists()


def test_a_dask_cluster_of_processes_gives_the_process_pools_pictures(tmp_path, pictures, look):
    distributed = pytest.importorskip("distributed")
    import quorvant.dask

    pool = check(quorvant.batch(pictures, tmp_path / "pool", look=look, workers=3, progress=False, DoGSigma=3),
                 pictures, tmp_path / "pool")
    with distributed.LocalCluster(n_workers=3, processes=True, threads_per_worker=1, dashboard_address=None,
                                  env={"QUORVANT_LIBRARY": quorvant.Engine().library,
                                       "OMP_NUM_THREADS": os.environ.get("OMP_NUM_THREADS", "2")}) as cluster, \
            distributed.Client(cluster) as client:
        results = quorvant.dask.abstract_files(client, pictures, tmp_path / "dask", look=look, progress=False,
                                               DoGSigma=3)
        ran_in = client.run(os.getpid)
        with pytest.raises(quorvant.QuorvantError, match="bad value 'x' for DoGSigma"):
            quorvant.dask.abstract_files(client, pictures, tmp_path / "never", DoGSigma="x")
    assert len(set(ran_in.values())) == 3 and os.getpid() not in ran_in.values()
    dask = check(results, pictures, tmp_path / "dask")
    assert dask.keys() == pool.keys()
    for name in pool:
        assert np.array_equal(dask[name], pool[name]), name


def _children():
    mine = str(os.getpid())
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[1] == mine:
                        yield int(entry)
            except (OSError, IndexError):
                pass


def _kill_the_reader_of(fifo, killed):
    """Waits until a worker is stuck opening the FIFO (its picture: an open
    for reading waits for a writer, and none comes), then kills that worker
    with SIGKILL, as a crash in the middle of a picture would end it."""
    import signal
    import time

    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not killed:
        for pid in _children():
            try:
                with open(f"/proc/{pid}/wchan") as f:
                    waiting = f.read().strip() == "wait_for_partner"
            except OSError:
                continue
            if waiting:
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
                return
        time.sleep(0.01)
    # No stuck worker was seen: let it go on (the test then fails on killed, not by hanging).
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass


def test_a_worker_that_crashes_fails_only_its_picture(tmp_path, pictures):
    import threading

    fifo = tmp_path / "stuck.png"
    os.mkfifo(fifo)
    killed = []
    killer = threading.Thread(target=_kill_the_reader_of, args=(fifo, killed))
    killer.start()
    inputs = [pictures[0], str(fifo), *pictures[1:3], pictures[0]]
    inputs[-1] = str(tmp_path / "again.png")
    os.symlink(pictures[0], inputs[-1])
    results = quorvant.batch(inputs, tmp_path / "out", workers=2, progress=False)
    killer.join()
    assert len(killed) == 1
    crashed = results[1]
    assert not crashed.ok and crashed.error.startswith("the worker process was killed by SIGKILL"), crashed
    assert all(r.ok for k, r in enumerate(results) if k != 1), [r.error for r in results]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(r.output) for r in results if r.ok)
    for r in results:
        if r.ok:
            assert np.array_equal(written(r.output), quorvant.abstract(quorvant.read_image(r.input)))


def _kill_every_reader_of(fifo, killed, times):
    """As _kill_the_reader_of, for a worker whose pictures run on threads of
    their own: kills a worker with any thread stuck opening the FIFO, as often
    as it is seen there, up to times."""
    import signal
    import time

    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and len(killed) < times:
        for pid in _children():
            try:
                tasks = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for task in tasks:
                try:
                    with open(f"/proc/{pid}/task/{task}/wchan") as f:
                        waiting = f.read().strip() == "wait_for_partner"
                except OSError:
                    continue
                if waiting and pid not in killed:
                    os.kill(pid, signal.SIGKILL)
                    killed.append(pid)
                    break
        time.sleep(0.01)
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass


def test_a_worker_on_several_pictures_that_crashes_fails_only_the_one_that_crashed_it(tmp_path, pictures,
                                                                                      monkeypatch):
    import importlib
    import threading

    # One worker process on three pictures at once: it dies with the stuck
    # one and two good ones; those three run again one at a time, and only
    # the stuck one kills its worker again.
    module = importlib.import_module("quorvant.batch")
    monkeypatch.setattr(module, "_sizing", lambda count, workers, cores: (1, 2, 3))
    fifo = tmp_path / "stuck.png"
    os.mkfifo(fifo)
    killed = []
    killer = threading.Thread(target=_kill_every_reader_of, args=(fifo, killed, 2))
    killer.start()
    inputs = [pictures[0], str(fifo), pictures[1], pictures[2], str(tmp_path / "again.png")]
    os.symlink(pictures[0], inputs[-1])
    results = quorvant.batch(inputs, tmp_path / "out", progress=False)
    killer.join()
    assert len(killed) == 2
    crashed = results[1]
    assert not crashed.ok and crashed.error.startswith("the worker process was killed by SIGKILL"), crashed
    assert all(r.ok for k, r in enumerate(results) if k != 1), [r.error for r in results]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(r.output) for r in results if r.ok)
    for r in results:
        if r.ok:
            assert np.array_equal(written(r.output), quorvant.abstract(quorvant.read_image(r.input)))


def test_batch_sizes_its_workers_to_the_cores():
    import importlib

    sizing = importlib.import_module("quorvant.batch")._sizing
    # (pictures, workers asked for, cores) -> (processes, engine threads each, pictures at once each)
    cases = {(30, None, 15): (3, 5, 3), (2, None, 15): (1, 5, 3), (30, None, 4): (1, 4, 2),
             (30, None, 1): (1, 1, 1), (30, 2, 15): (2, 7, 1), (30, 15, 15): (15, 1, 1), (3, 8, 15): (3, 5, 1),
             (30, 20, 4): (20, 1, 1)}
    for (count, workers, cores), expected in cases.items():
        got = sizing(count, workers, cores)
        assert got == expected, (count, workers, cores, got)
        if workers is None:
            assert got[0] * got[1] <= cores


def test_a_script_without_a_main_guard_is_told_so(tmp_path, pictures):
    import subprocess
    import sys

    script = tmp_path / "unguarded.py"
    script.write_text(f"import quorvant\nquorvant.batch({pictures[:2]!r}, {str(tmp_path / 'out')!r}, workers=2)\n")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=300)
    assert done.returncode != 0
    assert 'put the call under if __name__ == "__main__":' in done.stderr.splitlines()[-1]
    assert not os.path.exists(tmp_path / "out") or os.listdir(tmp_path / "out") == []


def test_dask_without_a_shared_disk_urls_and_arrays_equal_the_command(tmp_path, pictures, look, run_quorvant):
    distributed = pytest.importorskip("distributed")
    pytest.importorskip("fsspec")
    import quorvant.dask

    good = pictures[:-1]
    (tmp_path / "command").mkdir()
    expected = []
    for path in good:
        out = tmp_path / "command" / os.path.basename(path)
        run_quorvant("--look", look, "-o", str(out) + ".png", path)
        expected.append(written(str(out) + ".png"))
    urls = ["file://" + p for p in pictures]
    arrays = [quorvant.read_image(p) for p in good]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=4, processes=True, dashboard_address=None,
                                  env={"OMP_NUM_THREADS": "2"}) as cluster, distributed.Client(cluster) as client:
        results = quorvant.dask.abstract_files(client, urls, "file://" + str(tmp_path / "out"), look=look,
                                               progress=False)
        scattered = client.scatter(arrays[:2])
        cartoons = quorvant.dask.abstract_arrays(client, [*scattered, *arrays[2:]], look=look)
        deep = quorvant.dask.abstract_arrays(client, [arrays[2].astype(np.uint16) * 257], look=look)
        with pytest.raises(ValueError, match="QuantLevels=50 is outside the range"):
            quorvant.dask.abstract_arrays(client, arrays[:1], QuantLevels=50)
        workers = client.scheduler_info()["workers"].values()
    assert sorted(w["nthreads"] for w in workers) == [4, 4]
    assert [r.input for r in results] == urls
    assert all(r.ok for r in results[:-1]), [r.error for r in results]
    assert not results[-1].ok and "broken.png" in results[-1].error
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(r.output) for r in results[:-1])
    for r, want in zip(results, expected):
        assert r.output.startswith("file://") and np.array_equal(written(r.output[len("file://"):]), want), r.output
    for got, want in zip(cartoons, expected):
        assert np.array_equal(got, want)
    assert deep[0].dtype == np.uint16 and deep[0].shape == expected[2].shape
