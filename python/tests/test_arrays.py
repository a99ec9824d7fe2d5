"""Arrays in, arrays out: the same pixels as the quorvant command in 8 and
16 bits, floats, every layout, stage images, looks shared with the command,
and the arrays refused."""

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


@pytest.fixture(scope="module")
def coffee16(tmp_path_factory, coffee, run_quorvant):
    """A 16-bit PNG with samples of all 16 bits (the loaded sample, written at depth 16) and its pixels."""
    path = tmp_path_factory.mktemp("deep") / "coffee16.png"
    run_quorvant("--stage", "LoadProcess:0", "--depth", "16", "-o", path, coffee)
    pixels = quorvant.read_image(path)
    assert pixels.dtype == np.uint16 and np.any(pixels % 257)  # not 8-bit samples widened
    return path, pixels


def test_sixteen_bits_in_and_out_are_the_commands_depth_16(tmp_path, coffee16, run_quorvant):
    cv2 = pytest.importorskip("cv2")  # the command's outputs as written, with no profile applied on reading
    path, pixels = coffee16
    run_quorvant("--depth", "16", "-o", tmp_path / "out16.png", path)
    run_quorvant("-o", tmp_path / "out8.png", path)
    run_quorvant("--depth", "16", "--stage", "DoGProcess:0", "-o", tmp_path / "edges16.png", path)
    expected16 = cv2.imread(str(tmp_path / "out16.png"), cv2.IMREAD_UNCHANGED)
    expected8 = cv2.imread(str(tmp_path / "out8.png"), cv2.IMREAD_UNCHANGED)

    out = quorvant.abstract(pixels)
    assert out.dtype == np.uint16 and np.array_equal(out, expected16)
    assert np.array_equal(quorvant.abstract(pixels, dtype=np.uint8), expected8)
    assert np.array_equal(quorvant.abstract(path), expected16)  # a path: read as the command reads it
    # The 16 bits reach the engine: the same picture cut to 8 bits first gives another result.
    assert not np.array_equal(quorvant.abstract((pixels >> 8).astype(np.uint8), dtype=np.uint16), expected16)

    engine = quorvant.Engine()
    engine.restart()
    engine.load(pixels)
    assert np.array_equal(engine.stage("DoGProcess", 0, dtype=np.uint16),
                          cv2.imread(str(tmp_path / "edges16.png"), cv2.IMREAD_UNCHANGED))
    assert engine.picture().dtype == np.uint16 and engine.picture(dtype="uint8").dtype == np.uint8


def test_float_pictures_in_zero_to_one(coffee16):
    _, pixels = coffee16
    expected16 = quorvant.abstract(pixels)
    for dtype in (np.float32, np.float64):
        out = quorvant.abstract((pixels / 65535.0).astype(dtype))
        assert out.dtype == np.float32 and out.shape == pixels.shape
        assert np.allclose(out, expected16 / 65535.0, atol=1e-7, rtol=0)
    asked = quorvant.abstract(pixels / 65535.0, dtype=np.float64)
    assert asked.dtype == np.float64 and 0 <= asked.min() and asked.max() <= 1
    grey = quorvant.abstract(np.linspace(0, 1, 29 * 41, dtype=np.float32).reshape(29, 41))
    assert grey.shape == (29, 41, 3) and grey.dtype == np.float32


