// Nodes, beams, cross links, arbitrary profiles with their spans, hinges and planes.
#include "module.h"

namespace korvath {
using namespace rows;

void init_members(qx::Module& m) {
    static const std::vector<Row> table = {
        {"Node", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, x: float, y: float, z: float)", "create_node", nullptr, "object_id name",
          "x y z"},
         {},
         {{"x", "x"}, {"y", "y"}, {"z", "z"}}},

        {"Beam", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, begin_node: Node, end_node: Node, cross_section: CrossSection, "
          "ez: float = None, lcs_rotation: float = None, layer: Layer = None)",
          "create_beam", nullptr, "object_id name", "_begin_node _end_node _cross_section _ez lcs_rotation _layer"},
         {{"begin_node", PropKind::Attr, "_begin_node", "Node"},
          {"end_node", PropKind::Attr, "_end_node", "Node"},
          {"cross_section", PropKind::Attr, "_cross_section", "CrossSection"},
          {"ez", PropKind::TruthyOr, "_ez", "float", "0.0"}},
         {{"begin_node", "_begin_node", ID},
          {"end_node", "_end_node", ID},
          {"cross_section", "_cross_section", ID},
          {"ez", "_ez", S, SET},
          {"lcs_rotation", "lcs_rotation", S, SET},
          {"layer", "_layer", ID, SET}}},

        {"CrossLink", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, beam_1: Beam, beam_2: Beam)", "create_cross_link", nullptr,
          "object_id name", "beam_1 beam_2"},
         {},
         {{"beam_1", "beam_1", ID}, {"beam_2", "beam_2", ID}}},

        {"ArbitraryProfileSpan", nullptr, nullptr,
         {"(self, length: float, type_of_css: TypeOfCss, cross_section_start: CrossSection, "
          "cross_section_end: CrossSection, alignment: Alignment)",
          "create_arbitrary_profile_span", nullptr, nullptr,
          "length type_of_css _cross_section_start _cross_section_end alignment"},
         {{"cross_section_start", PropKind::Attr, "_cross_section_start", "CrossSection"},
          {"cross_section_end", PropKind::Attr, "_cross_section_end", "CrossSection"}},
         {{"length", "length"},
          {"type_of_css", "type_of_css", V},
          {"cross_section_start", "_cross_section_start", ID},
          {"cross_section_end", "_cross_section_end", ID},
          {"alignment", "alignment", V}},
         Record::Own},

        {"ArbitraryProfile", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, beam: Beam, c_def: CDef, cross_section: CrossSection, "
          "spans: List[ArbitraryProfileSpan])",
          "create_arbitrary_profile", nullptr, "object_id name", "_beam c_def _cross_section _spans"},
         {{"beam", PropKind::Attr, "_beam", "Beam"},
          {"cross_section", PropKind::Attr, "_cross_section", "CrossSection"},
          {"spans", PropKind::ListCopy, "_spans", "List[ArbitraryProfileSpan]"}},
         {{"beam", "_beam", ID}, {"spans", "_spans"}, {"c_def", "c_def", V}, {"cross_section", "_cross_section", ID}}},

        {"HingeOnBeam", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, beam: Beam, position: Position, freedom_ux: Freedom = Freedom.FREE, "
          "freedom_uy: Freedom = Freedom.FREE, freedom_uz: Freedom = Freedom.FREE, "
          "freedom_fix: Freedom = Freedom.FREE, freedom_fiy: Freedom = Freedom.FREE, "
          "freedom_fiz: Freedom = Freedom.FREE, stiffness_ux: float = 0, stiffness_uy: float = 0, "
          "stiffness_uz: float = 0, stiffness_fix: float = 0, stiffness_fiy: float = 0, stiffness_fiz: float = 0)",
          "create_hinge_on_beam", nullptr, "object_id name",
          "_beam position _freedom=[freedom_ux,freedom_uy,freedom_uz,freedom_fix,freedom_fiy,freedom_fiz] "
          "_stiffness=[stiffness_ux,stiffness_uy,stiffness_uz,stiffness_fix,stiffness_fiy,stiffness_fiz]"},
         {{"beam", PropKind::Attr, "_beam", "Beam"},
          {"freedom", PropKind::TupleOf, "_freedom",
           "Tuple['HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', "
           "'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom']",
           nullptr, nullptr, " ux, uy, uz, fix, fiy, fiz "},
          {"stiffness", PropKind::TupleOf, "_stiffness", "Tuple[float, float, float, float, float, float]", nullptr,
           nullptr, " ux, uy, uz, fix, fiy, fiz "}},
         {{"beam", "_beam", ID}, {"position", "position", V}, {"freedom", "_freedom", VS}, {"stiffness", "_stiffness"}}},

        {"HingeOnPlane", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, edge: Union[Tuple['Plane', int], 'InternalEdge'], ux: Freedom = None, "
          "stiffness_ux: float = None, uy: Freedom = None, stiffness_uy: float = None, uz: Freedom = None, "
          "stiffness_uz: float = None, fix: Freedom = None, stiffness_fix: float = None, c_def: CDef = None, "
          "position_x1: float = None, position_x2: float = None, origin: Origin = None)",
          "create_hinge_on_plane", nullptr, "object_id name",
          "_edge _ux _uy _uz _fix _stiffness_ux _stiffness_uy _stiffness_uz _stiffness_fix _c_def _position_x1 "
          "_position_x2 _origin",
          {}, {hooks::edge_number, hooks::absolute_positions}},
         {{"plane", PropKind::EdgePlane, "_edge", "'Plane'"}},
         {{"edge", "_edge", EDGE},
          {"ux", "_ux", V, SET},
          {"stiffness_ux", "_stiffness_ux", S, SET},
          {"uy", "_uy", V, SET},
          {"stiffness_uy", "_stiffness_uy", S, SET},
          {"uz", "_uz", V, SET},
          {"stiffness_uz", "_stiffness_uz", S, SET},
          {"fix", "_fix", V, SET},
          {"stiffness_fix", "_stiffness_fix", S, SET},
          {"c_def", "_c_def", V, SET},
          {"position_x1", "_position_x1", S, SET},
          {"position_x2", "_position_x2", S, SET},
          {"origin", "_origin", V, SET}}},

        {"Plane", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, thickness: float, material: Material, *, plane_type: Type = None, "
          "layer: Layer = None, corner_nodes: List[Node] = None, internal_nodes: List[Node] = None, "
          "swap_orientation: bool = None, lcs_rotation: float = None, fem_model: FEMModel = None, "
          "orthotropy: 'Orthotropy' = None, center_node: Node = None, vertex_node: Node = None, "
          "axis: Tuple[float, float, float] = None)",
          nullptr,
          "Do not use this __init__ directly, but create the object by :meth:`~.korvath.Model.create_plane` or "
          ":meth:`~.korvath.Model.create_circular_plane`",
          "object_id name",
          "_layer material plane_type thickness _corner_nodes=corner_nodes|[] _internal_nodes=internal_nodes|[] "
          "_swap_orientation _lcs_rotation _fem_model _orthotropy _center_node _vertex_node _axis",
          {}, {hooks::plane}},
         {{"corner_nodes", PropKind::ListCopy, "_corner_nodes", "List[Node]"},
          {"internal_nodes", PropKind::ListCopy, "_internal_nodes", "List[Node]"},
          {"swap_orientation", PropKind::TruthyOr, "_swap_orientation", "bool", "False"},
          {"lcs_rotation", PropKind::TruthyOr, "_lcs_rotation", "float", "0.0"}},
         {{"material", "material"},
          {"thickness", "thickness"},
          {"corner_nodes", "_corner_nodes", IDS},
          {"internal_nodes", "_internal_nodes", IDS},
          {"layer", "_layer", ID, SET},
          {"plane_type", "plane_type", V, SET},
          {"swap_orientation", "_swap_orientation", S, SET},
          {"lcs_rotation", "_lcs_rotation", S, SET},
          {"fem_model", "_fem_model", V, SET},
          {"orthotropy", "_orthotropy", ID, SET},
          {"center_node", "_center_node", ID, SET},
          {"vertex_node", "_vertex_node", ID, SET},
          {"axis", "_axis", S, SET}}},
    };
    build(m, table);
}

}  // namespace korvath
