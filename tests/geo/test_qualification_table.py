"""The qualification-table plot of the table classification method: bounds, ticks, zones and the
figure in its three formats."""

import struct
from io import BytesIO, StringIO
from xml.etree import ElementTree

import matplotlib
import matplotlib.figure

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import pytest  # noqa: E402

from quenyx.geo import TableMethod, _QualificationTablePlot  # noqa: E402


def row(name, color, qc=(None, None), qc_norm=(None, None), rf=(None, None)):
    return {"name": name, "color": color, "qc_min": qc[0], "qc_max": qc[1], "qc_norm_min": qc_norm[0],
            "qc_norm_max": qc_norm[1], "rf_min": rf[0], "rf_max": rf[1], "gamma_dry_min": None, "gamma_dry_max": None,
            "gamma_wet_min": None, "gamma_wet_max": None}


TABLE = [row("Peat", "166,42,42", qc=(0, None), rf=(8, None)),
         row("Clay", "0, 50, 255", qc=(None, 2), rf=(1, 8)),
         row("Loam", "0,255,0", qc=(2, None), rf=(1, 8)),
         row("Sand", "255,255,0", qc_norm=(22, None), rf=(0, 1)),
         row("Gravel", "200,200,200", qc_norm=(None, 22), rf=(0, 1))]


@pytest.fixture
def plot():
    return _QualificationTablePlot("kwalificatie_tabel_plot", TABLE)


@pytest.fixture(autouse=True)
def no_figures_left():
    before = set(plt.get_fignums())
    yield
    assert set(plt.get_fignums()) == before


def test_bounds_and_columns(plot):
    assert plot._get_bounds_for_parameter("qc") == (0, 4)
    assert plot._get_bounds_for_parameter("qc_norm") == (0, 44)
    assert plot._get_bounds_for_parameter("rf") == (0, 16)
    assert plot._get_values_column_parameter("rf", "min") == [8, 1, 1, 0, 0]
    assert plot._get_values_column_parameter("qc", "max") == [2]


@pytest.mark.parametrize("parameter, bounds, ticks, labels", [
    ("rf", (0, 16), [0, 1, 8, 16], [0, 1, 8, "\u221e"]),
    ("qc", (0, 4), [0, 2, 4], [0, 2, "\u221e"]),
    ("qc_norm", (0, 44), [0, 22, 44], ["0", 22, "\u221e"]),
])
def test_ticks_and_labels(plot, parameter, bounds, ticks, labels):
    got_ticks, got_labels = plot._get_ticks_and_labels(parameter, *bounds)
    assert sorted(got_ticks) == ticks
    assert dict(zip(got_ticks, got_labels)) == dict(zip(ticks, labels))
    assert got_ticks[-1] == bounds[1]


@pytest.mark.parametrize("rows, parameter, expected", [
    ([row("a", "1,1,1", qc=(None, 3)), row("b", "1,1,1", qc=(None, 5))], "qc", (0, 5)),
    ([row("a", "1,1,1", qc=(1, None)), row("b", "1,1,1", qc=(2, None))], "qc", (1, 999)),
    ([row("a", "1,1,1", qc=(0, 2.5)), row("b", "1,1,1", qc=(1, None))], "qc", (0, 5.0)),
    # a zone open upwards from above every max value: twice the largest bound keeps it on the axis
    ([row("clay", "1,1,1", qc=(None, 2)), row("sand", "1,1,1", qc=(15, None))], "qc", (0, 30)),
    ([row("a", "1,1,1")], "qc_norm", (None, None)),
])
def test_bounds_cases(rows, parameter, expected):
    assert _QualificationTablePlot("x", rows)._get_bounds_for_parameter(parameter) == expected


def test_missing_bounds():
    with pytest.raises(ValueError, match="^Provide at least one upper- or lowerbound for parameter rf$"):
        _QualificationTablePlot("x", [row("a", "1,1,1", qc=(1, 2))])._get_bounds_for_parameter("rf")


def test_row_ranges():
    closed = _QualificationTablePlot._get_plot_values_parameter_in_row
    assert closed(row("a", "", rf=(None, None)), "rf", 0, 16) == (0.0, 0.0)
    assert closed(row("a", "", rf=(None, 8)), "rf", 0, 16) == (0, 8)
    assert closed(row("a", "", rf=(8, None)), "rf", 0, 16) == (8, 16)


