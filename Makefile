# Entry points: `make run` builds zdk and compiles the bundled samples, `make test`
# builds with the sanitizers and runs every test, `make bench` builds the benchmarks.
# Each installs what it needs first. JOBS sets the parallel build jobs.
JOBS ?= $(shell nproc)
GENERATOR := Ninja

.PHONY: deps run test bench build-release build-test clean

deps:
	@bash tools/install-deps.sh

build-release: deps
	cmake -S . -B build/release -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target zdk

run: build-release
	@bash tools/run-samples.sh build/release

bench: deps
	cmake -S . -B build/release -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target zdk_benchmarks
	@python3 tools/bench-table.py build/release

build-test: deps
	cmake -S . -B build/test -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZDK_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

clean:
	rm -rf build
