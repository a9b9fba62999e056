"""One-dimensional soil layouts: the layout and its dictionary, positional layouts, drawing, the
module frame."""

import json
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402
from munch import Munch  # noqa: E402

from quenyx import errors  # noqa: E402
from quenyx.core import Color  # noqa: E402
from quenyx.geo import (  # noqa: E402
    GEFParsingException,
    PositionalSoilLayout,
    Soil,
    SoilLayer,
    SoilLayout,
)


def soil(name, color=(10, 20, 30), **properties):
    return Soil(name, Color(*color), properties)


@pytest.fixture
def layout():
    sand, clay = soil("Sand", gamma=18), soil("Clay", (90, 60, 30))
    return SoilLayout([SoilLayer(sand, 0, -2000, {"k": 1}), SoilLayer(clay, -2000, -5000),
                       SoilLayer(sand, -5000, -9000)])


def test_layout_keeps_the_very_list(layout):
    given = []
    lay = SoilLayout(given)
    assert lay.number_of_layers == 0 and lay.serialize() == {"layers": []} and lay.filter_unique_soils() == []
    with pytest.raises(IndexError):
        lay.top
    layer = SoilLayer(soil("A"), 0, -1)
    lay.append(layer)
    assert given == [layer] and lay.bottom == -1 and lay.number_of_layers == 1
    assert (layout.top, layout.bottom) == (0, -9000)


def test_append_refuses_other_objects(layout):
    with pytest.raises(errors.GEFParsingError) as err:
        layout.append({"soil": 1})
    assert str(err.value) == ("SoilClassification.append: Appended object should be an instance of SoilLayer but "
                              "is dict")
    assert layout.number_of_layers == 3
    assert GEFParsingException is errors.GEFParsingError


def test_layout_dictionary_round_trip(layout):
    data = layout.serialize()
    text = json.dumps(data)
    back = SoilLayout.from_dict(json.loads(text))
    assert json.dumps(back.serialize()) == text
    munched = SoilLayout.from_dict(Munch(data))
    assert [l.soil.name for l in munched.layers] == ["Sand", "Clay", "Sand"]
    assert json.dumps(data) == text  # from_dict left its input alone
    with pytest.raises(KeyError, match="layers"):
        SoilLayout.from_dict({})


def test_repr():
    assert repr(SoilLayout([])) == "SoilLayout(layers=[[]])"
    layer = SoilLayer(soil("A"), 0, -1)
    assert repr(SoilLayout([layer])) == f"SoilLayout(layers=[[{repr(layer)!r}]])"


def test_filter_unique_soils_keeps_the_first_object():
    a1, b, a2 = soil("A", (1, 1, 1)), soil("B"), soil("A", (2, 2, 2))
    lay = SoilLayout([SoilLayer(a1, 0, -1), SoilLayer(b, -1, -2), SoilLayer(a2, -2, -3)])
    unique = lay.filter_unique_soils()
    assert len(unique) == 2 and unique[0] is a1 and unique[1] is b


RETURNS_SELF = object()


@pytest.mark.parametrize("make", [SoilLayout, lambda layers: PositionalSoilLayout(2.5, layers)],
                         ids=["layout", "positional"])
@pytest.mark.parametrize("operation, expected", [
    (lambda lay: lay.filter_layers_on_thickness(500), RETURNS_SELF),
    (lambda lay: lay.filter_layers_on_thickness(500, True), RETURNS_SELF),
    (lambda lay: lay.filter_layers_on_thickness(0, merge_adjacent_same_soil_layers=True), RETURNS_SELF),
    (lambda lay: lay.filter_layers_on_thickness(None), TypeError),
    (lambda lay: lay._merge_adjacent_same_soil_layers(), None),
    (lambda lay: lay._update_bottom_depth(), None),
    (lambda lay: lay.update_layers(), None),
    (lambda lay: lay.filter_unique_soils(), []),
    (lambda lay: lay.update_soil_properties(pd.DataFrame({"other": [1]})), None),
    (lambda lay: lay.number_of_layers, 0),
    (lambda lay: lay.serialize()["layers"], []),
    (lambda lay: repr(lay), "SoilLayout(layers=[[]])"),
    (lambda lay: lay.top, IndexError),
    (lambda lay: lay.bottom, IndexError),
])
def test_operations_on_an_empty_layout(make, operation, expected):
    """A layout without layers comes back unchanged; only the levels of its ends fail."""
    given = []
    lay = make(given)
    if isinstance(expected, type) and issubclass(expected, Exception):
        with pytest.raises(expected):
            operation(lay)
    elif expected is RETURNS_SELF:
        assert operation(lay) is lay
    else:
        assert operation(lay) == expected
    assert lay.layers is given and given == []


