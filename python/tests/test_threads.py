"""Engines side by side in Python threads: each Engine() is an engine of its
own, quorvant.abstract may be called from many threads at once, batch may
share its pictures among threads, and every picture equals the command's."""

import concurrent.futures
import os

import numpy as np
import pytest

import quorvant
from conftest import written

LOOKS = ["comic", "edges", "watercolour", None]


@pytest.fixture(scope="module")
def commands_pictures(tmp_path_factory, coffee, run_quorvant):
    folder = tmp_path_factory.mktemp("command")
    pictures = {}
    for look in LOOKS:
        out = folder / f"{look}.png"
        run_quorvant(*(["--look", look] if look else []), "-o", out, coffee)
        pictures[look] = written(out)
    return pictures


def test_each_engine_is_its_own_and_the_default_stays_reachable(small_bgr):
    first, second = quorvant.Engine(), quorvant.Engine()
    assert first is not second and not first.is_default and quorvant.Engine.default().is_default
    first.load(small_bgr)
    second.load(small_bgr[:20, :30])
    first["QuantLevels"] = 3
    assert second["QuantLevels"] == 8 and (first.shape, second.shape) == ((29, 41), (20, 30))
    assert quorvant.Engine.default()["QuantLevels"] != 3 or quorvant.Engine.default() is not first
    assert "handle 0x" in repr(first)
    first.close()
    assert "closed" in repr(first)
    with pytest.raises(quorvant.QuorvantError, match="closed"):
        first["QuantLevels"] = 4
    with quorvant.Engine() as third:
        third.load(small_bgr)
    assert "closed" in repr(third)


def test_python_threads_give_the_commands_pictures(coffee, coffee_bgr, commands_pictures):
    jobs = LOOKS * 3
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda look: quorvant.abstract(coffee_bgr, look=look), jobs))
        from_files = list(pool.map(lambda look: quorvant.abstract(coffee, look=look), LOOKS))
    for look, picture in zip(jobs + LOOKS, results + from_files):
        assert np.array_equal(picture, commands_pictures[look]), look

    # Live engines, one a thread, each with its own look, changed while the others work,
    # give what the same steps give one after another in one engine.
    def live(look, engine=None):
        engine = engine or quorvant.Engine()
        engine.load(coffee_bgr)
        if look:
            engine.load_look(look)
        first = engine.picture()
        engine["QuantLevels"] = 4
        engine.reset()
        if look:
            engine.load_look(look)
        return first, engine.picture()

    alone = quorvant.Engine()
    serial = []
    for look in LOOKS:
        alone.restart()
        serial.append(live(look, alone))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for look, side_by_side, one_by_one in zip(LOOKS, pool.map(live, LOOKS), serial):
            assert np.array_equal(side_by_side[0], one_by_one[0]), look
            assert np.array_equal(side_by_side[1], one_by_one[1]), look
            assert not np.array_equal(side_by_side[0], serial[3][0]) or look is None


def test_batch_on_threads_writes_the_commands_pictures(tmp_path, coffee, coffee_bgr, commands_pictures):
    inputs = []
    for k in range(5):
        path = tmp_path / "in" / f"coffee{k}.png"
        path.parent.mkdir(exist_ok=True)
        os.symlink(coffee, path)
        inputs.append(str(path))
    results = quorvant.batch(inputs, tmp_path / "out", look="comic", workers=4, threads=True, progress=False)
    assert all(r.ok for r in results), [r.error for r in results]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(r.output) for r in results)
    for r in results:
        assert r.shape == (400, 600)
        assert np.array_equal(written(r.output), commands_pictures["comic"])
