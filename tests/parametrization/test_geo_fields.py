"""Geometry selection fields and map (geo) fields: declarations, descriptions, and the geo value codecs."""

import inspect
from collections import OrderedDict

import numpy as np
import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.geometry import GeoPoint, GeoPolygon, GeoPolyline

from .documents import same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)
P, Q, R = GeoPoint(52.0, 4.3), GeoPoint(52.5, 4.25), GeoPoint(53.0, 4.0)
JP, JQ, JR = {"lat": 52.0, "lon": 4.3}, {"lat": 52.5, "lon": 4.25}, {"lat": 53.0, "lon": 4.0}


# ---- geometry selection fields -------------------------------------------------------------------


def geometry(path, type_, *, view=None, default=None, extra=()):
    return {
        "name": path, "description": None, "parametrization_path": path, "type": type_, "ui_name": "Beam",
        "default": default, "flex": None, "view": view, "visible": None, "callback_exceptions": [], **dict(extra),
    }


def test_geometry_declarations():
    assert (p.GeometrySelectField._type, p.GeometryMultiSelectField._type) == ("geometry_select",
                                                                               "geometry_multi_select")
    with pytest.raises(TypeError, match="abstract"):
        p._GeometryField("Beam")
    with pytest.raises(TypeError):
        p.GeometrySelectField("Beam", min_select=1)
    with pytest.raises(TypeError, match="positional"):
        p.GeometrySelectField("Beam", "name")
    assert str(inspect.signature(p.GeometryMultiSelectField.__init__)) == (
        "(self, ui_name: 'str', *, name: 'str' = None, default: 'List[str]' = None, visible: 'VisibleType' = True, "
        "flex: 'int' = None, description: 'str' = None, view: 'str' = None, min_select: 'int' = 1, "
        "max_select: 'int' = None)")


@pytest.mark.parametrize(
    "field, expected",
    [
        (p.GeometrySelectField("Beam"), geometry("step.beam", "geometry_select")),
        (p.GeometrySelectField("Beam", name="", view="beam_view", default="b1"),
         geometry("step.beam", "geometry_select", view="beam_view", default="b1")),
        (p.GeometryMultiSelectField("Beam", min_select=2, max_select=2),
         geometry("step.beam", "geometry_multi_select", extra={"min_select": 2, "max_select": 2})),
        (p.GeometryMultiSelectField("Beam"),
         geometry("step.beam", "geometry_multi_select", extra={"min_select": 1, "max_select": None})),
    ],
)
def test_geometry_descriptions(field, expected):
    views = OrderedDict(beam_view=object())
    assert same_document(field._generate_entity_type("step.beam", view_methods=views, settings=None), expected)
    assert same_document(field._generate("step.beam", Munch(), **CTX),
                         {"parametrization": {**expected, "visible": True}, "callback_exceptions": []})


@pytest.mark.parametrize("cls", [p.GeometrySelectField, p.GeometryMultiSelectField])
def test_missing_view_method(cls):
    field = cls("Beam", view="beam_view")
    assert field._generate_entity_type("step_1.beam")["view"] == "beam_view"  # no controller given: no check
    with pytest.raises(ValueError) as raised:
        field._generate_entity_type("step_1.beam", view_methods=OrderedDict(other=None))
    assert str(raised.value) == (f"View method 'beam_view' is defined in {cls.__name__} 'step_1.beam', but could "
                                 "not be found in controller.")


@pytest.mark.parametrize(
    "kwargs, message",
    [(dict(min_select=0), "min_select must be >= 1"), (dict(min_select=3, max_select=2), "max_select must be >= min_select")],
)
def test_geometry_selection_limits(kwargs, message):
    with pytest.raises(ValueError, match=message):
        p.GeometryMultiSelectField("Beam", **kwargs)


# ---- map fields ----------------------------------------------------------------------------------


def geo(path, type_, default):
    return {"name": path, "description": None, "parametrization_path": path, "type": type_, "ui_name": "Site",
            "default": default, "visible": None, "callback_exceptions": []}


def test_geo_declarations():
    for cls in (p._GeoField, p._GeoMultiField):
        with pytest.raises(TypeError, match="abstract"):
            cls("Site")
    with pytest.raises(TypeError):
        p.GeoPointField("Site", flex=50)
    names = list(vars(p))
    start = names.index("_GeoField")
    assert names[start:start + 8] == ["_GeoField", "GeoPointField", "GeoPolylineField", "GeoPolygonField",
                                      "_GeoMultiField", "_GeoMultiPointField", "_GeoMultiPolylineField",
                                      "_GeoMultiPolygonField"]
    assert str(inspect.signature(p.GeoPolygonField._serialize_param)) == "(value: \"'GeoPolygon'\") -> 'List[dict]'"
    assert list(p._FIELD_TYPE_MAPPING)[:6] == ["geo_point", "geo_polyline", "geo_polygon", "geo_multi_point",
                                               "geo_multi_polyline", "geo_multi_polygon"]


