"""Geographic shapes, points, vectors and the objects of 3D views."""

import json
import math

import pytest

from quenyx.core import Color
from quenyx.geometry import (
    CircularExtrusion,
    GeoPoint,
    GeoPolygon,
    GeoPolyline,
    Group,
    Line,
    Material,
    Point,
    Polygon,
    Polyline,
    TransformableObject,
    Vector,
)

pytestmark = pytest.mark.standin  # the stand-in's own behaviour


@pytest.mark.parametrize("lat, lon", [(52.5, 4.25), (-90, -180), (90, 180), (0, 0), (1, 2)])
def test_geo_point(lat, lon):
    point = GeoPoint(lat, lon)
    assert (point.lat, point.lon) == (lat, lon)
    assert type(point.lat) is type(lat)
    assert point == GeoPoint(lat, lon)


@pytest.mark.parametrize(
    "lat, lon, error",
    [(90.1, 0, ValueError), (-91, 0, ValueError), (0, 180.5, ValueError), (0, -181, ValueError),
     (math.nan, 0, ValueError), (0, math.inf, ValueError), ("52", 4, TypeError), (None, 4, TypeError),
     (True, 4, TypeError)],
)
def test_geo_point_refuses_bad_coordinates(lat, lon, error):
    with pytest.raises(error):
        GeoPoint(lat, lon)


def test_geo_shapes():
    p, q, r = GeoPoint(1, 2), GeoPoint(3, 4), GeoPoint(5, 1)
    assert GeoPolyline(p, q).points == [p, q]
    assert GeoPolygon(p, q, r).points == [p, q, r]
    assert GeoPolygon(p, q, r)._points[0] == p
    with pytest.raises(ValueError):
        GeoPolyline(p)
    with pytest.raises(ValueError):
        GeoPolygon(p, q)
    with pytest.raises(ValueError):
        GeoPolyline()
    with pytest.raises(TypeError):
        GeoPolyline(p, (3, 4))


def test_points():
    assert (Point(1, 2).x, Point(1, 2).y, Point(1, 2).z) == (1, 2, 0)
    assert Point(1, 2) == Point(1.0, 2.0, 0.0)
    assert Point(1, 2) != Point(1, 2, 3)
    assert len({Point(1, 2), Point(1, 2, 0)}) == 1
    with pytest.raises(TypeError):
        Point("1", 2)
    with pytest.raises(ValueError):
        Point(math.nan, 2)


@pytest.mark.parametrize("xyz, error", [
    ((1e308, 1e308, -1e308), None),  # finite numbers whose sum is not
    ((-0.0, 0.0, 5e-324), None),
    ((math.inf, -math.inf, 0.0), ValueError),  # a sum of nan
    ((1.0, 2.0, math.nan), ValueError),
    ((1.0, -math.inf, 2.0), ValueError),
    ((1.0, True, 2.0), TypeError),
])
def test_point_coordinates_of_floats(xyz, error):
    if error is None:
        point = Point(*xyz)
        assert repr((point.x, point.y, point.z)) == repr(xyz)  # as given, -0.0 too
    else:
        with pytest.raises(error):
            Point(*xyz)


def test_vectors():
    x, y = Vector(1, 0, 0), Vector(0, 1, 0)
    assert x.cross(y) == Vector(0, 0, 1)
    assert y.cross(x) == Vector(0, 0, -1)
    assert Vector(3, 0, 4).normalize() == Vector(0.6, 0, 0.8)
    assert Vector(3, 0, 4).magnitude == 5
    assert 2 * Vector(1, 2, 3) == Vector(1, 2, 3) * 2 == Vector(2, 4, 6)
    assert Vector(1, 2, 3) + Vector(1, 1, 1) == Vector(2, 3, 4)
    assert Vector(1, 2, 3) != Point(1, 2, 3)
    with pytest.raises(ValueError):
        Vector(0, 0, 0).normalize()
    with pytest.raises(TypeError):
        Vector(1, 2, 3) + Point(1, 2, 3)


@pytest.mark.parametrize(
    "corners, centroid",
    [
        ([(0, 0), (2, 0), (2, 2), (0, 2)], (1, 1)),
        ([(0, 0), (0, 2), (2, 2), (2, 0)], (1, 1)),
        ([(0, 0), (3, 0), (0, 3)], (1, 1)),
        ([(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)], (5 / 6, 5 / 6)),
    ],
)
def test_polygon_centroid(corners, centroid):
    polygon = Polygon([Point(x, y) for x, y in corners])
    assert polygon.centroid == pytest.approx(centroid)
    assert polygon.points == [Point(x, y) for x, y in corners]


