# Quorvant: the commands a user types.
#   make          configure and build into build/
#   make deps     install the Debian packages the build and the tests need, and Playwright
#   make test     deps + build + the test suite, then again under ASan/UBSan
#   make demo     abstract the bundled sample photo
#   make install  install library, header, command, pkg-config file and Python package
#   make bench    the benchmarks, the Python layer's overhead against a C host, and
#                 whole-command times against G'MIC's cartoon

BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

DEB_PACKAGES = g++ cmake make pkg-config libdevil-dev libgtest-dev libgmock-dev libbenchmark-dev \
               python3-numpy python3-pytest python3-tqdm python3-distributed python3-setuptools python3-pip \
               python3-wheel libcpp-httplib-dev nodejs chromium \
               liblcms2-dev libexif-dev libpng-dev libjpeg-dev libtiff-dev libwebp-dev zlib1g-dev \
               imagemagick gmic bc

.PHONY: all build deps studio-test-deps test test-normal test-asan demo install bench clean

all: build

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then echo "deps: all packages present"; exit 0; fi; \
	echo "deps: installing$$missing"; \
	if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	export DEBIAN_FRONTEND=noninteractive; \
	$$sudo apt-get install -y --no-install-recommends $$missing || \
	  { $$sudo apt-get update && $$sudo apt-get install -y --no-install-recommends $$missing; }
	@$(MAKE) --no-print-directory studio-test-deps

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

test: deps
	$(MAKE) build
	$(MAKE) test-normal
	$(MAKE) test-asan

test-normal:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANT_SANITIZE=ON -DQUORVANT_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

demo: deps
	$(MAKE) build
	@mkdir -p $(BUILD)/demo
	$(BUILD)/quorvant -o $(BUILD)/demo/coffee-quorvant.png samples/coffee.png
	@echo "demo: samples/coffee.png abstracted into $(BUILD)/demo/coffee-quorvant.png"

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: deps
	$(MAKE) build
	$(BUILD)/bench/quorvant-bench
	OMP_NUM_THREADS=$${OMP_NUM_THREADS:-4} /usr/bin/python3 bench/python_overhead.py $(BUILD)
	sh bench/command_bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
