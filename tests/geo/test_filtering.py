"""Thin-layer filtering, merging of neighbours of one soil and bottom moving."""

import pytest

from quenyx.core import Color
from quenyx.geo import SoilLayer, SoilLayout, _get_replacement_dict_from_soil_layer_block
from quenyx.geo import Soil

SOILS = {}


def soil(name):
    if name not in SOILS:
        SOILS[name] = Soil(name, Color(len(SOILS) * 20, 0, 0))
    return SOILS[name]


def make(*rows):
    """Layers from (soil name, top, bottom[, properties]) rows, top first."""
    return SoilLayout([SoilLayer(soil(r[0]), r[1], r[2], r[3] if len(r) > 3 else None) for r in rows])


def rows(layout):
    return [(l.soil.name, l.top_of_layer, l.bottom_of_layer) for l in layout.layers]


def state(layout):
    """Everything a failed operation must leave as it was."""
    return [(id(l), l.top_of_layer, l.bottom_of_layer, id(l.properties), dict(l.properties or {}))
            for l in layout.layers]


@pytest.mark.parametrize("given, expected", [
    # situation A in the middle, at the top and at the bottom
    ([("sand", 0, -2000), ("clay", -2000, -2250), ("peat", -2250, -2375), ("gravel", -2375, -5000)],
     [("sand", 0, -2375), ("gravel", -2375, -5000)]),
    ([("clay", 0, -250), ("sand", -250, -3000), ("peat", -3000, -4000)],
     [("sand", 0, -3000), ("peat", -3000, -4000)]),
    ([("sand", 0, -5000), ("clay", -5000, -5250)], [("sand", 0, -5250)]),
    # situation B, equal sums: the first soil of the block wins
    ([("sand", 0, -2000), ("clay", -2000, -2250), ("peat", -2250, -2500), ("gravel", -2500, -5000)],
     [("sand", 0, -2000), ("clay", -2000, -2500), ("gravel", -2500, -5000)]),
    # situation A absorbing an earlier situation B
    ([("sand", 0, -2000), ("clay", -2000, -2250), ("peat", -2250, -2500), ("silt", -2500, -2750),
      ("gravel", -2750, -5000)],
     [("sand", 0, -2000), ("clay", -2000, -2750), ("gravel", -2750, -5000)]),
    # a long run of thin layers becomes several blocks
    ([("sand", 0, -1000), ("clay", -1000, -1250), ("peat", -1250, -1500), ("clay", -1500, -1750),
      ("clay", -1750, -2000), ("peat", -2000, -2250), ("gravel", -2250, -5000)],
     [("sand", 0, -1000), ("clay", -1000, -1500), ("clay", -1500, -2250), ("gravel", -2250, -5000)]),
    # only thin layers that reach the minimum together
    ([("clay", 0, -250), ("peat", -250, -500), ("silt", -500, -625)], [("clay", 0, -625)]),
    # a layer exactly as thick as the minimum is not thin
    ([("sand", 0, -500), ("clay", -500, -1000)], [("sand", 0, -500), ("clay", -500, -1000)]),
])
def test_worked_examples(given, expected):
    layout = make(*given)
    assert layout.filter_layers_on_thickness(500) is layout
    assert rows(layout) == expected


def test_new_layers_share_the_soil_and_copy_the_properties():
    layout = make(("sand", 0, -2000, {"a": 1}), ("clay", -2000, -2250), ("peat", -2250, -2375),
                  ("gravel", -2375, -5000))
    sand, gravel = layout.layers[0], layout.layers[3]
    layout.filter_layers_on_thickness(500)
    new, kept = layout.layers
    assert kept is gravel and new is not sand
    assert new.soil is sand.soil and new.properties == {"a": 1} and new.properties is not sand.properties


def test_dominant_soil_by_summed_thickness():
    upper, lower = SoilLayer(soil("clay"), -2000, -2125, {"p": "upper"}), SoilLayer(soil("clay"), -2375, -2625,
                                                                                     {"p": "lower"})
    layout = SoilLayout([SoilLayer(soil("sand"), 0, -2000), upper, SoilLayer(soil("peat"), -2125, -2375), lower,
                         SoilLayer(soil("gravel"), -2625, -5000)])
    layout.filter_layers_on_thickness(500)
    assert rows(layout) == [("sand", 0, -2000), ("clay", -2000, -2625), ("gravel", -2625, -5000)]
    assert layout.layers[1].soil is upper.soil and layout.layers[1].properties == {"p": "lower"}


