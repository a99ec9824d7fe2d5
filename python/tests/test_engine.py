"""Engines: typed and ranged parameters, the standard exceptions, looks,
resets, loads that fail, and standard output kept clean."""

import pickle
import re

import numpy as np
import pytest

import quorvant


@pytest.fixture
def engine(small_bgr):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    return engine


def test_the_default_engine_is_one_object_and_restarts_to_the_defaults(small_bgr):
    default = quorvant.Engine.default()
    assert quorvant.Engine.default() is default and default.is_default
    default.restart()
    default.load(small_bgr)
    default["QuantLevels"] = 4
    assert quorvant.Engine.default()["QuantLevels"] == 4
    assert "picture 29 x 41 (H x W)" in repr(default)
    default.restart()
    assert default["QuantLevels"] == 8 and not default.loaded and default.shape == (0, 0)
    with pytest.raises(quorvant.QuorvantError, match="no picture yet"):
        default.picture()


@pytest.mark.parametrize("name, value, stored", [
    ("QuantLevels", 5, 5),
    ("QuantLevels", np.uint8(6), 6),
    ("QuantLevels", "7", 7),
    ("QuantLevels", 20, 20),
    ("DoGSigma", 2.5, 2.5),
    ("DoGSigma", 3, 3.0),
    ("DoGSigma", np.float32(1.25), 1.25),
    ("DoGSigma", " 0.5 ", 0.5),
    ("DoGSigma", 10.0, 10.0),
    ("QuantColorShow", False, False),
    ("QuantColorShow", "yes", True),
    ("QuantColorShow", 0, False),
    ("QuantColorShow", np.bool_(True), True),
])
def test_values_are_stored_by_their_type(engine, name, value, stored):
    engine[name] = value
    assert engine[name] == stored
    assert type(engine[name]) is type(stored)


@pytest.mark.parametrize("name, value, kind, words", [
    ("QuantLevels", 50, ValueError, "QuantLevels=50 is outside the range of QuantLevels, 2 .. 20"),
    ("QuantLevels", 0, ValueError, "QuantLevels=0 is outside the range of QuantLevels, 2 .. 20"),
    ("QuantLevels", 1, ValueError, "2 .. 20"),
    ("DoGSigma", 99, ValueError, "DoGSigma=99.0 is outside the range of DoGSigma, 0 .. 10"),
    ("DoGSigma", -0.5, ValueError, "0 .. 10"),
    ("QuantLevels", -1, ValueError, "expected uint from 0 to 4294967295"),
    ("QuantLevels", 2 ** 32, ValueError, "expected uint"),
    ("QuantLevels", "five", ValueError, "expected uint"),
    ("DoGSigma", float("nan"), ValueError, "expected float"),
    ("DoGSigma", "abc", ValueError, "expected float"),
    ("DoGSigma", 1e300, ValueError, "out of the float range"),
    ("QuantColorShow", 2, ValueError, "expected bool"),
    ("QuantColorShow", "maybe", ValueError, "expected bool"),
    ("QuantLevels", 5.5, TypeError, "expected uint, not float"),
    ("QuantLevels", True, TypeError, "expected uint, not bool"),
    ("DoGSigma", None, TypeError, "expected float, not NoneType"),
    ("QuantColorShow", 0.5, TypeError, "expected bool, not float"),
    ("NoSuchParameter", 1, KeyError, "unknown parameter 'NoSuchParameter'"),
    ("quantlevels", 1, KeyError, "unknown parameter 'quantlevels'"),
])
def test_bad_values_and_names_raise_the_standard_exception_and_change_nothing(engine, name, value, kind, words):
    before = engine.picture()
    with pytest.raises(kind) as caught:
        engine[name] = value
    assert isinstance(caught.value, quorvant.QuorvantError)
    assert words in str(caught.value) and caught.value.reason == str(caught.value)
    assert np.array_equal(engine.picture(), before)
    with pytest.raises(kind, match=None):
        quorvant.abstract(before, **{name: value})


def test_force_lets_a_value_outside_its_range_through(engine):
    engine.set("DoGSigma", 12.5, force=True)
    assert engine["DoGSigma"] == 12.5
    assert engine.range("DoGSigma") == (0.0, 10.0) and engine.range("QuantColorShow") is None
    with pytest.raises(ValueError):
        engine.set("DoGSigma", 12.5)
    plain = quorvant.abstract(engine.picture(), DoGSigma=10.0)
    assert quorvant.abstract(engine.picture(), DoGSigma=12.5, force=True).shape == plain.shape


def test_exceptions_survive_pickling_with_their_reason():
    for error in [quorvant.UnknownParameterError("unknown parameter 'X'"),
                  quorvant.FileError("cannot load x.png", "LoadImageFile: 'x.png' is truncated", "out", "x.png")]:
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error) and str(copy) == str(error) and copy.reason == error.reason
        assert copy.output == error.output
    assert copy.filename == "x.png"


def test_parameters_describe_every_control(engine):
    rows = {p.name: p for p in engine.parameters()}
    assert rows["QuantLevels"] == quorvant.Parameter("QuantLevels", "uint", 8, (2, 20), rows["QuantLevels"].description)
    assert rows["DoGSigma"].type == "float" and rows["DoGSigma"].range == (0.0, 10.0)
    assert rows["QuantColorShow"].type == "bool" and rows["QuantColorShow"].range is None
    assert all(p.description for p in rows.values())
    assert engine.names() == sorted(rows, key=str.encode)
    assert "DoGSigma" in engine and "Nope" not in engine and 3 not in engine


