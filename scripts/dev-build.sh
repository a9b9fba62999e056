#!/usr/bin/env bash
# Developer build: compiles the extension modules into python/quenyx/ (in place), so that
#   PYTHONPATH=python python -m pytest tests/...
# runs against the working tree. Usage: scripts/dev-build.sh [BUILD_DIR] [TARGET...]
# Targets are qx_<path>, e.g. qx_corvane, qx_parametrization, qx_external_hexmoor.
# One object file per source file (QUENYX_UNITY=ON compiles each module as one unit, as the
# install does); QUENYX_BUILD_JOBS caps the parallel compilers (default: the cores, at most 4);
# QUENYX_BUILD_TYPE=Debug builds without optimisation, with the layer's argument bounds checks.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/dev}; shift || true
python=$(command -v "${QUENYX_PYTHON:-python3}")
# CMake's FindPython passes over a relative path and takes the first interpreter it finds instead.
case $python in /*) ;; *) python="$PWD/$python" ;; esac
cmake -S . -B "$dir" -G Ninja -DQUENYX_DEV_OUTPUT=ON -DQUENYX_LAYER_TESTS=ON -DQUENYX_UNITY="${QUENYX_UNITY:-OFF}" \
  -DCMAKE_BUILD_TYPE="${QUENYX_BUILD_TYPE:-Release}" \
  -DPython_EXECUTABLE="$python" >/dev/null
cores=$(nproc 2>/dev/null || echo 2)
jobs=${QUENYX_BUILD_JOBS:-$((cores < 4 ? cores : 4))}
if [ "$#" -gt 0 ]; then cmake --build "$dir" -j "$jobs" --target "$@"; else cmake --build "$dir" -j "$jobs"; fi
