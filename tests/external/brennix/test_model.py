"""The Brennix model: instruction lists, interfaces, handles and the geometry side of the model."""

import inspect
import json

import pytest

from quenyx.errors import ModelError
from quenyx.external.brennix import (
    CircleArc,
    CrossSection,
    Domain,
    Material,
    Model,
    Object,
    Reference,
)
from quenyx.external.brennix import _InstructionList, _Interface, _Point3D

ZERO = {"x": 0.0, "y": 0.0, "z": 0.0}
EMPTY = {"Functions": [], "Properties": []}


def functions(model, key):
    """The recorded functions of one entry of the serialized model, as JSON gives them."""
    return json.loads(json.dumps(model._serialize()[key]["Functions"]))


@pytest.fixture
def model():
    return Model()


@pytest.fixture
def beam_model(model):
    """Two nodes, a line between them defined as a beam, with material and cross-section."""
    material = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_rectangular(0.3, 0.5)
    n1, n2 = model.nodes.create(0, 0, 0), model.nodes.create(5, 0, 0)
    line = model.lines.create(n1, n2)
    return model, material, css, n1, n2, line


def test_instruction_list_serializes_live_lists():
    instructions = _InstructionList()
    instructions.add_property("Reference", {"ReferenceIndex": 2, "LineIndex": 1})
    instructions.add_function("Add", {"x": 1, "y": 0, "z": 0})
    out = instructions.serialize()
    assert list(out) == ["Functions", "Properties"]
    assert json.loads(json.dumps(out)) == {
        "Functions": [["Add", {"x": 1, "y": 0, "z": 0}]],
        "Properties": [["Reference", {"ReferenceIndex": 2, "LineIndex": 1}]],
    }
    instructions.add_function("SplitByN", {})
    assert len(out["Functions"]) == 2  # the dictionary shares the lists


def test_new_model_serializes_twelve_empty_lists_and_one_analysis(model):
    first = model._serialize()
    assert list(first) == [
        "References", "Materials", "Nodes", "CrossSections", "Lines", "Domains", "NodesSupports",
        "LineSupports", "LoadCases", "Loads", "LoadCombinations", "Calculation",
    ]
    for key in list(first)[:-1]:
        assert first[key] == EMPTY
    assert json.loads(json.dumps(first["Calculation"])) == {
        "Functions": [["LinearAnalysis", {"UserInteraction": 1}]], "Properties": []}
    second = model._serialize()
    assert len(second["Calculation"]["Functions"]) == 2
    assert len(first["Calculation"]["Functions"]) == 2  # the same live list


def test_model_interfaces_are_shared_not_copied(model):
    assert model.nodes is model.nodes
    assert model.node_supports._lines is model.lines
    results = model.results
    assert (results._nodes, results._node_supports, results._lines, results._sections) == (
        model.nodes, model.node_supports, model.lines, model.sections)
    with pytest.raises(AttributeError):
        model.nodes = None
    model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))
    model.results.nodal_displacements()
    assert "Sections" not in model._serialize()


def test_container_protocol(model):
    nodes = model.nodes
    assert len(nodes) == 0 and not nodes and list(nodes) == []
    with pytest.raises(IndexError):
        nodes[0]
    made = [nodes.create(i, 0, 0) for i in range(3)]
    assert len(nodes) == 3 and list(nodes) == made
    assert nodes[1] is made[1] and nodes[-1] is made[2]
    assert nodes[1:3] == made[1:] and type(nodes[1:3]) is list
    assert [n.id for n in nodes] == [1, 2, 3]
    with pytest.raises(TypeError):
        nodes["a"]
    other = Model().nodes.create(0, 0, 0)
    assert other.id == 1 and other not in nodes
    assert 1 not in nodes and None not in nodes and made[0] in nodes


def test_abstract_bases_refuse_instances():
    with pytest.raises(TypeError):
        _Interface()
    with pytest.raises(TypeError):
        Reference(1)
    assert Object.id.__doc__ == "Object id."


def test_nodes(model):
    n1 = model.nodes.create(0, 0, 0)
    n2 = model.nodes.create(x=-1e9, y=2.5, z=3)
    assert (n1.id, n2.id) == (1, 2)
    assert (n2.x, n2.y, n2.z) == (-1e9, 2.5, 3)
    assert functions(model, "Nodes") == [["Add", {"x": 0, "y": 0, "z": 0}],
                                         ["Add", {"x": -1e9, "y": 2.5, "z": 3}]]


