"""The module as a whole: its public names, logger, imports and what it leaves unloaded."""

import logging
import subprocess
import sys
import textwrap
from pathlib import Path

import quenyx.views as views

PYTHON_DIR = Path(views.__file__).resolve().parents[1]

PUBLIC_NAMES = [
    "HexmoorResult", "HexmoorView", "DataGroup", "DataItem", "DataResult", "DataStatus", "DataView",
    "GeoJSONAndDataResult", "GeoJSONAndDataView", "GeoJSONResult", "GeoJSONView", "GeometryAndDataResult",
    "GeometryAndDataView", "GeometryResult", "GeometryView", "IFCAndDataResult", "IFCAndDataView", "IFCResult",
    "IFCView", "ImageAndDataResult", "ImageAndDataView", "ImageResult", "ImageView", "InteractionEvent", "Label",
    "MapAndDataResult", "MapAndDataView", "MapCircle", "MapEntityLink", "MapFeature", "MapLabel", "MapLegend",
    "MapLine", "MapPoint", "MapPolygon", "MapPolyline", "MapResult", "MapView", "PDFResult", "PDFView",
    "PlotlyAndDataResult", "PlotlyAndDataView", "PlotlyResult", "PlotlyView", "Summary", "SummaryItem", "TableCell",
    "TableHeader", "TableResult", "TableView", "WebAndDataResult", "WebAndDataView", "WebResult", "WebView",
]


def run_python(code, *path):
    env_path = ":".join([*map(str, path), str(PYTHON_DIR)])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env={"PYTHONPATH": env_path, "PATH": "/usr/bin:/bin"}, timeout=120)


def test_public_names():
    assert views.__all__ == PUBLIC_NAMES
    namespace = {}
    exec("from quenyx.views import *", namespace)
    assert sorted(set(namespace) - {"__builtins__"}) == sorted(PUBLIC_NAMES)
    for name in ("View", "_ViewResult", "_SubResult", "TableCellValue", "logger", "_TableSubResult"):
        assert hasattr(views, name)
    assert views.__doc__ is None
    assert views.logger is logging.getLogger("quenyx.views")
    assert all(getattr(views, name).__module__ == "quenyx.views" for name in PUBLIC_NAMES)


def test_class_order_and_bases():
    names = [name for name, value in vars(views).items() if isinstance(value, type)
             and value.__module__ == "quenyx.views"]
    assert names[:3] == ["DataStatus", "DataItem", "DataGroup"]
    assert names[-2:] == ["InteractionEvent", "HexmoorView"]
    assert names.index("Label") < names.index("TableCell") < names.index("_SubResult")
    assert issubclass(views.MapResult, views.GeoJSONResult) and issubclass(views.DataGroup, dict)


def test_result_types_of_the_runtime_registry():
    from quenyx.core import _get_view_result_types

    types = _get_view_result_types()
    assert {key: cls.__name__ for key, cls in types.items()} == {
        "data": "_DataSubResult", "geometry": "_GeometrySubResult", "image": "_ImageSubResult",
        "geojson": "_GeoJSONSubResult", "web": "_WebSubResult", "plotly": "_PlotlySubResult",
        "pdf": "_PDFSubResult", "ifc": "_IFCSubResult", "table": "_TableSubResult"}


def test_import_loads_neither_pandas_nor_plotly():
    out = run_python("""
        import sys
        import quenyx.views as v
        print('pandas' in sys.modules, 'plotly' in sys.modules, hasattr(v, 'pd'), hasattr(v, 'go'), hasattr(v, 'Styler'))
    """)
    assert out.stdout.split() == ["False"] * 5, out.stderr


def test_munch_warnings_are_silenced_only_during_its_import(tmp_path):
    (tmp_path / "munch.py").write_text("import warnings\nwarnings.warn('old munch')\nclass Munch(dict): pass\n")
    out = run_python("""
        import warnings
        warnings.simplefilter('error')
        import quenyx.views
        try:
            warnings.warn('after')
        except UserWarning:
            print('error again')
    """, tmp_path)
    assert out.stdout.strip() == "error again", out.stderr


def test_missing_munch_fails_the_import(tmp_path):
    (tmp_path / "munch.py").write_text("raise ImportError('no munch here')\n")
    out = run_python("import quenyx.views", tmp_path)
    assert out.returncode != 0 and "no munch here" in out.stderr
