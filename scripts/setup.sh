#!/usr/bin/env bash
# Creates the virtual environment and installs the kit with its test dependencies and the type
# tools of the stub checks (builds the extension modules). The interpreter is Python 3.12, the
# platform's, where it is installed; set QUENYX_PYTHON to an interpreter (a path or a command) or
# QUENYX_PYTHON_VERSION to a version (3.11, 3.13) to build for another. QUENYX_VENV names the
# environment (default .venv), QUENYX_BUILD_JOBS the number of parallel compilers (default: the
# cores, at most 4); QUENYX_STRICT=ON makes compiler warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

# The C libraries that the readers build on: expat (XML) and zlib (gzip). Present on the usual
# images; installed from the system's packages where missing and allowed.
if { [ ! -f /usr/include/expat.h ] || [ ! -f /usr/include/zlib.h ]; } && command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  echo "quenyx set-up: installing libexpat1-dev and zlib1g-dev"
  apt-get update -qq && apt-get install -y -qq libexpat1-dev zlib1g-dev >/dev/null
fi

source scripts/find_python.sh
python=$(pick_python "quenyx set-up") || exit 1
venv=${QUENYX_VENV:-.venv}
echo "quenyx set-up: $("$python" -c 'import platform; print("Python", platform.python_version())') ($python), environment $venv"

# A virtual environment of that interpreter (one of another version is made anew).
if [ -x "$venv/bin/python" ] && [ "$("$venv/bin/python" -c 'import sys; print(sys.version)')" != "$("$python" -c 'import sys; print(sys.version)')" ]; then
  rm -rf "$venv"
fi
[ -x "$venv/bin/python" ] || "$python" -m venv "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip
"$venv/bin/python" -m pip install -q "scikit-build-core>=0.10" "pybind11>=3.0,<4" ninja cmake

# The build: no build isolation, so that build/<wheel tag> is reused between runs on this machine;
# a bounded number of compilers; ninja's progress lines shown, the whole log kept in the build folder.
# The layer's test modules are built too (a wheel built for use leaves them out).
cores=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${QUENYX_BUILD_JOBS:-$((cores < 4 ? cores : 4))}
mkdir -p build
log=build/setup-$("$venv/bin/python" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")').log
start=$(date +%s)
set +e
"$venv/bin/python" -m pip install -v --no-build-isolation -C cmake.define.QUENYX_LAYER_TESTS=ON -C cmake.define.QUENYX_STRICT="${QUENYX_STRICT:-OFF}" ".[test,typing]" </dev/null 2>&1 | tee "$log" |
  grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] ' | sed -u -E 's/^ *//'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log" >&2
  echo "quenyx set-up: the install failed; the whole log is $log" >&2
  exit 1
fi
echo "quenyx set-up: installed in $(( $(date +%s) - start )) s with $CMAKE_BUILD_PARALLEL_LEVEL compilers (log: $log)"
