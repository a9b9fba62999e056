// The module's enumerations (plain `Enum`s with integer values) and the three naming tables.
#include "module.h"

namespace pellamor {
namespace {

struct Member {
    const char* name;
    int value;
    const char* label = nullptr;  // naming-table label, or none
};

struct EnumRow {
    const char* name;
    std::vector<Member> members;
    const char* naming_table;  // module attribute that receives the labels, or nullptr
};

const std::vector<EnumRow>& enum_table() {
    static const std::vector<EnumRow> rows = {
        {"SoilType", {{"GRAVEL", 0}, {"SAND", 1}, {"LOAM", 2}, {"CLAY", 3}, {"PEAT", 4}}, nullptr},
        {"MaxConeResistType", {{"STANDARD", 0}, {"MANUAL", 1}}, nullptr},
        {"CPTRule", {{"NEN", 0}, {"NEN_STRESS", 0}, {"CUR", 1}, {"TYPE_3", 2}, {"QC_ONLY", 3}}, nullptr},
        {"ConstructionSequence",
         {{"CPT_EXCAVATION_INSTALL", 1},
          {"INSTALL_CPT_EXCAVATION", 2},
          {"EXCAVATION_CPT_INSTALL", 3},
          {"EXCAVATION_INSTALL_CPT", 4},
          {"INSTALL_EXCAVATION_CPT", 5},
          {"CPT_INSTALL_EXCAVATION", 6},
          {"EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL", 7}},
         nullptr},
        {"_MainCalculationType", {{"PRELIMINARY_DESIGN", 0}, {"VERIFICATION", 1}}, nullptr},
        {"CalculationType",
         {{"DESIGN_CALCULATION", 0},
          {"COMPLETE_CALCULATION", 1},
          {"INDICATION_BEARING_CAPACITY", 2},
          {"BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", 3},
          {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY", 4}},
         nullptr},
        {"_ReductionConeResistance", {{"SAFE", 0}, {"BEGEMANN", 1}, {"MANUAL", 2}}, nullptr},
        {"PileType",
         {{"PREFAB_CONCRETE", 0, "Prefabricated concrete pile"},
          {"CLOSED_STEEL", 1, "Closed-ended steel pipe pile"},
          {"DRIVEN_TUBE_BACK_DRIVING", 2, "Driven cast-in-place pile, tube back by driving"},
          {"DRIVEN_TUBE_BACK_VIBRATION", 3, "Driven cast-in-place pile, tube back by vibration"},
          {"TAPERED_TIMBER", 4, "Tapered timber pile"},
          {"STRAIGHT_TIMBER", 5, "Straight timber pile"},
          {"SCREW_LOST_TIP", 6, "Screw pile, cast in place, lost tip"},
          {"SCREW_WITH_GROUT", 7, "Screw pile, cast in place, with grout"},
          {"PREFAB_WITH_GROUT", 8, "Prefabricated screw pile with grout*"},
          {"PREFAB_WITHOUT_GROUT", 9, "Prefabricated screw pile without grout"},
          {"STEEL", 10, "Steel section"},
          {"CONTINUOUS_FLIGHT_AUGER", 11, "Continuous flight auger pile"},
          {"BORED_DRILLING", 12, "Bored pile (drilling mud, uncased borehole)"},
          {"BORED_SHELLING", 13, "Bored pile (shelling tech., permanent casting)"},
          {"OPEN_STEEL", 14, "Open-ended steel pipe pile"},
          {"MV", 15, "MV pile"},
          {"MICRO_DOUBLE_EXTORTED", 16, "Micro pile, double pipe, extorted"},
          {"MICRO_DOUBLE_NOT_EXTORTED", 17, "Micro pile, double pipe, not extorted"},
          {"MICRO_SINGLE_EXTORTED", 18, "Micro pile, single pipe, extorted"},
          {"MICRO_SINGLE_NOT_EXTORTED", 19, "Micro pile, single pipe, not extorted"},
          {"MICRO_ANCHOR_BORED", 20, "Micro pile, anchor, bored"},
          {"MICRO_ANCHOR_SCREWED", 21, "Micro pile, anchor, screwed"},
          {"MICRO_VIBRATED", 22, "Micro pile, vibrated"},
          {"GROUTED_STEEL_PROFILE", 23, "Grouted steel profile (with footplate)"},
          {"GROUTED_STEEL_PIPE", 24, "Grouted steel pipe pile (screwed)"},
          {"USER_DEFINED_VIBRATING", 25, "User defined (vibrating)"},
          {"USER_DEFINED_LOW_VIBRATING", 26, "User defined (low vibrating)"},
          {"USER_DEFINED", 27, "User defined"}},
         "_TYPE_NAMING"},
        {"PileTypeClayLoamPeat", {{"ACCORDING_TO_STANDARD", 0}, {"USER_DEFINED", 1}}, nullptr},
        {"PileLoavOredodevazCurve", {{"ONE", 0}, {"TWO", 1}, {"THREE", 2}}, nullptr},
        {"PileMaterial",
         {{"CONCRETE", 0, "Concrete"},
          {"STEEL", 1, "Steel"},
          {"TIMBER", 2, "Timber"},
          {"WOOD", 2, "Timber"},
          {"USER_DEFINED", 3, "User defined material type"}},
         "_MATERIAL_NAMING"},
        {"PileSlipLayer",
         {{"NONE", 0, "None"},
          {"SYNTHETIC", 1, "Synthetic"},
          {"BENTONITE", 2, "Bentonite"},
          {"BITUMEN", 3, "Bitumen"},
          {"USER_DEFINED", 4, "User defined"}},
         "_SLIP_LAYER_NAMING"},
    };
    return rows;
}

}  // namespace

void init_enums(qx::Module& m) {
    py::object Enum = m.attr("Enum");
    // The enumerations first, in order; every member is annotated with its enumeration's name.
    for (const EnumRow& row : enum_table()) {
        std::vector<std::pair<const char*, py::object>> members;
        for (const Member& mb : row.members) members.emplace_back(mb.name, py::int_(mb.value));
        qx::annotate_members(qx::enumeration(m, row.name, Enum, members));
    }
    // Then the naming tables, looking each member up on its enumeration.
    for (const EnumRow& row : enum_table()) {
        if (!row.naming_table) continue;
        py::object e = m.attr(row.name);
        py::dict table;
        for (const Member& mb : row.members) table[e.attr(mb.name)] = py::str(mb.label);
        m.attr(row.naming_table) = table;
    }
}

}  // namespace pellamor
