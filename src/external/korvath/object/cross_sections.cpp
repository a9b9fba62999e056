// The cross-sections and the elements of a general cross-section.
#include "module.h"

namespace korvath {
using namespace rows;

namespace {

// Expands to a comma-separated run of string literals for a braced list. The signature and the
// record fields are both made from it, so a value added here reaches both under the same spelling
// and in the same order.
#define QX_SECTION_VALUES                                                                                            \
    "A", "Ay", "Az", "AL", "AD", "cYUCS", "cZUCS", "alpha", "Iy", "Iz", "Wely", "Welz", "Wply", "Wplz", "Mply_plus", \
        "Mply_min", "Mplz_plus", "Mplz_min", "dy", "dz", "It", "Iw", "beta_y", "beta_z"

// The 24 keyword-only values of a numerical cross-section: parameters and record fields.
struct Numerical {
    // The text ends in a bare asterisk, after which Python parameters are keyword-only. The values
    // are appended behind it, so the asterisk must stay last here.
    std::string signature = "(self, object_id: int, name: str, material: Material, *";
    // The material comes before the 24 values, as in the other concrete cross-sections. The
    // object_id and name are left out because KorvathObject writes them.
    std::vector<Field> fields = {{"material"}};
    Numerical() {
        for (const char* n : {QX_SECTION_VALUES}) {
            // Each turn adds its own leading comma, so no separator has to be trimmed: after the
            // first two turns the text ends in "*, A: float = None, Ay: float = None". The default
            // None lets a caller leave out any of the values.
            signature += std::string(", ") + n + ": float = None";
            fields.push_back({n, S, SET});
        }
        // The closing parenthesis completes the signature, so nothing may be appended after the
        // constructor has run.
        signature += ")";
    }
};
#undef QX_SECTION_VALUES

}  // namespace

void init_cross_sections(qx::Module& m) {
    // Must be declared before the table, whose NumericalCrossSection row takes a pointer into this
    // signature and reads these fields. As a static it also outlives the call, which keeps the
    // character pointer valid.
    static const qx::Forever<Numerical> numerical;
    // A base stands before the rows that name it in bases: CrossSection first,
    // ComposedCrossSection before CircularComposedCrossSection. The two abstract rows name no
    // factory. base_args lists the parameters of the base's own signature, which is why
    // CircularComposedCrossSection has material_2 there as well. GeneralCrossSectionElement has an
    // empty bases, takes no object_id and uses Record::Own; it stands before GeneralCrossSection,
    // whose signature refers to it. The Section and Type named in the signatures are the nested
    // enumerations declared in enum_rows() for the same owners, so a class renamed here must be
    // renamed there too.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "CrossSection",
         .doc = " Abstract base class of all cross sections. ",
         .init = {.signature = "(self, object_id: int, name: str, material: Material)", .abstract = true},
         .record = Record::Inherited},

        {.name = "RectangularCrossSection",
         .bases = "CrossSection",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, width: float, height: float)",
                  .factory = "create_rectangular_cross_section",
                  .base_args = "object_id name material"},
         .fields = {{"material"}, {"width"}, {"height"}}},

        {.name = "CircularCrossSection",
         .bases = "CrossSection",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, diameter: float)",
                  .factory = "create_circular_cross_section",
                  .base_args = "object_id name material"},
         .fields = {{"material"}, {"diameter"}}},

        {.name = "CircularHollowCrossSection",
         .bases = "CrossSection",
         .init = {.signature =
                      "(self, object_id: int, name: str, material: Material, diameter: float, thickness: float)",
                  .factory = "create_circular_hollow_cross_section",
                  .base_args = "object_id name material"},
         .fields = {{"material"}, {"diameter"}, {"thickness"}}},

        {.name = "ComposedCrossSection",
         .bases = "CrossSection",
         .doc = " Abstract base class of all cross sections, composed of two materials. ",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, material_2: Material)",
                  .base_args = "object_id name material",
                  .abstract = true},
         .record = Record::Inherited},

        {.name = "CircularComposedCrossSection",
         .bases = "ComposedCrossSection",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, material_2: Material, "
                               "diameter: float, thickness: float)",
                  .factory = "create_circular_composed_cross_section",
                  .base_args = "object_id name material material_2"},
         .fields = {{"material"}, {"material_2"}, {"diameter"}, {"thickness"}}},

        {.name = "NumericalCrossSection",
         .bases = "CrossSection",
         .init = {.signature = numerical->signature.c_str(),
                  .factory = "create_numerical_cross_section",
                  .base_args = "object_id name material"},
         .fields = numerical->fields},

        {.name = "LibraryCrossSection",
         .bases = "CrossSection",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, section: Section, profile: str)",
                  .factory = "create_library_cross_section",
                  .base_args = "object_id name material"},
         .fields = {{"material"}, {"section", V}, {"profile"}}},

        {.name = "GeneralCrossSectionElement",
         .bases = "",
         .init = {.signature = "(self, name: str, element_type: Type, points: Sequence[Tuple[float, float]], *, "
                               "material: Material = None)",
                  .factory = "create_general_cross_section_element",
                  .base_args = "",
                  .store = "_*",
                  .after_base = "cross_section_element"},
         .fields = {{"name"}, {"element_type", V}, {"points"}, {"material"}},
         .record = Record::Own},

        {.name = "GeneralCrossSection",
         .bases = "CrossSection",
         .init = {.signature = "(self, object_id: int, name: str, material: Material, "
                               "elements: Sequence[GeneralCrossSectionElement])",
                  .factory = "create_general_cross_section",
                  .base_args = "object_id name material",
                  .store = "_*"},
         .fields = {{"material"}, {"elements", LIST}}},
    };
    // Also makes each row's name public, the abstract classes included, so no add_public call is
    // needed here.
    build(m, *table);
}

}  // namespace korvath
