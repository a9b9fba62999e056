#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the demo app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${QUENYX_VENV:-.venv}/bin/python" examples/demo.py
