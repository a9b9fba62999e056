"""Load groups, load cases, combinations, result classes and every kind of load: checks and records."""

import pytest

from korvath_object_wire import MAT, beam, nodes, own, plane, wire
from quenyx.external.korvath import object as ko

LG = ko.LoadGroup
LC = ko.LoadCase


def group(object_id=1):
    return LG(object_id, "LG1", LG.LoadOption.PERMANENT)


def permanent(object_id=4):
    return ko.PermanentLoadCase(object_id, "LC", "dead", group(), LC.PermanentLoadType.STANDARD)


# ---- load groups ---------------------------------------------------------------------------

@pytest.mark.parametrize("option, relation, load_type, expected", [
    ("PERMANENT", LG.RelationOption.TOGETHER, LG.LoadTypeOption.SNOW, {"relation": None, "load_option": 0,
                                                                        "load_type": None}),
    ("ACCIDENTAL", LG.RelationOption.STANDARD, LG.LoadTypeOption.WIND, {"relation": 1, "load_option": 2,
                                                                         "load_type": None}),
    ("SEISMIC", LG.RelationOption.TOGETHER, LG.LoadTypeOption.WIND, {"relation": 2, "load_option": 3,
                                                                      "load_type": None}),
    ("VARIABLE", LG.RelationOption.STANDARD, LG.LoadTypeOption.CONSTRUCTION_LOADS, {"relation": 0, "load_option": 1,
                                                                                     "load_type": 21}),
])
def test_load_group_records(option, relation, load_type, expected):
    g = LG(2, "LG2", getattr(LG.LoadOption, option), relation, load_type)
    assert wire(g) == {"LoadGroup": {"object_id": 2, "name": "LG2", **expected}}
    assert g.relation is (None if expected["relation"] is None else LG.RelationOption(expected["relation"]))


@pytest.mark.parametrize("option, relation, load_type, message", [
    (LG.LoadOption.VARIABLE, None, None, "Relation type 'None' is not a valid option'"),
    (LG.LoadOption.VARIABLE, ko.LoadCombination.Type.ENVELOPE_ULTIMATE, None,
     "Relation type 'Type.ENVELOPE_ULTIMATE' is not a valid option'"),
    (LG.LoadOption.VARIABLE, LG.RelationOption.EXCLUSIVE, 3, "Load type '3' is not a valid option'"),
    (LG.LoadOption.SEISMIC, LG.RelationOption.STANDARD, None,
     "Relation type 'RelationOption.STANDARD' is not valid in combination with load type 'seismic'"),
    (LG.LoadOption.SEISMIC, None, None, "Relation type 'None' is not valid in combination with load type 'seismic'"),
    (None, None, None, "Load option 'None' is currently not implemented"),
    (0, None, None, "Load option '0' is currently not implemented"),
])
def test_load_group_checks(option, relation, load_type, message):
    with pytest.raises(ValueError) as info:
        LG(1, "LG", option, relation, load_type)
    assert str(info.value) == message


def test_load_group_reassigned_option_is_written():
    g = group()
    g.load_option = LG.LoadOption.SEISMIC
    assert own(g)["load_option"] == 3


# ---- load cases ----------------------------------------------------------------------------

def test_load_case_is_abstract_with_eight_members():
    assert LC.__abstractmethods__ == {"__init__", "_serialize_properties", "load_type", "direction", "specification",
                                      "duration", "master", "primary_effect"}
    with pytest.raises(TypeError, match="abstract"):
        LC(1, "LC", "d", LC.ActionType.PERMANENT, group())

    class Seven(LC):
        def __init__(self, *a):
            super().__init__(*a)
        load_type = direction = specification = duration = master = primary_effect = None

    with pytest.raises(TypeError, match="abstract"):
        Seven(1, "LC", "d", LC.ActionType.PERMANENT, group())

    class Eight(Seven):
        def _serialize_properties(self):
            return {"description": self.description}

    case = Eight(1, "LC", "d", LC.ActionType.VARIABLE, g := group())
    assert case.load_group is g and case.action_type is LC.ActionType.VARIABLE


