"""Nodes, beams, cross links, arbitrary profiles, hinges and planes: stored values, checks and
records."""

import pytest

from korvath_object_wire import MAT, nodes, own, wire
from quenyx.external.korvath import object as ko



def section():
    return ko.RectangularCrossSection(1, "CS1", MAT, 0.2, 0.4)


def test_node_record_and_reassigned_coordinate():
    node = ko.Node(1, "K1", 0.0, 0.0, 3.5)
    assert wire(node) == {"Node": {"object_id": 1, "name": "K1", "x": 0.0, "y": 0.0, "z": 3.5}}
    node.z = 4
    assert own(node)["z"] == 4


def test_beam_records():
    n1, _, n3 = nodes(3)
    beam = ko.Beam(2, "B2", n1, n3, section(), 0)
    assert wire(beam) == {"Beam": {"object_id": 2, "name": "B2", "begin_node": 1, "end_node": 3,
                                   "cross_section": 1, "ez": 0}}
    assert beam.ez == 0.0 and beam.begin_node is n1 and beam.end_node is n3
    bare = ko.Beam(1, "B1", n1, n3, section())
    assert own(bare) == {"begin_node": 1, "end_node": 3, "cross_section": 1} and bare.ez == 0.0
    assert ko.Beam(1, "B1", n1, n3, section(), 0.25).ez == 0.25
    full = ko.Beam(1, "B1", n1, n3, section(), lcs_rotation=0.0, layer=ko.Layer(2, "L"))
    assert list(own(full).items())[-2:] == [("lcs_rotation", 0.0), ("layer", 2)]
    full.lcs_rotation = None
    assert "lcs_rotation" not in own(full)


def test_beam_without_ids_fails_when_written():
    with pytest.raises(AttributeError, match="object_id"):
        ko.Beam(1, "B", None, None, None)._serialize()


def test_cross_link_with_the_same_beam_twice():
    n1, n2 = nodes(2)
    beam = ko.Beam(6, "B6", n1, n2, section())
    assert own(ko.CrossLink(1, "CL1", beam, beam)) == {"beam_1": 6, "beam_2": 6}


def test_arbitrary_profile_with_spans():
    n1, n2 = nodes(2)
    beam = ko.Beam(3, "B3", n1, n2, section())
    cs2 = ko.CircularCrossSection(2, "CS2", MAT, 0.3)
    span = ko.ArbitraryProfileSpan(2.5, ko.ArbitraryProfileSpan.TypeOfCss.TWO_CSS, section(), cs2,
                                   ko.ArbitraryProfileSpan.Alignment.BOTTOM_RIGHT)
    assert not hasattr(span, "object_id")
    spans = [span]
    profile = ko.ArbitraryProfile(1, "AP1", beam, ko.ArbitraryProfile.CDef.RELATIVE, cs2, spans)
    span_record = {"length": 2.5, "type_of_css": 2, "cross_section_start": 1, "cross_section_end": 2, "alignment": 9}
    assert wire(profile) == {"ArbitraryProfile": {"object_id": 1, "name": "AP1", "beam": 3, "spans": [span_record],
                                                  "c_def": 1, "cross_section": 2}}
    copy = profile.spans
    copy.append(span)
    assert len(own(profile)["spans"]) == 1
    spans.append(span)  # the profile holds the caller's list
    assert own(profile)["spans"] == [span_record, span_record]
    empty = ko.ArbitraryProfile(2, "AP2", beam, ko.ArbitraryProfile.CDef.ABSOLUTE, cs2, [])
    assert own(empty)["spans"] == [] and own(empty)["c_def"] == 0


