"""Model._serialize and generate_xml_input through a recorder of the add-on call."""

import base64
import gzip
import json

import pytest

import quenyx.core
from quenyx.errors import InternalError
from quenyx.external.korvath.korvath import Model
from quenyx.external.korvath.object import Concrete, LibraryCrossSection, Material

MAT = Material(1, "C30/37")


def test_empty_model_document():
    doc = Model()._serialize()
    assert len(doc) == 49 and list(doc)[:3] == ["concrete_en1992_1_1", "concrete_en1992_2", "layers"]
    assert list(doc)[24] == "hinges_on_plane" and list(doc)[-3:] == ["mesh_setup", "solver_setup", "project_data"]
    assert all(doc[k] == [] for k in list(doc)[:46])
    assert doc["mesh_setup"] == {"MeshSetup": {"object_id": 1, "name": "", "division_2d_1d": 50, "average_2d": 1.0,
                                               "average_1d": 1.0}}
    assert doc["solver_setup"] == {"SolverSetup": {"object_id": 1, "name": ""}}
    assert list(doc["mesh_setup"]["MeshSetup"]) == ["object_id", "name", "division_2d_1d", "average_2d", "average_1d"]


def test_filters_and_fresh_documents():
    m = Model()
    m.update_concrete_material(7, "C", Concrete.ECPart.BRIDGES)
    m.update_concrete_material(8, "C", Concrete.ECPart.GENERAL, fck=3e7)
    m.create_layer("B")
    m.create_layer("A")
    m.create_rectangular_cross_section("r", MAT, 1, 1)
    m.create_numerical_cross_section("n", MAT, A=1.0)
    m.create_library_cross_section(LibraryCrossSection.Section.I, "IPE200", MAT)
    doc = m._serialize()
    assert [c["Concrete"]["object_id"] for c in doc["concrete_en1992_1_1"]] == [8]
    assert [c["Concrete"]["object_id"] for c in doc["concrete_en1992_2"]] == [7]
    assert [l["Layer"]["name"] for l in doc["layers"]] == ["B", "A"]
    assert [next(iter(c.values()))["object_id"] for c in doc["cross_sections"]] == [1, 3]
    assert [c["NumericalCrossSection"]["object_id"] for c in doc["numerical_cross_sections"]] == [2]
    again = m._serialize()
    assert again == doc and again is not doc and again["layers"] is not doc["layers"]


class Marker:
    def __init__(self, name):
        self.name = name

    def _serialize(self):
        return {"Marker": self.name}


def test_each_list_of_the_model_is_written_under_its_own_key():
    m = Model()
    lists = [name for name, value in vars(m).items() if isinstance(value, list) and name != "_concrete_materials"]
    for name in lists:
        getattr(m, name).append(Marker(name))
    doc = m._serialize()
    written = {key: [entry["Marker"] for entry in value] for key, value in doc.items() if isinstance(value, list)}
    # The elements and spans reach the document inside the cross-sections and profiles that use them.
    inside = ("_general_cross_section_elements", "_arbitrary_profile_spans")
    assert {key: value for key, value in written.items() if value} == {
        name[1:]: [name] for name in lists if name not in inside}


def test_unknown_concrete_part_is_refused():
    m = Model()
    m.update_concrete_material(1, "C", 5)
    with pytest.raises(ValueError, match="neither Concrete.ECPart.GENERAL nor Concrete.ECPart.BRIDGES"):
        m._serialize()


def packed(data: bytes) -> str:
    return base64.b64encode(gzip.compress(data)).decode()


@pytest.fixture
def addon(monkeypatch):
    calls = []
    answer = {"result": {"input_file": packed(b"<input/>"), "def_file": packed(b"<def/>")}}

    def post(endpoint, body, **kwargs):
        calls.append((endpoint, body, kwargs))
        if isinstance(answer["result"], Exception):
            raise answer["result"]
        return answer["result"]

    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", post)
    return calls, answer


def test_generate_posts_the_document(addon):
    calls, _ = addon
    m = Model()
    m.create_node("N1", 0, 0, 0)
    input_file, def_file = m.generate_xml_input()
    assert (input_file.read(), def_file.read()) == (b"<input/>", b"<def/>")
    endpoint, body, kwargs = calls[0]
    assert endpoint == "fillkorvathtemplate/v10/jobs/" and kwargs == {"timeout": 60} and list(body) == ["input"]
    text = gzip.decompress(base64.b64decode(body["input"])).decode()
    assert text == json.dumps(m._serialize())
    files = m.generate_xml_input(1)
    assert [f.getvalue_binary() for f in files] == [b"<input/>", b"<def/>"]


@pytest.mark.parametrize("result, as_file, error, message", [
    ({"input_file": packed(b"x")}, True, ValueError, "^Could not generate def-file$"),
    ({"def_file": packed(b"x")}, True, ValueError, "^Could not generate xml input file$"),
    ({"def_file": packed(b"x")}, False, KeyError, "input_file"),
    ({"input_file": packed(b""), "def_file": base64.b64encode(b"not gzip").decode()}, False, OSError, "Not a gzipped file"),
])
def test_failure_table(addon, result, as_file, error, message):
    addon[1]["result"] = result
    with pytest.raises(error, match=message):
        Model().generate_xml_input(as_file=as_file)


def test_addon_failure_becomes_exception(addon):
    addon[1]["result"] = InternalError("boom")
    with pytest.raises(Exception, match="^Input file could not be generated, please check your model$") as info:
        Model().generate_xml_input()
    assert type(info.value) is Exception and isinstance(info.value.__cause__, InternalError)
    addon[1]["result"] = RuntimeError("other")
    with pytest.raises(RuntimeError):
        Model().generate_xml_input()