@pytest.mark.parametrize("load_type, direction, effect, expected", [
    ("STANDARD", LC.Direction.NEG_Z, True, {}),
    ("SELF_WEIGHT", None, True, {}),
    ("SELF_WEIGHT", LC.Direction.NEG_Z, True, {"direction": 0}),
    ("PRIMARY_EFFECT", LC.Direction.POS_X, True, {"primary_effect": 9}),
])
def test_permanent_load_case_records(load_type, direction, effect, expected):
    earlier = permanent(9)
    case = ko.PermanentLoadCase(5, "LC5", "text", group(3), getattr(LC.PermanentLoadType, load_type), direction,
                                earlier if effect else None)
    assert wire(case) == {"PermanentLoadCase": {"object_id": 5, "name": "LC5", "action_type": 0,
                                                "description": "text", "load_group": 3,
                                                "load_type": LC.PermanentLoadType[load_type].value, **expected}}
    assert (case.specification, case.duration, case.master) == (None, None, None)


def test_permanent_primary_effect_needs_a_case():
    with pytest.raises(ValueError) as info:
        ko.PermanentLoadCase(1, "LC", "d", group(), LC.PermanentLoadType.PRIMARY_EFFECT)
    assert str(info.value) == "Primary effect must be a valid load case'"


def test_variable_load_cases():
    v = LC.VariableLoadType
    static = ko.VariableLoadCase(6, "LC6", None, group(2), v.STATIC, LC.Specification.TEMPERATURE, LC.Duration.LONG)
    assert own(static) == {"action_type": 1, "description": None, "load_group": 2, "load_type": 0,
                           "specification": 101}
    assert static.duration is None and static.direction is None
    standard = ko.VariableLoadCase(6, "LC6", "", group(2), v.STATIC, LC.Specification.STANDARD, LC.Duration.SHORT,
                                   None, "")
    assert list(own(standard).items())[4:] == [("specification", 100), ("duration", 2), ("master", "")]
    earlier = permanent(4)
    effect = ko.VariableLoadCase(7, "LC7", "", group(), v.PRIMARY_EFFECT, LC.Specification.TEMPERATURE,
                                 LC.Duration.LONG, earlier, "m")
    assert list(own(effect).items())[4:] == [("specification", 100), ("master", "m"), ("primary_effect", 4)]
    assert effect.primary_effect is earlier and effect.specification is LC.Specification.STANDARD
    only = ko.VariableLoadCase(7, "LC7", "", group(), v.PRIMARY_EFFECT, primary_effect=earlier)
    assert "duration" not in own(only) and own(only)["specification"] == 100
    explicit = ko.VariableLoadCase(7, "LC7", "", group(), v.PRIMARY_EFFECT, LC.Specification.STANDARD,
                                   LC.Duration.MEDIUM, earlier)
    assert own(explicit)["duration"] == 1


@pytest.mark.parametrize("args, message", [
    ((LC.VariableLoadType.STATIC,), "Specification 'None' is not a valid option'"),
    ((LC.VariableLoadType.STATIC, LC.Specification.STANDARD), "Duration 'None' is not a valid option'"),
    ((LC.VariableLoadType.PRIMARY_EFFECT,), "Primary effect must be a valid load case'"),
    ((LC.VariableLoadType.PRIMARY_EFFECT, LC.Specification.STANDARD, None, object()),
     "Duration 'None' is not a valid option'"),
])
def test_variable_load_case_checks(args, message):
    with pytest.raises(ValueError) as info:
        ko.VariableLoadCase(1, "LC", "d", group(), *args)
    assert str(info.value) == message


# ---- combinations and result classes -------------------------------------------------------