@pytest.mark.parametrize(
    "field, type_, default",
    [
        (p.GeoPointField("Site"), "geo_point", None),
        (p.GeoPointField("Site", default=P), "geo_point", JP),
        (p.GeoPolylineField("Site", default=GeoPolyline(P, Q)), "geo_polyline", [JP, JQ]),
        (p.GeoPolygonField("Site", default=GeoPolygon(P, Q, R)), "geo_polygon", [JP, JQ, JR, JP]),
        (p._GeoMultiPointField("Site"), "geo_multi_point", []),
        (p._GeoMultiPointField("Site", default=()), "geo_multi_point", []),
        (p._GeoMultiPolygonField("Site", default=[GeoPolygon(P, Q, R), GeoPolygon(Q, R, P)]), "geo_multi_polygon",
         [[JP, JQ, JR, JP], [JQ, JR, JP, JQ]]),
    ],
)
def test_geo_descriptions(field, type_, default):
    expected = geo("site", type_, default)
    assert same_document(field._generate_entity_type("site", view_methods=OrderedDict()), expected)
    assert field._generate("site", Munch(), **CTX)["parametrization"]["visible"] is True


def test_a_default_of_the_wrong_kind_fails_in_the_description():
    with pytest.raises(AttributeError):
        p.GeoPolylineField("Site", default=P)._generate_entity_type("site")


@pytest.mark.parametrize(
    "cls, value, expected",
    [
        (p.GeoPointField, {"lat": 1, "lon": 2}, GeoPoint(1, 2)),
        (p.GeoPointField, {"lat": True, "lon": 2}, None),
        (p.GeoPointField, {"lat": "52", "lon": 2}, None),
        (p.GeoPointField, {"lat": np.float64(1.0), "lon": 2}, None),
        (p.GeoPointField, {"lat": None}, None),
        (p.GeoPointField, None, None),
        (p.GeoPolylineField, [JP, JQ], GeoPolyline(P, Q)),
        (p.GeoPolylineField, [JP, None, JQ], None),
        (p.GeoPolylineField, [], None),
        (p.GeoPolygonField, [JP, JQ, JR, JP], GeoPolygon(P, Q, R)),
        (p.GeoPolygonField, [JP], None),
        (p._GeoMultiPointField, [JP, JQ], [P, Q]),
        (p._GeoMultiPointField, [JP, None], []),
        (p._GeoMultiPointField, [], []),
        (p._GeoMultiPolylineField, [[JP, JQ]], [GeoPolyline(P, Q)]),
    ],
)
def test_geo_decoders(cls, value, expected):
    assert cls._deserialize_param(value, workspace_id=1, entity_id=2, api=None) == expected


@pytest.mark.parametrize(
    "cls, value, error, message",
    [
        (p.GeoPolylineField, 5, TypeError, "GeoPolyline must be constructed from a sequence of GeoPoints."),
        (p.GeoPolygonField, 5, TypeError, "GeoPolygon must be constructed from a sequence of GeoPoints."),
        (p.GeoPolygonField, {1, 2}, TypeError, "GeoPolygon must be constructed from a sequence of GeoPoints."),
        (p._GeoMultiPointField, None, TypeError, "Could not create a list of GeoPoint objects: value is not a sequence."),
        (p._GeoMultiPolygonField, 3, TypeError,
         "Could not create a list of GeoPolygon objects: value is not a sequence."),
        (p._GeoMultiPolylineField, [[JP, JQ], 7], TypeError,
         "GeoPolyline must be constructed from a sequence of GeoPoints."),
        (p.GeoPointField, {"lat": 1.0}, KeyError, "lon"),
        (p.GeoPointField, [1, 2], TypeError, "indices"),
    ],
)
def test_geo_decoder_errors(cls, value, error, message):
    with pytest.raises(error) as raised:
        cls._deserialize_param(value)
    assert message in str(raised.value)
    if error is TypeError and "sequence" in message:
        assert raised.value.__cause__ is None and raised.value.__suppress_context__


def test_geo_round_trip_and_base_codecs():
    shapes = [GeoPolygon(P, Q, R), GeoPolygon(R, Q, P)]
    assert p._GeoMultiPolygonField._deserialize_param(p._GeoMultiPolygonField._serialize_param(shapes)) == shapes
    assert p._GeoMultiPointField._serialize_param([]) == []
    for codec in (p._GeoField._serialize_param, p._GeoField._deserialize_param):
        with pytest.raises(NotImplementedError):
            codec(P)
    with pytest.raises(IndexError):
        p.GeoPolygonField._serialize_param(type("Empty", (), {"_points": ()})())


def test_geo_values_in_a_parameter_set():
    types = {"site": {"type": "geo_point"}, "area": {"type": "geo_polygon"}, "sites": {"type": "geo_multi_point"}}
    wire = {"site": JP, "area": [JP, JQ, JR, JP], "sites": [JQ]}
    back = p._deserialize_params(types, wire)
    assert (back.site, back.area, back.sites) == (P, GeoPolygon(P, Q, R), [Q])
    assert p._serialize_params(back) == wire
