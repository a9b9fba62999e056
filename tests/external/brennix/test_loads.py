"""The load side of the Brennix model: supports, load cases and combinations, loads, sections,
result requests."""

import json

import pytest

from quenyx.errors import ModelError
from quenyx.external.brennix import Domain, LineSupport, Load, LoadCombination, Material, Member, Model

ZEROS6 = {"x": 0.0, "y": 0.0, "z": 0.0, "xx": 0.0, "yy": 0.0, "zz": 0.0}


def functions(instructions):
    return json.loads(json.dumps(instructions["Functions"]))


@pytest.fixture
def frame():
    """A model with three nodes a-b-c and two beams a-b and b-c."""
    model = Model()
    material = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_rectangular(0.3, 0.5)
    a, b, c = (model.nodes.create(x, 0, 0) for x in (0, 5, 10))
    ab = model.lines.create(a, b).define_as_beam(material, css)
    bc = model.lines.create(b, c).define_as_beam(material, css)
    return model, material, (a, b, c), (ab, bc)


def test_nodal_support_finds_the_member_at_the_node(frame):
    model, _, (a, b, c), (ab, bc) = frame
    first = model.node_supports.create_relative_to_member(a, stiffness_z=1000.0,
                                                          non_linearity_zz=LineSupport.NonLinearity.TENSION_ONLY)
    second = model.node_supports.create_relative_to_member(
        node=c, non_linearity_x=LineSupport.NonLinearity.COMPRESSION_ONLY, resistance_yy=5)
    assert (first.id, second.id) == (1, 2)
    one, two = functions(model._serialize()["NodesSupports"])
    assert one == ["AddNodalBeamRelative", {
        "Stiffnesses": dict(ZEROS6, z=1000.0),
        "NonLinearity": {"x": 0, "y": 0, "z": 0, "xx": 0, "yy": 0, "zz": 1},
        "Resistances": ZEROS6, "NodeId": 1, "BeamId": 1}]
    assert list(one[1]) == ["Stiffnesses", "NonLinearity", "Resistances", "NodeId", "BeamId"]
    assert (two[1]["NonLinearity"]["x"], two[1]["Resistances"]["yy"], two[1]["NodeId"], two[1]["BeamId"]) == (2, 5, 3, 2)


@pytest.mark.parametrize("which, message", [
    ("shared", "cannot create a nodal support on a node that is part of 2 or more members"),
    ("loose", "node is not part of a member (line)"),
    ("plain-line", "node is not part of a member (line)"),
    ("same-place", "node is not part of a member (line)"),
])
def test_nodal_support_refusals(frame, which, message):
    model, _, (a, b, c), _ = frame
    node = {"shared": b, "loose": model.nodes.create(9, 9, 9), "same-place": model.nodes.create(0, 0, 0)}.get(which)
    if which == "plain-line":
        node = model.nodes.create(20, 0, 0)
        model.lines.create(c, node)  # never defined as a beam
    with pytest.raises(ModelError) as err:
        model.node_supports.create_relative_to_member(node)
    assert str(err.value) == message
    assert len(model.node_supports) == 0 and functions(model._serialize()["NodesSupports"]) == []


def test_beam_defined_twice_counts_once(frame):
    model, material, (a, b, c), (ab, bc) = frame
    css = model.cross_sections[0]
    model.lines[0].define_as_beam(material, css)
    assert model.node_supports.create_relative_to_member(a).id == 1
    assert functions(model._serialize()["NodesSupports"])[0][1]["BeamId"] == 1


def test_line_support_on_beams_only(frame):
    model, _, nodes, (ab, bc) = frame
    support = model.line_supports.create_on_member(bc, 1000.0, 0.0, 500.0)
    assert support.id == 1
    assert functions(model._serialize()["LineSupports"]) == [["AddBeamElasticFoundation", {
        "BeamId": 2, "StiffnessesXYZ": {"x": 1000.0, "y": 0.0, "z": 500.0},
        "NonLinearityXYZ": {"x": 0, "y": 0, "z": 0}, "ResistancesXYZ": {"x": 0.0, "y": 0.0, "z": 0.0}}]]
    rib = Member(model.lines[0], Member._Type.RIB)
    with pytest.raises(ModelError, match="^member must be of type 'beam'$"):
        model.line_supports.create_on_member(rib, 1, 1, 1)
    assert len(model.line_supports) == 1


