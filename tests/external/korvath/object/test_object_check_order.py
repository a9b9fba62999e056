"""Constructors given two faults at once report the one of the earlier step, and store their
attributes in the documented order."""

import pytest

from korvath_object_wire import MAT, beam, nodes, plane
from quenyx.external.korvath import object as ko

F = ko.LineSupport.Freedom
ABSOLUTE = ko.LineSupport.CDef.ABSOLUTE


def load_case():
    group = ko.LoadGroup(1, "LG", ko.LoadGroup.LoadOption.PERMANENT)
    return ko.PermanentLoadCase(1, "LC", "", group, ko.LoadCase.PermanentLoadType.SELF_WEIGHT)


def twice(cls):
    combination = cls(1, "C", list(cls.Type)[0], {})
    return [combination, combination]


POINTS = [(0, 0), (1, 0), (1, 1)]
VLC = ko.LoadCase.VariableLoadType


@pytest.mark.parametrize("make, message", [
    # Rotation types before stiffnesses, stiffnesses before functions, directions in order.
    (lambda: ko.LineSupportLine(1, "L", beam(), rx=F.FLEXIBLE, ry=F.RIGID_PRESS_ONLY),
     "ry must be of type FREE | RIGID | FLEXIBLE | NONLINEAR"),
    (lambda: ko.LineSupportLine(1, "L", beam(), x=F.NONLINEAR), "stiffness_x must be defined when x = Freedom.NONLINEAR"),
    (lambda: ko.LineSupportLine(1, "L", beam(), y=F.NONLINEAR, stiffness_y=1.0, z=F.FLEXIBLE),
     "stiffness_z must be defined when z = Freedom.FLEXIBLE"),
    # The base's checks before the edge, the edge before the positions.
    (lambda: ko.LineSupportSurface(1, "L", (plane(), 5), x=F.FLEXIBLE, c_def=ABSOLUTE),
     "stiffness_x must be defined when x = Freedom.FLEXIBLE"),
    (lambda: ko.LineSupportSurface(1, "L", (plane(), 5), c_def=ABSOLUTE),
     "edge must be between 1 and number of edges on plane (4)."),
    (lambda: ko.HingeOnPlane(1, "H", (plane(), 0), c_def=ko.HingeOnPlane.CDef.ABSOLUTE),
     "edge must be between 1 and number of edges on plane (4)."),
    (lambda: ko.PointSupportLine(1, "P", beam(), rz=ko.PointSupportLine.Freedom.FLEXIBLE, repeat=0),
     "stiffness_rz must be defined when rz = Freedom.FLEXIBLE"),
    (lambda: ko.InternalEdge(1, "E", plane(), ko.Node(9, "N9", 0, 0, 0), ko.Node(8, "N8", 0, 0, 0)),
     "Node 1 is not found as a corner or internal node of the plane"),
    (lambda: ko.SolverSetup(bending_theory="reissner", solver_type="cholesky"),
     "'bending_theory' should be one of 'mindlin' | 'kirchhoff'"),
    (lambda: ko.LoadGroup(1, "G", ko.LoadGroup.LoadOption.VARIABLE, relation=None, load_type=None),
     "Relation type 'None' is not a valid option'"),
    (lambda: ko.VariableLoadCase(1, "V", "", None, VLC.PRIMARY_EFFECT,
                                 specification=ko.LoadCase.Specification.STANDARD),
     "Primary effect must be a valid load case'"),
    (lambda: ko.ResultClass(1, "R", twice(ko.LoadCombination), twice(ko.NonLinearLoadCombination)),
     "A result class can only consist of a unique set of load combinations."),
    # The point count runs before the base; q2 before q3.
    (lambda: ko.FreeSurfaceLoad(1, "F", load_case(), ko.FreeLoad.Direction.Z, 1.0, points=POINTS[:2]),
     "Polygon must have at least 3 points"),
    (lambda: ko.FreeSurfaceLoad(1, "F", load_case(), ko.FreeLoad.Direction.Z, 1.0, points=POINTS),
     "q2 should be defined with distribution = None."),
    (lambda: ko.LineMomentOnPlane(1, "M", (plane(), 5), load_case(), 1.0, c_def=ko.LineMomentOnPlane.CDef.ABSOLUTE),
     "edge must be between 1 and number of edges on plane (4)."),
    (lambda: ko.LineForceSurface(1, "F", (plane(), 5), load_case(), 1.0, c_def=ko.LineForceSurface.CDef.ABSOLUTE,
                                 c_sys=ko.LineForceSurface.CSys.LOCAL, location=ko.LineForceSurface.Location.PROJECTION),
     "edge must be between 1 and number of edges on plane (4)."),
    (lambda: ko.LineForceSurface(1, "F", (plane(), 2), load_case(), 1.0, c_def=ko.LineForceSurface.CDef.ABSOLUTE,
                                 c_sys=ko.LineForceSurface.CSys.LOCAL, location=ko.LineForceSurface.Location.PROJECTION),
     "position_x1 and position_x2 must be set if c_def = CDef.ABSOLUTE"),
])
def test_the_first_failing_step_is_reported(make, message):
    with pytest.raises(ValueError) as caught:
        make()
    assert str(caught.value) == message


DIRECTIONS = ["x", "y", "z", "rx", "ry", "rz"]


@pytest.mark.parametrize("make, stored", [
    (lambda: ko.LineSupportLine(1, "L", beam()),
     ["_object_id", "_name"] + [f"_{d}" for d in DIRECTIONS] + [f"_stiffness_{d}" for d in DIRECTIONS]
     + [f"_function_{d}" for d in DIRECTIONS] + ["c_sys", "c_def", "position_x1", "position_x2", "origin", "_beam",
                                                 "extent"]),
    (lambda: ko.Subsoil(1, "S", 1.0),
     ["_object_id", "_name", "c1x", "c1y", "c1z", "stiffness", "_nonlinear_function", "c2x", "c2y", "is_drained",
      "water_air_in_clay_subgrade", "specific_weight", "fi", "sigma_oc", "c", "cu"]),
    (lambda: ko.Plane(1, "P", 0.2, MAT, corner_nodes=nodes(3)),
     ["_object_id", "_name", "_layer", "material", "plane_type", "thickness", "_corner_nodes", "_internal_nodes",
      "_swap_orientation", "_lcs_rotation", "_fem_model", "_orthotropy", "_center_node", "_vertex_node", "_axis"]),
    (lambda: ko.VariableLoadCase(1, "V", "", None, VLC.STATIC, specification=ko.LoadCase.Specification.SNOW),
     ["_object_id", "_name", "description", "_load_group", "action_type", "_load_type", "_master", "_primary_effect",
      "_duration", "_specification"]),
    (lambda: ko.FreeSurfaceLoad(1, "F", load_case(), ko.FreeLoad.Direction.Z, 1.0, 2.0, 3.0, points=POINTS),
     ["_object_id", "_name", "_load_case", "direction", "_validity", "_load_type", "_select", "_c_sys", "q1", "_q2",
      "_q3", "_points", "_distribution", "_location", "_selection"]),
])
def test_attributes_are_stored_in_the_documented_order(make, stored):
    assert list(vars(make())) == stored
