#!/usr/bin/env bash
# Developer build: compiles the extension modules into python/quenyx/ (in place), so that
#   PYTHONPATH=python .venv/bin/python -m pytest tests/...
# runs against the working tree. Usage: scripts/dev-build.sh [BUILD_DIR] [TARGET...]
# Targets are qx_<path>, e.g. qx_corvane, qx_parametrization, qx_external_hexmoor.
# The interpreter is QUENYX_PYTHON, else the repository's .venv/bin/python (scripts/setup.sh makes
# it); its environment's CMake and ninja serve the build. A build folder serves one interpreter.
# One object file per source file (QUENYX_UNITY=ON compiles each module as one unit, as the
# install does); QUENYX_BUILD_JOBS caps the parallel compilers (default: the cores, at most 4);
# QUENYX_BUILD_TYPE=Debug builds without optimisation, with the layer's argument bounds checks,
# apart: into BUILD_DIR/site/quenyx beside links to the pure-Python files (any build type but
# Release does), so that python/quenyx keeps the release modules; the tests run against it with
# PYTHONPATH=BUILD_DIR/site. QUENYX_STRICT=ON makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh
dir=${1:-build/dev}; shift || true
python=$(dev_python "quenyx dev build") || exit 1
PATH="$(dirname "$python"):$PATH"  # the environment's cmake and ninja, where it has them
# CMake keeps the first interpreter's headers and libraries in the folder's cache.
configured=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$configured" ] && [ "$configured" != "$python" ]; then
  again=scripts/dev-build.sh
  [ -n "${QUENYX_PYTHON:-}" ] && again="QUENYX_PYTHON=$(printf %q "$python") $again"
  targets=""
  [ "$#" -eq 0 ] || targets=$(printf ' %q' "$@")
  {
    echo "quenyx dev build: $dir builds for $configured, not $python (one interpreter per folder); either"
    echo "  $again $dir-py$(python_version "$python")$targets     # another folder"
    echo "  rm -rf $dir && $again $dir$targets     # this folder afresh"
  } >&2
  exit 1
fi
build_type=${QUENYX_BUILD_TYPE:-Release}
output=$PWD/python
if [ "$build_type" != Release ]; then
  output=$(realpath -m "$dir/site")
  python_links "$output"
fi
echo "quenyx dev build: $("$python" -c 'import platform; print("Python", platform.python_version())') ($python)," \
  "$build_type in $dir, modules in ${output#"$PWD"/}/quenyx"
cmake -S . -B "$dir" -G Ninja -DQUENYX_DEV_OUTPUT=ON -DQUENYX_DEV_OUTPUT_DIR="$output" -DQUENYX_LAYER_TESTS=ON \
  -DQUENYX_UNITY="${QUENYX_UNITY:-OFF}" -DCMAKE_BUILD_TYPE="$build_type" -DQUENYX_STRICT="$(strict)" \
  -DPython_EXECUTABLE="$python" >/dev/null
build_jobs
if [ "$#" -gt 0 ]; then cmake --build "$dir" --target "$@"; else cmake --build "$dir"; fi
