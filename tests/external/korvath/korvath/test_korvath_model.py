"""Model of module korvath: module body, collections and factories as an app calls them."""

import inspect

import pytest

import quenyx.external.korvath as package
from quenyx.external.korvath import korvath
from quenyx.external.korvath.korvath import CalcSetting, KorvathAnalysis, Model, OutputFileParser, ResultType
from quenyx.external.korvath.object import (
    AveragingStrip, FreeSurfaceLoad, GeneralCrossSectionElement, HingeOnBeam, LibraryCrossSection, LineSupportLine, LineSupportSurface,
    LoadCase, LoadCombination, LoadGroup, Material, MeshSetup, Node, NonLinearFunction, NonLinearLoadCombination,
    Plane, PointMomentNode, PointSupport, PointSupportLine, Subsoil)

MAT = Material(1, "C30/37")


def test_module_body():
    assert korvath.__all__ == ["CalcSetting", "Model", "OutputFileParser", "ResultType", "KorvathAnalysis"]
    namespace = {}
    exec("from quenyx.external.korvath.korvath import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(korvath.__all__)
    assert [getattr(package, name) for name in korvath.__all__] == [CalcSetting, Model, OutputFileParser, ResultType,
                                                                    KorvathAnalysis]
    assert [m.name for m in CalcSetting][:4] == ["NONE", "NOC", "LIN", "NEL"] and len(CalcSetting) == 15
    assert CalcSetting("TID") is CalcSetting.TID and CalcSetting.LIN != "LIN"
    assert CalcSetting.__doc__ == "Enumeration of calculation settings:"
    assert CalcSetting.__annotations__["LIN"] == "'CalcSetting'"
    assert ResultType("XML") is ResultType.NONE and ResultType.MODEL.value == "MODEL"
    with pytest.raises(ValueError):
        ResultType("NONE")
    assert KorvathAnalysis._multipart_job_content is True
    assert KorvathAnalysis.__init__.__defaults__ == (CalcSetting.LIN, "output")
    assert KorvathAnalysis.__init__.__kwdefaults__ == {"result_type": ResultType.MODEL, "output_document": ""}
    for cls in (CalcSetting, ResultType, KorvathAnalysis, Model, OutputFileParser):
        assert cls.__module__ == "quenyx.external.korvath.korvath"
    assert Model.create_node.__qualname__ == "Model.create_node"
    assert Model.create_plane.__annotations__["plane_type"] == "Plane.Type"
    assert Model.create_point_support_on_beam.__annotations__["x"] == "'PointSupportLine.Freedom'"
    assert Model.create_hinge_on_beam.__defaults__ is None
    kw = Model.create_hinge_on_beam.__kwdefaults__
    assert [kw[f"freedom_{c}"] for c in ("ux", "uy", "uz", "fix", "fiy", "fiz")] == [HingeOnBeam.Freedom.RIGID] * 4 + [
        HingeOnBeam.Freedom.FREE, HingeOnBeam.Freedom.RIGID]
    assert kw["stiffness_ux"] == 0 and type(kw["stiffness_ux"]) is int
    assert Model.create_point_moment_node.__defaults__ == (None, PointMomentNode.CSys.GLOBAL)
    assert isinstance(inspect.getattr_static(KorvathAnalysis, "get_xml_def_name"), staticmethod)
    assert isinstance(inspect.getattr_static(OutputFileParser, "get_result"), classmethod)
    props = [n for n, v in vars(Model).items() if isinstance(v, property)]
    assert len(props) == 47 and props[0] == "layers" and props[-3:] == ["mesh_setup", "solver_setup", "project_data"]


@pytest.mark.parametrize("call", [
    lambda m: Model(MeshSetup()),
    lambda m: m.create_section_on_plane((0, 0, 0), (1, 0, 0)),
    lambda m: m.create_subsoil("s", 5.0),
    lambda m: m.create_averaging_strip(None),
    lambda m: m.create_line_load_on_plane(None, 1.0, 2.0, None),
])
def test_signature_errors(call):
    with pytest.raises(TypeError):
        call(Model())


def test_collections_and_setups():
    m, other = Model(), Model()
    assert all(getattr(m, p) == () for p in ("nodes", "layers", "cross_sections", "free_point_loads"))
    assert m.mesh_setup.object_id == 1 and m.mesh_setup is not other.mesh_setup
    setup = MeshSetup()
    assert Model(mesh_setup=setup).mesh_setup is setup
    m.create_node("a", 0, 0, 0)
    snapshot = m.nodes
    m.create_node("b", 1, 0, 0)
    assert len(snapshot) == 1 and [n.object_id for n in m.nodes] == [1, 2]
    with pytest.raises(AttributeError):
        m.nodes = ()


def structure():
    m = Model()
    nodes = [m.create_node(f"N{i}", x, y, 0) for i, (x, y) in enumerate([(0, 0), (1, 0), (1, 1), (0, 1)], 1)]
    cs = m.create_rectangular_cross_section("R", MAT, 0.2, 0.4)
    beam = m.create_beam(nodes[0], nodes[1], cs)
    plane = m.create_plane(nodes, 0.2, material=MAT)
    return m, nodes, cs, beam, plane


def test_numbering_names_and_foreign_references():
    m, nodes, cs, beam, plane = structure()
    assert (beam.name, beam.object_id, plane.name) == ("B1", 1, "S1")
    foreign, _, fcs, fbeam, fplane = structure()
    with pytest.raises(ValueError, match="^Begin node not defined in current model$"):
        m.create_beam(Node(1, "N1", 0, 0, 0), Node(2, "N2", 1, 0, 0), cs)
    with pytest.raises(ValueError, match="^End node not defined in current model$"):
        m.create_beam(nodes[0], Node(2, "N2", 1, 0, 0), fcs)
    with pytest.raises(ValueError, match="^Layer not defined in current model$"):
        m.create_beam(nodes[0], nodes[1], cs, layer=foreign.create_layer())
    assert m.create_beam(nodes[0], nodes[0], cs, name="").name == "B2"
    assert m.create_library_cross_section(LibraryCrossSection.Section.I, "IPE200", MAT).name == "CS2"
    assert m.create_cross_link(beam, beam).name == "CL1"
    with pytest.raises(ValueError, match="^One or more spans not defined in current model$"):
        m.create_arbitrary_profile("AP", beam, None, cs, [foreign.create_arbitrary_profile_span(1, None, fcs, fcs, None)])
    assert m.create_arbitrary_profile("AP", beam, None, cs, []).object_id == 1
    assert m.create_integration_strip(plane, (0, 0, 0), (1, 0, 0), 1).name == "CM1"
    with pytest.raises(ValueError, match="^Plane not defined in current model$"):
        m.create_integration_strip(fplane, (0, 0, 0), (1, 0, 0), 1)
    assert m.create_rigid_arm(None, nodes[0], nodes[1], True, False).name == "N1"
    assert m.create_section_on_plane((0, 0, 0), (1, 0, 0), name=None).name == "SE1"
    assert m.create_averaging_strip(plane, strip_type=AveragingStrip.Type.POINT, point_1=(0, 0, 0), width=1, length=1,
                                    angle=0, direction=AveragingStrip.Direction.BOTH).name == "RS1"
    assert m.create_point_support(None, nodes[0], PointSupport.Type.STANDARD, (None,) * 6, (0,) * 6, None).default_size \
        == 0.2


def test_failures_leave_the_model_unchanged():
    m, nodes, cs, beam, plane = structure()
    with pytest.raises(ValueError, match=r"^stiffness_x must be defined when x = Freedom.FLEXIBLE$"):
        m.create_line_support_on_beam(beam, x=LineSupportLine.Freedom.FLEXIBLE)
    with pytest.raises(ValueError, match="^function_y is not defined in current model$"):
        m.create_line_support_on_beam(beam, function_y=Model().create_nonlinear_function(
            "f", NonLinearFunction.Type.TRANSLATION, None, None, []))
    assert m.create_line_support_on_beam(beam).name == "Slb1"
    for edge, message in [((plane, 5), r"edge must be between 1 and number of edges on plane \(4\)\."),
                          ([plane, 2], "InternalEdge not defined in current model"),
                          ((structure()[4], 1), "Plane not defined in current model")]:
        with pytest.raises(ValueError, match=message):
            m.create_line_support_on_plane(edge)
    support = m.create_line_support_on_plane((plane, 4))
    assert (support.name, support.object_id) == ("Sle1", 1)
    with pytest.raises(ValueError, match="^delta_x must be defined when repeat is higher than 1$"):
        m.create_point_support_on_beam(beam, repeat=3)
    assert m.create_point_support_on_beam(beam).name == "Sb1"
    assert m.create_hinge_on_plane((plane, 1)).name == "L1"


def test_circular_plane():
    m, nodes, cs, beam, plane = structure()
    circle = m.create_circular_plane(nodes[0], 3, 0.2, material=MAT, axis=(0, 2, 0))
    vertex = m.nodes[-1]
    assert (circle.name, circle.object_id, vertex.name, vertex.object_id) == ("S2", 2, "N1_vertex", 5)
    assert (vertex.x, vertex.y, vertex.z) == (0, 0, -1.5)
    m.create_circular_plane(nodes[1], 2, 0.2, material=MAT, axis=(1, 0, 0))
    assert (m.nodes[-1].x, m.nodes[-1].y) == (1, 1)
    count = len(m.nodes)
    # A rejected plane leaves no vertex node behind.
    with pytest.raises(ValueError, match="^orthotropy must be defined when fem_model = "):
        m.create_circular_plane(nodes[0], 2, 0.2, material=MAT, fem_model=Plane.FEMModel.ORTHOTROPIC)
    assert len(m.nodes) == count and len(m.planes) == 3
    with pytest.raises(ValueError, match="^Center node not defined in current model$"):
        m.create_circular_plane(Node(1, "x", 0, 0, 0), 2, 0.2, material=MAT)
    with pytest.raises(ValueError, match="^Node 1 is not found as a corner or internal node of the plane$"):
        m.create_internal_edge(circle, nodes[0], nodes[1])


def test_layers_cross_sections_selections():
    m, nodes, cs, beam, plane = structure()
    assert [m.create_layer().name, m.create_layer("").name] == ["Layer1", "Layer2"]
    with pytest.raises(ValueError, match="^Layer 'Layer2' already exists in current model.$"):
        m.create_layer("Layer2")
    with pytest.raises(ValueError, match="^Non-linear function not defined in current model$"):
        m.create_subsoil("s", stiffness=1, nonlinear_function=Model().create_nonlinear_function("f", None, None, None, []))
    with pytest.raises(ValueError, match="^nonlinear_function must be set with c1z = NONLINEAR_FUNCTION$"):
        m.create_subsoil("s", stiffness=1, c1z=Subsoil.C1z.NONLINEAR_FUNCTION)
    with pytest.raises(ValueError, match="^Selection must have at least 1 object$"):
        m.create_selection("sel", [])
    sel = m.create_selection("sel", (o for o in (nodes[0], beam)))
    assert sel.object_id == 1 and sel._serialize_properties()["objects"] == [
        {"id": 1, "name": "N1", "type": "Node"}, {"id": 1, "name": "B1", "type": "Beam"}]
    T = GeneralCrossSectionElement.Type
    opening = m.create_general_cross_section_element("o", T.OPENING, [(0, 0)])
    polygon = m.create_general_cross_section_element("p", T.POLYGON, [(0, 0)], material=MAT)
    with pytest.raises(ValueError, match="should be assigned a material"):
        m.create_general_cross_section_element("p", T.POLYGON, [(0, 0)])
    general = m.create_general_cross_section([opening, polygon, opening])
    assert (general.name, general.object_id) == ("CS2", 2)
    for elements in ([opening], [polygon, polygon], []):
        with pytest.raises(ValueError, match=r"^GeneralCrossSection should contain \(only\) one element of type POLYGON$"):
            m.create_general_cross_section(elements)
    with pytest.raises(ValueError, match="^One or more elements not defined in current model$"):
        m.create_general_cross_section([GeneralCrossSectionElement("x", T.POLYGON, [], material=MAT)])
    with pytest.raises(ValueError, match="^Cross-section start not defined in current model$"):
        m.create_arbitrary_profile_span(1, None, Model().create_rectangular_cross_section("r", MAT, 1, 1), cs, None)


def loads_model():
    m, nodes, cs, beam, plane = structure()
    group = m.create_load_group("LG", LoadGroup.LoadOption.PERMANENT)
    case = m.create_permanent_load_case("LC1", "dead", group, LoadCase.PermanentLoadType.SELF_WEIGHT)
    return m, nodes, beam, plane, group, case


@pytest.mark.parametrize("factory, kind", [
    ("create_load_combination", LoadCombination.Type.EN_ULS_SET_B),
    ("create_nonlinear_load_combination", NonLinearLoadCombination.Type.SERVICEABILITY),
])
def test_combination_holds_the_callers_mapping(factory, kind):
    m, _, _, _, group, case = loads_model()
    later = m.create_variable_load_case("LC2", "live", group, LoadCase.VariableLoadType.STATIC,
                                        LoadCase.Specification.SNOW)
    cases = {case: 1.35}
    args = ("C", kind, cases) if factory == "create_load_combination" else (kind, cases)
    combination = getattr(m, factory)(*args)
    assert combination._load_cases is cases
    listed = combination.load_cases
    assert listed == cases and listed is not cases
    cases[later] = 1.5  # not tested again, and written with the model
    key = "load_combinations" if factory == "create_load_combination" else "nonlinear_load_combinations"
    (record,) = m._serialize()[key]
    assert next(iter(record.values()))["load_cases"] == [[1, 1.35], [2, 1.5]]


def test_result_class_holds_the_callers_list():
    m, _, _, _, _, case = loads_model()
    first = m.create_load_combination("C1", LoadCombination.Type.ENVELOPE_ULTIMATE, {case: 1})
    second = m.create_load_combination("C2", LoadCombination.Type.ENVELOPE_ULTIMATE, {case: 2})
    combinations = [first]
    result_class = m.create_result_class("RC", combinations)
    assert result_class._combinations is combinations and result_class._nonlinear_combinations == []
    combinations.append(second)
    (record,) = m._serialize()["result_classes"]
    assert record["ResultClass"]["combinations"] == [1, 2]


def test_loads():
    m, nodes, beam, plane, group, case = loads_model()
    other = loads_model()
    with pytest.raises(ValueError, match="^Load group not defined in current model$"):
        m.create_permanent_load_case("x", "x", other[4], LoadCase.PermanentLoadType.STANDARD, primary_effect=other[5])
    with pytest.raises(ValueError, match="^One or more load cases not defined in current model$"):
        m.create_load_combination("C", LoadCombination.Type.ENVELOPE_ULTIMATE, {case: 1, other[5]: 1})
    combination = m.create_load_combination("C", LoadCombination.Type.ENVELOPE_ULTIMATE, {case: 1.35})
    assert combination.object_id == 1
    assert m.create_nonlinear_load_combination(None, {case: 1}, name="").name == "NC1"
    with pytest.raises(ValueError, match="^A result class should at least consist of"):
        m.create_result_class("RC")
    with pytest.raises(ValueError, match="^A result class can only consist of a unique set of load combinations.$"):
        m.create_result_class("RC", [combination, combination])
    assert m.create_result_class("RC", [combination]).object_id == 1
    with pytest.raises(ValueError, match="^Load case not defined in current model$"):
        m.create_point_load_node(Node(1, "x", 0, 0, 0), other[5], 10)
    with pytest.raises(ValueError, match="^Node not defined in current model$"):
        m.create_point_moment_node(Node(1, "x", 0, 0, 0), other[5], 10, None)
    assert m.create_point_load_node(nodes[0], case, 10, name="").name == "F1"
    assert m.create_point_moment_node(nodes[0], case, 10, None).c_sys is PointMomentNode.CSys.GLOBAL
    assert m.create_point_load("", case, beam, None, None, 1).name == ""
    with pytest.raises(TypeError):
        m.create_point_load("", case, beam, None, None, 1, None, None, None, None, None, None, None, (0, 0, 0))
    assert m.create_line_moment_on_beam(beam, case, 1).name == "LM1"
    assert m.create_line_load_on_plane((plane, 2), 1000.0, load_case=case).name == "LFS1"
    with pytest.raises(ValueError, match="^InternalEdge not defined in current model$"):
        m.create_line_moment_on_plane(plane, 1, load_case=case)
    with pytest.raises(ValueError, match="^One or more planes are not defined in current model$"):
        m.create_free_surface_load("f", case, None, 5.0, points=[(0, 0), (1, 0), (1, 1)], selection=[other[3]])
    with pytest.raises(ValueError, match="^q2 should be defined with distribution = "):
        m.create_free_surface_load("f", case, None, 5.0, points=[(0, 0), (1, 0), (1, 1), (0, 1)])
    assert m.create_free_surface_load("f", case, None, 5.0, points=[(0, 0), (1, 0), (1, 1)], selection=[plane],
                                      distribution=FreeSurfaceLoad.Distribution.UNIFORM).object_id == 1
    assert m.create_free_point_load("p", case, None, 1, (0, 0)).object_id == 1
    assert len(m.free_surface_loads) == 1 and len(m.line_force_surface_list) == 1
