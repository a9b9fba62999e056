"""Map features, legends and labels, the GeoJSON part and the GeoJSON and map results."""

import json
import math
import warnings

import pytest

from quenyx.core import Color
from quenyx.geometry import GeoPoint, GeoPolygon, GeoPolyline
from quenyx.views import (
    DataGroup, DataItem, GeoJSONAndDataResult, GeoJSONResult, MapAndDataResult, MapCircle, MapEntityLink,
    MapFeature, MapLabel, MapLegend, MapLine, MapPoint, MapPolygon, MapPolyline, MapResult, _GeoJSONSubResult,
)

BLACK = Color.quenyx_black().hex
A, B, C, D, E, F = (MapPoint(lat, lon) for lat, lon in [(0, 0), (0, 1), (1, 1), (5, 5), (5, 6), (6, 6)])


def valid_geojson_geometry(geometry):
    """The checks of RFC 7946 that a strict reader makes of a geometry."""
    kind, coordinates = geometry["type"], geometry["coordinates"]
    if kind == "Point":
        return len(coordinates) == 2 and -180 <= coordinates[0] <= 180 and -90 <= coordinates[1] <= 90
    if kind == "LineString":
        return len(coordinates) >= 2
    assert kind == "Polygon"
    return all(len(ring) >= 4 and ring[0] == ring[-1] for ring in coordinates)


def test_feature_base():
    with pytest.raises(TypeError):
        MapFeature()
    links = [MapEntityLink("Beam", 12), MapEntityLink("Column", 13)]
    point = MapPoint(52.0, 4.4, title="t", description="d", entity_links=links, identifier=7)
    links.append(MapEntityLink("late", 1))
    assert point._geojson == {
        "type": "Feature",
        "properties": {"title": "t", "description": "d", "entity-links": [{"id": 12, "name": "Beam"},
                                                                           {"id": 13, "name": "Column"}],
                       "marker-color": BLACK, "marker-size": "medium", "icon": None},
        "geometry": {"type": "Point", "coordinates": [4.4, 52.0]},
        "id": 7,
    }
    assert point._geojson is not point._geojson
    assert MapPoint(1, 2)._color is MapPoint(3, 4)._color


@pytest.mark.parametrize("identifier, written", [(0, None), ("", None), (7, 7), ("7", "7")])
def test_identifier(identifier, written):
    assert MapPoint(1, 2, identifier=identifier, title="", entity_links=[])._geojson.get("id") == written
    assert list(MapPoint(1, 2, identifier=identifier)._geojson["properties"]) == ["marker-color", "marker-size", "icon"]


def test_point():
    point = MapPoint(52.0, 4.4, 10)
    assert (point.lat, point.lon, point.alt) == (52.0, 4.4, 10)
    assert point._geojson_geometry == {"type": "Point", "coordinates": [4.4, 52.0]}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for icon in ["star", "wye", "quenyx", "pin-edit", None, ""]:
            assert MapPoint(0, 0, icon=icon)._geojson_properties["icon"] == icon
    with pytest.warns(UserWarning, match=r"^'Star' is not a valid icon \(see docstring for all available icons\)\. "
                                         r"Icon is set to default \('pin'\)\.$"):
        assert MapPoint(0, 0, icon="Star")._geojson_properties["icon"] == "pin"
    with pytest.warns(UserWarning), pytest.raises(ValueError, match="^Marker size should be one of 'small', "
                                                                     "'medium', 'large'$"):
        MapPoint(0, 0, icon="bad", size="LARGE")
    with pytest.raises(TypeError):
        MapPoint(0, 0, colour=Color.black())


def test_point_from_geo_point():
    class Mine(MapPoint):
        pass

    point = Mine.from_geo_point(GeoPoint(52, 4), icon="star", title="T")
    assert isinstance(point, Mine) and (point.lat, point.lon, point.alt) == (52, 4, 0)
    assert point._geojson["properties"]["title"] == "T" and point._geojson["properties"]["icon"] == "star"
    with pytest.raises(TypeError):
        MapPoint.from_geo_point(GeoPoint(52, 4), lat=1)


def test_point_from_geo_point_passes_on_the_error_of_a_keywords_comparison():
    class Refused(Exception):
        pass

    class Keyword(str):
        """Compared with "lat" when the keywords are merged; its first such comparison fails."""

        failed = False

        def __hash__(self):
            return hash("lat")

        def __eq__(self, other):
            if other == "lat" and not Keyword.failed:
                Keyword.failed = True
                raise Refused
            return False

    with pytest.raises(Refused):
        MapPoint.from_geo_point(GeoPoint(52, 4), **{Keyword("height"): 1})


