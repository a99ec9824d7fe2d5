#!/usr/bin/python3
"""A Dask worker's time a picture against the quorvant command's: the same
1080p PNGs through quorvant.dask.abstract_files on a LocalCluster of one
worker process with a thread for each core (started once, before anything is
timed, as a cluster is started once and then given work), and through
`quorvant -d`, the two taking turns; the median of the rounds of each, and
the goal (at most 1.3 times the command's time a picture) beside the ratio.

    bench/dask_batch.py BUILD_DIR FOLDER_OF_PNGS [ROUNDS]
"""

import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def main() -> int:
    build = os.path.abspath(sys.argv[1])
    inputs = sorted(glob.glob(os.path.join(sys.argv[2], "*.png")))
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    library = os.path.join(build, "libQuorvantEngine.so")
    os.environ["QUORVANT_LIBRARY"] = library
    os.environ["QUORVANT_PICTURES_LIBRARY"] = os.path.join(build, "libQuorvantPictures.so")
    os.environ["PYTHONPATH"] = os.path.join(REPO, "python")
    sys.path.insert(0, os.path.join(REPO, "python"))
    # The command runs in the environment as it was: starting a cluster sets
    # OMP_NUM_THREADS=1 (Dask's choice for its workers) in this process's
    # environment too, which would hold the command to one engine thread.
    command_env = dict(os.environ)
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("BENCHMARK Dask worker: python3-distributed is not installed (make deps installs it)")
        return 0
    import quorvant.dask

    cores = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="quorvant-dask-bench.")
    command, dask = [], []
    with LocalCluster(n_workers=1, threads_per_worker=cores, processes=True, dashboard_address=None,
                      env={"QUORVANT_LIBRARY": library, "PYTHONPATH": os.environ["PYTHONPATH"],
                           "QUORVANT_PICTURES_LIBRARY": os.environ["QUORVANT_PICTURES_LIBRARY"]}) as cluster, \
            Client(cluster) as client:
        # Every worker thread's engine and the libraries are made once, before the timing.
        quorvant.dask.abstract_files(client, inputs[:cores], os.path.join(work, "warm"), progress=False)
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([os.path.join(build, "quorvant"), "-d", os.path.join(work, "d")] + inputs, check=True,
                           capture_output=True, env=command_env)
            command.append(time.perf_counter() - start)
            start = time.perf_counter()
            results = quorvant.dask.abstract_files(client, inputs, os.path.join(work, "dask"), progress=False)
            dask.append(time.perf_counter() - start)
            if not all(r.ok for r in results):
                print("failed: Dask batch:", [r.error for r in results if not r.ok][0], file=sys.stderr)
                return 1
    subprocess.run(["rm", "-rf", work], check=True)
    per_command = statistics.median(command) / len(inputs)
    per_dask = statistics.median(dask) / len(inputs)
    ratio = per_dask / per_command
    print(f"BENCHMARK {len(inputs)} x 1920x1080 PNG: Dask worker ({cores} threads, one process) {per_dask:.3f} s a "
          f"picture, quorvant -d {per_command:.3f} s a picture, ratio {ratio:.2f} (goal <= 1.3: "
          f"{'met' if ratio <= 1.3 else 'missed'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