def test_reference_vector_record(model):
    vector = model.references.create_vector((0, 0, 0), (0, 0, 1))
    assert vector.id == 1 and vector._type is Reference._Type.VECTOR
    assert functions(model, "References") == [["Add", {"Item": {
        "ReferenceType": 2,
        "ReferenceData": {
            "Point": {"P": ZERO},
            "Vector": {"P1": {"x": 0, "y": 0, "z": 0}, "P2": {"x": 0, "y": 0, "z": 1}},
            "Axis": {"P1": ZERO, "P2": ZERO},
            "Plane": {"P1": ZERO, "P2": ZERO, "P3": ZERO},
            "Beta": {"Beta": 0.0},
        },
    }}]]


@pytest.mark.parametrize("create, args, kind, section, expected", [
    ("create_point", (1, 2, 3), 1, "Point", {"P": {"x": 1, "y": 2, "z": 3}}),
    ("create_axis", ((0, 0, 0), (1, 0, 0)), 3, "Axis", {"P1": {"x": 0, "y": 0, "z": 0}, "P2": {"x": 1, "y": 0, "z": 0}}),
    ("create_plane", ([0, 0, 0], [1, 0, 0], [0, 1, 0, 9]), 4, "Plane",
     {"P1": {"x": 0, "y": 0, "z": 0}, "P2": {"x": 1, "y": 0, "z": 0}, "P3": {"x": 0, "y": 1, "z": 0}}),
    ("create_angle", (1.5,), 5, "Beta", {"Beta": 1.5}),
])
def test_reference_kinds(model, create, args, kind, section, expected):
    getattr(model.references, create)(*args)
    (name, params), = functions(model, "References")
    assert name == "Add" and params["Item"]["ReferenceType"] == kind
    data = params["Item"]["ReferenceData"]
    assert list(data) == ["Point", "Vector", "Axis", "Plane", "Beta"]
    assert data[section] == expected
    others = {k: v for k, v in data.items() if k != section}
    assert all(v == {"Beta": 0.0} if k == "Beta" else all(p == ZERO for p in v.values())
               for k, v in others.items())


def test_references_share_numbering_and_refuse_short_points(model):
    with pytest.raises(IndexError):
        model.references.create_vector((0, 0), (1, 0, 0))
    assert len(model.references) == 0 and model._serialize()["References"] == EMPTY
    point = model.references.create_point(1, 2, 3)
    vector = model.references.create_vector((0, 0, 0), (1, 0, 0))
    assert (point.id, vector.id) == (1, 2)
    point.x = 99  # the record was made at the call
    assert functions(model, "References")[0][1]["Item"]["ReferenceData"]["Point"]["P"]["x"] == 1


def test_point_from_tuple_on_subclass():
    class Point(_Point3D):
        pass

    p = Point.from_tuple([1, 2.0, 3, 4])
    assert type(p) is Point and p.serialize() == {"x": 1, "y": 2.0, "z": 3}


def test_circle_arc_and_straight_lines(model):
    n1, n2 = model.nodes.create(0, 0, 0), model.nodes.create(1, 0, 0)
    straight = model.lines.create(n1, n2)
    arc = CircleArc((0.5, 0, 0), (0, 0, 1), 3.14)
    curved = model.lines.create(start_node=n2, end_node=n1, circle_arc=arc)
    arc.alpha = 1.0  # recorded at the call: the first arc line keeps 3.14
    model.lines.create(n1, n1, arc)
    assert (straight.id, curved.id) == (1, 2)
    assert straight.start_node is n1 and straight.end_node is n2
    ellipse = {"Center": {"x": 0, "y": 0, "z": 0}, "NormalVector": {"x": 0, "y": 0, "z": 0},
               "Alfa": 0.0, "Ratio": 0.0, "StartAlfa": 0.0, "EndAlfa": 0.0}
    first, second, third = functions(model, "Lines")
    assert first == ["Add", {"StartNode": 1, "EndNode": 2, "GeomType": 0, "GeomData": {
        "CircleArc": {"Center": ZERO, "NormalVector": ZERO, "Alfa": 0.0}, "EllipseArc": ellipse}}]
    assert second == ["Add", {"StartNode": 2, "EndNode": 1, "GeomType": 1, "GeomData": {
        "CircleArc": {"Center": {"x": 0.5, "y": 0, "z": 0}, "NormalVector": {"x": 0, "y": 0, "z": 1}, "Alfa": 3.14},
        "EllipseArc": ellipse}}]
    assert third[1]["GeomData"]["CircleArc"]["Alfa"] == 1.0
    # integer zeros in the ellipse points, as the worker reads them
    assert type(model._serialize()["Lines"]["Functions"][0][1]["GeomData"]["EllipseArc"]["Center"]["x"]) is int