@pytest.mark.parametrize("cls, kind, code", [
    (ko.LoadCombination, ko.LoadCombination.Type.EN_ULS_SET_C, 11),
    (ko.NonLinearLoadCombination, ko.NonLinearLoadCombination.Type.SERVICEABILITY, 1),
])
def test_combination_records(cls, kind, code):
    a, b = permanent(1), permanent(2)
    cases = {a: 1.35, b: 1}
    combination = cls(3, "C3", kind, cases)
    assert wire(combination) == {cls.__name__: {"object_id": 3, "name": "C3", "combination_type": code,
                                                "load_cases": [[1, 1.35], [2, 1]]}}
    copy = combination.load_cases
    copy[permanent(8)] = 2.0
    assert len(own(combination)["load_cases"]) == 2
    cases[permanent(9)] = 0.5
    assert own(combination)["load_cases"][-1] == [9, 0.5]
    assert own(cls(1, "C", kind, {}, description=""))  == {"combination_type": code, "load_cases": [],
                                                           "description": ""}
    with pytest.raises(TypeError, match="positional"):
        cls(1, "C", kind, {}, "text")


def test_combination_enumerations():
    assert ko.LoadCombination.Type(4) is ko.LoadCombination.Type.EN_ULS_SET_B
    assert ko.LoadCombination.Type(0) != ko.NonLinearLoadCombination.Type(0)
    for bad in (lambda: ko.LoadCombination.Type(12), lambda: ko.NonLinearLoadCombination.Type(2)):
        with pytest.raises(ValueError):
            bad()


def test_result_class():
    c1 = ko.LoadCombination(1, "C1", ko.LoadCombination.Type.ENVELOPE_ULTIMATE, {})
    c2 = ko.LoadCombination(2, "C2", ko.LoadCombination.Type.ENVELOPE_ULTIMATE, {})
    n1 = ko.NonLinearLoadCombination(5, "N5", ko.NonLinearLoadCombination.Type.ULTIMATE, {})
    assert own(ko.ResultClass(1, "RC", [c2, c1], [])) == {"combinations": [2, 1]}
    result = ko.ResultClass(1, "RC", [], [n1])
    assert own(result) == {"nonlinear_combinations": [5]} and result.nonlinear_combinations == [n1]
    with pytest.raises(ValueError) as info:
        ko.ResultClass(1, "RC", [], [])
    assert str(info.value) == "A result class should at least consist of 'combinations' or 'nonlinear_combinations'."
    with pytest.raises(ValueError) as info:
        ko.ResultClass(1, "RC", [c1, c1], [n1, n1])
    assert str(info.value) == "A result class can only consist of a unique set of load combinations."
    with pytest.raises(ValueError) as info:
        ko.ResultClass(1, "RC", [c1], [n1, n1])
    assert str(info.value) == "A result class can only consist of a unique set of nonlinear load combinations."
    with pytest.raises(TypeError, match="missing"):
        ko.ResultClass(1, "RC", [c1])


# ---- loads on nodes and beams --------------------------------------------------------------

def test_point_load_node():
    node = ko.Node(7, "K7", 0, 0, 0)
    load = ko.PointLoadNode(1, "F1", node, permanent(4), -1000.0)
    assert wire(load) == {"PointLoadNode": {"object_id": 1, "name": "F1", "node": 7, "load_case": 4, "load": -1000.0}}
    assert load.node is node
    full = ko.PointLoadNode(1, "F1", node, permanent(4), 5, ko.PointLoadNode.Direction.X, ko.PointLoadNode.CSys.GLOBAL,
                            (0.0, 0.0, 90.0))
    assert list(own(full).items())[3:] == [("direction", 0), ("c_sys", 0), ("angle", [0.0, 0.0, 90.0])]
    full.load = 6
    assert own(full)["load"] == 6


def test_point_moment_node():
    moment = ko.PointMomentNode(2, "M2", ko.Node(7, "K7", 0, 0, 0), permanent(4), 10.0,
                                ko.PointMomentNode.Direction.Z, ko.PointMomentNode.CSys.LOCAL)
    assert own(moment) == {"node": 7, "load_case": 4, "load": 10.0, "direction": 2, "c_sys": 1}
    assert ko.PointMomentNode.CSys.GLOBAL != ko.PointLoadNode.CSys.GLOBAL
    with pytest.raises(TypeError):
        ko.PointMomentNode(2, "M2", None, None, 1.0)


