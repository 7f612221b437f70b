# The two commands a new user needs: `make run` and `make test`.
BUILD      ?= build
BENCH_DIR  ?= build-bench
SAN_DIR    ?= build-sanitize
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

FUZZ_DIR   ?= build-fuzz
FUZZ_SECONDS ?= 60

SOAK_PASSES ?= 1000000

.PHONY: all deps configure build run test bench test-sanitize soak fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pendulum

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENDULUM_SANITIZE=ON
	cmake --build $(SAN_DIR) -j $(JOBS)
	cd $(SAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DPENDULUM_BENCH=ON -DPENDULUM_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/*_bench; do echo "== $$b"; $$b --benchmark_counters_tabular=true || exit 1; done

# A long run with random keys: under the sanitizers (no crash, leak or undefined
# behaviour), then in the normal build, where resident memory must stay flat.
soak: build
	cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENDULUM_SANITIZE=ON
	cmake --build $(SAN_DIR) -j $(JOBS) --target soak_test
	PENDULUM_SOAK_PASSES=$(SOAK_PASSES) ./$(SAN_DIR)/soak_test
	PENDULUM_SOAK_PASSES=$(SOAK_PASSES) ./$(BUILD)/soak_test

# Runs every libFuzzer target for FUZZ_SECONDS; new inputs go to $(FUZZ_DIR)/corpus.
fuzz:
	@scripts/install-deps.sh clang
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDULUM_FUZZ=ON -DPENDULUM_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BENCH_DIR) $(SAN_DIR) $(FUZZ_DIR)
