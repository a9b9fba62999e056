#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the test suite against the installed package. Without arguments, the folders that use the
# geometry module then run once more against a second geometry module with other internals
# (QUENYX_TEST_GEOMETRY=alt, see tests/conftest.py; QUENYX_ALT_GEOMETRY=0 leaves that out), and the
# example apps' own tests run as an app's tests run: with the kit's pytest plugin from its entry
# point. Arguments go to pytest in place of all three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python="${QUENYX_VENV:-.venv}/bin/python"
if [ "$#" -gt 0 ]; then
  exec "$python" -m pytest -q -p no:cacheprovider "$@"
fi
codes=()
"$python" -m pytest -q -p no:cacheprovider && codes+=(0) || codes+=($?)
if [ "${QUENYX_ALT_GEOMETRY:-1}" != 0 ]; then
  echo "=== the geometry-using tests against the second geometry module"
  QUENYX_TEST_GEOMETRY=alt "$python" -m pytest -q -p no:cacheprovider tests/geo tests/views tests/parametrization \
    tests/external/korvath tests/external/tovrel tests/external/pellamor && codes+=(0) || codes+=($?)
fi
echo "=== the example apps' tests"
"$python" -m pytest -q -p no:cacheprovider examples && codes+=(0) || codes+=($?)
# The first failure's exit code; 5 (nothing collected) is none.
for code in "${codes[@]}"; do
  if [ "$code" -ne 0 ] && [ "$code" -ne 5 ]; then exit "$code"; fi
done
exit 0
