#!/usr/bin/env bash
# Developer build: compiles the extension modules into python/quenyx/ (in place), so that
#   PYTHONPATH=python python -m pytest tests/...
# runs against the working tree. Usage: scripts/dev-build.sh [BUILD_DIR] [TARGET...]
# Targets are qx_<path>, e.g. qx_corvane, qx_parametrization, qx_external_hexmoor.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/dev}; shift || true
cmake -S . -B "$dir" -G Ninja -DQUENYX_DEV_OUTPUT=ON >/dev/null
if [ "$#" -gt 0 ]; then cmake --build "$dir" --target "$@"; else cmake --build "$dir"; fi