def test_alpha_is_put_back_in_the_results_dtype(small_bgr):
    alpha = np.linspace(0, 255, small_bgr.shape[1]).astype(np.uint8)[None, :].repeat(small_bgr.shape[0], 0)
    colour8 = quorvant.abstract(small_bgr)
    colour16 = quorvant.abstract(small_bgr, dtype=np.uint16)
    for rgb in (False, True):
        bgra = np.dstack([small_bgr, alpha])
        given = bgra[..., [2, 1, 0, 3]].copy() if rgb else bgra
        out = quorvant.abstract(given, rgb=rgb)
        assert out.shape == (29, 41, 4) and out.dtype == np.uint8
        assert np.array_equal(out[..., 3], alpha)
        assert np.array_equal(out[..., :3], colour8[..., ::-1] if rgb else colour8)
    wide = quorvant.abstract(np.dstack([small_bgr, alpha]), dtype=np.uint16)
    assert np.array_equal(wide[..., 3], alpha.astype(np.uint16) * 257) and np.array_equal(wide[..., :3], colour16)
    floats = quorvant.abstract(np.dstack([small_bgr, alpha]), dtype=np.float32)
    assert np.allclose(floats[..., 3], alpha / 255.0)


def test_grey_pictures(tmp_path, small_bgr, run_quorvant):
    grey = small_bgr[..., 1].copy()
    grey_file = tmp_path / "grey.png"
    quorvant.write_image(grey_file, grey)
    run_quorvant("-o", tmp_path / "grey-out.png", grey_file)
    expected = quorvant.read_image(tmp_path / "grey-out.png")
    for picture in (grey, grey[..., None]):
        assert np.array_equal(quorvant.abstract(picture), expected)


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
    deep = small_bgr.astype(np.uint16) * 257
    deep_crop = np.zeros((40, 60, 3), np.uint16)
    deep_crop[5:34, 7:48] = deep
    assert np.array_equal(quorvant.abstract(deep_crop[5:34, 7:48]), quorvant.abstract(deep))
    assert small_bgr.flags.writeable and np.array_equal(flipped[::-1], small_bgr)  # nothing written into the input


@pytest.mark.parametrize("bad, kind, words", [
    (np.zeros((8, 8, 3), np.int16), TypeError, "not int16"),
    (np.zeros((8, 8, 3), np.float16), TypeError, "not float16"),
    (np.zeros((8, 8), bool), TypeError, "not bool"),
    (42, TypeError, "not int"),
    (np.full((8, 8, 3), 1.5), ValueError, "samples from 0 to 1"),
    (np.full((8, 8, 3), -0.25, np.float32), ValueError, "this one has -0.25 to -0.25"),
    (np.array([[0.5, np.nan]]), ValueError, "no NaN"),
    (np.zeros((8, 8, 2), np.uint8), ValueError, "(8, 8, 2)"),
    (np.zeros((8, 8, 5), np.uint8), ValueError, "(8, 8, 5)"),
    (np.zeros(64, np.uint8), ValueError, "(64,)"),
    (np.zeros((2, 8, 8, 3), np.uint8), ValueError, "(2, 8, 8, 3)"),
    (np.zeros((0, 8, 3), np.uint8), ValueError, "no pixels"),
    (np.zeros((8, 0), np.uint16), ValueError, "no pixels"),
])
def test_bad_arrays_are_refused_with_what_is_wrong(bad, kind, words):
    with pytest.raises(kind) as caught:
        quorvant.abstract(bad)
    assert words in str(caught.value)
    assert isinstance(caught.value, quorvant.ArrayError)


def test_bad_result_dtypes_are_refused(small_bgr):
    for dtype, words in [(np.int32, "not int32"), ("nonsense", "not a numpy dtype")]:
        with pytest.raises(TypeError, match=words):
            quorvant.abstract(small_bgr, dtype=dtype)