def test_absorbing_replacement_range():
    layout = make(("sand", 0, -2000), ("clay", -2000, -2250), ("peat", -2250, -2500), ("silt", -2500, -2750),
                  ("gravel", -2750, -5000))
    layers = layout.layers
    first = _get_replacement_dict_from_soil_layer_block(layers[1:3], layers, 500, [])
    so_far = [first]
    second = _get_replacement_dict_from_soil_layer_block([layers[3]], layers, 500, so_far)
    assert so_far == [] and (second["start_index"], second["end_index"]) == (1, 4)
    assert list(first) == ["start_index", "end_index", "new_layer"]


def test_merging_after_filtering_only_for_true():
    given = [("sand", 0, -2000, {"A": 5}), ("clay", -2000, -2250, {"A": 9}), ("sand", -2250, -4000, {"A": 2})]
    unmerged = make(*given).filter_layers_on_thickness(500, 1)
    assert rows(unmerged) == [("sand", 0, -2250), ("sand", -2250, -4000)]
    merged = make(*given).filter_layers_on_thickness(500, merge_adjacent_same_soil_layers=True)
    assert rows(merged) == [("sand", 0, -4000)] and merged.layers[0].properties.A == 3.6875


@pytest.mark.parametrize("given", [
    [("clay", 0, -250), ("peat", -250, -375)],
    [("clay", 0, -250, {"w": 1})],
])
def test_everything_thin_and_thinner_than_the_minimum(given):
    """The whole layout becomes one layer of its dominant soil over its span."""
    layout = make(*given)
    first = layout.layers[0]
    layout.filter_layers_on_thickness(500)
    assert rows(layout) == [("clay", 0, given[-1][2])]
    assert layout.layers[0].soil is first.soil and layout.layers[0].properties == first.properties


def test_minimum_checks():
    layout = make(("sand", 0, -10))
    with pytest.raises(TypeError, match=r"^'min_layer_thickness' must be a real number, not NoneType$"):
        layout.filter_layers_on_thickness(None)
    assert rows(layout.filter_layers_on_thickness(0)) == [("sand", 0, -10)]
    assert rows(make().filter_layers_on_thickness(500)) == []


@pytest.mark.parametrize("thicknesses, values, expected", [
    ([10, 40], [5, 2], 2.6),
    ([1, 1, 2], [3, 6, 9], 6.75),
    ([1, 3], [1, 1], 1.0),
])
def test_weighted_means(thicknesses, values, expected):
    top, given = 0, []
    for t, v in zip(thicknesses, values):
        given.append(("sand", top, top - t, {"v": v}))
        top -= t
    layout = make(*given)
    first = layout.layers[0]
    layout._merge_adjacent_same_soil_layers()
    assert layout.layers == [first] and first.bottom_of_layer == -sum(thicknesses)
    assert first.properties.v == expected and type(first.properties.v) is float


def test_merge_keeps_equal_flags_and_texts_and_soils_by_name():
    other_sand = Soil("sand", Color(1, 2, 3))
    layout = SoilLayout([SoilLayer(soil("sand"), 0, -1, {"ok": True, "t": "x"}),
                         SoilLayer(other_sand, -1, -2, {"ok": True, "t": "x"}),
                         SoilLayer(soil("clay"), -2, -3, {"ok": True, "t": "x"})])
    layout._merge_adjacent_same_soil_layers()
    assert rows(layout) == [("sand", 0, -2), ("clay", -2, -3)]


