"""Reinforced cross-sections: bars, bar layers and stirrups."""

import pytest

from quenyx.external.olvinder.objects import ReinforcedBar, ReinforcedCrossSection, Stirrup, _ReferenceElement

from .encoding import encode, to_json

START_MESSAGE = "First entry of 'points' is the start-point and must be of type Tuple[float, float]."
STIRRUP_POINTS = [(0.05, 0.05), (0.25, 0.05), ((0.25, 0.45), (0.3, 0.25)), (0.05, 0.45)]


class Steel:
    def __init__(self, id_):
        self.id = id_


def section():
    return ReinforcedCrossSection(1, "R1", _ReferenceElement(1, "CrossSection"))


def bar_doc(coordinates, diameter=0.016, material=3):
    return {"coordinates": list(coordinates), "diameter": diameter,
            "material": {"type_name": "MatReinforcement", "id": material}}


def test_unreinforced_section_writes_three_keys():
    rcs = section()
    assert to_json(rcs) == {"id": 1, "name": "R1", "cross_section": {"type_name": "CrossSection", "id": 1}}
    assert rcs.bars == [] and rcs.stirrups == []


def test_create_bar():
    rcs = section()
    assert rcs.create_bar((0.05, 0.05), 0.016, Steel(3)) is None
    [bar] = rcs.bars
    assert isinstance(bar, ReinforcedBar)
    assert (bar.coordinates, bar.diameter, bar.material_id) == ((0.05, 0.05), 0.016, 3)
    doc = to_json(rcs)
    assert list(doc) == ["id", "name", "cross_section", "bars"]
    assert doc["bars"] == [bar_doc((0.05, 0.05))]


def test_bars_and_stirrups_in_call_order():
    rcs = section()
    rcs.create_bar((0, 0), 0.01, Steel(1))
    rcs.create_stirrup(STIRRUP_POINTS, 0.008, Steel(2), 0.2)
    rcs.create_bar(coordinates=(1, 0), diameter=0.02, material=Steel(1))
    assert [b.coordinates for b in rcs.bars] == [(0, 0), (1, 0)]
    assert len(rcs.stirrups) == 1
    assert list(rcs._serialize()) == ["id", "name", "cross_section", "bars", "stirrups"]
    assert rcs._serialize()["bars"][0] is rcs.bars[0]


def test_list_properties_are_new_lists():
    rcs = section()
    rcs.create_bar((0, 0), 0.01, Steel(1))
    bars = rcs.bars
    assert bars is not rcs.bars and bars == rcs.bars
    bars.append("x")
    rcs.stirrups.append("x")
    assert len(rcs.bars) == 1 and rcs.stirrups == []
    assert "stirrups" not in rcs._serialize()


def test_constructor_copies_the_lists_it_is_given():
    bar = ReinforcedBar((0, 0), 0.01, _ReferenceElement(1, "MatReinforcement"))
    bars = [bar]
    rcs = ReinforcedCrossSection(2, "R2", None, bars=bars, stirrups=())
    bars.append(bar)
    assert rcs.bars == [bar]
    assert list(rcs._serialize()) == ["id", "name", "cross_section", "bars"]
    assert "bars" not in ReinforcedCrossSection(3, "R3", None, [])._serialize()


def test_material_without_id_adds_nothing():
    rcs = section()
    for call in (lambda: rcs.create_bar((0, 0), 0.01, object()),
                 lambda: rcs.create_stirrup(STIRRUP_POINTS, 0.01, object(), 0.2),
                 lambda: rcs.create_bar_layer(origin=(0, 0), diameter=0.01, material=object(), number_of_bars=2,
                                              delta_y=1)):
        with pytest.raises(AttributeError):
            call()
    assert rcs.bars == [] and rcs.stirrups == []


def test_stirrup_with_required_arguments_only():
    rcs = section()
    rcs.create_stirrup(STIRRUP_POINTS, 0.008, Steel(2), 0.2)
    [stirrup] = rcs.stirrups
    assert to_json(stirrup) == {
        "points": [[0.05, 0.05], [0.25, 0.05], [[0.25, 0.45], [0.3, 0.25]], [0.05, 0.45]],
        "diameter": 0.008, "material": {"type_name": "MatReinforcement", "id": 2}, "distance": 0.2}
    assert (stirrup.shear_check, stirrup.torsion_check) == (False, False)
    assert (stirrup.mandrel_diameter_factor, stirrup.anchorage_length) == (1.0, 0.0)
    assert stirrup.material_id == 2
    assert stirrup.points == STIRRUP_POINTS and stirrup.points is not stirrup.points


def test_stirrup_optional_values_are_written_when_not_none():
    rcs = section()
    rcs.create_stirrup(STIRRUP_POINTS, 0.008, Steel(2), 0.2, False, True, 0.0, 0.3)
    [stirrup] = rcs.stirrups
    d = stirrup._serialize()
    assert list(d)[4:] == ["shear_check", "torsion_check", "mandrel_diameter_factor", "anchorage_length"]
    assert (d["shear_check"], d["torsion_check"], d["mandrel_diameter_factor"], d["anchorage_length"]) == (
        False, True, 0.0, 0.3)
    assert (stirrup.shear_check, stirrup.torsion_check) == (False, True)
    assert (stirrup.mandrel_diameter_factor, stirrup.anchorage_length) == (1.0, 0.3)
    stirrup2 = Stirrup(STIRRUP_POINTS, 0.01, None, 0.1, mandrel_diameter_factor=4, anchorage_length=0)
    assert (stirrup2.mandrel_diameter_factor, stirrup2.anchorage_length) == (4, 0.0)


