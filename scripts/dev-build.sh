#!/usr/bin/env bash
# Developer build: compiles the extension modules into python/quenyx/ (in place), so that
#   PYTHONPATH=python python -m pytest tests/...
# runs against the working tree. Usage: scripts/dev-build.sh [BUILD_DIR] [TARGET...]
# Targets are qx_<path>, e.g. qx_corvane, qx_parametrization, qx_external_hexmoor.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/dev}; shift || true
cmake -S . -B "$dir" -G Ninja -DQUENYX_DEV_OUTPUT=ON >/dev/null
# QUENYX_BUILD_JOBS caps the parallel compilers (each takes a few hundred MB), default 4.
jobs=${QUENYX_BUILD_JOBS:-4}
if [ "$#" -gt 0 ]; then cmake --build "$dir" -j "$jobs" --target "$@"; else cmake --build "$dir" -j "$jobs"; fi
