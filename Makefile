# The two commands a new user needs: `make run` and `make test`.
BUILD      ?= build
BENCH_DIR  ?= build-bench
SAN_DIR    ?= build-sanitize
CLANG_DIR  ?= build-clang
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# WERROR=ON turns every compiler warning into an error (CI builds that way).
WERROR     ?= OFF
# No test may run longer than this many seconds.
TEST_TIMEOUT ?= 300

# The same bits on other machines: a build for x86-64-v3 and the program for 64-bit ARM.
BITS_DIR   ?= build-x86-64-v3
ARM64_DIR  ?= build-arm64

FUZZ_DIR   ?= build-fuzz
FUZZ_SECONDS ?= 60

SOAK_PASSES ?= 1000000

# The browser page: emscripten's build folder, and the static folder it writes the page to.
WEB_BUILD  ?= build-emscripten
WEB_DIR    ?= build-web
PORT       ?= 8000
EMSCRIPTEN_TOOLCHAIN ?= /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# Debian's emscripten finds its JavaScript modules (acorn) in Debian's node module folder.
export NODE_PATH := $(if $(NODE_PATH),$(NODE_PATH):)/usr/share/nodejs

# Where the native tests find the emscripten build and the page.
WEB_TEST_ARGS = -DPENDULUM_WEB_BUILD=$(abspath $(WEB_BUILD)) -DPENDULUM_PAGE_DIR=$(abspath $(WEB_DIR))

CONFIGURE = cmake -G Ninja -S . -DPENDULUM_WERROR=$(WERROR) $(CMAKE_ARGS)
CTEST     = ctest --output-on-failure --no-tests=error --timeout $(TEST_TIMEOUT) -j $(JOBS)

.PHONY: all deps deps-test deps-bench configure build run test test-clang bench test-sanitize test-bits soak fuzz clean \
        deps-web web serve deps-page-test

all: build

# What the program needs; the tests and benchmarks add their own tools.
deps:
	@scripts/install-deps.sh program
deps-test:
	@scripts/install-deps.sh test
deps-bench:
	@scripts/install-deps.sh bench

# The tests are built when GoogleTest and the X11 headers are there (make test sees to it).
configure: deps
	$(CONFIGURE) -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pendulum

# Every test, the browser page's included (so the page is built first).
test: deps-test web deps-page-test
	$(CONFIGURE) -B $(BUILD) -DPENDULUM_TESTS=ON $(WEB_TEST_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && $(CTEST)

# The whole suite built with clang.
test-clang: web deps-page-test
	@scripts/install-deps.sh test clang
	CC=clang CXX=clang++ $(CONFIGURE) -B $(CLANG_DIR) -DPENDULUM_TESTS=ON $(WEB_TEST_ARGS)
	cmake --build $(CLANG_DIR) -j $(JOBS)
	cd $(CLANG_DIR) && $(CTEST)

deps-web:
	@scripts/install-deps.sh web

# The page in $(WEB_DIR) (index.html, pendulum.js, pendulum.wasm), and the program built
# for node that the tests run.
web: deps-web
	$(CONFIGURE) -B $(WEB_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(EMSCRIPTEN_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DPENDULUM_PAGE_DIR=$(abspath $(WEB_DIR))
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	scripts/serve-web.sh $(WEB_DIR) $(PORT)

# The browser the page's test drives, and the test's node packages (pinned by their lock).
deps-page-test:
	@scripts/install-deps.sh browser
	@scripts/install-page-test-deps.sh

test-sanitize: deps-test
	$(CONFIGURE) -B $(SAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DPENDULUM_SANITIZE=ON -DPENDULUM_TESTS=ON -DPENDULUM_WEB_TESTS=OFF
	cmake --build $(SAN_DIR) -j $(JOBS)
	cd $(SAN_DIR) && $(CTEST)

# The results are the same bits on other machines: the tests that pin them (label
# pinned_bits), built for x86-64-v3, whose fused multiply-adds the build must not use,
# and every scenario with the headless program cross-built for 64-bit ARM and run under
# qemu-user. The x86-64-v3 tests need a processor that has it.
test-bits: deps-test
	@scripts/install-deps.sh arm64
	@/lib64/ld-linux-x86-64.so.2 --help | grep -q 'x86-64-v3 (supported' || \
	  { echo "test-bits: this processor cannot run x86-64-v3 programs" >&2; exit 1; }
	$(CONFIGURE) -B $(ARM64_DIR) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) \
	  -DPENDULUM_HEADLESS_ONLY=ON
	cmake --build $(ARM64_DIR) -j $(JOBS)
	$(CONFIGURE) -B $(BITS_DIR) -DPENDULUM_TESTS=ON -DPENDULUM_WEB_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS=-march=x86-64-v3 -DPENDULUM_ARM64_PROGRAM=$(abspath $(ARM64_DIR))/pendulum
	cmake --build $(BITS_DIR) -j $(JOBS) --target pinned_bit_tests
	cd $(BITS_DIR) && $(CTEST) -L pinned_bits

bench: deps-bench web deps-page-test
	$(CONFIGURE) -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DPENDULUM_BENCH=ON -DPENDULUM_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/*_bench; do echo "== $$b"; $$b --benchmark_counters_tabular=true || exit 1; done
	@echo "== bench/page_figures.mjs"; node bench/page_figures.mjs $(abspath $(WEB_DIR))

# A long run with random keys: under the sanitizers (no crash, leak or undefined
# behaviour), then in the normal build, where resident memory must stay flat.
soak: deps-test
	$(CONFIGURE) -B $(BUILD) -DPENDULUM_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS) --target soak_test
	$(CONFIGURE) -B $(SAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DPENDULUM_SANITIZE=ON -DPENDULUM_TESTS=ON -DPENDULUM_WEB_TESTS=OFF
	cmake --build $(SAN_DIR) -j $(JOBS) --target soak_test
	PENDULUM_SOAK_PASSES=$(SOAK_PASSES) ./$(SAN_DIR)/soak_test
	PENDULUM_SOAK_PASSES=$(SOAK_PASSES) ./$(BUILD)/soak_test

# Runs every libFuzzer target for FUZZ_SECONDS; new inputs go to $(FUZZ_DIR)/corpus.
fuzz:
	@scripts/install-deps.sh clang
	CC=clang CXX=clang++ $(CONFIGURE) -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDULUM_FUZZ=ON -DPENDULUM_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BENCH_DIR) $(SAN_DIR) $(CLANG_DIR) $(FUZZ_DIR) $(WEB_BUILD) $(WEB_DIR) \
	  $(BITS_DIR) $(ARM64_DIR)
