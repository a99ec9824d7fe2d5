"""The package installed the ways a user installs it, then used from another
folder with no environment variable: pip into a virtual environment (which
builds the engine and puts it inside the package), the wheel pip makes, and
make install's copy, which finds its library without being told.

pip builds in the test's own build folder (QUORVANT_BUILD_DIR, already
built), so the tests package the engine without compiling it again."""

import glob
import os
import shutil
import subprocess
import sys
import zipfile

from conftest import clean_env, run_checked

USE = ("import numpy, quorvant, quorvant.files; p = numpy.zeros((9, 13, 3), numpy.uint8); p[3:6, 4:9] = 200; "
       "out = quorvant.abstract(p, look='comic', QuantLevels=4); print(quorvant.__file__); "
       "print(quorvant.Engine().library); print(out.shape); print(quorvant.looks()); "
       "quorvant.write_image('out.png', out); print(quorvant.read_image('out.png').shape); "
       "print(quorvant.files._pictures()._name)")


def run(command, cwd, env):
    return run_checked(command, cwd, env).splitlines()


def check_installed(lines, site):
    package = os.path.join(site, "quorvant")
    assert lines[0] == os.path.join(package, "__init__.py")
    assert lines[1] == os.path.join(package, "libQuorvantEngine.so")  # the bundled library, nothing else
    assert lines[2] == "(9, 13, 3)"
    assert "comic" in lines[3]
    assert lines[4] == "(9, 13, 3)"  # a file written and read by the bundled picture library
    assert lines[5] == os.path.join(package, "libQuorvantPictures.so")


def test_pip_in_a_venv_builds_and_bundles_the_engine_and_its_wheel_installs_alike(tmp_path, build_dir, package_copy,
                                                                                   venv):
    source = package_copy
    pip = venv.pip
    build_env = clean_env(QUORVANT_BUILD_DIR=build_dir)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    check_installed(run([venv.python, "-c", USE], elsewhere, clean_env()), venv.site)

    dist = tmp_path / "dist"
    run([pip, "wheel", "--no-build-isolation", "--no-index", "--no-deps", "-w", str(dist), str(source)], tmp_path,
        build_env)
    wheels = glob.glob(str(dist / "quorvant-*.whl"))
    assert len(wheels) == 1 and wheels[0].endswith("-py3-none-linux_x86_64.whl")
    with zipfile.ZipFile(wheels[0]) as wheel:
        names = wheel.namelist()
    assert {"quorvant/libQuorvantEngine.so", "quorvant/libQuorvantPictures.so", "quorvant/py.typed",
            "quorvant/looks/comic.xml"} <= set(names)
    second = tmp_path / "w"
    run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(second)], tmp_path, clean_env())
    run([pip, "--python", str(second / "bin" / "python"), "install", "--no-index", "--no-deps", wheels[0]], tmp_path,
        clean_env())
    site = glob.glob(str(second / "lib" / "python3*" / "site-packages"))[0]
    check_installed(run([str(second / "bin" / "python"), "-c", USE], elsewhere, clean_env()), site)


def test_an_install_away_from_a_checkout_says_how_to_build(tmp_path, package_copy):
    lone = tmp_path / "lone" / "python"
    shutil.copytree(package_copy, lone)
    done = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
                           "-w", str(tmp_path / "dist"), str(lone)], cwd=tmp_path, env=clean_env(),
                          capture_output=True, text=True)
    assert done.returncode != 0
    assert "the engine's sources are not at" in done.stdout + done.stderr


def test_make_install_puts_a_package_that_finds_its_library(tmp_path, build_dir):
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    packages = [str(p.parent) for p in prefix.glob("lib/python3*/dist-packages/quorvant")]
    assert len(packages) == 1
    lines = run([sys.executable, "-c", USE], tmp_path, clean_env(PYTHONPATH=packages[0]))
    assert lines[0].startswith(packages[0])
    assert lines[1:3] == [str(prefix / "lib" / "libQuorvantEngine.so"), "(9, 13, 3)"]
    assert "comic" in lines[3]
    assert lines[4:] == ["(9, 13, 3)", str(prefix / "lib" / "libQuorvantPictures.so")]
