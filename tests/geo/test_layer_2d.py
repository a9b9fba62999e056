"""The two-dimensional soil layer: checks, dictionary form, heights, polygons and drawing."""

import pytest

from quenyx.core import Color
from quenyx.geo import PiezoLine, Soil, SoilLayer2D
from quenyx.geometry import CircularExtrusion, Group, Material, Point, Polygon, Polyline
from quenyx.views import Label


def line(*xy):
    return Polyline([Point(x, y) for x, y in xy])


def coords(polyline):
    return [(p.x, p.y) for p in polyline.points]


SAND = Soil("sand", Color(200, 180, 0), {"phi": 30})


def test_constructor_keeps_its_arguments_and_converts_properties():
    top, bottom = line((0, 5), (10, 5)), line((0, 0), (10, 0))
    piezo = PiezoLine([Point(0, 3), Point(10, 3)], True)
    given = {"a": {"b": 1}}
    layer = SoilLayer2D(SAND, top, bottom, given, piezo)
    assert layer.soil is SAND and layer.top_profile is top and layer.bottom_profile is bottom
    assert layer.piezo_line_top is piezo and layer.piezo_line_bottom is None
    given["a"]["b"] = 2
    assert layer.properties.a.b == 1
    assert SoilLayer2D(SAND, top, bottom).properties == {}
    assert repr(layer) == "<SoilLayer type='sand'>"


@pytest.mark.parametrize("top, bottom, message", [
    ([(0.0, 5), (10, 5)], [(1e-12, 0), (10, 0)],
     "Top and bottom of soil layer 2D do not have identical start points. top_profile.start_point.x: 0.0, "
     "bottom_profile.start_point.x: 1e-12"),
    ([(0, 5), (10, 5)], [(0, 0), (11, 0)],
     "Top and bottom of soil layer 2D do not have identical end points. top_profile.end_point.x: 10.0, "
     "bottom_profile.end_point.x: 11.0"),
    ([(0, 5), (10, -1)], [(0, 0), (10, 0)], "Top profile lies (partly) below bottom profile of layer"),
    ([(0, -1), (10, -1)], [(0, 0), (10, 0)], "Top profile lies (partly) below bottom profile of layer"),
    ([(0, 5), (4, 5), (4, -1), (10, -1)], [(0, 0), (10, 0)], "Top profile lies (partly) below bottom profile of layer"),
    ([(0, 5), (5, 5), (5 - 1e-12, -1), (10, -1)], [(0, 0), (10, 0)],  # after a step back within the tolerance
     "Top profile lies (partly) below bottom profile of layer"),
])
def test_constructor_refusals(top, bottom, message):
    with pytest.raises(ValueError) as info:
        SoilLayer2D(SAND, line(*top), line(*bottom))
    assert str(info.value) == message


@pytest.mark.parametrize("top, bottom", [
    ([(0, 0), (10, 0)], [(0, 0), (10, 0)]),  # zero thickness everywhere
    ([(0, 5), (5, 0), (10, 5)], [(0, 0), (10, 0)]),  # touching at one point
    ([(0, 0), (3, 0), (5, 2), (7, 0), (10, 0)], [(0, 0), (10, 0)]),  # coinciding over stretches
    ([(1000.0, 5), (1010, 5)], [(1000.0000001, 0), (1010, 0)]),  # start x within the relative tolerance
    ([(0, 5), (5, 5), (5 - 1e-12, 3), (10, 3)], [(0, 0), (10, 0)]),  # a step back within the tolerance
])
def test_constructor_accepts(top, bottom):
    SoilLayer2D(SAND, line(*top), line(*bottom))



@pytest.mark.parametrize("shift", [0.5, 2, 4.5, 100])  # in tolerances (1e-8 here) from the top's peak
@pytest.mark.parametrize("side", [1, -1])
@pytest.mark.parametrize("above, accepted", [(0, True), (1e-6, False)])
def test_constructor_checks_a_bottom_vertex_next_to_a_top_vertex(shift, side, above, accepted):
    d = side * shift * 1e-8
    top, bottom = line((0, 0), (5, 2), (10, 0)), line((0, 0), (5 + d, 2 - 0.4 * abs(d) + above), (10, 0))
    if accepted:
        SoilLayer2D(SAND, top, bottom)
    else:
        with pytest.raises(ValueError, match="below bottom profile"):
            SoilLayer2D(SAND, top, bottom)

def test_boundaries_read_the_bottom_profile():
    layer = SoilLayer2D(SAND, line((1000.0, 5), (1010, 5)), line((1000.0000001, 0), (1010.0000001, 0)))
    assert (layer.left_boundary, layer.right_boundary) == (1000.0000001, 1010.0000001)


