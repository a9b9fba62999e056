#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the test suite against the installed package; the arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${QUENYX_VENV:-.venv}/bin/python" -m pytest -q -p no:cacheprovider "$@"
