# make test  : install what is missing, build Release and Debug (ASan+UBSan), run every test
# make build : Release build only
# make demo  : the bot trading against the bundled exchange simulator
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-debug test test-release test-debug demo bench clean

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

test: test-release test-debug

bench: build
	build/release/bench/vexlor_bench

demo: build
	scripts/demo

clean:
	rm -rf build
