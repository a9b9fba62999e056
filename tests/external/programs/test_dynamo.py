"""Dynamo: graph files, the output XML and geometry to GLB."""

import base64
import binascii
import json
import logging
import struct
import threading
from io import BytesIO
from xml.etree.ElementTree import ParseError, iterparse

import numpy as np
import pytest
import trimesh

from quenyx.core import File
from quenyx.external.dynamo import DynamoFile, convert_geometry_to_glb, get_dynamo_result

GRAPH = {
    "Uuid": "g",
    "Nodes": [{"Id": "a1", "InputValue": 1.0, "Kind": "number"}, {"Id": "b2", "Kind": "slider"},
              {"Id": "a1", "InputValue": 9}],
    "View": {"NodeViews": [{"Name": "Radius", "Id": "a1"}, {"Name": "Straße", "Id": "b2"},
                           {"Name": "Radius", "Id": "zz"}, {"Name": "Orphan", "Id": "none"}]},
}


@pytest.fixture
def graph():
    return DynamoFile(File.from_data(json.dumps(GRAPH).encode("utf-8-sig")))


def written(dynamo_file):
    return json.loads(dynamo_file.generate().getvalue_binary())


def test_update_sets_the_first_matching_node(graph):
    assert graph.get_node_id("Radius") == "a1"
    graph.update("Radius", 2.5)
    graph.update(name="Straße", value=[1, 2])
    data = written(graph)
    assert data["Nodes"][0] == {"Id": "a1", "InputValue": 2.5, "Kind": "number"}
    assert list(data["Nodes"][1]) == ["Id", "Kind", "InputValue"] and data["Nodes"][1]["InputValue"] == [1, 2]
    assert data["Nodes"][2]["InputValue"] == 9


def test_generate_writes_indented_ascii_json(graph):
    text = graph.generate().getvalue_binary().decode("ascii")
    assert text == json.dumps(GRAPH, indent=2) and "\\u00df" in text
    assert graph.generate().getvalue_binary() == graph.generate().getvalue_binary()


@pytest.mark.parametrize("name", ["radius", "Radius ", "Missing", "Orphan"])
def test_unknown_names(graph, name):
    before = written(graph)
    with pytest.raises(ValueError, match=f"^Could not find Node with name '{name}'$"):
        graph.update(name, 1)
    assert written(graph) == before


def test_values_json_cannot_write_fail_at_generate(graph):
    graph.update("Radius", object())
    with pytest.raises(TypeError):
        graph.generate()
    with pytest.raises(KeyError, match="View"):
        DynamoFile(File.from_data(b"{}")).get_node_id("x")
    with pytest.raises(AttributeError):
        DynamoFile(BytesIO(b"{}"))


OUTPUT = b"""<?xml version="1.0"?>
<Results>
  <Node guid="1111-2222"><output0 value="first"/></Node>
  <Node guid="33-33"><output0 value="3 &amp; 4"/><output0 value="second"/></Node>
  <Node><output0 value="no guid"/></Node>
  <Node guid="5555"><other value="x"/></Node>
  <Node guid="33-33"><output0 value="later duplicate"/></Node>
  <ns:Node xmlns:ns="urn:x" guid="7777"><output0 value="namespaced"/></ns:Node>
  <g xmlns="urn:y"><Node guid="8888"><output0 value="default namespace"/></Node></g>
</Results>"""


@pytest.mark.parametrize("id_, value", [("11112222", "first"), ("3333", "3 & 4")])
def test_output_values(id_, value):
    stream = BytesIO(OUTPUT)
    stream.seek(0, 2)
    assert get_dynamo_result(stream, id_) == value
    assert stream.tell() == len(OUTPUT)


@pytest.mark.parametrize("id_", ["1111-2222", "5555", "7777", "8888", "", "11112222 "])
def test_output_misses(id_):
    with pytest.raises(ValueError, match=f"^Could not find output Node with id '{id_}'$"):
        get_dynamo_result(BytesIO(OUTPUT), id_)


def test_parsing_stops_at_the_match():
    broken = OUTPUT.replace(b"</Results>", b"<unclosed>")
    assert get_dynamo_result(BytesIO(broken), "11112222") == "first"
    with pytest.raises(ParseError):
        get_dynamo_result(BytesIO(broken), "none")
    with pytest.raises(ParseError):
        get_dynamo_result(BytesIO(b""), "x")


def declared(encoding, value):
    return (f'<?xml version="1.0" encoding="{encoding}"?><r><Node guid="1-2"><output0 value="{value}"/></Node></r>'
            .encode(encoding if encoding != "no-such-encoding" else "ascii"))