def test_stirrup_diameter_and_distance_are_public():
    stirrup = Stirrup(STIRRUP_POINTS, 0.01, None, 0.1)
    stirrup.diameter, stirrup.distance = 0.012, 0.15
    assert (stirrup._serialize()["diameter"], stirrup._serialize()["distance"]) == (0.012, 0.15)


@pytest.mark.parametrize("points", [[(0, 0), (1, 0)], [(True, 0)], [(0.0, 0.0), ((1, 1), (2, 2))]])
def test_stirrup_start_points_accepted(points):
    assert Stirrup(points, 0.01, None, 0.1).points == points


@pytest.mark.parametrize("points,error", [
    ([((0.1, 0.0), (0.05, 0.05)), (0, 0)], ValueError),
    ([("0", 0)], ValueError),
    ([], IndexError),
    ([5], TypeError),
])
def test_stirrup_start_points_refused(points, error):
    rcs = section()
    with pytest.raises(error) as caught:
        rcs.create_stirrup(points, 0.01, Steel(1), 0.1)
    if error is ValueError:
        assert str(caught.value) == START_MESSAGE
    assert rcs.stirrups == []


def test_stirrup_copies_its_points():
    points = list(STIRRUP_POINTS)
    stirrup = Stirrup(points, 0.01, None, 0.1)
    points.append((9, 9))
    returned = stirrup.points
    returned.clear()
    assert stirrup.points == STIRRUP_POINTS
    assert stirrup.points[2] is STIRRUP_POINTS[2]


def layer(**kwargs):
    rcs = section()
    rcs.create_bar((9, 9), 0.01, Steel(1))
    rcs.create_bar_layer(diameter=0.016, material=Steel(3), **kwargs)
    return rcs, [b.coordinates for b in rcs.bars[1:]]


def test_bar_layer_along_y():
    rcs, coordinates = layer(origin=(0, 0), delta_y=1, number_of_bars=3)
    assert coordinates == [(0.0, 0.0), (0.5, 0.0), (1.0, 0.0)]
    assert all(type(c) is float for point in coordinates for c in point)
    assert rcs.bars[0].coordinates == (9, 9)


def test_bar_layer_sums_in_double_precision():
    _, coordinates = layer(origin=(0.05, 0.05), delta_z=0.4, number_of_bars=5)
    assert [y for y, _ in coordinates] == [0.05] * 5
    assert [z for _, z in coordinates] == [0.05 + 0.1 * i for i in range(5)]
    assert coordinates[1][1] == 0.15000000000000002 and coordinates[3][1] == 0.35000000000000003
    _, coordinates = layer(origin=(0.1, 0.0), delta_y=0.2, number_of_bars=4)
    assert coordinates[-1] == (0.30000000000000004, 0.0)


def test_bar_layer_of_two_and_of_zero_delta():
    _, coordinates = layer(origin=(1.0, 2.0), delta_y=-0.5, delta_z=0.25, number_of_bars=2)
    assert coordinates == [(1.0, 2.0), (0.5, 2.25)]
    _, coordinates = layer(origin=(1.0, 2.0), delta_y=0.0, number_of_bars=3)
    assert coordinates == [(1.0, 2.0)] * 3


def test_bar_layer_shares_one_reference():
    rcs, _ = layer(origin=(0, 0), delta_y=1, number_of_bars=3)
    refs = [b._serialize()["material"] for b in rcs.bars[1:]]
    assert refs[0] is refs[1] is refs[2]
    assert encode(rcs)["bars"][1:] == [bar_doc(c, material=3) for c in [(0.0, 0.0), (0.5, 0.0), (1.0, 0.0)]]


@pytest.mark.parametrize("kwargs,error,message", [
    ({"number_of_bars": 1, "delta_y": 1}, ValueError, "'number_of_bars' should be > 1"),
    ({"number_of_bars": 0}, ValueError, "'number_of_bars' should be > 1"),
    ({"number_of_bars": -3, "delta_z": 1}, ValueError, "'number_of_bars' should be > 1"),
    ({"number_of_bars": 3}, ValueError, "Either 'delta_y' or 'delta_z' should be defined"),
    ({"number_of_bars": 2.5, "delta_y": 1}, TypeError, None),
    ({"number_of_bars": 3.0, "delta_y": 1}, TypeError, None),
    ({"number_of_bars": 3, "delta_y": 1, "origin": (0,)}, IndexError, None),
    ({"number_of_bars": 3, "delta_y": "1"}, TypeError, None),
])
def test_refused_bar_layers_add_nothing(kwargs, error, message):
    rcs = section()
    kwargs.setdefault("origin", (0, 0))
    with pytest.raises(error) as caught:
        rcs.create_bar_layer(diameter=0.01, material=Steel(1), **kwargs)
    if message:
        assert str(caught.value) == message
    assert rcs.bars == []


def test_bar_layer_takes_keywords_only():
    with pytest.raises(TypeError):
        section().create_bar_layer((0, 0), 0.01, Steel(1), 2, 1.0)
    with pytest.raises(TypeError):
        section().create_bar_layer(origin=(0, 0), diameter=0.01, material=Steel(1))


def test_bar_by_itself():
    ref = _ReferenceElement(7, "MatReinforcement")
    coordinates = [0, 1]
    bar = ReinforcedBar(coordinates, 0.02, ref)
    assert bar.coordinates is coordinates and bar.material_id == 7
    assert list(bar._serialize().items()) == [("coordinates", coordinates), ("diameter", 0.02), ("material", ref)]
    with pytest.raises(AttributeError):
        bar.diameter = 1
