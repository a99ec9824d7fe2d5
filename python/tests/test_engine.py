"""The process's engine: typed parameters, looks, resets, and failures that
carry the engine's own reason while standard output stays clean."""

import os

import numpy as np
import pytest

import quorvant


@pytest.fixture
def engine(small_bgr):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    return engine


def test_one_engine_a_process(engine):
    assert quorvant.Engine() is engine
    engine["QuantLevels"] = 4
    assert quorvant.Engine()["QuantLevels"] == 4
    engine.restart()
    assert engine["QuantLevels"] == 8 and not engine.loaded
    with pytest.raises(quorvant.QuorvantError, match="no picture yet"):
        engine.picture()


@pytest.mark.parametrize("name, value, stored", [
    ("QuantLevels", 5, 5),
    ("QuantLevels", np.uint8(6), 6),
    ("QuantLevels", "7", 7),
    ("DoGSigma", 2.5, 2.5),
    ("DoGSigma", 3, 3.0),
    ("DoGSigma", np.float32(1.25), 1.25),
    ("DoGSigma", " 0.5 ", 0.5),
    ("QuantColorShow", False, False),
    ("QuantColorShow", "yes", True),
    ("QuantColorShow", 0, False),
    ("QuantColorShow", np.bool_(True), True),
])
def test_values_are_stored_by_their_type(engine, name, value, stored):
    engine[name] = value
    assert engine[name] == stored
    assert type(engine[name]) is type(stored)


@pytest.mark.parametrize("name, value, words", [
    ("QuantLevels", 5.5, "expected uint"),
    ("QuantLevels", -1, "expected uint from 0 to 4294967295"),
    ("QuantLevels", 2 ** 32, "expected uint"),
    ("QuantLevels", True, "expected uint"),
    ("QuantLevels", "five", "expected uint"),
    ("DoGSigma", float("nan"), "expected float"),
    ("DoGSigma", "abc", "expected float"),
    ("DoGSigma", None, "expected float"),
    ("DoGSigma", 1e300, "out of the float range"),
    ("QuantColorShow", 2, "expected bool"),
    ("QuantColorShow", "maybe", "expected bool"),
    ("NoSuchParameter", 1, "unknown parameter 'NoSuchParameter'"),
    ("quantlevels", 1, "unknown parameter 'quantlevels'"),
])
def test_bad_values_and_names_change_nothing(engine, name, value, words):
    before = engine.picture()
    with pytest.raises(quorvant.QuorvantError, match=words.replace("(", r"\(")):
        engine[name] = value
    assert np.array_equal(engine.picture(), before)
    with pytest.raises(quorvant.QuorvantError):
        quorvant.abstract(before, **{name: value})


def test_parameters_describe_every_control(engine):
    rows = {p.name: p for p in engine.parameters()}
    assert len(rows) == 25
    assert rows["QuantLevels"] == quorvant.Parameter("QuantLevels", "uint", 8, (2, 20), rows["QuantLevels"].description)
    assert rows["DoGSigma"].type == "float" and rows["DoGSigma"].range == (0.0, 10.0)
    assert rows["QuantColorShow"].type == "bool" and rows["QuantColorShow"].range is None
    assert all(p.description for p in rows.values())
    assert engine.names() == sorted(rows, key=str.encode)
    assert "DoGSigma" in engine and "Nope" not in engine


def test_changes_recompute_and_reset_restores(engine, small_bgr):
    default = engine.picture()
    engine["QuantColorShow"] = False
    assert not np.array_equal(engine.picture(), default)
    engine.reset()
    assert engine["QuantColorShow"] is True
    assert np.array_equal(engine.picture(), default)
    assert engine.size == (41, 29)


def test_a_look_round_trips_through_a_file(engine, tmp_path):
    engine["QuantLevels"] = 3
    engine.iterate(1)
    assert engine["BilatIterations"] == 1
    look = tmp_path / "look.xml"
    engine.save_look(look)
    engine.reset()
    engine.load_look(look)
    assert engine["QuantLevels"] == 3 and engine["BilatIterations"] == 1
    assert 'name="QuantLevels"' in look.read_text()


def test_failures_carry_the_engines_reason(engine, tmp_path):
    not_a_picture = tmp_path / "text.png"
    not_a_picture.write_text("no pixels here")
    before = engine.picture()
    with pytest.raises(quorvant.QuorvantError) as caught:
        engine.load(not_a_picture)
    assert caught.value.reason == (f"LoadProcess::Execute: Could not load '{not_a_picture}', "
                                   "Reason: Format or sub-format not supported.'... Cannot continue")
    assert "Try loading a different image" in caught.value.output
    assert np.array_equal(engine.stage("CopyOutProcess"), before)

    with pytest.raises(quorvant.QuorvantError, match="Could not write .*No such file or directory"):
        engine.save_look(tmp_path / "missing" / "look.xml")
    with pytest.raises(quorvant.QuorvantError, match="CopyOutProcess::SaveImage: Could not save"):
        engine.save(tmp_path / "missing" / "out.png")
    with pytest.raises(quorvant.QuorvantError, match="no such file"):
        engine.load(tmp_path / "absent.png")
    with pytest.raises(quorvant.QuorvantError, match="no such file"):
        engine.load_look(tmp_path / "absent.xml")
    engine.restart()
    with pytest.raises(quorvant.QuorvantError, match="load a picture first"):
        engine.load_look(not_a_picture)


def test_the_engines_lines_stay_off_standard_output_unless_verbose(capfd, small_bgr, tmp_path):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    engine["DoGSigma"] = 2.5
    engine.save(tmp_path / "out.png")
    print("mine")
    out, _ = capfd.readouterr()
    assert out == "mine\n"
    assert "Picture from memory loaded successfully (24 bpp, 41 x 29)" not in out
    engine.verbose = True
    try:
        engine["DoGSigma"] = 3
    finally:
        engine.verbose = False
    out, _ = capfd.readouterr()
    assert "DoGSigma       : Set to 3" in out
    assert "DoGSigma" in engine.output


def test_the_engines_memory_check_is_the_last_guard(engine):
    # Arguments the package would never pass reach the engine's own check.
    with pytest.raises(quorvant.QuorvantError) as caught:
        engine._call("qvtLoadImageFromMemory", None, 4, 4, 12, 2, what="cannot load the picture")
    assert caught.value.reason == "qvtLoadImageFromMemory: no pixels given (null pointer)"
    assert engine.loaded and engine.size == (41, 29)


def test_files_read_and_written_keep_their_pixels(tmp_path, small_bgr):
    alpha = np.full(small_bgr.shape[:2], 77, np.uint8)
    for name, picture, kwargs in [("c.png", small_bgr, {}), ("a.png", np.dstack([small_bgr, alpha]), {"alpha": True}),
                                  ("c.bmp", small_bgr, {}), ("c.tga", small_bgr, {})]:
        quorvant.write_image(tmp_path / name, picture)
        assert np.array_equal(quorvant.read_image(tmp_path / name, **kwargs), picture), name
    assert np.array_equal(quorvant.read_image(tmp_path / "c.png", rgb=True), small_bgr[..., ::-1])
    with pytest.raises(quorvant.QuorvantError, match="unknown picture format"):
        quorvant.write_image(tmp_path / "c.nothing", small_bgr)
    with pytest.raises(quorvant.QuorvantError, match="no such file"):
        quorvant.read_image(tmp_path / "absent.png")
    os.chmod(tmp_path, 0o755)