def standard_value(data):
    """What the standard incremental reader finds for node "12" (or the type and text of its error)."""
    try:
        for _, element in iterparse(BytesIO(data)):
            if element.tag == "Node" and element.get("guid", "").replace("-", "") == "12":
                return element.find("output0").get("value")
    except Exception as e:
        return type(e).__name__, str(e)


def kit_value(data):
    try:
        return get_dynamo_result(BytesIO(data), "12")
    except Exception as e:
        return type(e).__name__, str(e)


@pytest.mark.parametrize("encoding, value, expected", [
    ("windows-1252", "café €", "café €"),
    ("ISO-8859-2", "łęk", "łęk"),
    ("KOI8-R", "дом", "дом"),
    ("cp850", "Ü", "Ü"),
    ("UTF8", "x", "x"),
    ("latin1", "é", "é"),
    ("Shift_JIS", "x", ("ValueError", "multi-byte encodings are not supported")),
    ("no-such-encoding", "x", ("LookupError", "unknown encoding: no-such-encoding")),
])
def test_declared_encodings_read_as_the_standard_reader_reads_them(encoding, value, expected):
    data = declared(encoding, value)
    assert kit_value(data) == standard_value(data) == expected


@pytest.mark.parametrize("document", [
    b'<!DOCTYPE r [<!ENTITY e "x">]><r><Node guid="1"><output0 value="&e;"/></Node></r>',
    b'<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r><Node guid="1"><output0 value="&e;"/></Node></r>',
])
def test_entity_declarations_are_refused(document):
    with pytest.raises(ParseError, match="entity"):
        get_dynamo_result(BytesIO(document), "1")


def b64(kind, values):
    return base64.b64encode(struct.pack(f"<{len(values)}{kind}", *values)).decode()


def colours(*rgba):
    return base64.b64encode(bytes(c for colour in rgba for c in colour)).decode()


def entry(triangles=(), normals=None, tri_colours=(), lines=(), counts=(), line_colours=(), points=(),
          point_colours=()):
    return {"TriangleVertices": b64("f", [c for v in triangles for c in v]),
            "TriangleNormals": b64("f", [c for v in (normals if normals is not None else [(0, 0, 1)] * len(triangles))
                                         for c in v]),
            "TriangleVertexColors": colours(*tri_colours),
            "LineStripVertices": b64("f", [c for v in lines for c in v]),
            "LineStripCounts": b64("I", list(counts)),
            "LineStripColors": colours(*line_colours),
            "PointVertices": b64("f", [c for v in points for c in v]),
            "PointVertexColors": colours(*point_colours)}


RED, BLACK, SEE_THROUGH = (255, 0, 0, 255), (0, 0, 0, 255), (10, 20, 30, 40)
SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0), (1, 1, 0), (0, 1, 0), (5, 5, 5)]


def geometry_file(*objects):
    return File.from_data(json.dumps(list(objects)).encode())


def scene_of(glb_file):
    return trimesh.load(BytesIO(glb_file.getvalue_binary()), file_type="glb", process=False)


def test_meshes_per_face_colour():
    shape = entry(SQUARE, tri_colours=[RED, BLACK, BLACK, SEE_THROUGH, SEE_THROUGH, SEE_THROUGH, RED])
    glb = convert_geometry_to_glb(geometry_file({"Id": "a-b", "GeometryEntries": [shape]}))
    assert glb.getvalue_binary()[:4] == b"glTF"
    document = json.loads(glb.getvalue_binary()[20:20 + struct.unpack("<I", glb.getvalue_binary()[12:16])[0]])
    materials = sorted((tuple(round(f, 4) for f in m["pbrMetallicRoughness"]["baseColorFactor"]), m.get("alphaMode"),
                        m.get("doubleSided")) for m in document["materials"])
    assert materials == [((round(10 / 255, 4), round(20 / 255, 4), round(30 / 255, 4), round(40 / 255, 4)), "BLEND", True),
                         ((round(85 / 255, 4), 0.0, 0.0, 1.0), "OPAQUE", True)]
    scene = scene_of(glb)
    assert sorted(len(g.faces) for g in scene.geometry.values()) == [1, 1]  # the seventh vertex goes nowhere


