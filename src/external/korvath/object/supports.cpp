// Surface supports, openings, internal edges, point supports, rigid arms and sections on beams.
#include "module.h"

namespace korvath {
using namespace rows;

// Declares seven classes that tie supports, openings, edges, arms and sections to objects already
// in the model. Each instance holds the planes, nodes, beam or subsoil it was given as objects,
// but its record refers to them by object_id through ID or IDS, so no referenced object is written
// out in full. Enumeration members go through V, and plain numbers are written as they are.
// Behaviour that a row can't express is named as a hook: after_base for InternalEdge and
// PointSupportLine, check for RigidArm.
void init_supports(qx::Module& m) {
    // PointSupport lists its stored names singly, as only node and angle take the underscore,
    // while "_*" covers rows where all do. Its constraint is no parameter but the constant
    // Constraint.CUSTOM. TRUTHY on angle drops None and an empty tuple, yet (0.0, 0.0, 0.0) is a
    // non-empty tuple and is written. SET tests for None only, so a 0 or 0.0 counts as given. In
    // PointSupportLine, freedom and stiffness each draw on six attributes from one comma-separated
    // source; both lists must keep the order x, y, z, rx, ry, rz, or a stiffness would sit beside
    // the wrong direction.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "SurfaceSupportSurface",
         .init = {.signature = "(self, object_id: int, name: str, plane: Plane, subsoil: Subsoil)",
                  .factory = "create_surface_support",
                  .store = "_*"},
         .props = {{"plane", PropKind::Attr, "Plane"}, {"subsoil", PropKind::Attr, "Subsoil"}},
         .fields = {{"plane", ID}, {"subsoil", ID}}},

        {.name = "OpenSlab",
         .init = {.signature = "(self, object_id: int, name: str, plane: Plane, corner_nodes: List[Node])",
                  .factory = "create_open_slab",
                  .store = "_*"},
         .props = {{"plane", PropKind::Attr, "Plane"}, {"corner_nodes", PropKind::ListCopy, "List[Node]"}},
         .fields = {{"plane", ID}, {"corner_nodes", IDS}}},

        {.name = "InternalEdge",
         .init = {.signature = "(self, object_id: int, name: str, plane: Plane, node_1: Node, node_2: Node)",
                  .factory = "create_internal_edge",
                  .store = "_*",
                  .after_base = "internal_edge"},
         .props = {{"plane", PropKind::Attr, "Plane"},
                   {"node_1", PropKind::Attr, "Node"},
                   {"node_2", PropKind::Attr, "Node"}},
         .fields = {{"plane", ID}, {"node_1", ID}, {"node_2", ID}}},

        {.name = "PointSupport",
         .init = {.signature = "(self, object_id: int, name: str, node: Node, spring_type: Type, "
                               "freedom: Tuple[Freedom, Freedom, Freedom, Freedom, Freedom, Freedom], "
                               "stiffness: Tuple[float, float, float, float, float, float], c_sys: CSys, "
                               "default_size: float = 0.2, angle: Tuple[float, float, float] = None)",
                  .factory = "create_point_support",
                  .store = "_node spring_type freedom stiffness default_size c_sys _angle"},
         .props = {{"node", PropKind::Attr, "Node"},
                   {"constraint", PropKind::Const, "'PointSupport.Constraint'", "Constraint.CUSTOM"}},
         .fields = {{"node", ID},
                    {"constraint", V},
                    {"spring_type", V},
                    {"freedom", VS},
                    {"stiffness"},
                    {"default_size"},
                    {"c_sys", V},
                    {"angle", S, TRUTHY}}},

        {.name = "PointSupportLine",
         .init = {.signature = "(self, object_id: int, name: str, beam: Beam, x: 'PointSupportLine.Freedom' = None, "
                               "stiffness_x: float = None, y: 'PointSupportLine.Freedom' = None, "
                               "stiffness_y: float = None, z: 'PointSupportLine.Freedom' = None, "
                               "stiffness_z: float = None, rx: 'PointSupportLine.Freedom' = None, "
                               "stiffness_rx: float = None, ry: 'PointSupportLine.Freedom' = None, "
                               "stiffness_ry: float = None, rz: 'PointSupportLine.Freedom' = None, "
                               "stiffness_rz: float = None, default_size: float = None, "
                               "c_sys: 'PointSupportLine.CSys' = None, c_def: 'PointSupportLine.CDef' = None, "
                               "position_x: float = None, origin: 'PointSupportLine.Origin' = None, "
                               "repeat: int = None, delta_x: float = None)",
                  .factory = "create_point_support_on_beam",
                  .store =
                      "_beam _x _y _z _rx _ry _rz _stiffness_x _stiffness_y _stiffness_z _stiffness_rx "
                      "_stiffness_ry _stiffness_rz _default_size _c_sys _c_def _position_x _origin _repeat _delta_x",
                  .after_base = "point_support_line"},
         .fields = {{"beam", ID},
                    {"freedom", V6, ANY, "_x,_y,_z,_rx,_ry,_rz"},
                    {"stiffness", S6, ANY,
                     "_stiffness_x,_stiffness_y,_stiffness_z,_stiffness_rx,_stiffness_ry,_stiffness_rz"},
                    {"default_size", S, SET},
                    {"c_sys", V, SET},
                    {"c_def", V, SET},
                    {"position_x", S, SET},
                    {"origin", V, SET},
                    {"repeat", S, SET},
                    {"delta_x", S, SET}}},

        {.name = "RigidArm",
         .init = {.signature = "(self, object_id: int, name: str, master_node: Node, slave_node: Node, "
                               "hinge_on_master: bool, hinge_on_slave: bool)",
                  .factory = "create_rigid_arm",
                  .store = "_master_node _slave_node hinge_on_master hinge_on_slave",
                  .check = "rigid_arm_name"},
         .props = {{"master_node", PropKind::Attr, "Node"}, {"slave_node", PropKind::Attr, "Node"}},
         .fields = {{"master_node", ID}, {"slave_node", ID}, {"hinge_on_master"}, {"hinge_on_slave"}}},

        {.name = "SectionOnBeam",
         .init = {.signature = "(self, object_id: int, name: str, beam: Beam, c_def: CDef, position_x: float, "
                               "origin: Origin, repeat: int, delta_x: float)",
                  .factory = "create_section_on_beam",
                  .store = "_beam c_def position_x origin repeat delta_x"},
         .props = {{"beam", PropKind::Attr, "Beam"}},
         .fields = {{"beam", ID}, {"c_def", V}, {"position_x"}, {"origin", V}, {"repeat"}, {"delta_x"}}},
    };
    // Node and Plane have to be bound before this call, which holds because module.cpp runs
    // init_members earlier. Signatures, stored names, field sources and hook names are all strings
    // here, so the compiler doesn't notice when one of them no longer matches the others; change a
    // parameter name in each string of its row.
    build(m, *table);
}

}  // namespace korvath