def test_dictionary_form_round_trip():
    piezo = PiezoLine([Point(0, 3), Point(10, 3)], True)
    layer = SoilLayer2D(SAND, line((0, 5), (10, 6)), line((0, 0), (10, 0)), {"k": [{"n": 1}]}, None, piezo)
    data = layer.serialize()
    assert list(data) == ["soil", "top_profile", "bottom_profile", "properties", "piezo_line_bottom"]
    assert data["properties"] == {"k": [{"n": 1}]} and type(data["properties"]["k"][0]) is dict
    back = SoilLayer2D.from_dict(data)
    assert back.soil == SAND and coords(back.top_profile) == [(0, 5), (10, 6)]
    assert back.piezo_line_top is None and back.piezo_line_bottom.phreatic is True
    assert back.properties.k[0].n == 1
    bare = dict(data)
    del bare["properties"], bare["piezo_line_bottom"]
    assert SoilLayer2D.from_dict(bare).properties == {}
    assert list(SoilLayer2D(SAND, line((0, 1), (1, 1)), line((0, 0), (1, 0))).serialize()) == [
        "soil", "top_profile", "bottom_profile", "properties"]
    with pytest.raises(KeyError):
        SoilLayer2D.from_dict({"soil": data["soil"], "top_profile": data["top_profile"]})


def test_property_updates():
    soil = Soil("clay", Color(1, 2, 3), {"a": 1})
    one = SoilLayer2D(soil, line((0, 1), (1, 1)), line((0, 0), (1, 0)), {"x": 1})
    two = SoilLayer2D(soil, line((0, 2), (1, 2)), line((0, 1), (1, 1)))
    one.update_soil_properties({"a": 2})
    assert two.soil.properties.a == 2
    one.update_properties({"y": {"z": 3}})
    assert one.properties == {"y": {"z": 3}} and one.properties.y.z == 3 and two.properties == {}


def test_heights_at_x():
    layer = SoilLayer2D(SAND, line((0, 4), (5, 4), (5, 8), (10, 8)), line((0, 0), (10, 2)))
    assert layer.top_y_coordinate(2.5) == 4 and layer.bottom_y_coordinate(5) == 1
    assert layer.top_y_coordinate(5) == 4  # the first point of the vertical section
    assert layer.height_at_x(7.5) == 6.5
    with pytest.raises(IndexError):
        layer.height_at_x(20)


def polygon_coords(layer):
    return [[(p.x, p.y) for p in polygon.points] for polygon in layer.polygons()]


@pytest.mark.parametrize("top, bottom, expected", [
    ([(0, 5), (10, 5)], [(0, 0), (5, 1), (10, 0)], [[(0, 5), (10, 5), (10, 0), (5, 1), (0, 0)]]),
    ([(0, 0), (5, 5), (10, 0)], [(0, 0), (10, 0)], [[(0, 0), (5, 5), (10, 0)]]),
    ([(0, 2), (5, 0), (10, 2)], [(0, 0), (10, 0)], [[(0, 2), (5, 0), (0, 0)], [(5, 0), (10, 2), (10, 0)]]),
    ([(0, 0), (10, 0)], [(0, 0), (10, 0)], []),
    ([(0, 2), (3, 0), (6, 0), (10, 2)], [(0, 0), (10, 0)], [[(0, 2), (3, 0), (0, 0)], [(6, 0), (10, 2), (10, 0)]]),
])
def test_polygons(top, bottom, expected):
    layer = SoilLayer2D(SAND, line(*top), line(*bottom))
    assert polygon_coords(layer) == expected
    assert (coords(layer.top_profile), coords(layer.bottom_profile)) == (top, bottom)  # profiles unchanged


def test_visualize_geometry_defaults_labels_and_borders():
    layer = SoilLayer2D(SAND, line((0, 0), (5, 5), (10, 0)), line((0, 0), (10, 0)))
    group, labels = layer.visualize_geometry()
    assert isinstance(group, Group) and [type(o) for o in group.objects] == [Polygon]
    polygon = group.objects[0]
    assert polygon.material.name == "soil_material" and polygon.material.color is SAND.color
    assert polygon.material.opacity == 1
    assert len(labels) == 1 and isinstance(labels[0], Label)
    group, _ = layer.visualize_geometry(visualize_border=True)
    tubes = group.objects[1:]
    assert len(tubes) == 3 and all(isinstance(t, CircularExtrusion) and t.diameter == 0.05 for t in tubes)
    assert all(t.material.name == "soil_border" and t.material.color.rgb == (255, 0, 0) for t in tubes)
    assert [(t.line.start_point.x, t.line.start_point.y, t.line.start_point.z) for t in tubes] == [(0, 0, 1), (5, 5, 1), (10, 0, 1)]
    assert (tubes[-1].line.end_point.x, tubes[-1].line.end_point.y) == (0, 0)
    assert len(group.objects[0].points) == 3  # the border ring leaves the polygon as it is
    own = Material("own")
    group, _ = layer.visualize_geometry(False, 0.5, own)
    assert group.objects[0].material is own
    assert layer.visualize_geometry()[0].objects[0] is not layer.visualize_geometry()[0].objects[0]


def test_label_sits_at_the_centroid_with_the_soil_name():
    layer = SoilLayer2D(SAND, line((0, 3), (3, 3)), line((0, 0), (3, 0)))
    label = layer.visualize_geometry()[1][0]
    assert label._text == ("sand",) and label.size_factor == 1
    assert (label._point.x, label._point.y) == pytest.approx((1.5, 1.5))
