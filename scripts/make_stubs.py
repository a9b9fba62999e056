"""Writes the type stubs of the kit (python/quenyx/**/*.pyi) from the built package; the
annotated Python of quenyx.testing gets none (type checkers read its source).

The generator is the package stubs/ beside this script (CONTRIBUTING.md, "Type stubs").

    PYTHONPATH=python python scripts/make_stubs.py            # writes into python/quenyx
    PYTHONPATH=python python scripts/make_stubs.py --out DIR  # writes DIR/quenyx/**/*.pyi
"""

import argparse
import os
import sys
from pathlib import Path

from stubs.package import Stubs, stub_modules
from stubs.stored import RECORD_STORES
from stubs.tables import PACKAGE


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", help="folder to write quenyx/**/*.pyi into (default: python/)")
    args = parser.parse_args(argv)
    out = Path(args.out) if args.out else Path(__file__).resolve().parent.parent / "python"
    if PACKAGE in sys.modules:
        raise RuntimeError(f"{PACKAGE} was imported before the stores could be recorded")
    os.environ[RECORD_STORES] = "1"
    stubs = Stubs(stub_modules())
    written = stubs.write_all(out)
    print(f"make_stubs: wrote {len(written)} stubs into {out / PACKAGE}")


if __name__ == "__main__":
    main()