def test_line_load():
    L = ko.LineLoad
    load = L(1, "LL", permanent(4), beam(2), L.Type.SELF_WEIGHT, L.Distribution.UNIFORM, -1.0, -2.0, L.Direction.Z,
             L.CSys.LOCAL, 0.0, 1.0, L.CDef.RELATIVE, L.Origin.FROM_END, 0.0, 0.1)
    assert own(load) == {"beam": 2, "load_type": 1, "load_case": 4, "direction": 2, "distribution": 0,
                         "load_start": -1.0, "load_end": -2.0, "c_sys": 1, "position_start": 0.0,
                         "position_end": 1.0, "c_def": 1, "origin": 1, "ey": 0.0, "ez": 0.1}
    load.c_sys = 0
    with pytest.raises(AttributeError):
        load._serialize()
    with pytest.raises(TypeError):
        L(*range(15))


def test_line_moment_on_beam():
    M = ko.LineMomentOnBeam
    assert own(M(1, "M", beam(2), permanent(4), 5.0)) == {"beam": 2, "load_case": 4, "m1": 5.0}
    full = M(1, "M", beam(2), permanent(4), 5.0, 0.0, M.Direction.Y, M.CDef.ABSOLUTE, 0.0, 2.0, M.Origin.FROM_START)
    assert own(full) == {"beam": 2, "load_case": 4, "m1": 5.0, "m2": 0.0, "direction": 1, "c_def": 0,
                         "position_x1": 0.0, "position_x2": 2.0, "origin": 0}
    assert own(M(1, "M", beam(2), permanent(4), 5.0, c_def=M.CDef.RELATIVE))["c_def"] == 1
    for kwargs in ({"position_x1": 0.0}, {"position_x2": 1.0}, {}):
        with pytest.raises(ValueError) as info:
            M(1, "M", beam(), permanent(), 5.0, c_def=M.CDef.ABSOLUTE, **kwargs)
        assert str(info.value) == "position_x1 and position_x2 must be set if c_def = CDef.ABSOLUTE"
    M(1, "M", beam(), permanent(), 5.0, c_def=ko.LineLoad.CDef.ABSOLUTE)  # another class's member: no check
    assert not hasattr(M, "beam") and not hasattr(M, "load_case")


def test_point_load():
    P = ko.PointLoad
    load = P(1, "P", permanent(4), beam(2), P.Direction.Z, P.Type.FORCE, -5000.0)
    assert own(load) == {"beam": 2, "load_case": 4, "direction": 2, "load_type": 0, "load_value": -5000.0}
    full = P(1, "P", permanent(4), beam(2), P.Direction.X, P.Type.FORCE, 1.0, P.CSys.LOCAL, P.CDef.ABSOLUTE, 0.5,
             P.Origin.FROM_END, -3, 0.0, None, angle=(0.0, 0.0, 90.0))
    assert list(own(full).items())[5:] == [("c_sys", 1), ("c_def", 0), ("position_x", 0.5), ("origin", 1),
                                           ("repeat", -3), ("ey", 0.0), ("angle", [0.0, 0.0, 90.0])]
    with pytest.raises(TypeError):
        P(1, "P", None, None, None, None, 1.0, None, None, None, None, None, None, None, (0, 0, 0))
    assert P.Distribution.TRAPEZOIDAL.value == 1
    with pytest.raises(ValueError):
        P.Type(1)


def test_thermal_load():
    T = ko.ThermalLoad
    load = T(1, "T", permanent(4), beam(2), T.Distribution.LINEAR, None, 1, 2, 3, None, 0.0, 1.0, T.CDef.RELATIVE,
             T.Origin.FROM_START)
    assert own(load) == {"beam": 2, "load_case": 4, "distribution": 1, "delta": None, "left_delta": 1,
                         "right_delta": 2, "top_delta": 3, "bottom_delta": None, "c_def": 1, "position_start": 0.0,
                         "position_end": 1.0, "origin": 0}
    assert T.Distribution.CONSTANT != ko.ThermalSurfaceLoad.Distribution.CONSTANT