def test_split_by_number_records_without_a_handle(beam_model):
    model, *_, line = beam_model
    line.split_by_number(4)
    model.lines.split_by_number(line, 0)
    assert len(model.lines) == 1
    assert functions(model, "Lines")[1:] == [["SplitByN", {"N": 4, "LineIndex": 1}],
                                             ["SplitByN", {"N": 0, "LineIndex": 1}]]


def test_define_as_beam_with_and_without_reference(beam_model):
    model, material, css, n1, n2, line = beam_model
    other_css = model.cross_sections.create_circular(0.2)
    vector = model.references.create_vector((0, 0, 0), (0, 0, 1))
    member = line.define_as_beam(material, css)
    again = model.lines.define_as_beam(line, material, css, other_css, local_z_reference=vector)
    assert member.id == again.id == line.id == 1 and member._line is line
    assert member._type is type(member)._Type.BEAM
    assert list(model.lines._members.items()) == [(1, again)]
    lines = model._serialize()["Lines"]
    assert json.loads(json.dumps(lines["Functions"][1:])) == [
        ["DefineAsBeam", {"MaterialIndex": 1, "StartCrossSectionIndex": 1, "EndCrossSectionIndex": 1,
                          "StartEccentricity": ZERO, "EndEccentricity": ZERO, "LineIndex": 1}],
        ["DefineAsBeam", {"MaterialIndex": 1, "StartCrossSectionIndex": 1, "EndCrossSectionIndex": 2,
                          "StartEccentricity": ZERO, "EndEccentricity": ZERO, "LineIndex": 1}],
    ]
    assert json.loads(json.dumps(lines["Properties"])) == [["Reference", {"ReferenceIndex": 1, "LineIndex": 1}]]


def test_define_as_beam_refuses_other_references(beam_model):
    model, material, css, n1, n2, line = beam_model
    axis = model.references.create_axis((0, 0, 0), (0, 0, 1))
    before = json.dumps(model._serialize()["Lines"])
    with pytest.raises(ModelError, match="^reference must be of type 'vector'$"):
        line.define_as_beam(material, css, local_z_reference=axis)
    assert json.dumps(model._serialize()["Lines"]) == before and not model.lines._members


def test_members_keep_the_order_of_their_first_definition(beam_model):
    model, material, css, n1, n2, line1 = beam_model
    line2 = model.lines.create(n2, n1)
    line2.define_as_beam(material, css)
    line1.define_as_beam(material, css)
    line2.define_as_beam(material, css)
    assert list(model.lines._members) == [2, 1]


def test_concrete_material_defaults_and_fallbacks(model):
    first = model.materials.create_concrete_eurocode(e_x=3e7, nu_x=0.2, rho=2500, f_ck=3e4, gamma_c=1.5, alpha_cc=1.0)
    second = model.materials.create_concrete_eurocode(
        e_x=3e7, e_y=0, nu_x=0.7, alpha_x=1e-5, rho=2500, f_ck=3e4, gamma_c=1.5, alpha_cc=0.85, phi_t=2.0,
        material_code="C30", name="")
    assert (first.id, first.name, second.name) == (1, "1", "2")
    (_, p1), (_, p2) = functions(model, "Materials")
    assert p1 == {"NationalDesignName": "", "MaterialDesignName": "", "Name": "1", "FillColour": 0,
                  "ContourColour": 0, "Ex": 3e7, "Ey": 3e7, "Ez": 3e7, "Nux": 0.2, "Nuy": 0.2, "Nuz": 0.2,
                  "Alfax": 0.0, "Alfay": 0.0, "Alfaz": 0.0, "Rho": 2500, "Fck": 3e4, "GammaC": 1.5,
                  "Alfacc": 1.0, "Fit": 0.0}
    assert (p2["Ey"], p2["Ez"], p2["Nuz"], p2["Alfaz"], p2["MaterialDesignName"], p2["Fit"]) == (
        0, 3e7, 0.7, 1e-5, "C30", 2.0)


