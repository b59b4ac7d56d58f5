# Entry points: `make run` builds zdk and compiles the bundled samples, `make test`
# builds with the sanitizers and runs every test, `make bench` builds the benchmarks.
# Each installs what it needs first. JOBS sets the parallel build jobs.
JOBS ?= $(shell nproc)
GENERATOR := Ninja

.PHONY: deps deps-test deps-bench run test bench build-release build-test build-cheap clean

deps:
	@bash tools/install-deps.sh run

deps-test:
	@bash tools/install-deps.sh test

deps-bench:
	@bash tools/install-deps.sh bench

build-release: deps
	cmake -S . -B build/release -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZDK_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target zdk

run: build-release
	@bash tools/run-samples.sh build/release

bench: deps-bench
	cmake -S . -B build/release -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZDK_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target zdk_benchmarks
	@python3 tools/bench-table.py build/release

# The benchmarks are built by `make bench` alone: the test build is the same whether
# Google Benchmark happens to be installed or not.
build-test: deps-test
	cmake -S . -B build/test -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZDK_SANITIZE=ON -DZDK_BUILD_BENCH=OFF
	cmake --build build/test -j $(JOBS)

# The sanitizers keep their own C heap: the program's replacement of it, which the
# shipped zdk runs on, is tested in a build without them.
build-cheap: deps-test
	cmake -S . -B build/cheap -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZDK_SANITIZE=OFF -DZDK_BUILD_BENCH=OFF
	cmake --build build/cheap -j $(JOBS) --target zdk_cheap_tests

test: build-test build-cheap
	ctest --test-dir build/test --output-on-failure -j $(JOBS)
	ctest --test-dir build/cheap --output-on-failure -R '^(test_OwnHeap|test_AllocEntryCHeap)$$'

clean:
	rm -rf build