def test_changes_recompute_and_reset_restores(engine):
    default = engine.picture()
    engine["QuantColorShow"] = False
    assert not np.array_equal(engine.picture(), default)
    engine.reset()
    assert engine["QuantColorShow"] is True
    assert np.array_equal(engine.picture(), default)
    assert engine.shape == (29, 41)
    with pytest.warns(DeprecationWarning, match="use Engine.shape"):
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


def test_a_load_that_fails_keeps_the_previous_picture(engine, tmp_path, small_bgr):
    not_a_picture = tmp_path / "text.png"
    not_a_picture.write_text("no pixels here")
    before = engine.picture()
    with pytest.raises(OSError) as caught:
        engine.load(not_a_picture)
    assert isinstance(caught.value, quorvant.FileError) and caught.value.filename == str(not_a_picture)
    assert caught.value.reason.startswith("is not a JPEG, PNG, WebP, TIFF")
    assert np.array_equal(engine.picture(), before)
    assert np.array_equal(engine.stage("CopyOutProcess"), before)

    # An array refused by the engine itself, past the package's checks, also leaves the picture.
    with pytest.raises(ValueError) as caught:
        engine._load_prepared(quorvant._pixels.Prepared(np.zeros((4, 1), np.uint8), 2, None, np.dtype(np.uint8)))
    assert re.fullmatch(r"qvt(Engine)?LoadImageFromMemory: stride 1 is smaller than a row of 1 pixels of 3 bytes "
                        r"\(3 bytes\)", caught.value.reason)
    assert engine.shape == (29, 41) and np.array_equal(engine.picture(), before)


def test_files_failures_are_oserrors_naming_the_file(engine, tmp_path):
    for call, words in [(lambda: engine.save_look(tmp_path / "missing" / "look.xml"), "No such file or directory"),
                        (lambda: engine.save(tmp_path / "missing" / "out.png"), "out.png"),
                        (lambda: engine.load(tmp_path / "absent.png"), "no such file"),
                        (lambda: engine.load_look(tmp_path / "absent.xml"), "no such file"),
                        (lambda: engine.load_look("no-such-look"), r"no look named .no-such-look. \(shipped looks: "),
                        (lambda: quorvant.read_image(tmp_path / "absent.png"), "no such file")]:
        with pytest.raises(OSError, match=words) as caught:
            call()
        assert isinstance(caught.value, quorvant.FileError) and caught.value.filename
    engine.restart()
    with pytest.raises(quorvant.QuorvantError, match="load a picture first"):
        engine.load_look("comic")


def test_stages_unknown_by_name_or_index(engine):
    with pytest.raises(KeyError, match="unknown stage 'dogprocess'"):
        engine.stage("dogprocess", 0)
    with pytest.raises(IndexError, match=r"no image 3 in stage 'DoGProcess' \(it has 1: 0 Edges\)"):
        engine.stage("DoGProcess", 3)
    assert isinstance(quorvant.UnknownStageError("x"), quorvant.QuorvantError)


def test_the_engines_lines_stay_off_standard_output_unless_verbose(capfd, small_bgr, tmp_path):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    engine["DoGSigma"] = 2.5
    engine.save(tmp_path / "out.png")
    print("mine")
    out, _ = capfd.readouterr()
    assert out == "mine\n"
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
    assert re.fullmatch(r"qvt(Engine)?LoadImageFromMemory: no pixels given \(null pointer\)", caught.value.reason)
    assert engine.loaded and engine.shape == (29, 41)


def test_files_read_and_written_keep_their_pixels(tmp_path, small_bgr):
    alpha = np.full(small_bgr.shape[:2], 77, np.uint8)
    for name, picture, kwargs, off in [("c.bmp", small_bgr, {}, 0), ("c.tga", small_bgr, {}, 0),
                                       ("c.ppm", small_bgr, {}, 0),
                                       # Read back, the sRGB tag these formats are written with is
                                       # converted to sRGB again, which moves a sample by up to 1.
                                       ("c.png", small_bgr, {}, 1), ("c.tif", small_bgr, {}, 1),
                                       ("a.png", np.dstack([small_bgr, alpha]), {"alpha": True}, 1)]:
        quorvant.write_image(tmp_path / name, picture)
        back = quorvant.read_image(tmp_path / name, **kwargs)
        assert back.shape == picture.shape and np.abs(back.astype(int) - picture).max() <= off, name
    assert np.array_equal(quorvant.read_image(tmp_path / "c.bmp", rgb=True), small_bgr[..., ::-1])
    deep = small_bgr.astype(np.uint16) * 257 + 3
    quorvant.write_image(tmp_path / "deep.png", deep)
    assert quorvant.read_image(tmp_path / "deep.png").dtype == np.uint16
    assert quorvant.read_image(tmp_path / "deep.png", dtype=np.uint8).dtype == np.uint8
    with pytest.raises(OSError, match="c.nothing"):
        quorvant.write_image(tmp_path / "c.nothing", small_bgr)
