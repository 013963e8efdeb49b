# Thin wrapper around CMake. `make demo` documents the bundled demo unit,
# `make test` builds and runs every test, `make install PREFIX=DIR` installs
# the programs and their manual pages.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build demo test bench install clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The demo unit is written by a small generator; the program is then run
# with its two answers piped in (unit DEMO, disassembly Y). Only the two
# programs and the generator are built, not the test suite.
demo:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tpulens unasm demounit
	mkdir -p $(BUILD)/demo
	$(BUILD)/tests/fixture/demounit $(BUILD)/demo/DEMO.TPU
	cd $(BUILD)/demo && printf 'demo\ny\n' | ../tpulens
	@echo "The listing is $(BUILD)/demo/DEMO.LST; the programs are $(BUILD)/tpulens and $(BUILD)/unassembler/unasm"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs are installed stripped of their debugging information.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

bench:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTPULENS_BENCH=ON -DTPULENS_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	for b in build-release/bench/bench_*; do $$b; done
	bench/batch_scale.sh build-release/tpulens

clean:
	rm -rf $(BUILD) build-release
