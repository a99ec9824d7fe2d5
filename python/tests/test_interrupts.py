"""Ctrl-C while the engine works: a real SIGINT sent at random moments of
engine calls, in a process of its own. Every call either returns with the
picture of its whole wave or raises KeyboardInterrupt once it has returned
(the engine's picture is then the whole picture of its value); none returns a
stale or partial picture, and no interrupt is swallowed inside the
picture callback."""

import json
import os
import subprocess
import sys

CHILD = r'''
import json, os, random, signal, sys, threading, time
import numpy as np
import quorvant

rng = np.random.default_rng(3)
y, x = np.mgrid[0:700, 0:1000]
picture = np.dstack([(x * 7 + y) % 256, np.where((x - 500) ** 2 + (y - 350) ** 2 < 90000, 210, 40),
                     rng.integers(0, 256, (700, 1000))]).astype(np.uint8)
levels = [3, 4, 5, 6]
engine = quorvant.Engine()
engine.load(picture)
expected = {}
start = time.perf_counter()
for v in levels:
    engine["QuantLevels"] = v
    expected[v] = engine.picture()
wave = (time.perf_counter() - start) / len(levels)
assert all(not np.array_equal(expected[a], expected[b]) for a in levels for b in levels if a < b)
fresh = quorvant.abstract(picture, QuantLevels=5)

random.seed(11)
outcome = {"returned": 0, "interrupted": 0, "wrong": 0, "abstract_returned": 0, "abstract_interrupted": 0}

def interrupt_after(delay):
    return threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))

def settle(timer):
    # A SIGINT that lands after the call still raises here, outside the checks.
    while True:
        try:
            if timer.ident is not None:
                timer.join()
            time.sleep(0.01)
            return
        except KeyboardInterrupt:
            pass

for k in range(40):
    v = levels[k % len(levels)]
    timer = interrupt_after(random.uniform(0, 1.3 * wave))
    try:
        timer.start()
        engine["QuantLevels"] = v
        got, key = engine.picture(), "returned"
    except KeyboardInterrupt:
        got, key = None, "interrupted"
    settle(timer)
    outcome[key] += 1
    if got is not None:
        outcome["wrong"] += not np.array_equal(got, expected[v]) or engine["QuantLevels"] != v
    else:
        # Interrupted before the call began (the old value stays) or after its wave ran to
        # its end (the new one): either way the picture is the value's whole picture.
        outcome["wrong"] += not np.array_equal(engine.picture(), expected[engine["QuantLevels"]])

for k in range(8):
    timer = interrupt_after(random.uniform(0, 4 * wave))
    try:
        timer.start()
        got = quorvant.abstract(picture, QuantLevels=5)
        outcome["abstract_returned"] += 1
        outcome["wrong"] += not np.array_equal(got, fresh)
    except KeyboardInterrupt:
        outcome["abstract_interrupted"] += 1
    settle(timer)

print(json.dumps(outcome))
'''


def test_ctrl_c_never_gives_a_wrong_picture(tmp_path):
    env = {k: v for k, v in os.environ.items()}
    done = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    assert "Exception ignored" not in done.stderr, done.stderr
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    assert outcome["wrong"] == 0, outcome
    # The interrupts did land inside engine calls, and calls also went through.
    assert outcome["interrupted"] > 0 and outcome["returned"] > 0, outcome
    assert outcome["abstract_interrupted"] > 0, outcome
