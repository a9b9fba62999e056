"""Runs every benchmark in this folder (bench_*.py); each prints its figures against its anchor."""

import pathlib
import runpy

for path in sorted(pathlib.Path(__file__).parent.glob("bench_*.py")):
    print(f"== {path.stem}")
    runpy.run_path(str(path), run_name="__main__")
