"""Line, point and surface supports, strips, result sections and the setup objects."""

import inspect

import pytest

from korvath_object_wire import MAT, beam, nodes, own, plane, wire
from quenyx.external.korvath import object as ko

F = ko.LineSupport.Freedom


def function(object_id=6):
    t, s = ko.NonLinearFunction.Type, ko.NonLinearFunction.Support
    return ko.NonLinearFunction(object_id, "F", t.TRANSLATION, s.RIGID, s.RIGID, [(0, 0)])


# ---- line supports -------------------------------------------------------------------------

def test_line_support_enumerations_are_shared_by_the_kinds():
    assert ko.LineSupportLine.Freedom is ko.LineSupport.Freedom is ko.LineSupportSurface.Freedom
    assert ko.LineSupportLine.CDef.ABSOLUTE is ko.LineSupport.CDef.ABSOLUTE
    assert [F.NONLINEAR.value, F.FLEXIBLE_PRESS_ONLY.value] == [7, 5]
    assert ko.LineSupport.Constraint.CUSTOM.value == 3 and ko.LineSupport.Type.FOUNDATION_STRIP.value == 1
    with pytest.raises(TypeError, match="abstract"):
        ko.LineSupport(1, "L")


def test_line_support_on_beam_with_only_its_beam():
    support = ko.LineSupportLine(1, "LS1", beam(2))
    assert wire(support) == {"LineSupportLine": {"object_id": 1, "name": "LS1", "beam": 2, "freedom": [1] * 6}}
    assert support.freedom == (F.RIGID,) * 6 and support.stiffness == (None,) * 6
    assert support.constraint is ko.LineSupport.Constraint.CUSTOM and support.spring_type is ko.LineSupport.Type.LINE
    assert ko.LineSupportLine.__init__.__defaults__ == (None,) * 24


def test_line_support_on_beam_record():
    f = function()
    support = ko.LineSupportLine(1, "LS1", beam(2), x=F.FLEXIBLE_PRESS_ONLY, stiffness_x=1000.0, rz=F.FREE,
                                 y=F.NONLINEAR, stiffness_y=0.0, function_y=f, function_z=f,
                                 c_sys=ko.LineSupport.CSys.GLOBAL, extent=ko.LineSupport.Extent.SPAN,
                                 c_def=ko.LineSupport.CDef.ABSOLUTE, position_x1=0.0, origin=ko.LineSupport.Origin.FROM_END)
    assert own(support) == {"beam": 2, "freedom": [5, 7, 1, 1, 1, 0], "stiffness": [1000.0, 0.0, None, None, None, None],
                            "function_y": 6, "function_z": 6, "c_sys": 0, "extent": 1, "c_def": 0,
                            "position_x1": 0.0, "origin": 1}
    assert support.function_y is f and support.function_x is None
    support.c_sys = None
    assert "c_sys" not in own(support)


def test_line_support_positional_order():
    args = [1, "LS", beam()] + [None] * 18 + ["c_sys", "extent", "c_def", "x1", "x2", "origin"]
    support = ko.LineSupportLine(*args)
    assert (support.c_sys, support.extent, support.c_def, support.origin) == ("c_sys", "extent", "c_def", "origin")
    names = list(inspect.signature(ko.LineSupportSurface).parameters)
    assert names[-5:] == ["c_sys", "c_def", "position_x1", "position_x2", "origin"]
    with pytest.raises(TypeError):
        ko.LineSupportSurface(1, "L", (plane(), 1), function_x=None)
    with pytest.raises(TypeError):
        ko.LineSupportSurface(1, "L", (plane(), 1), extent=None)


@pytest.mark.parametrize("kwargs, message", [
    ({"rx": F.RIGID_TENSION_ONLY}, "rx must be of type FREE | RIGID | FLEXIBLE | NONLINEAR"),
    ({"rx": F.FLEXIBLE, "ry": F.RIGID_PRESS_ONLY}, "ry must be of type FREE | RIGID | FLEXIBLE | NONLINEAR"),
    ({"rz": 1}, "rz must be of type FREE | RIGID | FLEXIBLE | NONLINEAR"),
    ({"x": F.FLEXIBLE, "z": F.FLEXIBLE}, "stiffness_x must be defined when x = Freedom.FLEXIBLE"),
    ({"x": F.NONLINEAR}, "stiffness_x must be defined when x = Freedom.NONLINEAR"),
    ({"x": F.NONLINEAR, "stiffness_x": 1.0}, "function_x must be defined when x = Freedom.NONLINEAR"),
    ({"rz": F.FLEXIBLE}, "stiffness_rz must be defined when rz = Freedom.FLEXIBLE"),
    ({"ry": F.NONLINEAR, "stiffness_ry": 0}, "function_ry must be defined when ry = Freedom.NONLINEAR"),
])
def test_line_support_checks(kwargs, message):
    with pytest.raises(ValueError, match=f"^{message.replace('|', '[|]')}$"):
        ko.LineSupportLine(1, "LS", beam(), **kwargs)


