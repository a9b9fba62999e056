#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the test suite against the installed package. Without arguments, the suite then runs once
# more against second runtime modules core, errors and utils with other internals, whose streams,
# answer cache and writers offer only what the kit may use (QUENYX_TEST_CORE=alt, see
# tests/conftest.py; every folder but the stubs' check of the package's files; QUENYX_ALT_CORE=0
# leaves it out), the folders that use the geometry module against a second
# geometry module (QUENYX_TEST_GEOMETRY=alt; QUENYX_ALT_GEOMETRY=0 leaves it out), and the example
# apps' own tests run as an app's tests run: with the kit's pytest plugin from its entry point.
# Arguments go to pytest in place of all four runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python="${QUENYX_VENV:-.venv}/bin/python"
if [ "$#" -gt 0 ]; then
  exec "$python" -m pytest -q -p no:cacheprovider "$@"
fi
codes=()
"$python" -m pytest -q -p no:cacheprovider && codes+=(0) || codes+=($?)
if [ "${QUENYX_ALT_CORE:-1}" != 0 ]; then
  echo "=== the tests against the second core, errors and utils modules"
  QUENYX_TEST_CORE=alt "$python" -m pytest -q -p no:cacheprovider tests --ignore=tests/test_stubs.py \
    && codes+=(0) || codes+=($?)
fi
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
