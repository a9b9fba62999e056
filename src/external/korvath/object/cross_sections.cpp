// The cross-sections and the elements of a general cross-section.
#include "module.h"

namespace korvath {
using namespace rows;

namespace {

#define QX_SECTION_VALUES                                                                                   \
    "A", "Ay", "Az", "AL", "AD", "cYUCS", "cZUCS", "alpha", "Iy", "Iz", "Wely", "Welz", "Wply", "Wplz",     \
        "Mply_plus", "Mply_min", "Mplz_plus", "Mplz_min", "dy", "dz", "It", "Iw", "beta_y", "beta_z"

// The 24 keyword-only values of a numerical cross-section: parameters, stores and record fields.
struct Numerical {
    std::string signature = "(self, object_id: int, name: str, material: Material, *";
    std::string store;
    std::vector<Field> fields = {{"material", "material"}};
    Numerical() {
        for (const char* n : {QX_SECTION_VALUES}) {
            signature += std::string(", ") + n + ": float = None";
            store += std::string(store.empty() ? "" : " ") + n;
            fields.push_back({n, n, S, SET});
        }
        signature += ")";
    }
};
#undef QX_SECTION_VALUES

}  // namespace

void init_cross_sections(qx::Module& m) {
    static const Numerical numerical;
    static const std::vector<Row> table = {
        {"CrossSection", "KorvathObject", " Abstract base class of all cross sections. ",
         {"(self, object_id: int, name: str, material: Material)", nullptr, nullptr, "object_id name", "material",
          {}, {}, {}, true},
         {},
         {},
         Record::Inherited},

        {"RectangularCrossSection", "CrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, width: float, height: float)",
          "create_rectangular_cross_section", nullptr, "object_id name material", "width height"},
         {},
         {{"material", "material"}, {"width", "width"}, {"height", "height"}}},

        {"CircularCrossSection", "CrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, diameter: float)",
          "create_circular_cross_section", nullptr, "object_id name material", "diameter"},
         {},
         {{"material", "material"}, {"diameter", "diameter"}}},

        {"CircularHollowCrossSection", "CrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, diameter: float, thickness: float)",
          "create_circular_hollow_cross_section", nullptr, "object_id name material", "diameter thickness"},
         {},
         {{"material", "material"}, {"diameter", "diameter"}, {"thickness", "thickness"}}},

        {"ComposedCrossSection", "CrossSection", " Abstract base class of all cross sections, composed of two materials. ",
         {"(self, object_id: int, name: str, material: Material, material_2: Material)", nullptr, nullptr,
          "object_id name material", "material_2", {}, {}, {}, true},
         {},
         {},
         Record::Inherited},

        {"CircularComposedCrossSection", "ComposedCrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, material_2: Material, diameter: float, "
          "thickness: float)",
          "create_circular_composed_cross_section", nullptr, "object_id name material material_2",
          "diameter thickness"},
         {},
         {{"material", "material"}, {"material_2", "material_2"}, {"diameter", "diameter"}, {"thickness", "thickness"}}},

        {"NumericalCrossSection", "CrossSection", nullptr,
         {numerical.signature.c_str(), "create_numerical_cross_section", nullptr, "object_id name material",
          numerical.store.c_str()},
         {},
         numerical.fields},

        {"LibraryCrossSection", "CrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, section: Section, profile: str)",
          "create_library_cross_section", nullptr, "object_id name material", "section profile"},
         {},
         {{"material", "material"}, {"section", "section", V}, {"profile", "profile"}}},

        {"GeneralCrossSectionElement", nullptr, nullptr,
         {"(self, name: str, element_type: Type, points: Sequence[Tuple[float, float]], *, material: Material = None)",
          "create_general_cross_section_element", nullptr, nullptr, "_name _element_type _points _material", {},
          {hooks::cross_section_element}},
         {},
         {{"name", "_name"}, {"element_type", "_element_type", V}, {"points", "_points"}, {"material", "_material"}},
         Record::Own},

        {"GeneralCrossSection", "CrossSection", nullptr,
         {"(self, object_id: int, name: str, material: Material, elements: Sequence[GeneralCrossSectionElement])",
          "create_general_cross_section", nullptr, "object_id name material", "_elements"},
         {},
         {{"material", "material"}, {"elements", "_elements", LIST}}},
    };
    build(m, table);
}

}  // namespace korvath