def test_load_cases_and_default_names():
    model = Model()
    cases = model.load_cases
    first, second = cases.create(), cases.create("")
    assert [(c.id, c.name) for c in (first, second)] == [(1, "1"), (2, "2")]
    named = cases.create("live")
    assert functions(cases._serialize()) == [["Add", {"Name": "1", "LoadCaseType": 0}],
                                             ["Add", {"Name": "2", "LoadCaseType": 0}],
                                             ["Add", {"Name": "live", "LoadCaseType": 0}]]
    with pytest.raises(ModelError, match="^Load case with name 'live' already exists$"):
        cases.create("live")
    assert len(cases) == 3 and cases[-1] is named and cases[0:2] == [first, second]
    assert first not in model.load_combinations


def test_load_case_named_like_a_later_default():
    cases = Model().load_cases
    cases.create("2")
    for _ in range(2):
        with pytest.raises(ModelError, match="^Load case with name '2' already exists$"):
            cases.create()
    assert len(cases) == 1


def test_load_combinations():
    model = Model()
    c1, c2 = model.load_cases.create(), model.load_cases.create()
    combination = model.load_combinations.create(LoadCombination.Type.ULS, {c1: 1.35, c2: 1.5}, name="ULS")
    empty = model.load_combinations.create(LoadCombination.Type.SLS_CHAR, {})
    assert (combination.id, combination.name, empty.name) == (1, "ULS", "2")
    assert functions(model._serialize()["LoadCombinations"]) == [
        ["Add", {"Name": "ULS", "CombinationType": 4, "Factors": [1.35, 1.5], "LoadCaseIds": [1, 2]}],
        ["Add", {"Name": "2", "CombinationType": 1, "Factors": [], "LoadCaseIds": []}],
    ]
    with pytest.raises(TypeError):
        model.load_combinations.create(LoadCombination.Type.ULS, {}, "positional name")
    # the duplicate name is reported before the other arguments are read
    with pytest.raises(ModelError, match="^Load combination with name 'ULS' already exists$"):
        model.load_combinations.create(None, None, name="ULS")
    with pytest.raises(AttributeError):
        model.load_combinations.create(LoadCombination.Type.ULS, None)
    assert len(model.load_combinations) == 2


def test_combination_type_aliases():
    Type = LoadCombination.Type
    assert Type.SLS_CHAR is Type.SLS_1 and Type.SLS_CHAR.name == "SLS_1"
    assert Type(4) is Type.ULS_1 is Type.ULS
    assert len(list(Type)) == 20 and list(Type)[0] is Type.OTHER and list(Type)[-1] is Type.ULS_A8


@pytest.fixture
def loaded():
    model = Model()
    material = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    case = model.load_cases.create()
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=0.2, material=material)
    return model, case, domain


