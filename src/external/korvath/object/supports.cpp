// Surface supports, openings, internal edges, point supports, rigid arms and sections on beams.
#include "module.h"

namespace korvath {
using namespace rows;

void init_supports(qx::Module& m) {
    static const std::vector<Row> table = {
        {"SurfaceSupportSurface", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, plane: Plane, subsoil: Subsoil)", "create_surface_support", nullptr,
          "object_id name", "_plane _subsoil"},
         {{"plane", PropKind::Attr, "_plane", "Plane"}, {"subsoil", PropKind::Attr, "_subsoil", "Subsoil"}},
         {{"plane", "_plane", ID}, {"subsoil", "_subsoil", ID}}},

        {"OpenSlab", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, plane: Plane, corner_nodes: List[Node])", "create_open_slab", nullptr,
          "object_id name", "_plane _corner_nodes"},
         {{"plane", PropKind::Attr, "_plane", "Plane"},
          {"corner_nodes", PropKind::ListCopy, "_corner_nodes", "List[Node]"}},
         {{"plane", "_plane", ID}, {"corner_nodes", "_corner_nodes", IDS}}},

        {"InternalEdge", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, plane: Plane, node_1: Node, node_2: Node)", "create_internal_edge",
          nullptr, "object_id name", "_plane _node_1 _node_2", {}, {hooks::internal_edge}},
         {{"plane", PropKind::Attr, "_plane", "Plane"},
          {"node_1", PropKind::Attr, "_node_1", "Node"},
          {"node_2", PropKind::Attr, "_node_2", "Node"}},
         {{"plane", "_plane", ID}, {"node_1", "_node_1", ID}, {"node_2", "_node_2", ID}}},

        {"PointSupport", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, node: Node, spring_type: Type, "
          "freedom: Tuple[Freedom, Freedom, Freedom, Freedom, Freedom, Freedom], "
          "stiffness: Tuple[float, float, float, float, float, float], c_sys: CSys, default_size: float = 0.2, "
          "angle: Tuple[float, float, float] = None)",
          "create_point_support", nullptr, "object_id name", "_node spring_type freedom stiffness default_size c_sys _angle"},
         {{"node", PropKind::Attr, "_node", "Node"},
          {"constraint", PropKind::Const, nullptr, "'PointSupport.Constraint'", "Constraint.CUSTOM"}},
         {{"node", "_node", ID},
          {"constraint", "constraint", V},
          {"spring_type", "spring_type", V},
          {"freedom", "freedom", VS},
          {"stiffness", "stiffness"},
          {"default_size", "default_size"},
          {"c_sys", "c_sys", V},
          {"angle", "_angle", S, TRUTHY}}},

        {"PointSupportLine", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, beam: Beam, x: 'PointSupportLine.Freedom' = None, "
          "stiffness_x: float = None, y: 'PointSupportLine.Freedom' = None, stiffness_y: float = None, "
          "z: 'PointSupportLine.Freedom' = None, stiffness_z: float = None, rx: 'PointSupportLine.Freedom' = None, "
          "stiffness_rx: float = None, ry: 'PointSupportLine.Freedom' = None, stiffness_ry: float = None, "
          "rz: 'PointSupportLine.Freedom' = None, stiffness_rz: float = None, default_size: float = None, "
          "c_sys: 'PointSupportLine.CSys' = None, c_def: 'PointSupportLine.CDef' = None, position_x: float = None, "
          "origin: 'PointSupportLine.Origin' = None, repeat: int = None, delta_x: float = None)",
          "create_point_support_on_beam", nullptr, "object_id name",
          "_beam _x _y _z _rx _ry _rz _stiffness_x _stiffness_y _stiffness_z _stiffness_rx _stiffness_ry "
          "_stiffness_rz _default_size _c_sys _c_def _position_x _origin _repeat _delta_x",
          {}, {hooks::point_support_line}},
         {},
         {{"beam", "_beam", ID},
          {"freedom", "_x,_y,_z,_rx,_ry,_rz", V6, ANY},
          {"stiffness", "_stiffness_x,_stiffness_y,_stiffness_z,_stiffness_rx,_stiffness_ry,_stiffness_rz", S6, ANY},
          {"default_size", "_default_size", S, SET},
          {"c_sys", "_c_sys", V, SET},
          {"c_def", "_c_def", V, SET},
          {"position_x", "_position_x", S, SET},
          {"origin", "_origin", V, SET},
          {"repeat", "_repeat", S, SET},
          {"delta_x", "_delta_x", S, SET}}},

        {"RigidArm", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, "
          "hinge_on_slave: bool)",
          "create_rigid_arm", nullptr, "object_id name", "_master_node _slave_node hinge_on_master hinge_on_slave",
          {hooks::rigid_arm_name}},
         {{"master_node", PropKind::Attr, "_master_node", "Node"},
          {"slave_node", PropKind::Attr, "_slave_node", "Node"}},
         {{"master_node", "_master_node", ID},
          {"slave_node", "_slave_node", ID},
          {"hinge_on_master", "hinge_on_master"},
          {"hinge_on_slave", "hinge_on_slave"}}},

        {"SectionOnBeam", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, beam: Beam, c_def: CDef, position_x: float, origin: Origin, "
          "repeat: int, delta_x: float)",
          "create_section_on_beam", nullptr, "object_id name", "_beam c_def position_x origin repeat delta_x"},
         {{"beam", PropKind::Attr, "_beam", "Beam"}},
         {{"beam", "_beam", ID},
          {"c_def", "c_def", V},
          {"position_x", "position_x"},
          {"origin", "origin", V},
          {"repeat", "repeat"},
          {"delta_x", "delta_x"}}},
    };
    build(m, table);
}

}  // namespace korvath