@pytest.mark.parametrize("choice, expected", [
    ("qc", [((8, 0), 8, 4, 4, "1: Peat"), ((1, 0), 7, 2, 3, "2: Clay"), ((1, 2), 7, 2, 2, "3: Loam")]),
    ("qc_norm", [((0, 22), 1, 22, 1, "4: Sand"), ((0, 0), 1, 22, 0, "5: Gravel")]),
])
def test_zones(plot, choice, expected):
    fig, ax = plt.subplots()
    try:
        bounds = {"qc": (0, 4), "qc_norm": (0, 44)}[choice]
        plot._plot_rf_qc_of_choice_classification_table(choice, ax, 0, 16, *bounds)
        zones = [(tuple(p.get_xy()), p.get_width(), p.get_height(), p.get_zorder(), p.get_label()) for p in ax.patches]
        assert zones == expected
        assert [t.get_text() for t in ax.texts] == [label.split(":")[0] for *_, label in expected]
        assert ax.patches[0].get_alpha() == 0.8
        if choice == "qc":
            assert ax.texts[0].get_position() == (12.0, 2.0)
            assert ax.patches[1].get_facecolor()[:3] == pytest.approx((0, 50 / 255, 1))
    finally:
        plt.close(fig)


@pytest.mark.parametrize("fileformat, kind", [("svg", StringIO), ("pdf", BytesIO), ("png", BytesIO)])
def test_figure_formats(fileformat, kind):
    out = TableMethod(TABLE, -1).get_qualification_table_plot(fileformat)
    assert type(out) is kind and out.read() in ("", b"")
    content = out.getvalue()
    if fileformat == "svg":
        assert ElementTree.fromstring(content).tag.endswith("svg")
    elif fileformat == "pdf":
        assert content.startswith(b"%PDF")
    else:
        assert content[:8] == b"\x89PNG\r\n\x1a\n"
        width, height = struct.unpack(">II", content[16:24])
        assert (width, height) == (1170, 830)


@pytest.mark.parametrize("fileformat", ["PDF", "jpg", 3])
def test_unknown_formats(fileformat):
    with pytest.raises(TypeError) as err:
        _QualificationTablePlot("x", TABLE)._get_visualization(fileformat)
    assert str(err.value) == (f"Unknown fileformat specified for qualification table plot: {fileformat}. "
                              "Choose either pdf/png/svg")


@pytest.fixture
def saved(monkeypatch):
    """Per saved figure: its axes (position, labels, limits) and its legend texts."""
    seen = []
    real = matplotlib.figure.Figure.savefig

    def savefig(figure, *args, **kwargs):
        seen.append({"axes": [(list(a.get_position().bounds), a.get_xlabel(), a.get_ylabel(), a.get_xlim(),
                               a.get_ylim()) for a in figure.axes],
                     "legend": [t.get_text() for legend in figure.legends for t in legend.get_texts()]})
        return real(figure, *args, **kwargs)

    monkeypatch.setattr(matplotlib.figure.Figure, "savefig", savefig)
    return seen


def test_two_charts_with_normalised_bounds(saved):
    _QualificationTablePlot("x", TABLE)._get_visualization("svg")
    (norm, qc), = [figure["axes"] for figure in saved]
    assert norm[0] == pytest.approx([0.1, 0.55, 0.55, 0.4]) and qc[0] == pytest.approx([0.1, 0.075, 0.55, 0.4])
    assert norm[1:3] == ("", "Qc genormeerd [MPa]") and qc[1:3] == ("Rf [%]", "Qc [MPa]")
    assert qc[4] == (0, 4) and qc[3][0] == 0
    assert sorted(saved[0]["legend"]) == ["1: Peat", "2: Clay", "3: Loam", "4: Sand", "5: Gravel"]


def test_one_chart_without_normalised_bounds(saved):
    _QualificationTablePlot("x", TABLE[:3])._get_visualization("png")
    assert [position for position, *_ in saved[0]["axes"]] == [pytest.approx([0.1, 0.1, 0.65, 0.8])]


def test_body_is_pdf_and_leaves_no_figure(plot):
    assert plot.body.startswith(b"%PDF")


def test_a_failing_plot_leaves_no_figure():
    broken = [row("a", "not,a,colour", qc=(1, 2), rf=(1, 2))]
    with pytest.raises(ValueError):
        _QualificationTablePlot("x", broken)._get_visualization("svg")
    with pytest.raises(ValueError):
        _QualificationTablePlot("x", broken).body
