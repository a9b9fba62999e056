#!/usr/bin/env bash
# Builds the wheel (scripts/wheel.sh, same interpreter pick and settings) and checks it as an app
# author gets it: installed with the testing and typing extras into a new environment,
# build/wheel-check-X.Y, with every dependency from a binary wheel and no compiler on the PATH
# (only the environment's own commands); then examples/beam's tests and the stub checks
# (tests/test_stubs.py) run against that install. Arguments go to that pytest run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh
python=$(pick_python "quenyx wheel check") || exit 1
version=$(python_version "$python")
tag=cp${version/./}
bash scripts/wheel.sh
wheel=$(ls -t dist/quenyx-*-"$tag"-"$tag"-*.whl | head -n 1)

venv=build/wheel-check-$version
rm -rf "$venv"
"$python" -m venv "$venv"
bare=(env PATH="$PWD/$venv/bin")
logged "quenyx wheel check" "$venv.log" "${bare[@]}" "$venv/bin/python" -m pip install --only-binary :all: "$wheel[testing,typing]" ||
  exit 1
# The kit is the installed one, not the source tree's (pytest runs from here, as this check does).
"${bare[@]}" "$venv/bin/python" -c "import quenyx, sys; assert quenyx.__file__.startswith(sys.prefix), quenyx.__file__"
echo "quenyx wheel check: $wheel installed into $venv"
"${bare[@]}" "$venv/bin/python" -m pytest -q -p no:cacheprovider examples/beam tests/test_stubs.py "$@"