def test_line_support_accepts_what_needs_nothing():
    support = ko.LineSupportLine(1, "LS", beam(), x=F.RIGID_TENSION_ONLY, y=F.RIGID, function_y=function(),
                                 z=F.FLEXIBLE, stiffness_z=0.0, c_def=ko.LineSupport.CDef.ABSOLUTE)
    assert own(support)["function_y"] == 6 and own(support)["stiffness"][2] == 0.0 and own(support)["c_def"] == 0


def test_line_support_on_plane_edges():
    p = plane(3)
    support = ko.LineSupportSurface(1, "LS", (p, 2))
    assert own(support) == {"edge": [3, 2]} and support.plane is p
    assert support.freedom == (F.RIGID,) * 6
    only_z = ko.LineSupportSurface(1, "LS", (p, 4), z=F.RIGID, stiffness_rx=5.0)
    assert own(only_z) == {"edge": [3, 4], "freedom": [None, None, 1, None, None, None],
                           "stiffness": [None, None, None, 5.0, None, None]}
    edge = ko.InternalEdge(5, "E", p, p.corner_nodes[0], p.corner_nodes[2])
    on_edge = ko.LineSupportSurface(1, "LS", edge)
    assert own(on_edge) == {"edge": 5} and on_edge.plane is p


@pytest.mark.parametrize("corners, number, count", [(4, 0, 4), (4, 5, 4), (0, 1, 0)])
def test_line_support_on_plane_refuses_edge_numbers(corners, number, count):
    with pytest.raises(ValueError, match=rf"^edge must be between 1 and number of edges on plane \({count}\)\.$"):
        ko.LineSupportSurface(1, "LS", (plane(3, corners), number))


def test_line_support_on_plane_positions_and_nonlinear():
    with pytest.raises(ValueError, match="^position_x1 and position_x2 must be set if c_def = CDef.ABSOLUTE$"):
        ko.LineSupportSurface(1, "LS", (plane(), 1), c_def=ko.LineSupport.CDef.ABSOLUTE, position_x1=0.0)
    with pytest.raises(ValueError, match="^stiffness_x must be defined when x = Freedom.NONLINEAR$"):
        ko.LineSupportSurface(1, "LS", (plane(), 1), x=F.NONLINEAR)
    with pytest.raises(ValueError, match="^function_x must be defined when x = Freedom.NONLINEAR$"):
        ko.LineSupportSurface(1, "LS", (plane(), 1), x=F.NONLINEAR, stiffness_x=1.0)


# ---- point and surface supports ------------------------------------------------------------

def test_point_support():
    f = ko.PointSupport.Freedom
    node = ko.Node(4, "K4", 0, 0, 0)
    support = ko.PointSupport(1, "PS", node, ko.PointSupport.Type.STANDARD,
                              (f.FREE, f.RIGID, f.FLEXIBLE, f.FREE, f.FREE, f.RIGID), (0, 0, 1e6, 0, 0, 0),
                              ko.PointSupport.CSys.LOCAL)
    assert wire(support) == {"PointSupport": {"object_id": 1, "name": "PS", "node": 4, "constraint": 3,
                                              "spring_type": 0, "freedom": [0, 1, 2, 0, 0, 1],
                                              "stiffness": [0, 0, 1e6, 0, 0, 0], "default_size": 0.2, "c_sys": 1}}
    assert support.node is node and support.constraint is ko.PointSupport.Constraint.CUSTOM
    args = (1, "PS", node, ko.PointSupport.Type.COLUMN, (f.FREE,) * 5, (), ko.PointSupport.CSys.GLOBAL)
    assert own(ko.PointSupport(*args, 0.0, (0.0, 0.0, 0.0)))["angle"] == [0.0, 0.0, 0.0]
    assert "angle" not in own(ko.PointSupport(*args, 0.5, ()))
    five = own(ko.PointSupport(*args))
    assert five["freedom"] == [0] * 5 and five["spring_type"] == 2
    support.spring_type = ko.PointSupport.Type.PAD_FOUNDATION
    assert own(support)["spring_type"] == 1


