# The two set-up commands: `make demo` and `make test`. Both install what is
# missing, configure and build first.
JOBS ?= $(shell nproc)

.PHONY: setup configure build demo test picture-book sanitize clang fuzz clean

setup:
	bash tools/setup.sh

configure: setup
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

demo: build
	./build/default/src/cli/zarvik demo --quiet

test: build
	ctest --preset default -j $(JOBS)

# Takes the pictures of docs/products.md again (the tests take them into the build folder).
picture-book: build
	cmake --build --preset default --target picture-book

# Each test program looks for leaks when its tests are done (tests/sanitizer/
# leak_check_at_tear_down.cpp): LeakSanitizer's own check at exit now and then crashed in its
# thread-stopping tracer ("Tracer caught signal 11") while OpenCV's TBB worker threads ended.
# The programs also start without the runtime's __tls_get_addr interceptor, which misread
# thread-local blocks of loaded modules and crashed the same tracer
# (src/platform/sanitizer_default_options.cpp). A test that fails is still run once more, so
# that a crash of the sanitizer's runtime alone does not fail the run; a fault that shows every
# time still fails. `make test` runs every test once.
sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp ctest --preset sanitize -j $(JOBS) -LE "scenario|package" --repeat until-pass:2

# The whole build and every test with clang instead of g++.
clang: setup
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The libFuzzer harnesses of tests/fuzz, each for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
# Harnesses to leave out, by name (e.g. FUZZ_SKIP="media_decoder bundle_template").
FUZZ_SKIP ?=
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SKIP="$(FUZZ_SKIP)" tools/fuzz/run.sh

clean:
	rm -rf build
