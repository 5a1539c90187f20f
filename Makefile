# The two entry points are `make run` and `make test`; the rest are conveniences.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
WASM_BUILD ?= build-wasm
UI_BUILD ?= build-ui
CMAKE_FLAGS ?=
ARGS ?=

ifeq ($(SANITIZE),1)
BUILD := build-san
CMAKE_FLAGS += -DHDL_SANITIZE=ON
endif

.PHONY: all setup build build-native build-wasm build-page test run bench fuzz clean

all: build

setup:
	@bash scripts/setup

# The native build carries the page's files, so every one of its forms builds the page first.
PAGE_FLAGS = -DHDL_VORLEN_DIST_DIR=$(abspath $(UI_BUILD))

build-native: setup build-page
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(PAGE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-wasm: setup
	@emcmake cmake -S . -B $(WASM_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WASM_BUILD) -j $(JOBS)

# The page's ten files, with the WebAssembly engine as engine.wasm.
build-page: build-wasm
	@cd ui && HDL_ENGINE_WASM=$(abspath $(WASM_BUILD))/engine/hdl_engine.wasm HDL_UI_OUT=$(abspath $(UI_BUILD)) \
	  npm run --silent build

build: build-native build-wasm build-page

test: build
	@node scripts/wasm-engine-test.mjs $(WASM_BUILD)/engine/hdl_engine.wasm
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@cd ui && npx tsc --noEmit
	@cd ui && HDL_ENGINE_WASM=$(abspath $(WASM_BUILD))/engine/hdl_engine.wasm HDL_UI_OUT=$(abspath $(UI_BUILD)) \
	  npx vitest run
	@cd ui && HDL_UI_OUT=$(abspath $(UI_BUILD)) HDL_E2E_OUT=$(abspath build-e2e) npx vitest run --config e2e/vitest.config.ts

# The build's own lines go to standard error: standard output is the program's alone.
run:
	@$(MAKE) --no-print-directory build-native >&2
	@if [ -x $(BUILD)/desktop/hdl-vorlen ]; then $(BUILD)/desktop/hdl-vorlen $(ARGS); \
	else echo "The hdl-vorlen program is not part of this build yet; see the README." >&2; exit 1; fi

# Each benchmark also leaves its JSON result beside it; the WebAssembly run in node compares
# itself with the native dispatch benchmark's.
bench: setup build-page
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release $(PAGE_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b --benchmark_out=$$b.json; done
	@build-bench/bench/bench_requests > build-bench/bench/requests.txt
	@build-bench/bench/bench_requests one_unit 270000 > build-bench/bench/requests-270k.txt
	@build-bench/bench/bench_requests many_units 270000 > build-bench/bench/requests-units-270k.txt
	@build-bench/bench/bench_requests one_unit 100000 > build-bench/bench/requests-100k.txt
	@echo "== bench/wasm_bench.mjs"
	@node bench/wasm_bench.mjs $(WASM_BUILD)/engine/hdl_engine.wasm build-bench/bench/requests.txt \
	  build-bench/bench/dispatch_bench.json
	@echo "== ui/bench (Chromium; also in build-bench/ui-bench.txt)"
	@cd ui && HDL_UI_OUT=$(abspath $(UI_BUILD)) HDL_BENCH_REQUESTS=$(abspath build-bench/bench/requests.txt) \
	  HDL_BENCH_VIEW_REQUESTS=$(abspath build-bench/bench/requests-270k.txt) \
	  HDL_BENCH_UNITS_REQUESTS=$(abspath build-bench/bench/requests-units-270k.txt) \
	  HDL_BENCH_FSM_REQUESTS=$(abspath build-bench/bench/requests-100k.txt) \
	  HDL_UI_BENCH_OUT=$(abspath build-bench/ui) npx vitest run --config bench/vitest.config.ts --silent=false

# libFuzzer runs each target for FUZZ_SECONDS (default 60) on top of its seeds; a target's
# fuzz/{name}.flags, when there is one, adds its own options (such as a size limit).
FUZZ_SECONDS ?= 60
fuzz: setup build-page
	@CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DHDL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PAGE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@for f in build-fuzz/fuzz/*_fuzz; do n=$$(basename $$f); mkdir -p build-fuzz/corpus/$$n; \
	  flags=$$(cat fuzz/$$n.flags 2>/dev/null); echo "== $$n $$flags"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) $$flags -artifact_prefix=build-fuzz/ build-fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; done

clean:
	rm -rf build build-san build-wasm build-bench build-fuzz $(UI_BUILD) build-e2e