def test_paths_points_and_filter():
    line = entry(lines=[(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (0, 2, 0)], counts=[3, 0, 2],
                 line_colours=[RED, BLACK, BLACK, SEE_THROUGH, BLACK], points=[(1, 1, 1), (2, 2, 2)],
                 point_colours=[RED, BLACK])
    skipped = {"Id": "other"}  # filtered out: needs no "GeometryEntries"
    scene = scene_of(convert_geometry_to_glb(geometry_file({"Id": "a-b", "GeometryEntries": [line]}, skipped),
                                             filter=["ab"]))
    assert len(scene.geometry) == 2
    empty = convert_geometry_to_glb(geometry_file({"Id": "a-b", "GeometryEntries": [line]}), ["a-b"])
    assert len(scene_of(empty).geometry) == 0  # an id with a dash in the filter matches nothing


def test_line_vertices_without_a_polyline_add_nothing():
    lonely = entry(lines=[(0, 0, 0), (1, 0, 0)], counts=[0], line_colours=[RED, RED])
    glb = convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [lonely]}))
    assert glb.getvalue_binary()[:4] == b"glTF" and len(scene_of(glb).geometry) == 0


@pytest.mark.parametrize("bad, error", [
    (entry(SQUARE[:3], normals=[(0, 0, 1)], tri_colours=[RED] * 3), IndexError),
    (entry(SQUARE[:3], tri_colours=[RED]), IndexError),
    (entry(lines=[(0, 0, 0), (1, 0, 0)], counts=[3], line_colours=[RED, RED]), IndexError),
    (entry(points=[(0, 0, 0)], point_colours=[]), IndexError),
    (dict(entry(), TriangleVertices=base64.b64encode(b"\0" * 10).decode()), ValueError),
])
def test_bad_geometry_gives_an_error_and_no_file(bad, error):
    with pytest.raises(error):
        convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [bad]}))


@pytest.mark.parametrize("disabled", [True, False])
def test_the_trimesh_logger_is_put_back(disabled):
    logger = logging.getLogger("trimesh")
    logger.disabled = disabled
    try:
        convert_geometry_to_glb(geometry_file())
        assert logger.disabled is disabled
        with pytest.raises(KeyError):
            convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [{}]}))
        assert logger.disabled is disabled
    finally:
        logger.disabled = False


class WaitingFile:
    """A geometry file whose read meets another thread's first: the calls surely overlap."""

    def __init__(self, mine, other, fails=False):
        self.mine, self.other, self.fails = mine, other, fails

    def getvalue_binary(self):
        self.mine.set()
        assert self.other.wait(60)
        if self.fails:
            raise OSError("the read fails")
        return geometry_file().getvalue_binary()


@pytest.mark.parametrize("last_fails", [False, True])
@pytest.mark.parametrize("disabled", [True, False])
def test_overlapping_calls_put_the_trimesh_logger_back_as_the_first_found_it(disabled, last_fails):
    # The first call in is the first out; the last one out sets back the flag that the first found.
    logger = logging.getLogger("trimesh")
    logger.disabled = disabled
    first_in, second_in, first_out = threading.Event(), threading.Event(), threading.Event()
    seen = []

    def first():
        convert_geometry_to_glb(WaitingFile(first_in, second_in))
        seen.append(logger.disabled)  # the second call is still running
        first_out.set()

    def second():
        assert first_in.wait(60)
        try:
            convert_geometry_to_glb(WaitingFile(second_in, first_out, fails=last_fails))
        except OSError:
            seen.append("failed")

    threads = [threading.Thread(target=first), threading.Thread(target=second)]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert seen == [True] + ["failed"] * last_fails and logger.disabled is disabled
    finally:
        logger.disabled = False


def test_decoded_vertices_keep_their_values():
    vertices = np.array([[0.5, -1.25, 3.0], [1e-3, 2.0, -7.5], [4.0, 4.0, 4.0]], dtype=np.float32)
    shape = entry([tuple(v) for v in vertices], tri_colours=[RED] * 3)
    mesh = next(iter(scene_of(convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [shape]})))
                     .geometry.values()))
    assert np.allclose(sorted(map(tuple, mesh.vertices)), sorted(map(tuple, vertices)))


@pytest.mark.parametrize("wrap", [base64.b64encode, base64.encodebytes])
def test_long_base64_with_line_breaks_decodes_whole(wrap):
    # Longer than one decoding piece, with line breaks that fall across the pieces' edges.
    points = np.random.default_rng(3).random((40000, 3), dtype=np.float32)
    shape = dict(entry(points=[(0, 0, 0)] * len(points), point_colours=[RED] * len(points)),
                 PointVertices=wrap(points.astype("<f4").tobytes()).decode())
    cloud = next(iter(scene_of(convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [shape]})))
                      .geometry.values()))
    assert np.array_equal(np.asarray(cloud.vertices, dtype=np.float32), points)


def test_base64_without_its_padding_fails():
    shape = dict(entry(), TriangleVertices=base64.b64encode(b"\0" * 14).decode().rstrip("=")[:-1])
    with pytest.raises(binascii.Error, match="Incorrect padding"):
        convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [shape]}))
