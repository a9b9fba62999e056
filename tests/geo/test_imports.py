"""What importing `geo` loads: numpy, pandas and matplotlib only when first read."""

import os
import subprocess
import sys

import quenyx

PACKAGE_ROOT = os.path.dirname(os.path.dirname(quenyx.__file__))


def test_pandas_warnings_are_discarded_at_its_first_read_and_filters_restored(tmp_path):
    # A stand-in pandas that warns while it is imported.
    (tmp_path / "pandas").mkdir()
    (tmp_path / "pandas" / "__init__.py").write_text("import warnings\nwarnings.warn('noisy', FutureWarning)\n")
    code = ("import sys, warnings\n"
            "import quenyx.geo as g\n"
            "before = list(warnings.filters)\n"
            "assert not {'numpy', 'pandas', 'matplotlib'} & set(sys.modules)\n"
            "path = g.pd.__file__\n"
            "assert warnings.filters == before and 'pd' in vars(g)\n"
            "print(path)\n")
    result = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": f"{tmp_path}{os.pathsep}{PACKAGE_ROOT}"})
    assert str(tmp_path) in result.stdout, result.stderr


def test_a_body_that_reads_numpy_imports_it():
    # The drawing of a layout takes its ticks from numpy; any object with the axes' methods will do.
    code = ("import sys\n"
            "from quenyx.geo import SoilLayout, Soil, SoilLayer\n"
            "from quenyx.core import Color\n"
            "class Axes:\n"
            "    def __init__(self, name=''):\n"
            "        self.name = name\n"
            "    def __getattr__(self, name):\n"
            "        return Axes(name)\n"
            "    def __call__(self, *args, **kwargs):\n"
            "        calls.append((self.name, args))\n"
            "calls = []\n"
            "layout = SoilLayout([SoilLayer(Soil('sand', Color(1, 2, 3)), 0, -2000)])\n"
            "print('numpy' in sys.modules)\n"
            "layout.get_visualization(Axes())\n"
            "ticks = dict(calls)['set_yticks'][0]\n"
            "print(type(ticks).__module__, ticks.tolist())\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": PACKAGE_ROOT})
    assert result.stdout.split() == ["False", "numpy", "[-2.0,", "-1.0,", "0.0]"], result.stderr