def test_hinge_on_beam_defaults_and_position_change():
    n1, n2 = nodes(2)
    beam = ko.Beam(2, "B2", n1, n2, section())
    hinge = ko.HingeOnBeam(1, "H1", beam, ko.HingeOnBeam.Position.BEGIN)
    assert own(hinge) == {"beam": 2, "position": 0, "freedom": [0] * 6, "stiffness": [0] * 6}
    assert hinge.freedom == (ko.HingeOnBeam.Freedom.FREE,) * 6 and hinge.stiffness == (0,) * 6
    hinge.position = ko.HingeOnBeam.Position.END
    assert own(hinge)["position"] == 1
    f = ko.HingeOnBeam.Freedom
    mixed = ko.HingeOnBeam(1, "H1", beam, ko.HingeOnBeam.Position.BOTH, f.RIGID, f.FREE, f.FLEXIBLE, f.FREE, f.FREE,
                           f.RIGID, 0, 0, 1e6, 0, 0, 2.5)
    assert mixed.freedom == (f.RIGID, f.FREE, f.FLEXIBLE, f.FREE, f.FREE, f.RIGID)
    assert own(mixed) == {"beam": 2, "position": 2, "freedom": [1, 0, 2, 0, 0, 1], "stiffness": [0, 0, 1e6, 0, 0, 2.5]}
    assert ko.HingeOnBeam.freedom.__doc__ == " ux, uy, uz, fix, fiy, fiz "


def square_plane(object_id=1, count=4):
    return ko.Plane(object_id, "P", 0.2, MAT, corner_nodes=nodes(count))


@pytest.mark.parametrize("number", [1, 2, 3, 4])
def test_hinge_on_plane_accepts_every_edge(number):
    plane = square_plane(3)
    hinge = ko.HingeOnPlane(1, "H", (plane, number))
    assert own(hinge) == {"edge": [3, number]} and hinge.plane is plane


@pytest.mark.parametrize("number", [0, 5, -1])
def test_hinge_on_plane_refuses_other_edge_numbers(number):
    with pytest.raises(ValueError, match=r"^edge must be between 1 and number of edges on plane \(4\)\.$"):
        ko.HingeOnPlane(1, "H", (square_plane(), number))


def test_hinge_on_plane_on_an_internal_edge_and_all_values():
    plane = square_plane(2)
    k1, k3 = plane.corner_nodes[0], plane.corner_nodes[2]
    edge = ko.InternalEdge(5, "E5", plane, k1, k3)
    f, cdef, origin = ko.HingeOnPlane.Freedom, ko.HingeOnPlane.CDef, ko.HingeOnPlane.Origin
    hinge = ko.HingeOnPlane(1, "H", edge, f.FLEXIBLE, 0.0, f.RIGID, None, None, None, f.FREE, 3.0,
                            cdef.ABSOLUTE, 0.0, 1.5, origin.FROM_END)
    assert hinge.plane is plane
    assert own(hinge) == {"edge": 5, "ux": 2, "stiffness_ux": 0.0, "uy": 1, "fix": 0, "stiffness_fix": 3.0,
                          "c_def": 0, "position_x1": 0.0, "position_x2": 1.5, "origin": 1}


@pytest.mark.parametrize("kwargs", [{"position_x1": 0.0}, {"position_x2": 1.0}, {}])
def test_hinge_on_plane_absolute_positions_must_both_be_set(kwargs):
    with pytest.raises(ValueError, match="^position_x1 and position_x2 must be set if c_def = CDef.ABSOLUTE$"):
        ko.HingeOnPlane(1, "H", (square_plane(), 1), c_def=ko.HingeOnPlane.CDef.ABSOLUTE, **kwargs)
    assert own(ko.HingeOnPlane(1, "H", (square_plane(), 1), c_def=ko.HingeOnPlane.CDef.RELATIVE)) == {
        "edge": [1, 1], "c_def": 1}


def test_hinge_on_plane_edge_given_as_list_fails_when_used():
    hinge = ko.HingeOnPlane(1, "H", [square_plane(), 9])
    with pytest.raises(AttributeError):
        hinge.plane
    with pytest.raises(AttributeError):
        hinge._serialize()


def test_rigid_arm_name_and_flags():
    n1, n2 = nodes(2)
    arm = ko.RigidArm(3, None, n1, n2, False, False)
    assert arm.name == "N3" and arm.master_node is n1
    assert own(arm) == {"master_node": 1, "slave_node": 2, "hinge_on_master": False, "hinge_on_slave": False}
    assert ko.RigidArm(3, "", n1, n2, True, False).name == ""


# ---- planes, openings, internal edges -------------------------------------------------------

def test_plane_with_only_required_arguments():
    plane = ko.Plane(1, "P1", 0.3, MAT)
    assert wire(plane) == {"Plane": {"object_id": 1, "name": "P1", "material": {"id": 1, "name": "C30/37"},
                                     "thickness": 0.3, "corner_nodes": [], "internal_nodes": []}}
    assert plane.swap_orientation is False and plane.lcs_rotation == 0.0 and plane.corner_nodes == []