# ---- loads on planes and plane edges -------------------------------------------------------

def test_surface_load():
    S = ko.SurfaceLoad
    load = S(1, "SL", permanent(4), plane(3), S.Direction.Z, S.Type.SELF_WEIGHT, -2.5, S.CSys.LOCAL,
             S.Location.PROJECTION)
    assert own(load) == {"plane": 3, "load_case": 4, "direction": 2, "load_type": 1, "load_value": -2.5, "c_sys": 1,
                         "location": 1}
    assert ko.SurfaceLoad.__init__.__annotations__["direction"] == "Direction"


def test_thermal_surface_load():
    T = ko.ThermalSurfaceLoad
    assert own(T(1, "T", permanent(4), plane(3), 5.0)) == {"plane": 3, "load_case": 4, "delta": 5.0,
                                                            "top_delta": None, "bottom_delta": None}
    assert own(T(1, "T", permanent(4), plane(3), None, 1.0, 2.0))["delta"] is None
    assert own(T(1, "T", permanent(4), plane(3), 0.0))["delta"] == 0.0
    for args in ((None, 1.0), (None, None, 1.0), ()):
        with pytest.raises(ValueError) as info:
            T(1, "T", permanent(), plane(), *args)
        assert str(info.value) == "top_delta and bottom_delta must be defined if delta = None"
    with pytest.raises(TypeError):
        T(*range(8))


@pytest.mark.parametrize("cls", [ko.LineMomentOnPlane, ko.LineForceSurface])
@pytest.mark.parametrize("number", [1, 4])
def test_edge_loads_accept_the_plane_edges(cls, number):
    p = plane(3)
    load = cls(1, "E", (p, number), permanent(4), 2.0)
    assert own(load)["edge"] == [3, number] and load.plane is p


@pytest.mark.parametrize("cls", [ko.LineMomentOnPlane, ko.LineForceSurface])
@pytest.mark.parametrize("number", [0, 5])
def test_edge_loads_refuse_other_numbers(cls, number):
    with pytest.raises(ValueError) as info:
        cls(1, "E", (plane(3), number), permanent(4), 2.0)
    assert str(info.value) == "edge must be between 1 and number of edges on plane (4)."


def test_edge_loads_on_a_plane_without_corners():
    bare = ko.Plane(3, "P", 0.2, MAT)
    assert own(ko.LineForceSurface(1, "F", (bare, -2), permanent(4), 2.0))["edge"] == [3, -2]
    with pytest.raises(ValueError) as info:
        ko.LineMomentOnPlane(1, "M", (bare, 1), permanent(4), 2.0)
    assert str(info.value) == "edge must be between 1 and number of edges on plane (0)."


def test_edge_loads_on_an_internal_edge():
    p = plane(3)
    edge = ko.InternalEdge(8, "E8", p, p.corner_nodes[0], p.corner_nodes[2])
    for cls in (ko.LineMomentOnPlane, ko.LineForceSurface):
        load = cls(1, "E", edge, permanent(4), 2.0)
        assert own(load)["edge"] == 8 and load.plane is p


def test_line_moment_on_plane_record():
    M = ko.LineMomentOnPlane
    load = M(1, "M", (plane(3), 2), permanent(4), 1.0, None, M.Direction.X, M.CDef.ABSOLUTE, 0.0, 0.5,
             M.Origin.FROM_END)
    assert own(load) == {"edge": [3, 2], "load_case": 4, "m1": 1.0, "direction": 0, "c_def": 0, "position_x1": 0.0,
                         "position_x2": 0.5, "origin": 1}
    with pytest.raises(ValueError, match="CDef.ABSOLUTE$"):
        M(1, "M", (plane(3), 2), permanent(4), 1.0, c_def=M.CDef.ABSOLUTE, position_x1=0.0)


