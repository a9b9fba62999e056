// Nodes, beams, cross links, arbitrary profiles with their spans, hinges and planes.
#include "module.h"

namespace korvath {
using namespace rows;

// Registers the structural parts through one table. ArbitraryProfileSpan is the odd one out: it
// has no object_id or name, its .bases and .base_args are empty and its record is its own,
// starting at length. It is not referred to by an id but sits inside the spans list of
// ArbitraryProfile, whose field has no ID kind, unlike beam and cross_section beside it. Giving
// the span an identity would mean changing its signature, its base settings and how the profile
// records it.
void init_members(qx::Module& m) {
    // HingeOnBeam packs twelve arguments into two lists of six, _freedom and _stiffness, both
    // ordered ux, uy, uz, fix, fiy, fiz. Index 3 is thus freedom_fix in one and stiffness_fix in
    // the other, and reordering only one list would pair values with the wrong direction. With no
    // optional arguments given, the lists hold six times Freedom.FREE and six zeros. HingeOnPlane
    // keeps its values as separate optional attributes and has none for fiy and fiz. In Beam, ez
    // has 0.0 as its property fallback, while the record field is marked SET.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "Node",
         .init = {.signature = "(self, object_id: int, name: str, x: float, y: float, z: float)",
                  .factory = "create_node"},
         .fields = {{"x"}, {"y"}, {"z"}}},

        {.name = "Beam",
         .init = {.signature = "(self, object_id: int, name: str, begin_node: Node, end_node: Node, "
                               "cross_section: CrossSection, ez: float = None, lcs_rotation: float = None, "
                               "layer: Layer = None)",
                  .factory = "create_beam",
                  .store = "_begin_node _end_node _cross_section _ez lcs_rotation _layer"},
         .props = {{"begin_node", PropKind::Attr, "Node"},
                   {"end_node", PropKind::Attr, "Node"},
                   {"cross_section", PropKind::Attr, "CrossSection"},
                   {"ez", PropKind::TruthyOr, "float", "0.0"}},
         .fields = {{"begin_node", ID},
                    {"end_node", ID},
                    {"cross_section", ID},
                    {"ez", S, SET},
                    {"lcs_rotation", S, SET},
                    {"layer", ID, SET}}},

        {.name = "CrossLink",
         .init = {.signature = "(self, object_id: int, name: str, beam_1: Beam, beam_2: Beam)",
                  .factory = "create_cross_link"},
         .fields = {{"beam_1", ID}, {"beam_2", ID}}},

        {.name = "ArbitraryProfileSpan",
         .bases = "",
         .init = {.signature = "(self, length: float, type_of_css: TypeOfCss, cross_section_start: CrossSection, "
                               "cross_section_end: CrossSection, alignment: Alignment)",
                  .factory = "create_arbitrary_profile_span",
                  .base_args = "",
                  .store = "length type_of_css _cross_section_start _cross_section_end alignment"},
         .props = {{"cross_section_start", PropKind::Attr, "CrossSection"},
                   {"cross_section_end", PropKind::Attr, "CrossSection"}},
         .fields =
             {{"length"}, {"type_of_css", V}, {"cross_section_start", ID}, {"cross_section_end", ID}, {"alignment", V}},
         .record = Record::Own},

        {.name = "ArbitraryProfile",
         .init = {.signature =
                      "(self, object_id: int, name: str, beam: Beam, c_def: CDef, cross_section: CrossSection, "
                      "spans: List[ArbitraryProfileSpan])",
                  .factory = "create_arbitrary_profile",
                  .store = "_beam c_def _cross_section _spans"},
         .props = {{"beam", PropKind::Attr, "Beam"},
                   {"cross_section", PropKind::Attr, "CrossSection"},
                   {"spans", PropKind::ListCopy, "List[ArbitraryProfileSpan]"}},
         .fields = {{"beam", ID}, {"spans"}, {"c_def", V}, {"cross_section", ID}}},