def test_update_soil_properties_from_a_frame(layout):
    sand = layout.layers[0].soil
    df = pd.DataFrame({"name": ["Sand", "Sand", "Peat"], "gamma": [19.5, 1.0, 2.0], "phi": [30, 31, 32]})
    before = df.copy()
    layout.update_soil_properties(df)
    assert sand.properties == {"gamma": 19.5, "phi": 30} and layout.layers[2].soil.properties is sand.properties
    assert layout.layers[1].soil.properties == {}
    assert df.equals(before)
    layout.update_soil_properties(pd.DataFrame({"name": []}))
    assert sand.properties["gamma"] == 19.5
    with pytest.raises(KeyError):
        layout.update_soil_properties(pd.DataFrame())
    SoilLayout([]).update_soil_properties(pd.DataFrame())


def test_positional_layout():
    layers = [SoilLayer(soil("A"), 0, -1)]
    positional = PositionalSoilLayout(2.5, layers)
    assert positional.layers is layers and positional.x == 2.5
    data = positional.serialize()
    assert list(data) == ["layers", "x"] and data["x"] == 2.5
    kept = json.loads(json.dumps(data))
    back = PositionalSoilLayout.from_dict(kept)
    again = PositionalSoilLayout.from_dict(kept)  # the stored dictionary keeps its position
    assert "x" in kept and (back.x, again.x) == (2.5, 2.5) and back.number_of_layers == 1
    with pytest.raises(KeyError, match="'x'"):
        PositionalSoilLayout.from_dict({"layers": []})
    assert PositionalSoilLayout.__doc__ and SoilLayout.__doc__ is None


def test_drawing_calls_on_a_real_axes():
    sand, clay = soil("Sand", (255, 0, 0)), soil("Clay", (0, 0, 255))
    lay = SoilLayout([SoilLayer(sand, 0, -4000), SoilLayer(clay, -4000, -10000), SoilLayer(sand, -10000, -10000)])
    fig, ax = plt.subplots()
    try:
        assert lay.get_visualization(ax) is None
        bars = ax.patches
        assert len(bars) == 3
        assert [round(b.get_y(), 6) for b in bars] == [-4.0, -10.0, -10.0]
        assert [round(b.get_height(), 6) for b in bars] == [4.0, 6.0, 0.0]
        assert bars[0].get_width() == 1 and bars[0].get_x() == 0.0
        assert matplotlib.colors.to_hex(bars[1].get_facecolor()) == "#0000ff"
        assert ax.get_legend_handles_labels()[1] == ["Sand", "Clay", "Sand"]
        assert ax.get_xlim() == (0, 1) and list(ax.get_xticks()) == [0, 1]
        assert [t.get_text() for t in ax.get_xticklabels()] == ["", ""]
        assert ax.get_xlabel() == "Soil Layout"
        assert ax.get_ylim() == (-10.0, 0.25)
        assert list(ax.get_yticks()) == list(np.arange(-10, 1, 1.0))
        assert ax.yaxis.get_ticks_position() == "right"
    finally:
        plt.close(fig)


def test_drawing_ticks_above_the_limit():
    fig, ax = plt.subplots()
    try:
        SoilLayout([SoilLayer(soil("A"), 1500, 0)]).get_visualization(ax)
        assert max(ax.get_yticks()) == 2.0  # round(2.75) is 3, exclusive
        with pytest.raises(IndexError):
            SoilLayout([]).get_visualization(ax)
    finally:
        plt.close(fig)


def test_import_leaves_warning_filters_and_matplotlib_settings():
    # The HTTP library that the runtime imports registers filters of its own; import it first.
    code = ("import warnings, matplotlib, requests; warnings.simplefilter('error', DeprecationWarning);"
            "before = list(warnings.filters); rc = dict(matplotlib.rcParams);"
            "import quenyx.geo;"
            "assert warnings.filters == before;"
            "assert dict(matplotlib.rcParams) == rc; print('ok')")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ok"
    import quenyx.geo as geo
    assert not hasattr(geo, "__all__")
