#!/usr/bin/env bash
# Builds the kit and installs it with what the demo needs, its run-time dependencies and the
# `testing` extra (the demo plays the platform with its servers), into an environment of its own,
# then runs the demo app, examples/demo.py. The interpreter is picked as scripts/setup.sh picks it
# (QUENYX_PYTHON, QUENYX_PYTHON_VERSION; default Python 3.12 where installed); QUENYX_VENV names the
# environment (default .venv-demo), QUENYX_BUILD_JOBS the number of parallel compilers (default:
# the cores, at most 4). The build tools live in build/tools-X.Y, the build in build/demo-<wheel tag>.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh

c_libraries "quenyx demo"
python=$(pick_python "quenyx demo") || exit 1
version=$(python_version "$python")
venv=${QUENYX_VENV:-.venv-demo}
echo "quenyx demo: $("$python" -c 'import platform; print("Python", platform.python_version())') ($python), environment $venv"
tools=$(build_tools "$python")
build_jobs
wheel=$(build_wheel "quenyx demo" demo "$tools") || exit 1
make_venv "$python" "$venv"
# The kit afresh (its version stays 0.1.0 from build to build), then what it needs that is missing.
"$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$wheel"
logged "quenyx demo" "build/demo-$version-install.log" "$venv/bin/python" -m pip install "$wheel[testing]" || exit 1
exec "$venv/bin/python" examples/demo.py