def test_point_support_on_beam_records():
    f = ko.PointSupportLine.Freedom
    assert own(ko.PointSupportLine(1, "PSL", beam(2))) == {"beam": 2}
    assert own(ko.PointSupportLine(1, "PSL", beam(2), rz=f.RIGID)) == {"beam": 2,
                                                                      "freedom": [None, None, None, None, None, 1]}
    assert own(ko.PointSupportLine(1, "PSL", beam(2), stiffness_y=500.0)) == {
        "beam": 2, "stiffness": [None, 500.0, None, None, None, None]}
    full = ko.PointSupportLine(1, "PSL", beam(2), f.FLEXIBLE, 1.0, None, None, None, None, None, None, None, None,
                               None, None, 0.0, ko.PointSupportLine.CSys.GLOBAL, ko.PointSupportLine.CDef.RELATIVE,
                               0.0, ko.PointSupportLine.Origin.FROM_START, 1)
    assert own(full) == {"beam": 2, "freedom": [2, None, None, None, None, None],
                         "stiffness": [1.0, None, None, None, None, None], "default_size": 0.0, "c_sys": 0,
                         "c_def": 1, "position_x": 0.0, "origin": 0, "repeat": 1}
    assert own(ko.PointSupportLine(1, "PSL", beam(2), delta_x=0.5)) == {"beam": 2, "delta_x": 0.5}


