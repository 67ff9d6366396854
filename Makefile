# Wraps CMake. `make run` shows the tool on the bundled examples, `make test`
# runs every test; both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The package test (run when KORV_TEST_DEB=1) builds with as many jobs.
export JOBS

.PHONY: all deps configure build run test bench fuzz deb install clean

all: build

deps:
	@scripts/install-deps

configure:
	@scripts/install-deps test $(if $(filter 1,$(KORV_TEST_DEB)),deb)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-examples $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DKORV_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bench/run build-bench $(if $(BENCH_DATA),--data $(BENCH_DATA))

fuzz:
	@scripts/install-deps fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DKORV_BUILD_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run build-fuzz

# build-deb/korv-php-opts_VERSION_ARCH.deb, checked by lintian.
deb:
	@scripts/install-deps deb
	scripts/build-deb build-deb

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-deb