        {.name = "HingeOnBeam",
         .init = {.signature = "(self, object_id: int, name: str, beam: Beam, position: Position, "
                               "freedom_ux: Freedom = Freedom.FREE, freedom_uy: Freedom = Freedom.FREE, "
                               "freedom_uz: Freedom = Freedom.FREE, freedom_fix: Freedom = Freedom.FREE, "
                               "freedom_fiy: Freedom = Freedom.FREE, freedom_fiz: Freedom = Freedom.FREE, "
                               "stiffness_ux: float = 0, stiffness_uy: float = 0, stiffness_uz: float = 0, "
                               "stiffness_fix: float = 0, stiffness_fiy: float = 0, stiffness_fiz: float = 0)",
                  .factory = "create_hinge_on_beam",
                  .store =
                      "_beam position _freedom=[freedom_ux,freedom_uy,freedom_uz,freedom_fix,freedom_fiy,freedom_fiz] "
                      "_stiffness=[stiffness_ux,stiffness_uy,stiffness_uz,stiffness_fix,stiffness_fiy,stiffness_fiz]"},
         .props = {{"beam", PropKind::Attr, "Beam"},
                   {.name = "freedom",
                    .kind = PropKind::TupleOf,
                    .ret = "Tuple['HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', "
                           "'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom']",
                    .source = "_freedom",
                    .doc = " ux, uy, uz, fix, fiy, fiz "},
                   {.name = "stiffness",
                    .kind = PropKind::TupleOf,
                    .ret = "Tuple[float, float, float, float, float, float]",
                    .source = "_stiffness",
                    .doc = " ux, uy, uz, fix, fiy, fiz "}},
         .fields = {{"beam", ID},
                    {"position", V},
                    {"freedom", VS, ALWAYS, "_freedom"},
                    {"stiffness", S, ALWAYS, "_stiffness"}}},

        {.name = "HingeOnPlane",
         .init = {.signature = "(self, object_id: int, name: str, edge: Union[Tuple['Plane', int], 'InternalEdge'], "
                               "ux: Freedom = None, stiffness_ux: float = None, uy: Freedom = None, "
                               "stiffness_uy: float = None, uz: Freedom = None, stiffness_uz: float = None, "
                               "fix: Freedom = None, stiffness_fix: float = None, c_def: CDef = None, "
                               "position_x1: float = None, position_x2: float = None, origin: Origin = None)",
                  .factory = "create_hinge_on_plane",
                  .store = "_edge _ux _uy _uz _fix _stiffness_ux _stiffness_uy _stiffness_uz _stiffness_fix _c_def "
                           "_position_x1 _position_x2 _origin",
                  .after_base = "edge_number absolute_positions"},
         .props = {{.name = "plane", .kind = PropKind::Attr, .ret = "'Plane'", .source = "_edge", .form = edge_plane}},
         .fields = {{"edge", EDGE},
                    {"ux", V, SET},
                    {"stiffness_ux", S, SET},
                    {"uy", V, SET},
                    {"stiffness_uy", S, SET},
                    {"uz", V, SET},
                    {"stiffness_uz", S, SET},
                    {"fix", V, SET},
                    {"stiffness_fix", S, SET},
                    {"c_def", V, SET},
                    {"position_x1", S, SET},
                    {"position_x2", S, SET},
                    {"origin", V, SET}}},

        {.name = "Plane",
         .init =
             {.signature = "(self, object_id: int, name: str, thickness: float, material: Material, *, "
                           "plane_type: Type = None, layer: Layer = None, corner_nodes: List[Node] = None, "
                           "internal_nodes: List[Node] = None, swap_orientation: bool = None, "
                           "lcs_rotation: float = None, fem_model: FEMModel = None, orthotropy: 'Orthotropy' = None, "
                           "center_node: Node = None, vertex_node: Node = None, "
                           "axis: Tuple[float, float, float] = None)",
              .doc = "Do not use this __init__ directly, but create the object by :meth:`~.korvath.Model.create_plane` "
                     "or :meth:`~.korvath.Model.create_circular_plane`",
              .store = "_layer material plane_type thickness _corner_nodes=corner_nodes|[] "
                       "_internal_nodes=internal_nodes|[] _swap_orientation _lcs_rotation _fem_model _orthotropy "
                       "_center_node _vertex_node _axis",
              .after_base = "plane"},
         .props = {{"corner_nodes", PropKind::ListCopy, "List[Node]"},
                   {"internal_nodes", PropKind::ListCopy, "List[Node]"},
                   {"swap_orientation", PropKind::TruthyOr, "bool", "False"},
                   {"lcs_rotation", PropKind::TruthyOr, "float", "0.0"}},
         .fields = {{"material"},
                    {"thickness"},
                    {"corner_nodes", IDS},
                    {"internal_nodes", IDS},
                    {"layer", ID, SET},
                    {"plane_type", V, SET},
                    {"swap_orientation", S, SET},
                    {"lcs_rotation", S, SET},
                    {"fem_model", V, SET},
                    {"orthotropy", ID, SET},
                    {"center_node", ID, SET},
                    {"vertex_node", ID, SET},
                    {"axis", S, SET}}},
    };
    // The Plane row names no factory, and its doc text points to two creating methods instead. Its
    // node lists default to None in the signature and are stored as an empty list in that case,
    // because a list used as a Python default would be shared by all calls. A plane created
    // without corner_nodes therefore holds [], and the two node fields need no SET mark, unlike
    // the other optional ones. Arguments after material are keyword-only, so new ones can be added
    // there without shifting positions in existing calls.
    build(m, *table);
}

}  // namespace korvath
