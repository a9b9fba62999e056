# Sourced by the build scripts: `pick_python LABEL` prints the interpreter to build with, or says
# on stderr (after LABEL) that there is none and fails. QUENYX_PYTHON names one (a path or a
# command); else QUENYX_PYTHON_VERSION a version (3.11, 3.13); else Python 3.12, the platform's,
# where it is installed, and the default python3 otherwise. It must be 3.11 or newer: of one that is
# older, and of a QUENYX_PYTHON that does not run, it says so. Run as a command (`bash
# scripts/find_python.sh`), this file prints that interpreter: the one for an app's environment.

# An interpreter of `version` that runs, or nothing: pythonX.Y on the PATH (not a pyenv shim of a
# version that is not selected), else a pyenv install.
find_python() {
  local version=$1 candidate
  if command -v "python$version" >/dev/null && "python$version" -c "" 2>/dev/null; then
    command -v "python$version"
    return
  fi
  if command -v pyenv >/dev/null; then
    for candidate in "$(pyenv root)"/versions/"$version".*/bin/python"$version"; do
      [ -x "$candidate" ] && "$candidate" -c "" 2>/dev/null && echo "$candidate" && return
    done
  fi
  return 0
}

pick_python() {
  local label=$1 python=${QUENYX_PYTHON:-}
  if [ -n "$python" ]; then
    given_python "$label" && command -v "$python"
    return
  fi
  python=$(find_python "${QUENYX_PYTHON_VERSION:-3.12}")
  if [ -n "$python" ]; then
    new_enough "$label" "$python" "$python" && echo "$python"
    return
  fi
  # No 3.12 on this machine: the default interpreter, if it is 3.11 or newer.
  if [ -n "${QUENYX_PYTHON_VERSION:-}" ] || ! python3 -c "" 2>/dev/null; then
    echo "$label: no Python ${QUENYX_PYTHON_VERSION:-3.11 or newer} found (set QUENYX_PYTHON)" >&2
    return 1
  fi
  new_enough "$label" python3 "no Python 3.12 found, and python3 ($(command -v python3))" "set QUENYX_PYTHON" &&
    command -v python3
}

# new_enough LABEL PYTHON NAME [HINT]: fails, saying on stderr after LABEL that NAME is too old (and
# the HINT), where PYTHON is older than 3.11.
new_enough() {
  "$2" -c "import sys; sys.exit(sys.version_info < (3, 11))" && return
  echo "$1: $3 is Python $(python_version "$2"), too old: the kit needs 3.11 or newer${4:+ ($4)}" >&2
  return 1
}

# given_python LABEL: fails, saying why on stderr after LABEL, where QUENYX_PYTHON is no command,
# does not run (a pyenv shim of a version that is not selected: with its own message) or is older
# than 3.11.
given_python() {
  local python=$QUENYX_PYTHON error
  if ! command -v "$python" >/dev/null; then
    echo "$1: no interpreter $python (QUENYX_PYTHON)" >&2
    return 1
  fi
  if ! error=$("$python" -c "" 2>&1 >/dev/null); then
    { echo "$1: QUENYX_PYTHON=$python does not run:"; sed 's/^./  &/' <<<"$error"; } >&2
    return 1
  fi
  new_enough "$1" "$python" "QUENYX_PYTHON=$python"
}

# python_version PYTHON: the interpreter's version, X.Y.
python_version() {
  "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

# dev_python LABEL: the interpreter of a build in the working tree (dev-build.sh, sanitize.sh), as
# an absolute path: QUENYX_PYTHON, else the repository's .venv/bin/python, which scripts/setup.sh
# makes (pick_python's interpreter, with the build tools and the test dependencies that the tests
# of such a build need); without either, or with a QUENYX_PYTHON that given_python refuses, it says
# so on stderr and fails. Run from the repository's root.
dev_python() {
  local python=${QUENYX_PYTHON:-.venv/bin/python}
  if [ -n "${QUENYX_PYTHON:-}" ]; then
    given_python "$1" || return 1
  elif [ ! -x "$python" ]; then
    echo "$1: no .venv: make it with 'bash scripts/setup.sh' (or name an interpreter with QUENYX_PYTHON)" >&2
    return 1
  fi
  python=$(command -v "$python")
  # CMake's FindPython passes over a relative path and takes the first interpreter it finds instead.
  case $python in /*) ;; *) python="$PWD/$python" ;; esac
  echo "$python"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  pick_python find_python.sh
fi
