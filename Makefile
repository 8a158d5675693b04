# Wraps CMake: `make run` builds and runs the main program, `make test`
# builds the normal and the sanitizer configurations and runs every test,
# `make bench` builds and runs the benchmarks.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)

.PHONY: all run build build-san test bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

build-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j$(JOBS)

run: build
	$(BUILD)/tools/zvdemo

test: build build-san
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure
	ctest --test-dir $(SAN_BUILD) -j$(JOBS) --output-on-failure

bench: build
	$(BUILD)/bench/btree_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
