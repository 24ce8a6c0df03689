# The two set-up commands: `make demo` and `make test`. Both install what is
# missing, configure and build first.
JOBS ?= $(shell nproc)

.PHONY: setup configure build demo test sanitize clean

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

sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp ctest --preset sanitize -j $(JOBS) -LE "scenario|package"

clean:
	rm -rf build
