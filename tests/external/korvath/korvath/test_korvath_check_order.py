"""Factories given two faulty arguments at once report the check that comes first, and a factory's
reference checks come before the constructor's own."""

import pytest

from quenyx.external.korvath.korvath import Model
from quenyx.external.korvath.object import (
    GeneralCrossSectionElement, LineSupportLine, LoadCase, LoadCombination, LoadGroup, Material, NonLinearFunction,
    NonLinearLoadCombination, PointMomentNode, Subsoil)

MAT = Material(1, "C30/37")
ELEMENT = GeneralCrossSectionElement.Type


class Parts:
    """A model with a frame, a plane and a permanent load case: one for the app, one as a stranger."""

    def __init__(self):
        self.model = m = Model()
        self.nodes = [m.create_node(f"N{i}", x, y, 0) for i, (x, y) in enumerate([(0, 0), (1, 0), (1, 1), (0, 1)], 1)]
        self.cs = m.create_rectangular_cross_section("R", MAT, 0.2, 0.4)
        self.beam = m.create_beam(self.nodes[0], self.nodes[1], self.cs)
        self.plane = m.create_plane(self.nodes, 0.2, material=MAT)
        self.layer = m.create_layer()
        self.function = m.create_nonlinear_function("F", NonLinearFunction.Type.TRANSLATION, None, None, [])
        self.subsoil = m.create_subsoil("S", stiffness=1.0)
        self.group = m.create_load_group("LG", LoadGroup.LoadOption.PERMANENT)
        self.case = m.create_permanent_load_case("LC", "", self.group, LoadCase.PermanentLoadType.SELF_WEIGHT)
        self.combination = m.create_load_combination("C", LoadCombination.Type.EN_ULS_SET_B, {self.case: 1.0})
        self.nonlinear = m.create_nonlinear_load_combination(NonLinearLoadCombination.Type.ULTIMATE, {self.case: 1.0})
        self.polygon = m.create_general_cross_section_element("P", ELEMENT.POLYGON, [(0, 0)], material=MAT)


PRIMARY = LoadCase.PermanentLoadType.PRIMARY_EFFECT


@pytest.mark.parametrize("call, message", [
    (lambda m, o: m.model.create_beam(o.nodes[0], o.nodes[1], o.cs), "Begin node not defined in current model"),
    (lambda m, o: m.model.create_beam(m.nodes[0], m.nodes[1], o.cs, layer=o.layer),
     "Cross-section not defined in current model"),
    (lambda m, o: m.model.create_cross_link(o.beam, o.beam), "Beam 1 not defined in current model"),
    (lambda m, o: m.model.create_arbitrary_profile("A", o.beam, None, o.cs, [object()]),
     "Beam not defined in current model"),
    (lambda m, o: m.model.create_arbitrary_profile_span(1, None, o.cs, o.cs, None),
     "Cross-section start not defined in current model"),
    (lambda m, o: m.model.create_rigid_arm("R", o.nodes[0], o.nodes[1], False, False),
     "Master node not defined in current model"),
    (lambda m, o: m.model.create_open_slab("O", o.plane, o.nodes), "Plane not defined in current model"),
    (lambda m, o: m.model.create_internal_edge(m.plane, o.nodes[0], o.nodes[1]), "Node 1 not defined in current model"),
    (lambda m, o: m.model.create_surface_support(o.plane, o.subsoil), "Plane not defined in current model"),
    (lambda m, o: m.model.create_plane(o.nodes, 0.2, material=MAT, internal_nodes=o.nodes[:1], layer=o.layer),
     "One or more corner nodes not defined in current model"),
    (lambda m, o: m.model.create_plane(m.nodes, 0.2, material=MAT, internal_nodes=o.nodes[:1], layer=o.layer),
     "One or more internal nodes not defined in current model"),
    (lambda m, o: m.model.create_circular_plane(o.nodes[0], 1.0, 0.2, material=MAT, internal_nodes=o.nodes[1:2]),
     "Center node not defined in current model"),
    (lambda m, o: m.model.create_general_cross_section([o.polygon, m.polygon]),
     "One or more elements not defined in current model"),
    (lambda m, o: m.model.create_line_support_on_beam(o.beam, function_x=o.function),
     "Beam not defined in current model"),
    (lambda m, o: m.model.create_line_support_on_beam(m.beam, function_x=o.function, function_y=o.function),
     "function_x is not defined in current model"),
    # The factory's references before the constructor's checks.
    (lambda m, o: m.model.create_line_support_on_beam(m.beam, x=LineSupportLine.Freedom.FLEXIBLE, function_y=o.function),
     "function_y is not defined in current model"),
    (lambda m, o: m.model.create_subsoil("S2", stiffness=1.0, c1z=Subsoil.C1z.NONLINEAR_FUNCTION,
                                         nonlinear_function=o.function),
     "Non-linear function not defined in current model"),
    (lambda m, o: m.model.create_line_support_on_plane((o.plane, 5)), "Plane not defined in current model"),
    (lambda m, o: m.model.create_permanent_load_case("P", "", o.group, PRIMARY, primary_effect=o.case),
     "Load group not defined in current model"),
    (lambda m, o: m.model.create_permanent_load_case("P", "", m.group, PRIMARY, primary_effect=o.case),
     "Primary effect load case not defined in current model"),
    (lambda m, o: m.model.create_result_class("R", [o.combination], [o.nonlinear]),
     "One or more load combinations not defined in current model"),
    (lambda m, o: m.model.create_result_class("R", [m.combination, m.combination], [o.nonlinear]),
     "One or more nonlinear load combinations not defined in current model"),
    (lambda m, o: m.model.create_point_moment_node(o.nodes[0], o.case, 1.0, PointMomentNode.Direction.X),
     "Node not defined in current model"),
    (lambda m, o: m.model.create_point_load("P", o.case, o.beam, None, None, 1.0), "Load case not defined in current model"),
    (lambda m, o: m.model.create_line_load_on_plane((o.plane, 5), 1.0, load_case=o.case),
     "Load case not defined in current model"),
])
def test_the_first_failing_check_is_reported(call, message):
    mine, other = Parts(), Parts()
    with pytest.raises(ValueError) as caught:
        call(mine, other)
    assert str(caught.value) == message