@pytest.mark.parametrize("first, second, error, message", [
    ({"t": "a"}, {"t": "b"}, ValueError, "Cannot merge layers: values for property 't' do not match ('a' != 'b')."),
    ({"f": True}, {"f": False}, ValueError,
     "Cannot merge layers: values for property 'f' do not match ('True' != 'False')."),
    ({"l": [1]}, {"l": [1]}, NotImplementedError,
     "Cannot merge layers: values of property 'l' are of type '<class 'list'>', which is not supported."),
    ({"n": None}, {"n": None}, NotImplementedError,
     "Cannot merge layers: values of property 'n' are of type '<class 'NoneType'>', which is not supported."),
    ({"a": 1}, {"b": 1}, AttributeError,
     "Cannot merge layers: layers do not share all properties. First layer properties: \n['a', 'w'], \n second "
     "layer properties: \n['b', 'w']"),
])
def test_merge_errors_leave_the_layout_as_it_was(first, second, error, message):
    # the failing pair comes after a pair that merges and a property that is averaged first
    layout = make(("sand", 0, -1, dict(first, w=1)), ("sand", -1, -2, dict(first, w=3)),
                  ("sand", -2, -4, dict(second, w=5)))
    before = state(layout)
    with pytest.raises(error) as err:
        layout._merge_adjacent_same_soil_layers()
    assert str(err.value) == message
    assert state(layout) == before
    with pytest.raises(error):
        layout.update_layers()
    assert state(layout) == before


def test_filtering_with_a_failing_merge_changes_nothing():
    layout = make(("sand", 0, -2000, {"t": "a"}), ("clay", -2000, -2250, {"t": "c"}),
                  ("sand", -2250, -4000, {"t": "b"}))
    before = state(layout)
    with pytest.raises(ValueError):
        layout.filter_layers_on_thickness(500, True)
    assert state(layout) == before


def test_zero_thickness_layers_cannot_be_averaged():
    layout = make(("sand", 0, 0, {"v": 1}), ("sand", 0, 0, {"v": 2}))
    before = state(layout)
    with pytest.raises(ZeroDivisionError):
        layout._merge_adjacent_same_soil_layers()
    assert state(layout) == before


def test_moving_the_bottoms():
    layout = make(("sand", 0, -2000), ("clay", -2010, -3000), ("peat", -3000 + 1e-12, -3100),
                  ("silt", -3200, -4000))
    layout._update_bottom_depth()
    assert [l.bottom_of_layer for l in layout.layers] == [-2010, -3000, -3200, -4000]
    overlap = make(("sand", 0, -2100), ("clay", -2000, -3000))
    overlap._update_bottom_depth()
    assert overlap.layers[0].bottom_of_layer == -2000


def test_update_layers_merges_before_moving():
    layout = make(("sand", 0, -1000, {"A": 4}), ("sand", -1000, -3000, {"A": 1}), ("clay", -3100, -4000))
    layout.update_layers()
    assert rows(layout) == [("sand", 0, -3100), ("clay", -3100, -4000)] and layout.layers[0].properties.A == 2.0


class ForgettingProperties:
    """Layer properties whose attribute read empties the list that `keys()` handed out."""

    def __init__(self, **values):
        self._values, self._names = values, list(values)

    def keys(self):
        return self._names

    def __getattr__(self, name):
        self._names.clear()
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(name) from None


class ForgettingLayer(SoilLayer):
    """A layer whose soil read, once `given` is set, empties that list."""

    given = None

    @property
    def soil(self):
        if self.given is not None:
            self.given.clear()
        return self._soil

    @soil.setter
    def soil(self, value):
        self._soil = value


def test_merge_survives_a_property_read_that_empties_the_names():
    layout = make(("sand", 0, -1), ("sand", -1, -4))
    first, second = layout.layers
    first.properties = ForgettingProperties(a=1.0, b=2.0)
    second.properties = ForgettingProperties(a=3.0, b=6.0)
    layout._merge_adjacent_same_soil_layers()
    assert layout.layers == [first] and (first.properties.a, first.properties.b) == (2.5, 5.0)


def test_block_replacement_survives_a_soil_read_that_empties_the_block():
    layers = [ForgettingLayer(soil("clay"), 0, -300), SoilLayer(soil("peat"), -300, -600),
              SoilLayer(soil("sand"), -600, -5000)]
    block = layers[:2]
    layers[0].given = block
    replacement = _get_replacement_dict_from_soil_layer_block(block, layers, 500, [])
    assert block == [] and (replacement["start_index"], replacement["end_index"]) == (0, 2)
    new = replacement["new_layer"]  # equal sums: the first soil of the block wins
    assert (new.soil, new.top_of_layer, new.bottom_of_layer) == (soil("clay"), 0, -600)
