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

# A test that fails is run once more: LeakSanitizer's exit check now and then crashes in its
# own thread-stopping tracer ("Tracer caught signal 11") when OpenCV's TBB worker threads end
# at the same moment, after the test itself has passed. A fault that shows every time still
# fails; `make test` runs every test once.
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
