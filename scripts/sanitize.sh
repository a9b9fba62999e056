#!/usr/bin/env bash
# Sanitizer run: builds every extension module with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the test suite against that build. Usage: scripts/sanitize.sh [PYTEST_ARGS...]
#
# The build lives apart from the release one and never writes into python/quenyx:
#   build/asan-pyX.Y/           the CMake build folder (QUENYX_ASAN_DIR overrides it)
#   build/asan-pyX.Y/site/      the importable package: the instrumented .so files installed there,
#                               beside symbolic links to the pure-Python files of python/quenyx
# and the tests run with PYTHONPATH=build/asan-pyX.Y/site, so the release .so files of a developer
# build stay as they are.
#
# The tests run under build/asan-pyX.Y/venv/bin/python, CPython's main built with the sanitizer
# runtimes linked in (scripts/sanitize_python.cpp) in a virtual environment that sees the chosen
# interpreter's packages: so the runtimes come first, and the interpreters that tests start with
# sys.executable (some with an environment of their own) run under them too. Every object goes
# through malloc, where ASan sees a freed one. Leak detection is off: CPython keeps much of its
# memory until exit by design. A report ends the process inside a test, where pytest holds its
# output: reports go to build/asan-pyX.Y/reports/, are shown when the run ends and fail it.
#
# QUENYX_PYTHON picks the interpreter (default: the repository's .venv/bin/python, which
# scripts/setup.sh makes with the test dependencies); QUENYX_BUILD_JOBS caps the compilers (default
# 2); QUENYX_UNITY=OFF compiles one object per source file (faster rebuilds after an edit, slower
# clean builds).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh
python=$(dev_python "quenyx sanitizer run") || exit 1
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
export PATH="$(dirname "$python"):$PATH"  # the environment's cmake and ninja, where it has them
dir=${QUENYX_ASAN_DIR:-build/asan-py$version}
site="$dir/site"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"

cmake -S . -B "$dir" -G Ninja -DQUENYX_DEV_OUTPUT=OFF -DQUENYX_LAYER_TESTS=ON -DQUENYX_UNITY="${QUENYX_UNITY:-ON}" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build "$dir" -j "${QUENYX_BUILD_JOBS:-2}"
cmake --install "$dir" --prefix "$site" >/dev/null
python_links "$site"

reports="$PWD/$dir/reports"
venv="$dir/venv"
if [ ! -f "$venv/pyvenv.cfg" ]; then
  "$python" -m venv --without-pip "$venv"
  rm -f "$venv"/bin/python*
fi
"$python" -c 'import site; print("\n".join(site.getsitepackages()))' > "$venv/lib/python$version/site-packages/quenyx-tests.pth"
include=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
libdir=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("LIBDIR"))')
g++ $flags -O1 -g -I"$include" -DQX_REPORTS="\"$reports\"" scripts/sanitize_python.cpp -o "$venv/bin/python" \
  -L"$libdir" -Wl,-rpath,"$libdir" -lpython"$version"

rm -rf "$reports" && mkdir -p "$reports"
status=0
# QUENYX_SANITIZER tells the tests that cannot run under the sanitizers (an address-space limit:
# ASan's shadow memory alone outgrows it) to skip.
QUENYX_SANITIZER=address,undefined PYTHONPATH="$PWD/$site" "$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do echo "==== $report" >&2; cat "$report" >&2; done
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