def test_polygon_drops_a_closing_repeat_and_takes_a_material():
    square = [Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)]
    polygon = Polygon(square + [Point(0, 0)])
    assert polygon.points == square
    assert polygon.material is None
    material = Material("soil", color=Color(1, 2, 3), opacity=0.5)
    polygon.material = material
    assert polygon.material is material
    with pytest.raises(TypeError):
        polygon.material = "red"


@pytest.mark.parametrize(
    "corners",
    [[], [(0, 0), (1, 1)], [(0, 0), (1, 1), (2, 2)], [(0, 0), (1, 0), (1, 0), (0, 0)], [(0, 0), (1e6, 0), (2e6, 1e-10)]],
)
def test_polygon_without_area(corners):
    with pytest.raises(ValueError, match="enclose an area"):
        Polygon([Point(x, y) for x, y in corners])


def test_polyline():
    points = [Point(0, 0), Point(1.5, -2.25, 3), Point(4, 0.1)]
    line = Polyline(points)
    assert line.start_point == Point(0, 0)
    assert line.end_point == Point(4, 0.1)
    line.points.append(Point(5, 5))
    assert line.end_point == Point(5, 5)
    data = json.loads(json.dumps(line.serialize()))
    assert data == [
        {"x": 0.0, "y": 0.0, "z": 0.0},
        {"x": 1.5, "y": -2.25, "z": 3.0},
        {"x": 4.0, "y": 0.1, "z": 0.0},
        {"x": 5.0, "y": 5.0, "z": 0.0},
    ]
    assert Polyline._deserialize(data).points == line.points
    assert Polyline._deserialize(Polyline([]).serialize()).points == []
    with pytest.raises(TypeError):
        Polyline([(0, 0)])



class _Marked(Point):
    pass


@pytest.mark.parametrize("make, kept", [
    (list, True),
    (lambda points: [points[0], _Marked(1, 1)], True),  # a subclass passes the isinstance check
    (tuple, False),  # other iterables are copied into a list
    (iter, False),
])
def test_polyline_takes_points_of_the_point_class(make, kept):
    points = make([Point(0, 0), Point(1, 1)])
    expected = list(points) if isinstance(points, (list, tuple)) else [Point(0, 0), Point(1, 1)]
    line = Polyline(points)
    assert type(line.points) is list and (line.points is points) == kept
    assert line.points == expected


@pytest.mark.parametrize("points", [[Point(0, 0), (1, 1)], [(0, 0)], [Point(0, 0)] * 3 + [None], [Vector(1, 2, 3)]])
def test_polyline_refuses_other_items(points):
    with pytest.raises(TypeError, match="The points of a polyline must be Point objects, not "):
        Polyline(points)

def test_objects_of_3d_views():
    start, end = Point(0, 0, 1), Point(3, 4, 1)
    line = Line(start, end)
    assert (line.start, line.end, line.length) == (start, end, 5)
    border = Material("soil_border", color=Color(255, 0, 0), metalness=0, roughness=1)
    extrusion = CircularExtrusion(0.05, line, material=border)
    assert (extrusion.diameter, extrusion.line, extrusion.material) == (0.05, line, border)
    polygon = Polygon([Point(0, 0), Point(1, 0), Point(0, 1)])
    group = Group([polygon, extrusion])
    assert group.objects == [polygon, extrusion]
    assert all(isinstance(obj, TransformableObject) for obj in (line, polygon, extrusion, group))
    assert Material("m").color == Material("m").color
    assert (border.metalness, border.roughness, border.opacity) == (0, 1, 1)


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: Material("m", opacity=1.5), ValueError),
        (lambda: Material("m", roughness=-0.1), ValueError),
        (lambda: Material("m", color=(255, 0, 0)), TypeError),
        (lambda: CircularExtrusion(0, Line(Point(0, 0), Point(1, 0))), ValueError),
        (lambda: CircularExtrusion(1, (Point(0, 0), Point(1, 0))), TypeError),
        (lambda: Line((0, 0), Point(1, 0)), TypeError),
        (lambda: Group([Point(0, 0)]), TypeError),
    ],
)
def test_invalid_objects(make, error):
    with pytest.raises(error):
        make()