def test_domain_loads(loaded):
    model, case, domain = loaded
    linear = model.loads.create_domain_linear(case, domain, (1.0, 2.0, 3.0), component=Load.Axis.Z,
                                              point_1=(0, 0, 0), point_2=(1, 0, 0), point_3=[0, 1, 0, 7])
    model.loads.create_domain_linear(case, domain, (1, 2, 3), component=Load.Axis.X, point_1=(0, 0, 0),
                                     point_2=(0, 0, 0), point_3=(0, 0, 0),
                                     distribution_type=Load.DistributionType.PROJECTED, load_on_hole=True)
    constant = model.loads.create_domain_constant(case, domain, (0, 0, -5))
    model.loads.create_domain_constant(case, domain, (1, 2, 3), distribution_type=Load.SurfaceDistributionType.PROJECTED,
                                       system=Load.System.REFERENCE)
    weight = model.loads.create_domain_self_weight(case, domain)
    assert [linear.id, constant.id, weight.id] == [1, 3, 5]
    first, second, third, fourth, fifth = functions(model._serialize()["Loads"])
    assert first == ["AddDomainLinear", {"Data": {
        "LoadCaseId": 1, "DomainId": 1, "DistributionType": 0, "LoadDistributionType": 1, "Component": 2,
        "P1": 1.0, "P2": 2.0, "P3": 3.0, "x1": 0, "y1": 0, "z1": 0, "x2": 1, "y2": 0, "z2": 0,
        "x3": 0, "y3": 1, "z3": 0, "WindowLoad": 1}}]
    assert (second[1]["Data"]["DistributionType"], second[1]["Data"]["WindowLoad"]) == (2, 0)
    assert third == ["AddDomainConstant", {"Data": {"LoadCaseId": 1, "DomainId": 1, "qx": 0, "qy": 0, "qz": -5,
                                                    "DistributionType": 0, "SystemGLR": 0}}]
    assert (fourth[1]["Data"]["DistributionType"], fourth[1]["Data"]["SystemGLR"]) == (1, 2)
    assert fifth == ["AddDomainSelfWeight", {"DomainId": 1, "LoadCaseId": 1}]


def test_beam_self_weight_and_load_failures(frame):
    model, *_, (ab, bc) = frame
    case = model.load_cases.create()
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=0.2,
                                  material=model.materials[0])
    with pytest.raises(ModelError, match=r"^'component' must be one of \(X, Y, Z\)$"):
        model.loads.create_domain_linear(case, domain, (1, 2, 3), component=Load.Axis.XX, point_1=(0, 0, 0),
                                         point_2=(0, 0, 0), point_3=(0, 0, 0))
    with pytest.raises(IndexError):
        model.loads.create_domain_constant(case, domain, (1, 2))
    assert len(model.loads) == 0
    assert model.loads.create_beam_self_weight(case, bc).id == 1
    assert functions(model._serialize()["Loads"]) == [["AddBeamSelfWeight", {"LineId": 2, "LoadCaseId": 1}]]


def test_sections():
    model = Model()
    first = model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))
    second = model.sections.create([0.0, 0.0, 0.0], [1.0, 2.0, 3.0, 4.0], (0, 1, 0))
    assert [(s.id, s.name) for s in (first, second)] == [(1, "1"), (2, "2")]
    with pytest.raises(IndexError):
        model.sections.create((0, 0, 0), (1.0, 2.0), (0, 1, 0))
    with pytest.raises(ModelError, match="^Section with name '1' already exists$"):
        model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0), name="1")
    sections = functions(model.results._serialize()["Sections"])
    assert len(model.sections) == 2 and len(sections) == 2
    assert sections[0] == ["Add", {"Section": {
        "SectionType": 1, "Name": "1", "Visible": 0, "P": {"x": 0, "y": 0, "z": 0}, "N": {"x": 0, "y": 1, "z": 0},
        "SegmentEndP": {"x": 1, "y": 0, "z": 0}, "InAllResultBlocks": 1,
        "ResultBlock": {"AnalysisType": 0, "CombinationType": 0, "EnvelopeUID": 0, "LoadCaseId": 1,
                        "LoadCombinationId": 1, "LoadLevel": 1, "MinMaxType": 2, "ResultType": 1},
        "ForAllResultComponents": 1, "ResultComponent": 0, "DisplayMode": 0, "L": 0, "R": 0,
        "DiagOnBothSide": 0, "DiagInPlane": 0}}]
    assert sections[1][1]["Section"]["SegmentEndP"] == {"x": 1.0, "y": 2.0, "z": 3.0}


