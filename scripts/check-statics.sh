#!/usr/bin/env bash
# Checks that no object of static storage duration in the compiled code has a destructor that exit()
# would run (clang's -Wexit-time-destructors, as an error): code that runs without the GIL may still
# be reading such an object when the main thread ends the process (src/common/qx.h, Forever).
# Every module, the layer's test modules included, is compiled as one unit with clang++ and
# -fsyntax-only: about 150 s of compiler time, parallel on the cores (QUENYX_BUILD_JOBS caps them).
# The compiler is QUENYX_CLANG, else clang++ (Debian's clang, installed with apt-get where it is
# missing and this runs as root); the interpreter, whose headers and pybind11 the build uses, is
# QUENYX_PYTHON, else the repository's .venv/bin/python. The CMake folder is build/statics-pyX.Y.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh
python=$(dev_python "quenyx statics check") || exit 1
export PATH="$(dirname "$python"):$PATH"  # the environment's cmake and ninja, where it has them
clang=${QUENYX_CLANG:-clang++}
if ! command -v "$clang" >/dev/null && [ -z "${QUENYX_CLANG:-}" ] && command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  echo "quenyx statics check: installing clang"
  apt-get update -qq && apt-get install -y -qq clang >/dev/null
fi
if ! command -v "$clang" >/dev/null; then
  echo "quenyx statics check: no $clang (install clang, or name the compiler with QUENYX_CLANG)" >&2
  exit 1
fi
dir=build/statics-py$(python_version "$python")
# No precompiled header: with -fsyntax-only none is written for the units to read.
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DQUENYX_DEV_OUTPUT=OFF -DQUENYX_LAYER_TESTS=ON \
  -DQUENYX_UNITY=ON -DQUENYX_PCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER= -DPython_EXECUTABLE="$python" >/dev/null
# The generated sources and headers that the units include.
ninja -C "$dir" $(ninja -C "$dir" -t targets all | sed -n 's/^\(\(qx_signatures\|generated\)\/[^:]*\): CUSTOM_COMMAND$/\1/p') >/dev/null
build_jobs
"$python" - "$dir/compile_commands.json" "$CMAKE_BUILD_PARALLEL_LEVEL" <<'PY'
import concurrent.futures, json, shlex, subprocess, sys

units = json.load(open(sys.argv[1]))

def check(unit):
    args = shlex.split(unit["command"])
    out = args.index("-o")
    del args[out : out + 2]
    args = [a for a in args if a != "-c"] + ["-fsyntax-only", "-Wno-everything", "-ferror-limit=0", "-Werror=exit-time-destructors"]
    done = subprocess.run(args, cwd=unit["directory"], capture_output=True, text=True)
    return done.returncode, done.stderr

with concurrent.futures.ThreadPoolExecutor(int(sys.argv[2])) as pool:
    results = list(pool.map(check, units))
failed = [err for code, err in results if code]
for err in failed:
    sys.stderr.write(err)
print(f"quenyx statics check: {len(units) - len(failed)} of {len(units)} units pass", file=sys.stderr)
sys.exit(1 if failed else 0)
PY
