#!/usr/bin/env bash
# Formats the tracked C++ files (*.cpp, *.h) in place with the committed .clang-format. Usage:
#   scripts/format.sh            # rewrites the files that differ
#   scripts/format.sh --check    # changes nothing; fails naming each file that differs (CI)
# One clang-format release formats the tree, since releases format some constructs differently:
# PyPI's, pinned below, installed on first use into an environment of its own,
# build/clang-format-VERSION, with the interpreter that scripts/setup.sh picks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/find_python.sh
source scripts/build_steps.sh

version=23.1.8
case ${1:-} in
  "" | --check) ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
tools=build/clang-format-$version
clang_format=$tools/bin/clang-format
if ! "$clang_format" --version 2>/dev/null | grep -q "version $version\$"; then
  python=$(pick_python "quenyx format") || exit 1
  echo "quenyx format: installing clang-format $version into $tools"
  make_venv "$python" "$tools"
  "$tools/bin/python" -m pip install -q "clang-format==$version"
fi

tracked() { git ls-files -z -- '*.cpp' '*.h'; }
if [ "${1:-}" != --check ]; then
  tracked | xargs -0 "$clang_format" -i
  exit 0
fi
# clang-format's first difference in each file, then the files.
report=$(tracked | xargs -0 "$clang_format" --dry-run -Werror --ferror-limit=1 2>&1) && exit 0
echo "$report" >&2
differ=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*\[-Wclang-format-violations\]$/\1/p' <<<"$report" | sort -u)
if [ -z "$differ" ]; then
  echo "quenyx format: clang-format $version failed" >&2
else
  echo "quenyx format: $(wc -l <<<"$differ") files differ from .clang-format under clang-format $version" \
    "(scripts/format.sh formats them):" >&2
  sed 's/^/  /' <<<"$differ" >&2
fi
exit 1