def test_result_requests(frame):
    model, _, (a, b, c), (ab, bc) = frame
    results = model.results
    results.nodal_displacements()
    results.nodal_displacements([b], by_load_case=False)
    support = model.node_supports.create_relative_to_member(a)
    results.nodal_support_forces(by_load_case=0)
    model.lines[0].define_as_beam(model.materials[0], model.cross_sections[0])  # no duplicate request
    results.line_forces()
    results.line_forces([], by_load_case=True)
    requests = results._serialize()
    assert list(requests) == ["Forces", "Displacements", "Sections"]
    assert functions(requests["Displacements"]) == [
        ["NodalDisplacementByLoadCaseId", {"NodeId": 1}], ["NodalDisplacementByLoadCaseId", {"NodeId": 2}],
        ["NodalDisplacementByLoadCaseId", {"NodeId": 3}], ["NodalDisplacementByLoadCombinationId", {"NodeId": 2}]]
    assert functions(requests["Forces"]) == [
        ["NodalSupportForceByLoadCombinationId", {"NodalSupportId": support.id}],
        ["LineForcesByLoadCaseId", {"LineId": 1}], ["LineForcesByLoadCaseId", {"LineId": 2}]]


def test_section_requests_group_by_combination():
    model = Model()
    s1 = model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))
    model.sections.create((0, 0, 0), (2, 0, 0), (0, 1, 0))
    c1 = model.load_combinations.create(LoadCombination.Type.ULS, {})
    c2 = model.load_combinations.create(LoadCombination.Type.ULS, {})
    model.results.section_surface_forces(None, [c1, c2])
    model.results.section_surface_stresses(sections=[s1], cases=[c2], chain_index=3)
    requests = functions(model.results._serialize()["Sections"])[2:]
    assert [(r[1]["LoadCombinationId"], r[1]["Index"]) for r in requests] == [(1, 1), (1, 2), (2, 1), (2, 2), (2, 1)]
    assert requests[0] == ["GetSegmentChainSurfaceForcesByLoadCombinationId", {
        "Index": 1, "ChainIndex": 1, "LoadCombinationId": 1, "LoadLevelOrModeShapeOrTimeStep": 1, "AnalysisType": 0}]
    assert requests[-1][0] == "GetSegmentChainSurfaceStressesByLoadCombinationId" and requests[-1][1]["ChainIndex"] == 3


def test_a_one_shot_section_selection_serves_every_combination():
    model = Model()
    sections = [model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0)) for _ in range(2)]
    cases = [model.load_combinations.create(LoadCombination.Type.ULS, {}) for _ in range(2)]
    model.results.section_surface_forces(iter(sections), iter(cases))
    assert len(functions(model.results._serialize()["Sections"])) == 2 + 4


@pytest.mark.parametrize("request_call", [
    lambda m, bad: m.results.nodal_displacements([m.nodes[0], bad]),
    lambda m, bad: m.results.line_forces([bad]),
    lambda m, bad: m.results.section_surface_forces([m.sections[0], bad], [m.load_combinations[0]]),
    lambda m, bad: m.results.section_surface_stresses(None, [m.load_combinations[0], bad]),
])
def test_a_failing_request_records_nothing(request_call):
    model = Model()
    model.nodes.create(0, 0, 0)
    model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))
    model.load_combinations.create(LoadCombination.Type.ULS, {})
    before = json.dumps(model.results._serialize())
    with pytest.raises(AttributeError):
        request_call(model, object())
    assert json.dumps(model.results._serialize()) == before


class Vanishing:
    """A selected object whose id read empties the list it was given in."""

    def __init__(self, id_, given):
        self._id, self.given = id_, given

    @property
    def id(self):
        self.given.clear()
        return self._id


@pytest.mark.parametrize("request_call, kind, field", [
    (lambda m, given: m.results.nodal_displacements(given), "Displacements", "NodeId"),
    (lambda m, given: m.results.section_surface_forces(given, [m.load_combinations[0]]), "Sections", "Index"),
    (lambda m, given: m.results.section_surface_stresses(None, given), "Sections", "LoadCombinationId"),
])
def test_a_request_survives_an_id_read_that_empties_the_selection(request_call, kind, field):
    model = Model()
    model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))
    model.load_combinations.create(LoadCombination.Type.ULS, {})
    given = []
    given += [Vanishing(7, given), Vanishing(8, given), Vanishing(9, given)]
    before = len(functions(model.results._serialize()[kind]))
    request_call(model, given)
    assert given == []
    assert [f[1][field] for f in functions(model.results._serialize()[kind])[before:]] == [7, 8, 9]