def test_plane_full_record_in_key_order():
    corners = nodes(3)
    inner = [ko.Node(9, "K9", 0.5, 0.5, 0)]
    ortho = ko.Orthotropy(4, "O4", MAT, 0.3)
    plane = ko.Plane(2, "P2", 0.3, MAT, plane_type=ko.Plane.Type.WALL, layer=ko.Layer(5, "L5"),
                     corner_nodes=corners, internal_nodes=inner, swap_orientation=False, lcs_rotation=0,
                     fem_model=ko.Plane.FEMModel.ORTHOTROPIC, orthotropy=ortho, center_node=corners[0],
                     vertex_node=corners[1], axis=(0.0, 0.0, 1.0))
    assert own(plane) == {"material": {"id": 1, "name": "C30/37"}, "thickness": 0.3, "corner_nodes": [1, 2, 3],
                          "internal_nodes": [9], "layer": 5, "plane_type": 1, "swap_orientation": False,
                          "lcs_rotation": 0, "fem_model": 1, "orthotropy": 4, "center_node": 1, "vertex_node": 2,
                          "axis": [0.0, 0.0, 1.0]}
    assert list(own(plane))[4:6] == ["layer", "plane_type"]
    assert plane.lcs_rotation == 0.0 and plane.swap_orientation is False


def test_plane_lists():
    corners = nodes(4)
    plane = ko.Plane(1, "P", 0.2, MAT, corner_nodes=corners)
    assert plane._corner_nodes is corners
    copy = plane.corner_nodes
    copy.pop()
    assert own(plane)["corner_nodes"] == [1, 2, 3, 4]
    given = []
    assert ko.Plane(1, "P", 0.2, MAT, corner_nodes=given)._corner_nodes is not given
    plane.thickness = 0.25
    assert own(plane)["thickness"] == 0.25


def test_plane_orthotropic_model_needs_orthotropy():
    with pytest.raises(ValueError, match="^orthotropy must be defined when fem_model = FEMModel.ORTHOTROPIC$"):
        ko.Plane(1, "P", 0.2, MAT, fem_model=ko.Plane.FEMModel.ORTHOTROPIC)
    isotropic = ko.Plane(1, "P", 0.2, MAT, fem_model=ko.Plane.FEMModel.ISOTROPIC, orthotropy=ko.Orthotropy(2, "O", MAT, 1))
    assert own(isotropic)["fem_model"] == 0 and own(isotropic)["orthotropy"] == 2


def test_open_slab():
    plane = square_plane(3)
    corners = nodes(3)
    slab = ko.OpenSlab(1, "S1", plane, corners)
    assert own(slab) == {"plane": 3, "corner_nodes": [1, 2, 3]} and slab.plane is plane
    assert slab.corner_nodes == corners and slab.corner_nodes is not corners


def test_internal_edge_checks_its_nodes():
    corners = nodes(3)
    inner = ko.Node(8, "K8", 0.1, 0.1, 0)
    plane = ko.Plane(4, "P4", 0.2, MAT, corner_nodes=corners, internal_nodes=[inner])
    edge = ko.InternalEdge(1, "E1", plane, corners[0], inner)
    assert own(edge) == {"plane": 4, "node_1": 1, "node_2": 8}
    assert edge.plane is plane and edge.node_1 is corners[0] and edge.node_2 is inner
    ko.InternalEdge(2, "E2", plane, corners[1], corners[1])
    twin = ko.Node(1, "K1", 1.0, 0.0, 0.0)
    with pytest.raises(ValueError, match="^Node 1 is not found as a corner or internal node of the plane$"):
        ko.InternalEdge(3, "E3", plane, twin, twin)
    with pytest.raises(ValueError, match="^Node 2 is not found as a corner or internal node of the plane$"):
        ko.InternalEdge(3, "E3", plane, inner, twin)
    centre = ko.Node(20, "C", 0, 0, 0)
    circular = ko.Plane(5, "P5", 0.2, MAT, center_node=centre, vertex_node=corners[0], axis=(0, 0, 1))
    with pytest.raises(ValueError, match="Node 1"):
        ko.InternalEdge(4, "E4", circular, centre, corners[0])