def test_material_names_are_unique_for_concrete(model):
    kwargs = dict(e_x=1, nu_x=0.2, rho=1, f_ck=1, gamma_c=1, alpha_cc=1)
    model.materials.add_from_catalog("S235", Material.DesignCode.ROMANIAN_STAS)
    model.materials.add_from_catalog("S235", Material.DesignCode.ROMANIAN_STAS)
    model.materials.create_concrete_eurocode(name="4", **kwargs)
    with pytest.raises(ModelError, match="^Material with name 'S235' already exists$"):
        model.materials.create_concrete_eurocode(name="S235", **kwargs)
    # the default name of the fourth material is taken by the third
    with pytest.raises(ModelError, match="^Material with name '4' already exists$"):
        model.materials.create_concrete_eurocode(name="", **kwargs)
    assert len(model.materials) == 3
    assert [f[1].get("NationalDesignCode") for f in functions(model, "Materials")] == [4, 4, None]
    with pytest.raises(TypeError):
        model.materials.create_concrete_eurocode(1, **kwargs)
    with pytest.raises(AttributeError):
        model.materials.add_from_catalog("x", 2)
    assert len(model.materials) == 3


def test_cross_sections(model):
    rect = model.cross_sections.create_rectangular(0.3, 0.5)
    circle = model.cross_sections.create_circular(0.2, name="")
    model.cross_sections.create_rectangular(1, 1, process=CrossSection.Process.COLD_FORMED, name="a")
    model.cross_sections.create_rectangular(1, 1, name="A")
    assert (rect.id, rect.name, circle.id, circle.name) == (1, "1", 2, "2")
    assert functions(model, "CrossSections")[:3] == [
        ["AddRectangular", {"Name": "1", "b": 0.3, "h": 0.5, "Process": 0}],
        ["AddCircle", {"Name": "2", "d": 0.2}],
        ["AddRectangular", {"Name": "a", "b": 1, "h": 1, "Process": 3}],
    ]
    with pytest.raises(ModelError, match="^Cross-section with name 'A' already exists$"):
        model.cross_sections.create_circular(1, name="A")
    assert len(model.cross_sections) == 4 and model.cross_sections.create_circular(1).id == 5


def test_default_name_taken_by_an_earlier_name(model):
    model.cross_sections.create_circular(1, name="2")
    with pytest.raises(ModelError, match="^Cross-section with name '2' already exists$"):
        model.cross_sections.create_circular(1)
    assert len(model.cross_sections) == 1


def test_domain_create_and_mesh(beam_model):
    model, material, css, n1, n2, line = beam_model
    domain = model.domains.create([line, line], surface_type=Domain.SurfaceType.SHELL, thickness=0.2,
                                  material=material)
    empty = model.domains.create([], surface_type=Domain.SurfaceType.HOLE, thickness=0, material=material)
    assert (domain.id, empty.id) == (1, 2)
    domain.generate_mesh(Domain.MeshGeometry.QUAD, 0.5)
    model.domains.generate_mesh_on_domains([domain, domain], Domain.MeshGeometry.MIXED, 1.0,
                                           mesh_type=Domain.MeshType.ADAPTIVE, fit_to_point_loads=0,
                                           fit_to_line_loads=0.5, quad_mesh_quality=6)
    add, _, mesh_default, mesh_custom = functions(model, "Domains")
    assert add == ["Add", {"LineIds": [1, 1], "SurfaceAttr": {
        "Thickness": 0.2, "SurfaceType": 4, "RefZId": 0, "RefXId": 0, "MaterialId": 1,
        "ElasticFoundation": ZERO, "NonLinearity": {"x": 0, "y": 0, "z": 0}, "Resistance": ZERO,
        "Characteristics": 0}}]
    assert mesh_default == ["GenerateMeshOnSelectedDomains", {"MeshParameters": {
        "MeshSize": 0.5, "MeshType": 1, "IsFitToPointLoad": 0, "FitToPointLoadValue": 0.0,
        "IsFitToLineLoad": 0, "FitToLineLoadValue": 0.0, "IsFitToSurfaceLoad": 0, "FitToSurfaceLoadValue": 0.0,
        "MeshGeometryType": 1, "QuadMeshQuality": 2}, "DomainIds": [1]}]
    params = mesh_custom[1]["MeshParameters"]
    assert (params["MeshType"], params["IsFitToPointLoad"], params["FitToPointLoadValue"],
            params["IsFitToLineLoad"], params["FitToLineLoadValue"], params["QuadMeshQuality"]) == (0, 1, 0.0, 1, 0.5, 6)
    assert mesh_custom[1]["DomainIds"] == [1, 1]


