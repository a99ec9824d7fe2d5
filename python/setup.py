"""Builds the engine library with CMake and puts it inside the package.

`pip install ./python` (or `pip wheel ./python`) from a checkout configures a
Release build of the library in python/build/cmake (kept, so a second install
only rebuilds what changed), builds the libraries the package loads, and
copies them, with the shipped looks, into the package. QUORVANT_BUILD_DIR
names an already configured build folder to build in instead (a developer's
build/, or the one the tests run from). The wheel is tagged for this platform
but for any Python 3: the package itself is pure Python over ctypes.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)

# CMake targets whose shared libraries go into the package, by file name.
LIBRARIES = {"QuorvantEngine": "libQuorvantEngine.so", "QuorvantPictures": "libQuorvantPictures.so"}


def fail(message):
    sys.exit(f"quorvant: {message}")


def cache_value(build, key):
    """A variable of a configured build folder's CMakeCache.txt, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                match = re.match(rf"{key}:[A-Z]+=(.*)$", line.rstrip("\n"))
                if match:
                    return match.group(1)
    except OSError:
        pass
    return None


def run(command):
    print("quorvant:", " ".join(command), flush=True)
    done = subprocess.run(command)
    if done.returncode != 0:
        fail(f"{command[0]} failed (exit {done.returncode}): {' '.join(command)}")


class BuildWithEngine(build_py):
    """build_py that also builds the engine library and bundles it and the looks."""

    def run(self):
        super().run()
        build, source = self._configured_build()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        targets = [t for t in LIBRARIES if self._has_target(build, t)]
        run(["cmake", "--build", build, "--parallel", jobs, "--target", *targets])
        package = os.path.join(self.build_lib, "quorvant")
        for target in targets:
            built = os.path.join(build, LIBRARIES[target])
            if not os.path.isfile(built):
                fail(f"the build gave no {built}")
            shutil.copyfile(built, os.path.join(package, LIBRARIES[target]))  # the file, not the link
            os.chmod(os.path.join(package, LIBRARIES[target]), 0o755)
        looks = os.path.join(source, "looks")
        if os.path.isdir(looks):
            into = os.path.join(package, "looks")
            os.makedirs(into, exist_ok=True)
            for name in sorted(os.listdir(looks)):
                if name.endswith(".xml"):
                    shutil.copyfile(os.path.join(looks, name), os.path.join(into, name))

    def _configured_build(self):
        """The build folder to use and the source it was configured from."""
        given = os.environ.get("QUORVANT_BUILD_DIR")
        if given:
            source = cache_value(given, "Quorvant_SOURCE_DIR")
            if not source:
                fail(f"QUORVANT_BUILD_DIR names {given}, which is not a configured Quorvant build folder")
            return given, source
        if not os.path.isfile(os.path.join(CHECKOUT, "CMakeLists.txt")) or \
                not os.path.isdir(os.path.join(CHECKOUT, "src")):
            fail(f"the engine's sources are not at {CHECKOUT}: install from a checkout of the repository "
                 "(pip install ./python), or set QUORVANT_BUILD_DIR to a configured build folder")
        if shutil.which("cmake") is None:
            fail("cmake is needed to build the engine library (apt-get install cmake)")
        build = os.path.join(HERE, "build", "cmake")
        if cache_value(build, "Quorvant_SOURCE_DIR") is None:
            run(["cmake", "-S", CHECKOUT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANT_BUILD_TESTS=OFF",
                 "-DQUORVANT_BUILD_BENCH=OFF"])
        return build, CHECKOUT

    @staticmethod
    def _has_target(build, target):
        # The engine always exists; further libraries only in checkouts that have them.
        if target == "QuorvantEngine":
            return True
        done = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True, text=True)
        return re.search(rf"^\.\.\. {re.escape(target)}\b", done.stdout, re.M) is not None


class BinaryDistribution(Distribution):
    """A distribution that holds a shared library, so it is installed as platform code."""

    def has_ext_modules(self):
        return True


commands = {"build_py": BuildWithEngine}
try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A wheel for this platform (it holds a shared library) and any Python 3."""

        def get_tag(self):
            return ("py3", "none", super().get_tag()[2])

    commands["bdist_wheel"] = PlatformWheel
except ImportError:  # no wheel package: pip then installs without a wheel of its own
    pass

setup(cmdclass=commands, distclass=BinaryDistribution)
