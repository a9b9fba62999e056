// The enumerations of the module (one row each, plain `Enum`) and the two grade tables.
#include "module.h"

#include "declared.h"

#include <cstring>
#include <initializer_list>

namespace olvinder_objects {

namespace {

// Keeps the integer-valued enumerations as rows of member names and values and builds one when
// asked for it by name. The table creates nothing by itself: code that needs an enumeration calls
// make_enum at the right point, as init_cross_sections does before its classes. init_grades builds
// the two material enumerations and attaches dictionaries keyed by their members, so the grade
// tables below must use the same member names as the rows here. Values are fixed codes, not
// positions: ThermalStateType jumps from 1 to 5, and MemberType doubles from 1 up to 64, so don't
// renumber them when adding a member.
const qx::Forever<std::vector<declared::EnumRow>> ENUMS{
    // Material grades.
    {nullptr,
     "ConcreteMaterial",
     {{"C12_15", 1},
      {"C16_20", 2},
      {"C20_25", 3},
      {"C25_30", 4},
      {"C30_37", 5},
      {"C35_45", 6},
      {"C40_50", 7},
      {"C45_55", 8},
      {"C50_60", 9},
      {"C55_67", 10},
      {"C60_75", 11},
      {"C70_85", 12},
      {"C80_95", 13},
      {"C90_105", 14},
      {"C100_115", 15}}},
    {nullptr,
     "ReinforcementMaterial",
     {{"B_400A", 1},
      {"B_500A", 2},
      {"B_600A", 3},
      {"B_400B", 4},
      {"B_500B", 5},
      {"B_600B", 6},
      {"B_400C", 7},
      {"B_500C", 8},
      {"B_600C", 9},
      {"B_550A", 10},
      {"B_550B", 11}}},
    // Code settings.
    {nullptr, "EvaluationInteractionDiagram", {{"NU_MU_MU", 0}, {"NU_M_M", 1}, {"N_MU_MU", 2}}},
    {nullptr, "NoResistanceConcreteTension1d", {{"EXTREME", 0}, {"SECTION", 1}, {"ALWAYS", 2}}},
    {nullptr, "TypeSLSCalculation", {{"BOTH", 0}, {"SHORT_TERM", 1}, {"LONG_TERM", 2}}},
    // Materials.
    {nullptr, "ThermalStateType", {{"NONE", 0}, {"CODE", 1}, {"USER", 5}}},
    {nullptr, "ReinfClass", {{"A", 0}, {"B", 1}, {"C", 2}}},
    {nullptr, "ReinfType", {{"BARS", 0}, {"DECOILED_RODS", 1}, {"WIRE_FABRICS", 2}, {"LATTICE_GIRDERS", 3}}},
    {nullptr, "BarSurface", {{"SMOOTH", 0}, {"RIBBED", 1}}},
    {nullptr, "ReinfDiagramType", {{"BILINEAR_INCLINED", 0}, {"BILINEAR_NOT_INCLINED", 1}, {"USER", 2}}},
    {nullptr, "ReinfFabrication", {{"HOT_ROLLED", 0}, {"COLD_WORKED", 1}}},
    {nullptr, "ConcDiagramType", {{"BILINEAR", 0}, {"PARABOLIC", 1}, {"USER", 2}}},
    {nullptr, "ConcAggregateType", {{"QUARTZITE", 0}, {"LIMESTONE", 1}, {"SANDSTONE", 2}, {"BASALT", 3}}},
    {nullptr, "ConcCementClass", {{"S", 0}, {"R", 1}, {"N", 2}}},
    // Cross-section shapes of the check program (no 9; 101 and 1001 after 89).
    {nullptr,
     "CrossSectionType",
     {
         {"ONE_COMPONENT_CSS", 0},
         {"ROLLED_I", 1},
         {"ROLLED_ANGLE", 2},
         {"ROLLED_T", 3},
         {"ROLLED_U", 4},
         {"ROLLED_CHS", 5},
         {"ROLLED_RHS", 6},
         {"ROLLED_DOUBLE_UO", 7},
         {"ROLLED_DOUBLE_UC", 8},
         {"ROLLED_DOUBLE_LT", 10},
         {"ROLLED_DOUBLE_LU", 11},
         {"ROLLED_TI", 12},
         {"ROLLED_I_PAR", 13},
         {"ROLLED_U_PAR", 14},
         {"ROLLED_L_PAR", 15},
         {"BOX_FL", 16},
         {"BOX_WEB", 17},
         {"BOX_2I", 18},
         {"BOX_2U", 19},
         {"BOX_2U_2PI", 20},
         {"BOX_2L", 21},
         {"BOX_4L", 22},
         {"IW", 23},
         {"IWN", 24},
         {"TW", 25},
         {"O", 26},
         {"RECT", 27},
         {"IGN", 28},
         {"IGH", 29},
         {"TG", 30},
         {"LG", 31},
         {"LG_MIRRORED", 32},
         {"UG", 33},
         {"CHS_G", 34},
         {"ZG", 35},
         {"RHS_G", 36},
         {"OVAL", 37},
         {"GENERAL", 38},
         {"ROLLED_2I", 39},
         {"TRAPEZOID", 40},
         {"TTFH", 41},
         {"TWH", 42},
         {"TGREV", 43},
         {"TTFHREV", 44},
         {"TWHREV", 45},
         {"TCHAMFER_1", 46},
         {"TCHAMFER_2", 47},
         {"TT", 48},
         {"TT1", 49},
         {"SG", 50},
         {"GENERAL_STEEL", 51},
         {"GENERAL_CONCRETE", 52},
         {"COMPOSITE_BEAM_BOX", 53},
         {"COMPOSITE_BEAM_BOX_1", 54},
         {"COMPOSITE_BEAM_IGEN_T", 55},
         {"COMPOSITE_BEAM_L_LEFT", 56},
         {"COMPOSITE_BEAM_PLATE", 57},
         {"COMPOSITE_BEAM_R_RES_T", 58},
         {"COMPOSITE_BEAM_R_RES_T_1", 59},
         {"COMPOSITE_BEAM_R_T", 60},
         {"COMPOSITE_BEAM_SHAPE_CHAMF", 61},
         {"COMPOSITE_BEAM_SHAPE_CHAMF_ASYM", 62},
         {"COMPOSITE_BEAM_SHAPE_IGEN", 63},
         {"COMPOSITE_BEAM_SHAPE_I_T", 64},
         {"COMPOSITE_BEAM_SHAPE_I_T_ASYM", 65},
         {"COMPOSITE_BEAM_T_LEFT", 66},
         {"COMPOSITE_BEAM_TRAPEZOID", 67},
         {"COMPOSITE_BEAM_TRES_T", 68},
         {"COMPOSITE_BEAM_TREV", 69},
         {"COMPOSITE_BEAM_TREV_RES_I", 70},
         {"COMPOSITE_BEAM_TREV_RES_I_1", 71},
         {"COMPOSITE_BEAM_TREV_RES_R", 72},
         {"COMPOSITE_BEAM_TREV_RES_R_1", 73},
         {"COMPOSITE_BEAM_TREV_T", 74},
         {"COMPOSITE_BEAM_SHAPE_T_T", 75},
         {"BEAM_SHAPE_I_HAUNCH_CHAMFER", 76},
         {"BEAM_SHAPE_I_HAUNCH_CHAMFER_ASYM", 77},
         {"BEAM_SHAPE_REV_U", 78},
         {"BEAM_SHAPE_BOX", 79},
         {"BEAM_SHAPE_BOX_1", 80},
         {"BEAM_SHAPE_TREV_CHAMFER_HAUNCH_S", 81},
         {"BEAM_SHAPE_TREV_CHAMFER_HAUNCH_D", 82},
         {"BEAM_SHAPE_IREV_DEGEN", 83},
         {"BEAM_SHAPE_IREV_DEGEN_ADD", 84},
         {"BEAM_SHAPE_TREV_DEGEN", 85},
         {"BEAM_SHAPE_TREV_DEGEN_ADD", 86},
         {"BEAM_SHAPE_Z_DEGEN", 87},
         {"BEAM_SHAPE_I_Z_DEGEN", 88},
         {"BEAM_SHAPE_L_DEGEN", 89},
         {"CHS_PAR", 101},
         {"UNIQUE_NAME", 1001},
     }},
    // Member data.
    {nullptr,
     "MemberType",
     {{"UNDEFINED", 0},
      {"BEAM", 1},
      {"COLUMN", 2},
      {"BEAM_SLAB", 4},
      {"HOLLOW_CORE_SLAB", 8},
      {"TWO_WAY_SLAB", 16},
      {"PLATE", 32},
      {"WALL", 64}}},
    {nullptr,
     "TwoWaySlabType",
     {{"SLAB", 0}, {"WALL", 1}, {"DEEP_BEAM", 2}, {"SHELL_AS_PLATE", 3}, {"SHELL_AS_WALL", 4}}},
    {nullptr, "ExposureClassEc2Carbonation", {{"XC1", 1}, {"XC2", 2}, {"XC3", 3}, {"XC4", 4}}},
    {nullptr, "ExposureClassEc2Chlorides", {{"XD1", 1}, {"XD2", 2}, {"XD3", 3}}},
    {nullptr, "ExposureClassEc2ChloridesFromSea", {{"XS1", 1}, {"XS2", 2}, {"XS3", 3}}},
    {nullptr, "ExposureClassEc2FreezeAttack", {{"XF1", 1}, {"XF2", 2}, {"XF3", 3}, {"XF4", 4}}},
    {nullptr, "ExposureClassEc2ChemicalAttack", {{"XA1", 1}, {"XA2", 2}, {"XA3", 3}}},
};

// The one enumeration with text values.
const std::pair<const char*, const char*> NATIONAL_ANNEX[] = {
    {"NO_ANNEX", "NoAnnex"}, {"DUTCH", "Dutch"}, {"BELGIUM", "Belgian"}};

// Grade tables: display name and characteristic values, keyed by the members themselves.
struct ConcreteGrade {
    // Must be a member name of the ConcreteMaterial row, since init_grades looks it up as an
    // attribute and a name that isn't there raises AttributeError.
    const char* member;
    // The usual spelling with a slash, which a Python identifier can't hold: C30_37 is shown as
    // "C30/37".
    const char* name;
    // The first number of the grade, the cylinder strength: C30/37 has 30.0. As a double it
    // reaches Python as a float.
    double fck;  // MPa
};
// One row for each of the fifteen members of ConcreteMaterial. A member added there without a row
// here would be missing from both dictionaries.
const ConcreteGrade CONCRETE_GRADES[] = {
    {"C12_15", "C12/15", 12.0}, {"C16_20", "C16/20", 16.0},   {"C20_25", "C20/25", 20.0},
    {"C25_30", "C25/30", 25.0}, {"C30_37", "C30/37", 30.0},   {"C35_45", "C35/45", 35.0},
    {"C40_50", "C40/50", 40.0}, {"C45_55", "C45/55", 45.0},   {"C50_60", "C50/60", 50.0},
    {"C55_67", "C55/67", 55.0}, {"C60_75", "C60/75", 60.0},   {"C70_85", "C70/85", 70.0},
    {"C80_95", "C80/95", 80.0}, {"C90_105", "C90/105", 90.0}, {"C100_115", "C100/115", 100.0},
};

// One steel grade, matched to ReinforcementMaterial by member name in the same way as the concrete
// grades.
struct ReinforcementGrade {
    const char* member;
    const char* name;
    // The number in the grade name, so B_500B has 500.
    long fyk;           // MPa
    // A ratio, so the tensile strength has to be worked out: for B_500B it is 1.08 * 500 = 540
    // MPa.
    double ftk_by_fyk;  // k = ftk / fyk
    // Stored as a whole number of ten-thousandths: 500 stands for a strain of 0.05, or 5 %.
    long epsuk;         // 1e-4
};
// Ductility class A: 1.05 and 250, B: 1.08 and 500, C: 1.15 and 750.
const ReinforcementGrade REINFORCEMENT_GRADES[] = {
    {"B_400A", "B 400A", 400, 1.05, 250}, {"B_500A", "B 500A", 500, 1.05, 250}, {"B_600A", "B 600A", 600, 1.05, 250},
    {"B_400B", "B 400B", 400, 1.08, 500}, {"B_500B", "B 500B", 500, 1.08, 500}, {"B_600B", "B 600B", 600, 1.08, 500},
    {"B_400C", "B 400C", 400, 1.15, 750}, {"B_500C", "B 500C", 500, 1.15, 750}, {"B_600C", "B 600C", 600, 1.15, 750},
    {"B_550A", "B 550A", 550, 1.05, 250}, {"B_550B", "B 550B", 550, 1.08, 500},
};

// The rows of ENUMS hold integers, so the enumeration with text values is put together here from
// pairs of member name and Python string.
py::object make_text_enum(qx::Module& m, const char* name) {
    std::vector<std::pair<const char*, py::object>> members;
    // The text can't be derived from the member name, as BELGIUM has the value "Belgian", so both
    // are listed.
    for (auto& [member, value] : NATIONAL_ANNEX) members.emplace_back(member, py::str(value));
    return qx::enumeration(m, name, m.attr("Enum"), members);
}

}  // namespace

// Handles the text enumeration first, then searches the rows in order. Each call builds the
// enumeration in the module it is given, so call it once per name and keep the result or read it
// back from the module.
py::object make_enum(qx::Module& m, const char* name) {
    if (std::strcmp(name, "NationalAnnex") == 0) return make_text_enum(m, name);
    // Compares the characters with strcmp, as equal names may lie at different addresses.
    for (const declared::EnumRow& row : *ENUMS)
        if (std::strcmp(row.name, name) == 0) return declared::enumeration(m, row, m.attr("Enum"));
    // A name found in neither place is a programming error and throws, so no caller has to test
    // for an empty result.
    throw std::logic_error(std::string("no enumeration ") + name);
}

// Both dictionaries use the enumeration members themselves as keys. Building either enumeration a
// second time elsewhere would give a new class whose members don't equal these keys, and lookups
// with them would fail.
void init_grades(qx::Module& m) {
    py::object concrete = make_enum(m, "ConcreteMaterial");
    py::object reinforcement = make_enum(m, "ReinforcementMaterial");
    // Concrete and steel can share these dictionaries because members of different Enum classes
    // are never equal, even with the same value: C12_15 and B_400A are both 1 but remain two keys.
    py::dict names, properties;
    for (const ConcreteGrade& g : CONCRETE_GRADES) {
        py::object member = concrete.attr(g.member);
        // Created anew in each pass, so a member gets dictionaries of its own; declared outside
        // the loop, they would be shared and all end up with the last grade's values.
        py::dict name, values;
        name["name"] = g.name;
        values["fck"] = g.fck;
        names[member] = name;
        properties[member] = values;
    }
    for (const ReinforcementGrade& g : REINFORCEMENT_GRADES) {
        py::object member = reinforcement.attr(g.member);
        py::dict name, values;
        name["name"] = g.name;
        // Stays a Python int, as does epsuk, while ftk_by_fyk becomes a float. The entry for
        // B_500B is {"fyk": 500, "ftk_by_fyk": 1.08, "epsuk": 500}.
        values["fyk"] = py::int_(g.fyk);
        values["ftk_by_fyk"] = g.ftk_by_fyk;
        values["epsuk"] = py::int_(g.epsuk);
        names[member] = name;
        properties[member] = values;
    }
    // With both loops done, _MATERIAL_NAMES gives {"name": "C30/37"} for ConcreteMaterial.C30_37
    // and _MATERIAL_PROPERTIES gives {"fck": 30.0}. The keys inside the properties differ between
    // concrete and steel, so a reader has to know which kind of member it holds.
    m.attr("_MATERIAL_NAMES") = names;
    m.attr("_MATERIAL_PROPERTIES") = properties;
}

}  // namespace olvinder_objects