@pytest.mark.parametrize("quality", [0, 7])
def test_mesh_quality_range(beam_model, quality):
    model, material, *_ = beam_model
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=1, material=material)
    for call in (lambda: domain.generate_mesh(Domain.MeshGeometry.QUAD, 1, quad_mesh_quality=quality),
                 lambda: model.domains.generate_mesh_on_domains([domain], Domain.MeshGeometry.QUAD, 1,
                                                                quad_mesh_quality=quality)):
        with pytest.raises(ModelError, match="^'quad_mesh_quality' must be in range 1-6$"):
            call()
    assert len(functions(model, "Domains")) == 1


E = Domain.EccentricityType


@pytest.mark.parametrize("kind, given, missing", [
    (E.CONSTANT, {}, "ecc_1"),
    (E.ONE_WAY, {"ecc_1": 1}, "ecc_2"),
    (E.ONE_WAY, {"ecc_1": 1, "ecc_2": 2}, "p1"),
    (E.TWO_WAY, {"ecc_1": 1, "ecc_2": 2, "p1": (0, 0, 0), "p2": (1, 0, 0), "ecc_3": 3}, "p3"),
    (E.TWO_WAY, {"ecc_2": 2, "p1": (0, 0, 0), "p2": (1, 0, 0)}, "ecc_1"),
    (E.TWO_WAY, {"ecc_1": 1, "ecc_2": 2, "p2": (1, 0, 0)}, "p1"),
])
def test_eccentricity_missing_values(beam_model, kind, given, missing):
    model, material, *_ = beam_model
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=1, material=material)
    with pytest.raises(ModelError) as err:
        domain.set_eccentricity(kind, **given)
    assert str(err.value) == f"'{missing}' must be set for eccentricity_type = {kind.name}"
    assert len(functions(model, "Domains")) == 1


def test_eccentricity_records(beam_model):
    model, material, *_ = beam_model
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=1, material=material)
    domain.set_eccentricity(E.CONSTANT, ecc_1=0)
    model.domains.set_eccentricity(domain, E.ONE_WAY, ecc_1=0.1, ecc_2=0.2, p1=(0, 0, 0), p2=[1, 2, 3])
    domain.set_eccentricity(E.BOTTOM_ALIGNED)
    _, constant, one_way, aligned = functions(model, "Domains")
    assert constant == ["SetExcentricity", {"Index": 1, "DomainExcentricity": {
        "ExcentricityType": 1, "exc1": 0.0, "exc2": 0.0, "exc3": 0.0, "P1": ZERO, "P2": ZERO, "P3": ZERO,
        "GroupID": 0}}]
    ecc = one_way[1]["DomainExcentricity"]
    assert (ecc["exc1"], ecc["exc2"], ecc["exc3"], ecc["P2"], ecc["P3"]) == (0.1, 0.2, 0.0, {"x": 1, "y": 2, "z": 3}, ZERO)
    assert aligned[1]["DomainExcentricity"]["ExcentricityType"] == 5


def test_signatures_and_enumeration_defaults():
    from quenyx.external.brennix import CrossSectionInterface, DomainInterface, LineInterface

    sig = inspect.signature(CrossSectionInterface.create_rectangular)
    assert sig.parameters["process"].default is CrossSection.Process.OTHER
    assert sig.parameters["process"].kind is inspect.Parameter.KEYWORD_ONLY
    assert str(inspect.signature(LineInterface.define_as_beam)) == (
        "(self, line: 'Line', material: 'Material', css_start: 'CrossSection', css_end: 'CrossSection' = None, *, "
        "local_z_reference: 'Reference' = None) -> 'Member'")
    assert DomainInterface.generate_mesh_on_domains.__kwdefaults__["mesh_type"] is Domain.MeshType.UNIFORM
    assert Domain.generate_mesh.__kwdefaults__["quad_mesh_quality"] == 2