def test_polylines_and_lines():
    with pytest.raises(ValueError, match=r"^MapPolyline should have at least two points\.$"):
        MapPolyline(A)
    line = MapPolyline(A, B, MapPoint(1, 1, 50))
    assert line.points == [A, B, line.points[2]] and line.points is not line.points
    assert line._geojson_geometry == {"type": "LineString", "coordinates": [[0, 0], [1, 0], [1, 1]]}
    assert line._geojson_properties == {"stroke": BLACK}
    segment = MapLine(A, B, color=Color(255, 0, 0))
    assert (segment.start_point, segment.end_point) == (A, B)
    assert segment._geojson_properties == {"stroke": "#ff0000"}
    converted = MapPolyline.from_geo_polyline(GeoPolyline(GeoPoint(0, 0), GeoPoint(1, 1)), color=Color(1, 2, 3))
    assert type(converted) is MapPolyline and converted._geojson_geometry["coordinates"] == [[0, 0], [1, 1]]
    with pytest.raises(TypeError):
        MapLine.from_geo_polyline(GeoPolyline(GeoPoint(0, 0), GeoPoint(1, 1), GeoPoint(2, 2)))


def test_polygons():
    with pytest.raises(ValueError, match="^MapPolygon should have at least three points$"):
        MapPolygon([A, B])
    assert MapPolygon([A, B, C])._geojson_geometry == {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1],
                                                                                           [0, 0]]]}
    assert MapPolygon([A, B, C, A])._geojson_geometry["coordinates"] == [[[0, 0], [1, 0], [1, 1], [0, 0], [0, 0]]]
    inner = MapPolygon([D, E, F], holes=[MapPolygon([A, B, C])])
    with pytest.warns(UserWarning, match="^The keyword argument 'holes' should not be used on a MapPolygon which is "
                                         "already a hole itself.$") as record:
        polygon = MapPolygon([A, B, C], holes=[inner, inner])
    assert len(record) == 1
    assert polygon._geojson_geometry["coordinates"] == [[[0, 0], [1, 0], [1, 1], [0, 0]],
                                                         [[5, 5], [6, 5], [6, 6], [5, 5]],
                                                         [[5, 5], [6, 5], [6, 6], [5, 5]]]
    assert polygon._geojson_properties == {"stroke": BLACK, "fill": BLACK}
    assert MapPolygon([A, B, C]).holes == [] and MapPolygon([A, B, C], holes=[]).holes == []
    points = [A, B, C]
    growing = MapPolygon(points)
    points.append(D)
    assert len(growing._geojson_geometry["coordinates"][0]) == 5
    converted = MapPolygon.from_geo_polygon(GeoPolygon(GeoPoint(0, 0), GeoPoint(0, 1), GeoPoint(1, 1)),
                                            holes=[MapPolygon([D, E, F])])
    assert len(converted.holes) == 1 and len(converted._geojson_geometry["coordinates"]) == 2


def test_circle():
    ring = MapCircle(MapPoint(52.373922404495474, 5.2459716796875), 500)._geojson_geometry["coordinates"][0]
    assert len(ring) == 65 and ring[0][0] == 5.2459716796875 and ring[0][1] > 52.373922404495474
    degree = MapCircle(MapPoint(0, 0), 6378137 * math.pi / 180, num_edges=4)._geojson_geometry["coordinates"][0]
    expected = [[0, 1], [1, 0], [0, -1], [-1, 0], [0, 1]]
    assert all(math.isclose(a, b, abs_tol=1e-12) for p, q in zip(degree, expected) for a, b in zip(p, q))
    assert len(MapCircle(A, 1, num_edges=3)._geojson_geometry["coordinates"][0]) == 4
    with pytest.raises(ValueError, match="^MapCircle radius must be larger than 0$"):
        MapCircle(A, 0, num_edges=2)
    with pytest.raises(ValueError, match="^MapCircle should have at least 3 edges$"):
        MapCircle(A, 1, num_edges=2)
    circle = MapCircle(A, 100)
    first = circle._geojson_geometry
    circle.radius = 200
    assert circle._geojson_geometry != first


@pytest.mark.parametrize("lat, lon, radius, edges", [(52.37, 5.24, 500, 64), (-33.9, 151.2, 12345.6, 7),
                                                     (89.9, 179.9, 50_000, 200), (0.1, -0.2, 3, 1000)])
def test_circle_ring_is_closed_exactly(lat, lon, radius, edges):
    ring = MapCircle(MapPoint(lat, lon), radius, num_edges=edges)._geojson_geometry["coordinates"][0]
    assert ring[0] == ring[-1] and ring[0] is not ring[-1] and len(ring) == edges + 1


def test_legend_and_label():
    entries = [(Color(255, 0, 0), "red"), (Color(0, 0, 255), "blue")]
    legend = MapLegend(entries)
    assert legend._serialize() == [{"color": "#ff0000", "label": "red"}, {"color": "#0000ff", "label": "blue"}]
    assert MapLegend._from_data(legend._serialize())._serialize() == legend._serialize()
    entries.append((Color(0, 0, 0), "black"))
    assert len(legend._serialize()) == 3
    assert MapLegend([])._serialize() == []
    with pytest.raises(ValueError):
        MapLegend([(Color(0, 0, 0), "a", "b")])._serialize()
    label = MapLabel(52.0, 4.4, "Here", 12)
    assert label._serialize() == {"lat": 52.0, "lon": 4.4, "text": "Here", "scale": 12, "fixed_size": False}
    assert MapLabel._from_data(dict(label._serialize(), fixed_size=True))._serialize()["fixed_size"] is True
    data = label._serialize()
    del data["fixed_size"]
    with pytest.raises(KeyError):
        MapLabel._from_data(data)


