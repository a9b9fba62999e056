#!/usr/bin/env bash
# Creates .venv and installs the kit with its test dependencies (builds the extension modules).
set -euo pipefail
cd "$(dirname "$0")/.."
# The C libraries that the readers build on (present on the usual images; installed where missing).
if { [ ! -f /usr/include/expat.h ] || [ ! -f /usr/include/zlib.h ]; } && command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  apt-get update -qq && apt-get install -y -qq libexpat1-dev zlib1g-dev >/dev/null
fi
python3 -m venv .venv
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q "scikit-build-core>=0.10" "pybind11>=3.0,<4"
# No build isolation, so that build/ is reused between runs on the same machine.
.venv/bin/python -m pip install -q --no-build-isolation ".[test]"
