"""Arrays in, arrays out: the same pixels as the quorvant command, every
layout, stage images, looks shared with the command, and the arrays refused."""

import numpy as np
import pytest

import quorvant


def test_an_array_gives_the_commands_picture_of_the_same_file(tmp_path, coffee, coffee_bgr, run_quorvant):
    out = tmp_path / "coffee.png"
    run_quorvant("-o", out, coffee)
    expected = quorvant.read_image(out)
    assert expected.shape == (400, 600, 3)
    assert np.array_equal(quorvant.abstract(coffee_bgr), expected)
    assert np.array_equal(quorvant.abstract(coffee), expected)  # a path is read by the engine itself
    assert np.array_equal(quorvant.abstract(coffee_bgr[..., ::-1].copy(), rgb=True), expected[..., ::-1])


def test_grey_and_alpha_pictures(tmp_path, small_bgr, run_quorvant):
    grey = small_bgr[..., 1].copy()
    grey_file = tmp_path / "grey.png"
    quorvant.write_image(grey_file, grey)
    run_quorvant("-o", tmp_path / "grey-out.png", grey_file)
    expected = quorvant.read_image(tmp_path / "grey-out.png")
    for picture in (grey, grey[..., None]):
        assert np.array_equal(quorvant.abstract(picture), expected)

    alpha = np.linspace(0, 255, small_bgr.shape[1]).astype(np.uint8)[None, :].repeat(small_bgr.shape[0], 0)
    colour = quorvant.abstract(small_bgr)
    for rgb in (False, True):
        bgra = np.dstack([small_bgr, alpha])
        given = bgra[..., [2, 1, 0, 3]].copy() if rgb else bgra
        out = quorvant.abstract(given, rgb=rgb)
        assert out.shape == (29, 41, 4) and out.dtype == np.uint8
        assert np.array_equal(out[..., 3], alpha)
        assert np.array_equal(out[..., :3], colour[..., ::-1] if rgb else colour)


def test_views_are_used_or_copied_and_give_the_pictures_they_show(small_bgr):
    wide = np.zeros((40, 60, 3), np.uint8)
    wide[5:34, 7:48] = small_bgr
    expected = quorvant.abstract(small_bgr)
    assert np.array_equal(quorvant.abstract(wide[5:34, 7:48]), expected)  # rows apart: used in place
    flipped = small_bgr[::-1]
    assert np.array_equal(quorvant.abstract(flipped[::-1]), expected)
    assert np.array_equal(quorvant.abstract(np.asfortranarray(small_bgr)), expected)
    assert np.array_equal(quorvant.abstract(flipped), quorvant.abstract(np.ascontiguousarray(flipped)))
    every_other = np.repeat(small_bgr, 2, axis=1)[:, ::2]
    assert np.array_equal(quorvant.abstract(every_other), expected)
    assert small_bgr.flags.writeable and np.array_equal(flipped[::-1], small_bgr)  # nothing written into the input


@pytest.mark.parametrize("bad, words", [
    (np.zeros((8, 8, 3), np.float64), "uint8"),
    (np.zeros((8, 8, 3), np.int16), "int16"),
    (np.zeros((8, 8), bool), "bool"),
    (np.zeros((8, 8, 2), np.uint8), "(8, 8, 2)"),
    (np.zeros((8, 8, 5), np.uint8), "(8, 8, 5)"),
    (np.zeros(64, np.uint8), "(64,)"),
    (np.zeros((2, 8, 8, 3), np.uint8), "(2, 8, 8, 3)"),
    (np.zeros((0, 8, 3), np.uint8), "no pixels"),
    (np.zeros((8, 0), np.uint8), "no pixels"),
    (42, "int"),
])
def test_bad_arrays_are_refused_with_what_is_wrong(bad, words):
    with pytest.raises(quorvant.ArrayError) as caught:
        quorvant.abstract(bad)
    assert words in str(caught.value)
    assert isinstance(caught.value, quorvant.QuorvantError) and isinstance(caught.value, ValueError)


def test_stage_images_are_the_commands(tmp_path, coffee, coffee_bgr, run_quorvant):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(coffee_bgr)
    edges = engine.stage("DoGProcess", 0)
    assert edges.shape == (400, 600) and edges.dtype == np.uint8
    run_quorvant("--stage", "DoGProcess:0", "-o", tmp_path / "edges.png", coffee)
    written = quorvant.read_image(tmp_path / "edges.png")
    assert np.array_equal(written[..., 0], edges)
    assert np.array_equal(engine.stage("CopyOutProcess"), engine.picture())
    assert engine.stage("WarpSharpProcess", 0).shape == (400, 600, 3)
    with pytest.raises(quorvant.QuorvantError, match="no image 3 in stage 'DoGProcess'"):
        engine.stage("DoGProcess", 3)
    with pytest.raises(quorvant.QuorvantError, match="stage 'dogprocess'"):
        engine.stage("dogprocess", 0)


def test_a_look_saved_from_python_gives_the_same_picture_in_the_command(tmp_path, coffee, coffee_bgr, run_quorvant):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(coffee_bgr)
    engine["QuantLevels"] = 5
    engine["DoGSigma"] = 3
    engine.iterate(2)
    look = tmp_path / "bold.xml"
    engine.save_look(look)

    run_quorvant("--look", look, "-o", tmp_path / "bold.png", coffee)
    from_command = quorvant.read_image(tmp_path / "bold.png")
    assert np.array_equal(quorvant.abstract(coffee_bgr, look=look), from_command)
    assert np.array_equal(quorvant.abstract(coffee_bgr, QuantLevels=5, DoGSigma=3.0, iterations=2), from_command)
    run_quorvant("--set", "QuantLevels=5", "--set", "DoGSigma=3", "--iterations", "2", "-o", tmp_path / "set.png",
                 coffee)
    assert np.array_equal(quorvant.read_image(tmp_path / "set.png"), from_command)
    assert not np.array_equal(from_command, quorvant.abstract(coffee_bgr))