def test_line_force_surface_defaults_and_record():
    F = ko.LineForceSurface
    load = F(1, "F", (plane(3), 1), permanent(4), 2.0)
    assert wire(load) == {"LineForceSurface": {"object_id": 1, "name": "F", "edge": [3, 1], "load_case": 4, "p1": 2.0}}
    assert (load.c_sys, load.location, load.c_def, load.origin, load.distribution) == (
        F.CSys.LOCAL, F.Location.LENGTH, F.CDef.RELATIVE, F.Origin.FROM_START, F.Distribution.UNIFORM)
    load.p2 = 0.0
    assert load.distribution is F.Distribution.TRAPEZOIDAL and own(load)["p2"] == 0.0
    full = F(1, "F", (plane(3), 1), permanent(4), 2.0, 3.0, F.Direction.Y, F.Location.LENGTH, F.CSys.LOCAL,
             F.CDef.ABSOLUTE, 0.0, 1.0, F.Origin.FROM_START)
    assert list(own(full))[3:] == ["p2", "direction", "c_sys", "location", "c_def", "position_x1", "position_x2",
                                   "origin"]
    assert own(F(1, "F", (plane(3), 1), permanent(4), 2.0, c_sys=F.CSys.GLOBAL,
                 location=F.Location.PROJECTION))["location"] == 1


@pytest.mark.parametrize("kwargs, message", [
    ({"c_sys": ko.LineForceSurface.CSys.LOCAL}, "location must be Location.LENGTH with c_sys = CSys.LOCAL."),
    ({"c_sys": ko.LineForceSurface.CSys.LOCAL, "location": ko.LineForceSurface.Location.PROJECTION},
     "location must be Location.LENGTH with c_sys = CSys.LOCAL."),
    ({"c_sys": ko.LineForceSurface.CSys.LOCAL, "c_def": ko.LineForceSurface.CDef.ABSOLUTE},
     "position_x1 and position_x2 must be set if c_def = CDef.ABSOLUTE"),
])
def test_line_force_surface_checks(kwargs, message):
    with pytest.raises(ValueError) as info:
        ko.LineForceSurface(1, "F", (plane(3), 1), permanent(4), 2.0, **kwargs)
    assert str(info.value) == message
    ko.LineForceSurface(1, "F", (plane(3), 1), permanent(4), 2.0, c_def=ko.LineMomentOnPlane.CDef.ABSOLUTE)


# ---- free loads ----------------------------------------------------------------------------

FL = ko.FreeLoad


def test_free_load_is_abstract_and_shares_its_enumerations():
    with pytest.raises(TypeError, match="abstract"):
        FL(1, "F", permanent(), FL.Direction.Z, FL.Select.AUTO)
    assert FL.__doc__ == " Abstract base class of all free loads. "
    assert FL.Validity(5) is FL.Validity.NEG_Z_INCL_ZERO
    assert ko.FreeLineLoad.Distribution.TRAPEZOIDAL != ko.FreeSurfaceLoad.Distribution.DIR_X


def test_free_line_load_defaults_and_record():
    defaults = ko.FreeLineLoad.__init__.__defaults__
    assert defaults == (ko.FreeLineLoad.Distribution.TRAPEZOIDAL, FL.Validity.ALL, FL.Type.FORCE, FL.Select.AUTO,
                        FL.CSys.GLOBAL, FL.Location.LENGTH)
    assert ko.FreeLineLoad.__init__.__annotations__["distribution"] == "Distribution"
    assert ko.FreeLineLoad.__init__.__annotations__["validity"] == "FreeLoad.Validity"
    load = ko.FreeLineLoad(1, "FL", permanent(4), (0.0, 0.0), (5.0, 0.0), FL.Direction.Z, -1.0, -2.0)
    assert own(load) == {"point_1": [0.0, 0.0], "point_2": [5.0, 0.0], "load_case": 4, "direction": 2,
                         "distribution": 1, "magnitude_1": -1.0, "magnitude_2": -2.0, "select": 0, "location": 0,
                         "load_type": 0, "validity": 0, "c_sys": 0}
    assert load.load_case is not None


