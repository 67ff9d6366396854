# Wraps CMake. `make run` shows the tool on the bundled examples, `make test`
# runs every test, `make check` runs them again under the sanitizers; all
# install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The package test (run when KORV_TEST_DEB=1) builds with as many jobs.
export JOBS
# WERROR=ON makes every compiler warning an error (CI builds so).
WERROR ?= OFF
comma := ,

.PHONY: all deps configure build run test check check-asan check-tsan bench \
  fuzz deb format format-check install clean

all: build

deps:
	@scripts/install-deps

configure:
	@scripts/install-deps test $(if $(filter 1,$(KORV_TEST_DEB)),deb)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKORV_WERROR=$(WERROR) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-examples $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A sanitizer finding fails the test that meets it. The tests hand their
# environment to the tool they run, so these settings reach it too. The
# save's fault tests preload their shim ahead of the ASan runtime.
SANITIZER_ENV = \
  ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# $(call sanitized,DIR,SANITIZERS): configures, builds and tests in DIR.
# Test discovery runs the test binary, so the build needs the settings too.
define sanitized
	@scripts/install-deps test
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_WERROR=$(WERROR) \
	  -DKORV_STATIC_RUNTIME=OFF -DKORV_SANITIZE=$(2) >/dev/null
	$(SANITIZER_ENV) cmake --build $(1) -j $(JOBS)
	cd $(1) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)
endef

check: check-asan check-tsan

check-asan:
	$(call sanitized,build-asan,address$(comma)undefined)

check-tsan:
	$(call sanitized,build-tsan,thread)

# BENCH_DATA=DIR keeps the generated files in DIR (a tmpfs, for figures that
# count); BENCH_ARGS go to bench/run (--quick, --seed N).
bench:
	@scripts/install-deps bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DKORV_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bench/run build-bench $(if $(BENCH_DATA),--data $(BENCH_DATA)) $(BENCH_ARGS)

fuzz:
	@scripts/install-deps fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DKORV_BUILD_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run build-fuzz

# Every C and C++ file of the tree in the style of .clang-format.
FORMATTED = git ls-files '*.cc' '*.h' '*.c'

format:
	@scripts/install-deps format
	$(FORMATTED) | xargs clang-format -i

format-check:
	@scripts/install-deps format
	$(FORMATTED) | xargs clang-format --dry-run --Werror

# build-deb/korv-php-opts_VERSION_ARCH.deb, checked by lintian.
deb:
	@scripts/install-deps deb
	scripts/build-deb build-deb

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-deb build-asan build-tsan
