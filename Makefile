# Wraps CMake: `make run` builds the server and serves the example database,
# `make test` builds the normal and the sanitizer configurations and runs
# every test, `make tsan` builds the tests that run threads against each other
# with ThreadSanitizer and runs them, `make bench` builds and runs every benchmark, `make fuzz` builds
# the fuzz targets with clang and runs the fuzzers side by side, each for FUZZ_SECONDS.
BUILD ?= build
SAN_BUILD ?= build-san
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all run build build-san test tsan bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

build-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j$(JOBS)

# The example application makes data/customers.zv when it is missing; the
# server then runs in the foreground with a zorvik.conf written under the
# build folder, until Ctrl-C or kill -TERM.
run: build
	mkdir -p data
	[ -e data/customers.zv ] || $(BUILD)/tools/customers/customers data
	printf '%s\n' '; written by make run' '[server]' 'data_roots = $(CURDIR)/data' \
	  'tcp_address = 127.0.0.1' 'tcp_port = 4867' 'runtime_dir = $(CURDIR)/$(BUILD)/run' \
	  "guest_user = $$(id -un)" > $(BUILD)/zorvik.conf
	exec $(BUILD)/server/zorvik --config $(BUILD)/zorvik.conf

test: build build-san
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure
	ctest --test-dir $(SAN_BUILD) -j$(JOBS) --output-on-failure

# Only the tests labelled `threads` are built and run.
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target thread_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) -j$(JOBS) -L threads --output-on-failure

bench: build
	for b in $(BUILD)/bench/*_bench; do $$b || exit 1; done

# A crash leaves its input in $(FUZZ_BUILD)/crashes and fails the target.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZORVIK_FUZZ=ON -DZORVIK_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target open_fuzzer seed_corpus frame_fuzzer res_fuzzer res_seed_corpus \
	  desc_query_fuzzer desc_query_seeds lock_fuzzer path_fuzzer handler_fuzzer standard_path_fuzzer frame_seeds \
	  stream_fuzzer stream_seeds identifier_part_fuzzer
	rm -rf $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/frame_corpus $(FUZZ_BUILD)/res_corpus $(FUZZ_BUILD)/query_corpus \
	  $(FUZZ_BUILD)/lock_corpus $(FUZZ_BUILD)/path_corpus $(FUZZ_BUILD)/handler_corpus $(FUZZ_BUILD)/std_path_corpus \
	  $(FUZZ_BUILD)/stream_corpus $(FUZZ_BUILD)/id_part_corpus
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/frame_corpus $(FUZZ_BUILD)/res_corpus $(FUZZ_BUILD)/query_corpus \
	  $(FUZZ_BUILD)/lock_corpus $(FUZZ_BUILD)/path_corpus $(FUZZ_BUILD)/handler_corpus $(FUZZ_BUILD)/std_path_corpus \
	  $(FUZZ_BUILD)/stream_corpus $(FUZZ_BUILD)/id_part_corpus $(FUZZ_BUILD)/crashes
	$(FUZZ_BUILD)/fuzz/seed_corpus $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/frame_seeds $(FUZZ_BUILD)/frame_corpus
	$(FUZZ_BUILD)/fuzz/res_seed_corpus $(FUZZ_BUILD)/res_corpus
	$(FUZZ_BUILD)/fuzz/desc_query_seeds $(FUZZ_BUILD)/query_corpus
	$(FUZZ_BUILD)/fuzz/stream_seeds $(FUZZ_BUILD)/stream_corpus
	cp fuzz/stream_corpus/* $(FUZZ_BUILD)/stream_corpus/ 2>/dev/null || true
	tools/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
