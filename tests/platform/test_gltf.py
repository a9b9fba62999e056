"""The glTF export of the geometry stand-in, which the geometry views upload."""

import json
import struct

import pytest

from quenyx.core import Color, File
from quenyx.geometry import CircularExtrusion, Group, Line, Material, Point, Polygon, Polyline, _GLTF

pytestmark = pytest.mark.standin  # the stand-in's own behaviour


def document(file):
    data = file.getvalue_binary()
    magic, version, length = struct.unpack_from("<4sII", data)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    size, kind = struct.unpack_from("<II", data, 12)
    assert kind == 0x4E4F534A
    return json.loads(data[20:20 + size])


def test_objects_become_one_glb():
    steel = Material("steel", Color(120, 120, 140), opacity=0.5)
    objects = [Line(Point(0, 0, 0), Point(1, 0, 0)), Polyline([Point(0, 0, 0), Point(1, 1, 0), Point(2, 0, 1)]),
               Polygon([Point(0, 0), Point(1, 0), Point(1, 1)], material=steel),
               Group([CircularExtrusion(0.2, Line(Point(0, 0, 0), Point(0, 0, 3)), material=steel)])]
    file = _GLTF.to_gltf(*objects)
    assert isinstance(file, File)
    gltf = document(file)
    assert gltf["asset"]["version"] == "2.0"
    assert len(gltf["meshes"]) == 4
    assert any(m.get("pbrMetallicRoughness", {}).get("baseColorFactor") for m in gltf.get("materials", []))


def test_no_objects_give_an_empty_scene():
    assert document(_GLTF.to_gltf()) == {"asset": {"version": "2.0"}}


def test_other_values_are_refused():
    with pytest.raises(TypeError, match="Cannot convert int to glTF"):
        _GLTF.to_gltf(Line(Point(0, 0, 0), Point(1, 0, 0)), 5)
