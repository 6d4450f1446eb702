# Two entry points: `make demo` runs the tolva command on the bundled examples, `make test` runs every test.
PYTHON ?= python3
BUILD ?= build/dev
JOBS ?= $(shell nproc)

.PHONY: deps engine python demo test test-cpp test-py sanitize bench golden fuzz clean

deps:
	bash scripts/install-deps.sh

# Engine, C++ tests, tolva-debug and benchmarks.
engine: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVA_BUILD_TESTS=ON -DTOLVA_BUILD_PYTHON=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The Python package, installed into the active interpreter. pyenv serves commands through
# shims made by a rehash, so the new `tolva` command is on the PATH once it has run.
python: deps
	$(PYTHON) -m pip install -q --no-build-isolation .
	if command -v pyenv >/dev/null 2>&1; then pyenv rehash; fi

# Runs the tolva command on every example; output in out/.
demo: python
	PYTHON=$(PYTHON) bash scripts/demo-examples.sh out

test-cpp: engine
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-py: python
	$(PYTHON) -m pytest -q tests

test: test-cpp test-py

sanitize: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_BUILD_TESTS=ON -DTOLVA_BUILD_PYTHON=OFF -DTOLVA_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# libFuzzer targets with ASan and UBSan, each run for FUZZ_SECONDS from seeds made of the
# examples; crashing inputs are kept in build/fuzz/fuzz-work/artifacts.
FUZZ_SECONDS ?= 600
fuzz: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g" -DTOLVA_FUZZ=ON -DTOLVA_BUILD_TESTS=OFF -DTOLVA_BUILD_PYTHON=OFF
	cmake --build build/fuzz -j $(JOBS)
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# The engine's benchmarks, then the Python calls on the reference document beside python-pptx.
bench: engine python
	for b in $(BUILD)/bench_*; do $$b; done
	$(PYTHON) bench/bench.py

# Rewrites tests/golden.json after a change that alters outputs on purpose.
golden: python
	$(PYTHON) tests/golden.py --update

clean:
	rm -rf build
