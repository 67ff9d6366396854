# Wraps CMake. `make run` shows the tool on the bundled examples, `make test`
# runs every test; both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench fuzz install clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-examples $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORV_BUILD_TESTS=OFF \
	  -DKORV_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bench/run build-bench

fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORV_BUILD_TESTS=OFF -DKORV_BUILD_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run build-fuzz

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-bench build-fuzz