def test_free_point_load():
    load = ko.FreePointLoad(1, "FP", permanent(4), FL.Direction.X, 10.0, (1.0, 2.0))
    assert own(load) == {"load_case": 4, "direction": 0, "select": 0, "magnitude": 10.0, "position": [1.0, 2.0],
                         "load_type": 0, "validity": 0, "c_sys": 0}
    assert "validity" not in own(ko.FreePointLoad(1, "FP", permanent(4), FL.Direction.X, 10.0, (1.0, 2.0),
                                                  validity=None))
    load.direction, load.magnitude = FL.Direction.Y, 11.0
    assert own(load)["direction"] == 1 and own(load)["magnitude"] == 11.0


SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]


def test_free_surface_load_without_options():
    D = ko.FreeSurfaceLoad.Distribution
    load = ko.FreeSurfaceLoad(1, "FS", permanent(4), FL.Direction.Z, -1.0, 2.0, 3.0, SQUARE)
    assert own(load) == {"load_case": 4, "direction": 2, "q1": -1.0, "points": [[0, 0], [1, 0], [1, 1], [0, 1]],
                         "q2": 2.0, "q3": 3.0}
    assert load.distribution is D.POINTS and load.selection == [] and load._select is FL.Select.AUTO
    copy = load.points
    copy.append((9, 9))
    assert len(load.points) == 4
    with pytest.raises(AttributeError):
        load.q2 = 1.0


def test_free_surface_load_with_options():
    D = ko.FreeSurfaceLoad.Distribution
    p1, p2 = plane(3), plane(5)
    load = ko.FreeSurfaceLoad(1, "FS", permanent(4), FL.Direction.Z, -1.0, 0.0, None, tuple(SQUARE[:3]), D.DIR_X,
                              FL.Type.FORCE, FL.Validity.ALL, FL.CSys.GLOBAL, FL.Location.PROJECTION, [p1, p2])
    assert list(own(load).items())[4:] == [("q2", 0.0), ("load_type", 0), ("distribution", 1), ("validity", 0),
                                           ("selection", [3, 5]), ("c_sys", 0), ("location", 1)]
    assert load._select is FL.Select.SELECT and load.points == list(SQUARE[:3])
    uniform = ko.FreeSurfaceLoad(1, "FS", permanent(4), FL.Direction.Z, -1.0, points=SQUARE, distribution=D.UNIFORM,
                                 selection=[])
    assert own(uniform)["distribution"] == 0 and "q2" not in own(uniform) and "selection" not in own(uniform)


@pytest.mark.parametrize("kwargs, message", [
    ({"points": None, "q2": 1, "q3": 1}, "Polygon must have at least 3 points"),
    ({"points": [], "q2": 1, "q3": 1}, "Polygon must have at least 3 points"),
    ({"points": SQUARE[:2], "q2": 1, "q3": 1}, "Polygon must have at least 3 points"),
    ({"points": SQUARE}, "q2 should be defined with distribution = None."),
    ({"points": SQUARE, "q2": 1.0}, "q3 should be defined with distribution = None."),
    ({"points": SQUARE, "distribution": ko.FreeSurfaceLoad.Distribution.DIR_Y},
     "q2 should be defined with distribution = Distribution.DIR_Y."),
    ({"points": SQUARE, "q2": 1.0, "distribution": ko.FreeSurfaceLoad.Distribution.POINTS},
     "q3 should be defined with distribution = Distribution.POINTS."),
])
def test_free_surface_load_checks(kwargs, message):
    with pytest.raises(ValueError) as info:
        ko.FreeSurfaceLoad(1, "FS", permanent(4), FL.Direction.Z, -1.0, **kwargs)
    assert str(info.value) == message
