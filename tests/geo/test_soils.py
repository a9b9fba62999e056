"""Soils, soil layers, piezometric lines and the undefined soil."""

import inspect
import json

import pytest
from munch import Munch

from quenyx.core import Color
from quenyx.geometry import Line, Point, Polyline
from quenyx.geo import PiezoLine, Soil, SoilLayer, UndefinedSoil

SAND = Color(200, 180, 50)


def test_soils_are_equal_by_name_and_unhashable():
    assert Soil("Sand", SAND) == Soil("Sand", Color(0, 0, 0), {"gamma": 18})
    assert Soil("Sand", SAND) != Soil("Clay", SAND)
    with pytest.raises(AttributeError):
        Soil("Sand", SAND) == None  # noqa: E711
    with pytest.raises(TypeError):
        {Soil("Sand", SAND)}
    assert Soil("Sand", SAND) in [Soil("Clay", SAND), Soil("Sand", Color(1, 1, 1))]


def test_soil_properties_are_its_own_attribute_dictionary():
    given = {"a": {"b": 1}}
    soil = Soil("Sand", SAND, given)
    assert isinstance(soil.properties, Munch) and soil.properties.a.b == 1
    given["a"]["b"] = 2
    assert soil.properties.a.b == 1
    first, second = Soil("A", SAND), Soil("B", SAND)
    first.properties.x = 1
    assert second.properties == {}
    kept = soil.properties
    soil.update_properties({"c": 3})
    assert kept.a.b == 1 and soil.properties == {"c": 3}
    soil.update_properties(None)
    assert soil.properties is None and soil.serialize()["properties"] is None
    assert repr(soil) == "Soil(name=Sand, color=Color(r=200, g=180, b=50), properties=None)"


def test_soil_dictionary_round_trip_through_json():
    soil = Soil("Sand", SAND, {"gamma": 18.0, "nested": {"phi": 30}})
    data = soil.serialize()
    assert list(data) == ["name", "color", "properties"]
    assert type(data["properties"]) is dict and type(data["properties"]["nested"]) is dict
    back = Soil.from_dict(json.loads(json.dumps(data)))
    assert back == soil and back.color == SAND and back.properties == soil.properties
    assert Soil.from_dict(Munch(name="x", color=[1, 2, 3])).properties == {}
    assert Soil.from_dict({"name": "x", "color": (1, 2, 3), "properties": None}).properties == {}
    with pytest.raises(KeyError, match="name"):
        Soil.from_dict({"color": (1, 2, 3)})
    with pytest.raises(KeyError, match="color"):
        Soil.from_dict({"name": "x"})
    with pytest.raises(AttributeError):
        soil.color = SAND


def test_from_dict_builds_the_subclass_and_leaves_the_input():
    class MySoil(Soil):
        pass

    data = {"name": "x", "color": [1, 2, 3], "properties": {"a": 1}}
    snapshot = json.dumps(data)
    assert type(MySoil.from_dict(data)) is MySoil
    assert json.dumps(data) == snapshot


def test_undefined_soil():
    undefined = UndefinedSoil()
    assert (undefined.name, undefined.color, undefined.properties) == ("Undefined soil layer", Color(0, 0, 0), {})
    assert undefined.color is not UndefinedSoil().color
    rebuilt = Soil.from_dict(undefined.serialize())
    assert type(rebuilt) is Soil and rebuilt == undefined
    with pytest.raises(TypeError):
        UndefinedSoil("x")


def test_layer_thickness_repr_and_properties():
    soil = Soil("Sand", SAND)
    assert SoilLayer(soil, 0, -5).thickness == 5 and SoilLayer(soil, -5, 0).thickness == 5
    assert SoilLayer(soil, 1.5, 1.5).thickness == 0
    layer = SoilLayer(soil, 0, -5)
    assert repr(layer) == f"SoilLayer(soil='{soil!r}', top_of_layer=0, bottom_of_layer=-5, properties={{}})"
    assert layer != SoilLayer(soil, 0, -5) and layer == layer and len({layer}) == 1
    other = SoilLayer(soil, -5, -9, {"k": 1})
    layer.update_soil_properties({"gamma": 20})
    assert other.soil.properties == {"gamma": 20} and other.properties == {"k": 1}
    other.update_properties(None)
    assert other.properties is None


def test_layer_dictionary():
    soil = Soil("Sand", SAND, {"gamma": 18})
    a, b = SoilLayer(soil, 0, -5, {"k": Munch(v=1)}), SoilLayer(soil, -5, -9)
    data = a.serialize()
    assert list(data) == ["soil", "top_of_layer", "bottom_of_layer", "properties"]
    assert type(data["properties"]["k"]) is dict
    a2, b2 = SoilLayer.from_dict(data), SoilLayer.from_dict(b.serialize())
    assert (a2.top_of_layer, a2.bottom_of_layer, a2.properties) == (0, -5, {"k": {"v": 1}})
    assert a2.soil == soil and a2.soil is not b2.soil
    missing = dict(data)
    del missing["properties"]
    with pytest.raises(KeyError, match="properties"):
        SoilLayer.from_dict(missing)
    assert SoilLayer.from_dict(dict(data, properties=None)).properties == {}
    with pytest.raises(KeyError, match="soil"):
        SoilLayer.from_dict({"top_of_layer": 0})


def test_piezo_line_from_lines():
    p = [Point(0, 0), Point(1, 0), Point(2, 1), Point(3, 1)]
    line = PiezoLine.from_lines([Line(p[0], p[1]), Line(p[1], p[2]), Polyline([p[2], Point(2.5, 5), p[3]])])
    assert isinstance(line, Polyline) and line.points == p and line.phreatic is False
    assert PiezoLine.from_lines([Line(p[0], p[1])], phreatic=1).phreatic == 1
    with pytest.raises(ValueError, match=r"^Start point of line 1 does not coincide with end point of previous line\.$"):
        PiezoLine.from_lines([Line(p[0], p[1]), Line(p[2], p[3])])
    with pytest.raises(ValueError, match="line 2 "):
        PiezoLine.from_lines([Line(p[0], p[1]), Line(p[1], p[2]), Line(p[0], p[3])])


def test_piezo_line_dictionary():
    line = PiezoLine([Point(0, 1), Point(4, 2)], True)
    data = json.loads(json.dumps(line.serialize()))
    assert list(line.serialize()) == ["points", "phreatic"]
    back = PiezoLine.from_dict(data)
    assert type(back) is PiezoLine and back.points == line.points and back.phreatic is True
    with pytest.raises(KeyError, match="phreatic"):
        PiezoLine.from_dict({"points": data["points"]})
    with pytest.raises(KeyError, match="points"):
        PiezoLine.from_dict({"phreatic": True})


def test_signatures_and_documentation():
    assert str(inspect.signature(Soil)) == "(name: 'str', color: 'Color', properties: 'Union[dict, Munch]' = None)"
    assert str(inspect.signature(SoilLayer)) == (
        "(soil: 'Soil', top_of_layer: 'float', bottom_of_layer: 'float', properties: 'Union[dict, Munch]' = None)")
    assert str(inspect.signature(PiezoLine.from_lines)) == (
        "(lines: 'List[Union[Line, Polyline]]', phreatic: 'bool' = False) -> 'PiezoLine'")
    assert PiezoLine.__doc__ and Soil.__doc__ is None and SoilLayer.__doc__ is None and UndefinedSoil.__doc__ is None
