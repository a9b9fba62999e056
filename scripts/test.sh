#!/usr/bin/env bash
# Installs the kit into the virtual environment (scripts/setup.sh: Python 3.12 where installed) and
# runs the test suite against the installed package; the arguments go to pytest. Without arguments
# the folders that use the geometry module then run once more against a second geometry module
# with other internals (QUENYX_TEST_GEOMETRY=alt, see tests/conftest.py), unless
# QUENYX_ALT_GEOMETRY=0.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python="${QUENYX_VENV:-.venv}/bin/python"
if [ $# -gt 0 ] || [ "${QUENYX_ALT_GEOMETRY:-1}" = 0 ]; then
  exec "$python" -m pytest -q -p no:cacheprovider "$@"
fi
rc=0
"$python" -m pytest -q -p no:cacheprovider || rc=$?
echo "=== the geometry-using tests against the second geometry module"
alt=0
QUENYX_TEST_GEOMETRY=alt "$python" -m pytest -q -p no:cacheprovider tests/geo tests/views tests/parametrization \
  tests/external/korvath tests/external/tovrel tests/external/pellamor || alt=$?
# The first failure's exit code; 5 (nothing collected) is none.
for code in "$rc" "$alt"; do
  if [ "$code" -ne 0 ] && [ "$code" -ne 5 ]; then exit "$code"; fi
done
exit "$rc"
