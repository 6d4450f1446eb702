# Two entry points: `make demo` runs the tolva command on the bundled examples, `make test` runs every test.
# Python work happens in the active virtual environment, else in the project's .venv.
PYTHON ?= $(shell bash scripts/python.sh)
BUILD ?= build/dev
JOBS ?= $(shell nproc)

# One configuration for the engine, its tests and the Python module, so that the package
# the demo installs and the tests share one build folder and a test run after the demo
# compiles only the tests. pip (scikit-build-core) configures the same folder with the same
# options (pyproject.toml).
CMAKE_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVA_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON)
PIP_BUILD = --no-build-isolation --config-settings=build-dir=$(BUILD)

.PHONY: deps deps-test deps-wheel engine python demo test test-cpp test-py sanitize bench golden fuzz wheel sdist clean

deps:
	bash scripts/install-deps.sh demo >/dev/null

deps-test:
	bash scripts/install-deps.sh test >/dev/null

deps-wheel:
	bash scripts/install-deps.sh wheel >/dev/null

# Engine, C++ tests, tolva-debug and benchmarks.
engine: deps-test
	cmake -S . -B $(BUILD) $(CMAKE_CONFIG) -DTOLVA_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The Python package, installed into the project's interpreter (see scripts/python.sh).
python: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip install -q $(PIP_BUILD) .

# Runs the tolva command on every example; output in out/.
demo: python
	PYTHON=$(PYTHON) bash scripts/demo-examples.sh out

test-cpp: engine
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-py: deps-test python
	$(PYTHON) -m pytest -q tests

test: test-cpp test-py

# A binary wheel for PyPI: abi3, with every shared library beyond the manylinux baseline
# copied in by auditwheel, GLib and X11's too (the faces are compiled into the module).
# Lands in dist/.
wheel: deps-wheel
	rm -rf $(BUILD)/wheel-raw dist/tolva-*.whl
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip wheel -q --no-deps $(PIP_BUILD) -w $(BUILD)/wheel-raw .
	PATH="$(dir $(PYTHON)):$$PATH" $(PYTHON) scripts/repair-wheel.py --strip -w dist $(BUILD)/wheel-raw/tolva-*.whl
	$(PYTHON) -m auditwheel show dist/tolva-*.whl

sanitize: deps-test
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_BUILD_TESTS=ON -DTOLVA_BUILD_PYTHON=OFF -DTOLVA_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# libFuzzer targets with ASan and UBSan, each run for FUZZ_SECONDS from seeds made of the
# examples; crashing inputs are kept in build/fuzz/fuzz-work/artifacts.
FUZZ_SECONDS ?= 600
fuzz: deps-test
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
	rm -rf build dist