@pytest.mark.parametrize("kwargs, message", [
    ({"x": ko.PointSupportLine.Freedom.FLEXIBLE, "z": ko.PointSupportLine.Freedom.FLEXIBLE},
     "stiffness_x must be defined when x = Freedom.FLEXIBLE"),
    ({"repeat": 0}, "repeat must be higher than 0"),
    ({"repeat": 2}, "delta_x must be defined when repeat is higher than 1"),
])
def test_point_support_on_beam_checks(kwargs, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        ko.PointSupportLine(1, "PSL", beam(), **kwargs)


def test_point_support_on_beam_argument_counts():
    with pytest.raises(TypeError):
        ko.PointSupportLine(1, "PSL")
    with pytest.raises(TypeError):
        ko.SectionOnBeam(1, "S", beam(), None, None, None, None)


def test_surface_support():
    s = ko.Subsoil(1, "soil", 5e7)
    p = plane(3)
    support = ko.SurfaceSupportSurface(1, "SS", p, s)
    assert own(support) == {"plane": 3, "subsoil": 1} and support.plane is p and support.subsoil is s


# ---- strips and sections -------------------------------------------------------------------

def test_integration_strip():
    g, d = ko.IntegrationStrip._EffectiveWidthGeometry, ko.IntegrationStrip._EffectiveWidthDefinition
    assert ko.IntegrationStrip.__init__.__defaults__ == (g.CONSTANT_SYMMETRIC, d.WIDTH)
    assert ko.IntegrationStrip.__init__.__kwdefaults__ is None
    strip = ko.IntegrationStrip(1, "CM1", plane(3), (0.0, 0.0, 0.0), (1.0, 0.0, 0.0), 0.5)
    assert wire(strip) == {"IntegrationStrip": {"object_id": 1, "name": "CM1", "effective_width_geometry": 0,
                                                "effective_width_definition": 0, "width": 0.5, "plane": 3,
                                                "point_1": [0.0, 0.0, 0.0], "point_2": [1.0, 0.0, 0.0]}}
    other = ko.IntegrationStrip(1, "CM1", plane(3), None, None, None, g.CONSTANT_ASYMMETRIC, d.NUMBER_OF_THICKNESS)
    assert own(other) == {"effective_width_geometry": 1, "effective_width_definition": 1, "width": None, "plane": 3,
                          "point_1": None, "point_2": None}
    strip.width = 0.75
    assert own(strip)["width"] == 0.75


def test_averaging_strip():
    strip = ko.AveragingStrip(2, "AS", plane(3), ko.AveragingStrip.Type.POINT, (1.0, 2.0, 0.0), 0.3, 0.4, 45.0,
                              ko.AveragingStrip.Direction.BOTH)
    assert own(strip) == {"plane": 3, "type": 1, "point_1": [1.0, 2.0, 0.0], "width": 0.3, "length": 0.4,
                          "angle": 45.0, "direction": 2}
    assert ko.AveragingStrip.Direction(3) is ko.AveragingStrip.Direction.NONE is not None
    with pytest.raises(ValueError):
        ko.AveragingStrip.Type(0)


def test_section_on_beam():
    section = ko.SectionOnBeam(1, "SB", beam(4), ko.SectionOnBeam.CDef.RELATIVE, 0.5,
                               ko.SectionOnBeam.Origin.FROM_START, 1, None)
    assert wire(section) == {"SectionOnBeam": {"object_id": 1, "name": "SB", "beam": 4, "c_def": 1, "position_x": 0.5,
                                               "origin": 0, "repeat": 1, "delta_x": None}}
    section.repeat, section.delta_x, section.origin = 3, 0.5, ko.SectionOnBeam.Origin.FROM_END
    assert own(section)["repeat"] == 3 and own(section)["delta_x"] == 0.5 and own(section)["origin"] == 1
    section.c_def = None
    with pytest.raises(AttributeError):
        section._serialize()


def test_section_on_plane():
    draw = ko.SectionOnPlane.Draw
    assert own(ko.SectionOnPlane(1, "SE", (1.0, 2.0, 0.0), (3, 4, 0))) == {"point_1": [1.0, 2.0, 0.0],
                                                                            "point_2": [3, 4, 0]}
    full = ko.SectionOnPlane(1, "SE", (0, 0, 0), (1, 0, 0), draw.UPRIGHT_TO_ELEMENT, (0, 0, 0))
    assert list(own(full).items())[2:] == [("draw", 0), ("direction_of_cut", [0, 0, 0])]
    assert draw(4) is draw.Z_DIRECTION


# ---- setup objects and concrete ------------------------------------------------------------

def test_mesh_setup_record():
    assert wire(ko.MeshSetup()) == {"MeshSetup": {"object_id": 1, "name": "", "division_2d_1d": 50,
                                                  "average_2d": 1.0, "average_1d": 1.0}}
    mesh = ko.MeshSetup(average_1d=0.5)
    mesh.division_2d_1d = 10
    assert own(mesh) == {"division_2d_1d": 10, "average_2d": 1.0, "average_1d": 0.5}


def test_project_data_record():
    assert wire(ko.ProjectData()) == {"ProjectData": {"object_id": 1, "name": ""}}
    data = ko.ProjectData(name="", author="me")
    assert own(data) == {"name_": "", "author": "me"} and data.name == "" and data.name_ == ""
    assert ko.ProjectData.__init__.__doc__.startswith("::version(v13.1.0)")


def test_solver_setup():
    solver = ko.SolverSetup(neglect_shear_force_deformation=False, number_of_sections=0, bending_theory="")
    assert own(solver) == {"neglect_shear_force_deformation": False, "bending_theory": "", "number_of_sections": 0}
    assert own(ko.SolverSetup(bending_theory="kirchhoff", solver_type="direct")) == {
        "bending_theory": "kirchhoff", "solver_type": "direct"}
    with pytest.raises(ValueError, match="^'bending_theory' should be one of 'mindlin' [|] 'kirchhoff'$"):
        ko.SolverSetup(bending_theory="Mindlin", solver_type="x")
    with pytest.raises(ValueError, match="^'solver_type' should be one of 'direct' [|] 'iterative'$"):
        ko.SolverSetup(solver_type="Direct")
    assert ko.SolverSetup.__init__.__doc__.startswith("::version(v13.1.0)")


@pytest.mark.parametrize("cls", [ko.ProjectData, ko.MeshSetup, ko.SolverSetup])
def test_setup_settings_only_by_keyword(cls):
    with pytest.raises(TypeError, match="positional argument"):
        cls(1)


def test_concrete():
    concrete = ko.Concrete(3, "C30/37", ko.Concrete.ECPart.BRIDGES, fck=3e7)
    keys = ["thermal_expansion", "unit_mass", "wet_density", "e_modulus", "poisson", "g_modulus", "log_decrement",
            "specific_heat", "thermal_conductivity"]
    assert wire(concrete) == {"Concrete": {"object_id": 3, "name": "C30/37", "part": 1, **dict.fromkeys(keys),
                                           "fck": 3e7}}
    assert concrete.ec_part is ko.Concrete.ECPart.BRIDGES
    concrete.poisson = 0.2
    assert own(concrete)["poisson"] == 0.2
    with pytest.raises(TypeError):
        ko.Concrete(1, "c", ko.Concrete.ECPart.GENERAL, *range(9), 1)
