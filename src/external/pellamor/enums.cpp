// The module's enumerations (plain `Enum`s with integer values) and the three naming tables.
#include "module.h"

#include "declared.h"

namespace pellamor {
namespace {

// A naming table: the module attribute that receives it, its enumeration and each member's label.
struct Naming {
    const char* table;
    // Looked up as a module attribute by init_enums, so it must name an enumeration from
    // enum_table().
    const char* enumeration;
    // Pairs of member name and label. A member name that the enumeration lacks makes the lookup in
    // init_enums raise, so a member renamed in enum_table() has to be renamed here too. The order
    // becomes the insertion order of the Python dictionary.
    std::vector<std::pair<const char*, const char*>> labels;
};

// Each row holds the name of an enumeration and its members with their values; the table is built
// on the first call and shared afterwards. The models write the values of ConstructionSequence and
// _ReductionConeResistance into their input, so renumbering those changes that input. A value used
// twice makes the later name an alias in a Python Enum: NEN_STRESS is the same member as NEN (0),
// and WOOD the same as TIMBER (2).
const std::vector<declared::EnumRow>& enum_table() {
    static const qx::Forever<std::vector<declared::EnumRow>> rows{
        {nullptr, "SoilType", {{"GRAVEL", 0}, {"SAND", 1}, {"LOAM", 2}, {"CLAY", 3}, {"PEAT", 4}}},
        {nullptr, "MaxConeResistType", {{"STANDARD", 0}, {"MANUAL", 1}}},
        {nullptr, "CPTRule", {{"NEN", 0}, {"NEN_STRESS", 0}, {"CUR", 1}, {"TYPE_3", 2}, {"QC_ONLY", 3}}},
        {nullptr,
         "ConstructionSequence",
         {{"CPT_EXCAVATION_INSTALL", 1},
          {"INSTALL_CPT_EXCAVATION", 2},
          {"EXCAVATION_CPT_INSTALL", 3},
          {"EXCAVATION_INSTALL_CPT", 4},
          {"INSTALL_EXCAVATION_CPT", 5},
          {"CPT_INSTALL_EXCAVATION", 6},
          {"EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL", 7}}},
        {nullptr, "_MainCalculationType", {{"PRELIMINARY_DESIGN", 0}, {"VERIFICATION", 1}}},
        {nullptr,
         "CalculationType",
         {{"DESIGN_CALCULATION", 0},
          {"COMPLETE_CALCULATION", 1},
          {"INDICATION_BEARING_CAPACITY", 2},
          {"BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", 3},
          {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY", 4}}},
        {nullptr, "_ReductionConeResistance", {{"SAFE", 0}, {"BEGEMANN", 1}, {"MANUAL", 2}}},
        {nullptr,
         "PileType",
         {{"PREFAB_CONCRETE", 0},
          {"CLOSED_STEEL", 1},
          {"DRIVEN_TUBE_BACK_DRIVING", 2},
          {"DRIVEN_TUBE_BACK_VIBRATION", 3},
          {"TAPERED_TIMBER", 4},
          {"STRAIGHT_TIMBER", 5},
          {"SCREW_LOST_TIP", 6},
          {"SCREW_WITH_GROUT", 7},
          {"PREFAB_WITH_GROUT", 8},
          {"PREFAB_WITHOUT_GROUT", 9},
          {"STEEL", 10},
          {"CONTINUOUS_FLIGHT_AUGER", 11},
          {"BORED_DRILLING", 12},
          {"BORED_SHELLING", 13},
          {"OPEN_STEEL", 14},
          {"MV", 15},
          {"MICRO_DOUBLE_EXTORTED", 16},
          {"MICRO_DOUBLE_NOT_EXTORTED", 17},
          {"MICRO_SINGLE_EXTORTED", 18},
          {"MICRO_SINGLE_NOT_EXTORTED", 19},
          {"MICRO_ANCHOR_BORED", 20},
          {"MICRO_ANCHOR_SCREWED", 21},
          {"MICRO_VIBRATED", 22},
          {"GROUTED_STEEL_PROFILE", 23},
          {"GROUTED_STEEL_PIPE", 24},
          {"USER_DEFINED_VIBRATING", 25},
          {"USER_DEFINED_LOW_VIBRATING", 26},
          {"USER_DEFINED", 27}}},
        {nullptr, "PileTypeClayLoamPeat", {{"ACCORDING_TO_STANDARD", 0}, {"USER_DEFINED", 1}}},
        {nullptr, "PileLoavOredodevazCurve", {{"ONE", 0}, {"TWO", 1}, {"THREE", 2}}},
        {nullptr, "PileMaterial", {{"CONCRETE", 0}, {"STEEL", 1}, {"TIMBER", 2}, {"WOOD", 2}, {"USER_DEFINED", 3}}},
        {nullptr,
         "PileSlipLayer",
         {{"NONE", 0}, {"SYNTHETIC", 1}, {"BENTONITE", 2}, {"BITUMEN", 3}, {"USER_DEFINED", 4}}},
    };
    return *rows;
}

// Members are given by name, so this data holds no Python references and can be built without the
// module. WOOD is an alias of TIMBER, so both rows write the same dictionary key and need the same
// label: otherwise the later row would win. _MATERIAL_NAMING thus gets four entries from five
// rows.
const std::vector<Naming>& naming_tables() {
    static const qx::Forever<std::vector<Naming>> tables{
        {"_TYPE_NAMING",
         "PileType",
         {{"PREFAB_CONCRETE", "Prefabricated concrete pile"},
          {"CLOSED_STEEL", "Closed-ended steel pipe pile"},
          {"DRIVEN_TUBE_BACK_DRIVING", "Driven cast-in-place pile, tube back by driving"},
          {"DRIVEN_TUBE_BACK_VIBRATION", "Driven cast-in-place pile, tube back by vibration"},
          {"TAPERED_TIMBER", "Tapered timber pile"},
          {"STRAIGHT_TIMBER", "Straight timber pile"},
          {"SCREW_LOST_TIP", "Screw pile, cast in place, lost tip"},
          {"SCREW_WITH_GROUT", "Screw pile, cast in place, with grout"},
          {"PREFAB_WITH_GROUT", "Prefabricated screw pile with grout*"},
          {"PREFAB_WITHOUT_GROUT", "Prefabricated screw pile without grout"},
          {"STEEL", "Steel section"},
          {"CONTINUOUS_FLIGHT_AUGER", "Continuous flight auger pile"},
          {"BORED_DRILLING", "Bored pile (drilling mud, uncased borehole)"},
          {"BORED_SHELLING", "Bored pile (shelling tech., permanent casting)"},
          {"OPEN_STEEL", "Open-ended steel pipe pile"},
          {"MV", "MV pile"},
          {"MICRO_DOUBLE_EXTORTED", "Micro pile, double pipe, extorted"},
          {"MICRO_DOUBLE_NOT_EXTORTED", "Micro pile, double pipe, not extorted"},
          {"MICRO_SINGLE_EXTORTED", "Micro pile, single pipe, extorted"},
          {"MICRO_SINGLE_NOT_EXTORTED", "Micro pile, single pipe, not extorted"},
          {"MICRO_ANCHOR_BORED", "Micro pile, anchor, bored"},
          {"MICRO_ANCHOR_SCREWED", "Micro pile, anchor, screwed"},
          {"MICRO_VIBRATED", "Micro pile, vibrated"},
          {"GROUTED_STEEL_PROFILE", "Grouted steel profile (with footplate)"},
          {"GROUTED_STEEL_PIPE", "Grouted steel pipe pile (screwed)"},
          {"USER_DEFINED_VIBRATING", "User defined (vibrating)"},
          {"USER_DEFINED_LOW_VIBRATING", "User defined (low vibrating)"},
          {"USER_DEFINED", "User defined"}}},
        {"_MATERIAL_NAMING",
         "PileMaterial",
         {{"CONCRETE", "Concrete"},
          {"STEEL", "Steel"},
          {"TIMBER", "Timber"},
          {"WOOD", "Timber"},
          {"USER_DEFINED", "User defined material type"}}},
        {"_SLIP_LAYER_NAMING",
         "PileSlipLayer",
         {{"NONE", "None"},
          {"SYNTHETIC", "Synthetic"},
          {"BENTONITE", "Bentonite"},
          {"BITUMEN", "Bitumen"},
          {"USER_DEFINED", "User defined"}}},
    };
    return *tables;
}

}  // namespace

void init_enums(qx::Module& m) {
    py::object Enum = m.attr("Enum");
    // The enumerations first, in order; every member is annotated with its enumeration's name.
    for (const declared::EnumRow& row : enum_table()) declared::enumeration(m, row, Enum, true);
    // Then the naming tables, looking each member up on its enumeration.
    for (const Naming& naming : naming_tables()) {
        // Raises when the enumeration is not on the module, which is why the loop above has to
        // finish first.
        py::object e = m.attr(naming.enumeration);
        py::dict table;
        // The key is the member object itself, not its name or value, so a lookup needs the
        // member: PileType.MV gives 'MV pile'.
        for (auto& [member, label] : naming.labels) table[e.attr(member)] = py::str(label);
        // Set once filled, so a failed member lookup leaves no partial table on the module.
        m.attr(naming.table) = table;
    }
}

}  // namespace pellamor