def test_geojson_part():
    geojson = {"type": "FeatureCollection", "features": []}
    part = _GeoJSONSubResult(geojson)._serialize()
    assert part == {"geojson": geojson, "labels": [], "legend": [], "interaction_groups": {}}
    assert part["geojson"] is geojson
    groups = {"first": [7, "b", MapPoint(0, 0, identifier="p")], "second": []}
    assert _GeoJSONSubResult(geojson, interaction_groups=groups)._serialize()["interaction_groups"] == {
        "first": [7, "b", "p"], "second": []}


@pytest.mark.parametrize("name, identifier", [("points", None), (5, 0), ("x", "")])
def test_interaction_group_feature_without_identifier(name, identifier):
    groups = {name: [MapPoint(0, 0, identifier=identifier)]}
    with pytest.raises(ValueError, match=f"^MapFeature added to interaction group '{name}' does not have its "
                                         f"identifier set.$"):
        MapResult([], interaction_groups=groups)._serialize()


def test_geojson_deserialize():
    stored = {"geojson": {"type": "FeatureCollection"}, "labels": [MapLabel(1, 2, "t", 3)._serialize()],
              "legend": [], "interaction_groups": {"g": [1]}}
    back = _GeoJSONSubResult._deserialize(stored, api=None, workspace_id=1)
    assert back is stored and isinstance(stored["labels"][0], MapLabel) and isinstance(stored["legend"], MapLegend)
    assert stored["interaction_groups"] == {"g": [1]}


def test_map_results():
    empty = MapResult([])
    assert empty.geojson == {"type": "FeatureCollection", "features": []}
    assert empty._serialize() == {"geojson": {"geojson": empty.geojson, "labels": [], "legend": [],
                                              "interaction_groups": {}}}
    result = MapResult([A, B])
    assert [f["geometry"]["coordinates"] for f in result.geojson["features"]] == [[0, 0], [1, 0]]
    result.features = [MapPolygon([A, B, C])]
    assert len(result.geojson["features"]) == 1
    result.features.append(A)
    assert len(result.geojson["features"]) == 1
    for value in ({}, None):
        with pytest.raises(NotImplementedError):
            result.geojson = value
    assert isinstance(result, GeoJSONResult) and result._view_type_name == "geojson"
    combined = MapAndDataResult([A], DataGroup(DataItem("a", 1)))
    assert not isinstance(combined, MapResult) and combined._view_type_name == "geojson_and_data"
    assert list(combined._serialize()) == ["geojson", "data"]
    with pytest.raises(NotImplementedError):
        combined.geojson = {}


def test_circle_change_reaches_the_geojson_only_when_features_are_set():
    circle = MapCircle(A, 100)
    result = MapResult([circle])
    before = json.dumps(result.geojson)
    circle.radius = 300
    assert json.dumps(result.geojson) == before
    result.features = result.features
    assert json.dumps(result.geojson) != before


def test_failing_feature_leaves_the_result_unchanged():
    result = MapResult([A])
    features, geojson = result.features, result.geojson
    with pytest.raises(AttributeError):
        result.features = [B, object()]
    assert result.features is features and result.geojson is geojson


def test_geojson_results():
    result = GeoJSONResult({"type": "FeatureCollection", "features": []})
    result.geojson = {"type": "FeatureCollection", "features": [1]}
    assert result._serialize()["geojson"]["geojson"]["features"] == [1]
    with_data = GeoJSONAndDataResult({}, DataGroup(DataItem("a", 1)), legend=MapLegend([(Color(0, 0, 0), "x")]))
    data = with_data._serialize()
    assert list(data) == ["geojson", "data"] and data["geojson"]["legend"] == [{"color": "#000000", "label": "x"}]
    assert result._sub_results[0] is not result._sub_results[0]


def test_every_feature_is_valid_geojson():
    features = [MapPoint(52, 4, identifier=1), MapPolyline(A, B, C), MapLine(A, C), MapPolygon([A, B, C],
                holes=[MapPolygon([D, E, F])]), MapCircle(MapPoint(52.1, 4.3), 250, num_edges=33)]
    collection = json.loads(json.dumps(MapResult(features).geojson, allow_nan=False))
    assert collection["type"] == "FeatureCollection"
    for feature in collection["features"]:
        assert feature["type"] == "Feature" and isinstance(feature["properties"], dict)
        assert valid_geojson_geometry(feature["geometry"])
