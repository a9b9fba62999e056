#!/usr/bin/env bash
# Creates the virtual environment and installs the kit with its test dependencies and the type
# tools of the stub checks (builds the extension modules). The interpreter is Python 3.12, the
# platform's, where it is installed; set QUENYX_PYTHON to an interpreter (a path or a command) or
# QUENYX_PYTHON_VERSION to a version (3.11, 3.13) to build for another. QUENYX_VENV names the
# environment (default .venv), QUENYX_BUILD_JOBS the number of parallel compilers (default: the
# cores, at most 4); QUENYX_STRICT=ON makes compiler warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh

c_libraries "quenyx set-up"
python=$(pick_python "quenyx set-up") || exit 1
venv=${QUENYX_VENV:-.venv}
echo "quenyx set-up: $("$python" -c 'import platform; print("Python", platform.python_version())') ($python), environment $venv"
make_venv "$python" "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip
"$venv/bin/python" -m pip install -q "scikit-build-core>=0.10" "pybind11>=3.0,<4" ninja cmake

# The build: no build isolation, so that its folder (build/test-<wheel tag>) is reused between runs
# on this machine; a bounded number of compilers; the steps shown, the whole log kept in build/.
# The layer's test modules are built too (a wheel built for use leaves them out).
build_jobs
log=build/setup-$(python_version "$venv/bin/python").log
timed "quenyx set-up" installed "$log" "$venv/bin/python" -m pip install -v --no-build-isolation -C build-dir="$(build_folder test)" \
  -C cmake.define.QUENYX_LAYER_TESTS=ON -C cmake.define.QUENYX_STRICT="$(strict)" ".[test,typing]" || exit 1
