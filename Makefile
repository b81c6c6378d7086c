# make test  : install what is missing, build Release and Debug (ASan+UBSan), run every test
# make build : Release build only
# make install : Release build, then vexlor and screener into PREFIX/bin (default
#              /usr/local; sudo for that step alone when PREFIX is not writable)
# make demo  : the bot trading against the bundled exchange simulator
# make fuzz  : clang build of the fuzz targets; the JSON reader, the INI reader and writer
#              and the settings loader fuzzed for FUZZ_SECONDS each
JOBS ?= $(shell nproc)
# Most tests spend their time waiting for a bot or the simulator, so twice as many run at once
# as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20
PREFIX ?= /usr/local

.PHONY: all deps build build-debug install test test-release test-debug fuzz demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

install: build
	scripts/install "$(PREFIX)"

build-debug: deps
	cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOR_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/debug -j $(JOBS)

test-release: build
	cd build/release && ctest --output-on-failure -j $(TEST_JOBS)

test-debug: build-debug
	cd build/debug && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(TEST_JOBS)

# New inputs the fuzzers find go to build/fuzz/corpus/<target>; fuzz/corpus/<target> holds
# the seeds.
FUZZ_TARGETS = json_path ini_file settings

fuzz: deps
	CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOR_FUZZ=ON -DVEXLOR_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	for target in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$target && \
	  build/fuzz/fuzz/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    $(CURDIR)/build/fuzz/corpus/$$target $(CURDIR)/fuzz/corpus/$$target || exit 1; \
	done

# The fuzz run goes first so that the test runner's summary closes the output.
test: fuzz test-release test-debug

bench: build
	build/release/bench/vexlor_bench

demo: build
	scripts/demo

clean:
	rm -rf build
