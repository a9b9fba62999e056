#!/usr/bin/env bash
# Installs the kit into .venv and runs the demo app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec .venv/bin/python examples/demo.py
