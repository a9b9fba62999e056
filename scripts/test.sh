#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the test suite against the installed package, then the example apps' own tests (as an app's
# tests run: with the kit's pytest plugin from its entry point). Arguments go to pytest in place
# of both runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python="${QUENYX_VENV:-.venv}/bin/python"
if [ "$#" -gt 0 ]; then
  exec "$python" -m pytest -q -p no:cacheprovider "$@"
fi
status=0
"$python" -m pytest -q -p no:cacheprovider || status=$?
"$python" -m pytest -q -p no:cacheprovider examples || { rc=$?; [ "$status" -ne 0 ] || status=$rc; }
exit "$status"