def test_arrays_above_the_pixel_limit_are_refused_before_any_copy(small_bgr):
    engine = quorvant.Engine()
    engine.restart()
    engine.load(small_bgr)
    before = engine.picture()
    quorvant.set_pixel_limit(1000)
    try:
        # A view of 10 x 101 pixels that would be copied (and floats converted) if it were taken.
        for picture in [np.zeros((10, 101, 3), np.uint8), np.zeros((101, 10), np.float32)[::-1]]:
            with pytest.raises(ValueError, match="above the pixel limit of 1000"):
                engine.load(picture)
        assert np.array_equal(engine.picture(), before)
        engine.load(np.zeros((10, 100, 3), np.uint8))  # exactly at the limit
        # The engine's own check of memory loads, past the package's.
        with pytest.raises(ValueError) as caught:
            engine._load_prepared(quorvant._pixels.prepare(np.zeros((11, 100), np.uint8)))
        assert "LoadImageFromMemory: a picture of 100 x 11 pixels" in caught.value.reason and "1000" in caught.value.reason
        assert engine.shape == (10, 100)
    finally:
        quorvant.set_pixel_limit(0)
    assert quorvant.pixel_limit() == 100_000_000
    with pytest.raises(ValueError, match="from 0 to 268435456"):
        quorvant.set_pixel_limit(1 << 29)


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
    # The engine's own list, in the order the pictures flow, is the package's table.
    assert engine.stages() == quorvant.STAGES and list(engine.stages())[0] == "LoadProcess"
    for name, images in engine.stages().items():
        for index in range(len(images)):
            assert engine.stage(name, index).shape[:2] == (400, 600), (name, index)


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


def test_shipped_looks_by_name_are_the_commands(tmp_path, coffee, coffee_bgr, run_quorvant):
    names = quorvant.looks()
    assert {"comic", "edges", "watercolour"} <= set(names) and names == sorted(names)
    listed = run_quorvant("--list-looks").stdout.split()
    assert set(names) <= set(listed)
    for name in ("comic", "edges"):
        run_quorvant("--look", name, "-o", tmp_path / f"{name}.png", coffee)
        expected = quorvant.read_image(tmp_path / f"{name}.png")
        assert np.array_equal(quorvant.abstract(coffee_bgr, look=name), expected), name
    engine = quorvant.Engine()
    engine.restart()
    engine.load(coffee_bgr)
    engine.load_look("comic")
    comic, edges = (quorvant.read_image(tmp_path / f"{name}.png") for name in ("comic", "edges"))
    assert np.array_equal(engine.picture(), comic)
    # Applied again, after another look, or after tuning and iterating, a
    # shipped look still gives the command's picture.
    engine.load_look("comic")
    assert np.array_equal(engine.picture(), comic)
    engine.load_look("edges")
    assert np.array_equal(engine.picture(), edges)
    engine["BilatSigmaH"] = 7.0
    engine.iterate(2)
    engine["DoGUpdateInput"] = False
    engine.iterate(1)
    engine.load_look("edges")
    assert np.array_equal(engine.picture(), edges)


def test_raw_stage_images_are_the_engines_floats(coffee_bgr):
    ramp = np.repeat(np.linspace(0, 255, 64).astype(np.uint8)[None, :], 8, axis=0)
    for engine in (quorvant.Engine(), quorvant.Engine.default()):  # a handle's twin and the flat function
        engine.restart()
        engine.load(ramp)
        lab = engine.stage("LoadProcess", 0, raw=True)
        assert lab.shape == (8, 64, 3) and lab.dtype == np.float32
        assert abs(lab[0, 0, 0]) < 1e-3 and abs(lab[0, -1, 0] - 100) < 1e-3  # black is L* 0, white L* 100
        assert np.all(np.diff(lab[0, :, 0]) > 0) and np.abs(lab[..., 1:]).max() < 1e-2  # grey: no a*, b*
    engine = quorvant.Engine()
    engine.load(coffee_bgr)
    edges = engine.stage("DoGProcess", 0, raw=True)
    assert edges.shape == (400, 600) and edges.dtype == np.float32
    assert np.array_equal(engine.stage("CopyOutProcess", raw=True), engine.stage("WarpSharpProcess", 0, raw=True))
    # The display images are made from these floats: where the lines are dark, the raw lightness is low.
    display = engine.stage("DoGProcess", 0)
    assert edges[display < 64].max() < edges[display > 192].min()
    with pytest.raises(IndexError):
        engine.stage("DoGProcess", 1, raw=True)
