# make test  : install what is missing, build Release and Debug (ASan+UBSan), run every test
# make build : Release build only
# make demo  : the bot trading against the bundled exchange simulator
# make fuzz  : clang build of the fuzz targets, the JSON reader fuzzed for FUZZ_SECONDS
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20

.PHONY: all deps build build-debug test test-release test-debug fuzz demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

build-debug: deps
	cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOR_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/debug -j $(JOBS)

test-release: build
	cd build/release && ctest --output-on-failure -j $(JOBS)

test-debug: build-debug
	cd build/debug && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# New inputs the fuzzer finds go to build/fuzz/corpus; fuzz/corpus holds the seeds.
fuzz: deps
	CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOR_FUZZ=ON -DVEXLOR_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target json_path_fuzz
	mkdir -p build/fuzz/corpus/json_path
	build/fuzz/fuzz/json_path_fuzz -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus/json_path fuzz/corpus/json_path

# The fuzz run goes first so that the test runner's summary closes the output.
test: fuzz test-release test-debug

bench: build
	build/release/bench/vexlor_bench

demo: build
	scripts/demo

clean:
	rm -rf build
