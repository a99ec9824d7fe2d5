# Quorvant: the commands a user types.
#   make          configure and build into build/
#   make deps     install the Debian packages the build and the tests need, and Playwright
#   make test     deps + build + the test suite, then again under ASan/UBSan
#   make demo     abstract the bundled sample photo (builds only the library and the command)
#   make install  install library, header, command, looks, man page, completion, pkg-config file
#                 and Python package, then ldconfig when the library went where the loader looks
#   make docs     remake the pictures of docs/ (parameters.md, looks, --scale-look) with the command
#   make looks    remake the shipped looks (looks/*.xml) with the command
#   make bench    build and run the comparison with OpenCV (SPEED_ARGS), the benchmarks (BENCH_ARGS passes
#                 options on), the Python layer's overhead, quorvant video beside an OpenCV pipeline,
#                 whole-command times against G'MIC's cartoon, and the frei0r filter in ffmpeg
#                 beside Debian's frei0r cartoon
#   make fuzz     build the libFuzzer targets with clang and run each FUZZ_SECONDS

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# What the library and the command need; the rest is for tests, benchmarks and docs.
DEMO_PACKAGES = g++ cmake make pkg-config libdevil-dev libtiff-dev libcpp-httplib-dev libhwy-dev \
                liblcms2-dev libexif-dev libpng-dev libjpeg-dev libwebp-dev zlib1g-dev libvips-dev
DEB_PACKAGES = $(DEMO_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev \
               python3-numpy python3-pytest python3-tqdm python3-distributed python3-setuptools python3-pip python3-venv \
               python3-fsspec \
               python3-wheel nodejs chromium man-db clang clang-tidy clang-format libclang-rt-14-dev libomp-dev \
               libopencv-dev ffmpeg python3-opencv imagemagick gmic bc time \
               frei0r-plugins-dev frei0r-plugins gstreamer1.0-tools gstreamer1.0-plugins-base \
               gstreamer1.0-plugins-good gstreamer1.0-plugins-bad melt libgegl-dev gegl libgimp2.0-dev gimp

.PHONY: all build deps deps-demo install-packages studio-test-deps test test-normal test-asan demo install \
        docs looks bench fuzz clean

all: build

deps:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(DEB_PACKAGES)"
	@$(MAKE) --no-print-directory studio-test-deps

deps-demo:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(DEMO_PACKAGES)"

install-packages:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then echo "deps: all packages present"; exit 0; fi; \
	echo "deps: installing$$missing"; \
	if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	export DEBIAN_FRONTEND=noninteractive; \
	$$sudo apt-get install -y --no-install-recommends $$missing || \
	  { $$sudo apt-get update && $$sudo apt-get install -y --no-install-recommends $$missing; }

# Playwright for the studio's browser test, at the version the lock file pins
# (it drives Debian's chromium; it downloads no browser of its own).
STUDIO_TEST_DIR = tests/studio
studio-test-deps:
	@if [ -d $(STUDIO_TEST_DIR)/node_modules/playwright-core ] && \
	    [ ! $(STUDIO_TEST_DIR)/package-lock.json -nt $(STUDIO_TEST_DIR)/node_modules/.package-lock.json ]; then \
	  echo "deps: playwright-core present"; \
	else \
	  command -v npm >/dev/null || { echo "deps: npm not found (it comes with nodejs)"; exit 1; }; \
	  echo "deps: installing playwright-core into $(STUDIO_TEST_DIR)/node_modules"; \
	  cd $(STUDIO_TEST_DIR) && npm ci --no-audit --no-fund; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Tests and benchmarks are built when their packages are present; make test
# asks for them, so a missing one is an error there.
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORVANT_BUILD_TESTS=ON -DQUORVANT_BUILD_BENCH=ON \
	  -DQUORVANT_WERROR=ON
	$(MAKE) build
	$(MAKE) test-normal
	$(MAKE) test-asan

test-normal:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANT_SANITIZE=ON -DQUORVANT_BUILD_TESTS=ON \
	  -DQUORVANT_BUILD_BENCH=OFF -DQUORVANT_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

demo: deps-demo $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target QuorvantEngine quorvant
	@mkdir -p $(BUILD)/demo
	$(BUILD)/quorvant -o $(BUILD)/demo/coffee-quorvant.png samples/coffee.png
	@echo "demo: samples/coffee.png abstracted into $(BUILD)/demo/coffee-quorvant.png"

# The comparison with OpenCV first (SPEED_ARGS passes options on, e.g.
# SPEED_ARGS="--repetitions 3"); the build is configured again so that one
# made before OpenCV was installed finds it.
bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(MAKE) build
	@test -x $(BUILD)/bench/quorvant-speed || \
	  { echo "bench: $(BUILD)/bench/quorvant-speed was not built: CMake did not find OpenCV (libopencv-dev)"; exit 1; }
	$(BUILD)/bench/quorvant-speed $(SPEED_ARGS)
	$(BUILD)/bench/quorvant-bench $(BENCH_ARGS)
	$(BUILD)/bench/quorvant-engines-bench $(BUILD)/libQuorvantEngine.so samples/coffee.png 1920x1080 48 1,2,4,8
	QUORVANT_THREADS=$${QUORVANT_THREADS:-4} /usr/bin/python3 bench/python_overhead.py $(BUILD)
	/usr/bin/python3 bench/video_bench.py $(BUILD)
	/usr/bin/python3 bench/frei0r_bench.py $(BUILD)
	sh bench/command_bench.sh $(BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANT_FUZZ=ON -DQUORVANT_BUILD_TESTS=OFF -DQUORVANT_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_picture_file fuzz_look_file fuzz_hostpicture_file fuzz_upload_file
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# After installing, the dynamic loader's cache is updated when the library
# went into a folder it searches (as /usr/local/lib on Debian) and we are
# root; otherwise a line says what to do.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	@libdir=$$(cd "$(PREFIX)" && pwd)/$$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' $(BUILD)/CMakeCache.txt); \
	if ldconfig -v -N 2>/dev/null | grep -q "^$$libdir:"; then \
	  if [ "$$(id -u)" -eq 0 ]; then ldconfig && echo "install: ldconfig updated the loader's cache for $$libdir"; \
	  else echo "install: run 'sudo ldconfig' so that programs find $$libdir/libQuorvantEngine.so"; fi; \
	else \
	  echo "install: $$libdir is not searched by the dynamic loader; add it to /etc/ld.so.conf.d/ and run ldconfig, or set LD_LIBRARY_PATH=$$libdir"; \
	fi

docs: build
	/usr/bin/python3 tools/docs/make_parameter_docs.py $(BUILD)

looks: build
	tools/docs/make_looks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
