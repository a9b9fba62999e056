// The nested enumerations of the module: one row each (owner, name, members with their program
// codes, docstring), in the order of their class bodies.
#include "module.h"

#include <initializer_list>

namespace korvath {
namespace {

// Member sets that several classes declare, each as an enumeration of its own.
constexpr std::initializer_list<declared::EnumMember> CDEF = {{"ABSOLUTE", 0}, {"RELATIVE", 1}};
// Goes together with CDEF: each class that declares an Origin from this list also declares a CDef,
// since a coordinate needs both its unit and the end it is measured from. A relative 0.25 with
// FROM_END lies at 0.75 from the start. The list is at namespace scope, so its members have static
// lifetime and can be read whenever the rows are built.
constexpr std::initializer_list<declared::EnumMember> ORIGIN = {{"FROM_START", 0}, {"FROM_END", 1}};
// Serves the Direction of the loads and moments. LoadCase.Direction has the same name but a signed
// set of six, where 0 is NEG_Z and not X, and AveragingStrip.Direction is a different set again;
// neither can be replaced by this list.
constexpr std::initializer_list<declared::EnumMember> XYZ = {{"X", 0}, {"Y", 1}, {"Z", 2}};
// Shared by the supports and by the loads on nodes, beams, edges and surfaces. FreeLoad.CSys is
// written out in its own row because it has three members: its code 1 is MEMBER_LCS, and LOAD_LCS
// follows as 2.
constexpr std::initializer_list<declared::EnumMember> CSYS = {{"GLOBAL", 0}, {"LOCAL", 1}};
// NonLinearFunction.Support has the same three names with other codes: there RIGID is 0 and FREE
// is 1. Using this list for it would swap free and rigid. LineSupport.Freedom starts with these
// three codes but goes on to 7, so it has its own row too.
constexpr std::initializer_list<declared::EnumMember> FREEDOM = {{"FREE", 0}, {"RIGID", 1}, {"FLEXIBLE", 2}};
// The Distribution of FreeLineLoad, LineLoad, LineForceSurface and PointLoad.
// FreeSurfaceLoad.Distribution also begins with UNIFORM as 0, but its code 1 is DIR_X, so it does
// not share the list.
constexpr std::initializer_list<declared::EnumMember> UNIFORM_TRAPEZOIDAL = {{"UNIFORM", 0}, {"TRAPEZOIDAL", 1}};
// The Location of FreeLoad, LineForceSurface and SurfaceLoad; a member added here appears in all
// three.
constexpr std::initializer_list<declared::EnumMember> LOCATION = {{"LENGTH", 0}, {"PROJECTION", 1}};
// Shared by LineSupport and PointSupport, whose other enumerations differ in part: their Type and
// Freedom members are not the same.
constexpr std::initializer_list<declared::EnumMember> CONSTRAINT = {
    {"FIXED", 0}, {"HINGED", 1}, {"SLIDING", 2}, {"CUSTOM", 3}};
// The Distribution of the two thermal loads. The codes 0 and 1 are also those of
// UNIFORM_TRAPEZOIDAL, so a bare number does not tell which set it came from; the owning class
// does.
constexpr std::initializer_list<declared::EnumMember> CONSTANT_LINEAR = {{"CONSTANT", 0}, {"LINEAR", 1}};

// The docstring states the valid range for each member. On a beam of length 6, an absolute 1.5 and
// a relative 0.25 are the same point, while 1.5 as a relative coordinate is out of range. The
// adjacent literals join into one string, so each line but the last needs its own newline.
const char* const CDEF_BEAM =
    "- **ABSOLUTE** - absolute, where the coordinate must lie between 0 and the length of the beam\n"
    "- **RELATIVE** - relative, where the coordinate must lie between 0 and 1";
// Same members and ranges as for the beam, but the upper limit of ABSOLUTE is the length of the
// plane edge. It goes with HingeOnPlane, LineMomentOnPlane and LineForceSurface.
// ArbitraryProfile.CDef uses the same codes with a shorter text that gives no range.
const char* const CDEF_EDGE =
    "- **ABSOLUTE** - absolute, where the coordinate must lie between 0 and the length of the plane edge\n"
    "- **RELATIVE** - relative, where the coordinate must lie between 0 and 1";
// Used in the same rows' classes as CDEF_BEAM, so the two texts of one class speak of the same
// member. A class moved from beam to edge needs both texts changed.
const char* const ORIGIN_BEAM =
    "- **FROM_START** - position is measured from the beginning of the beam\n"
    "- **FROM_END** - position is measured from the end of the beam";
// The counterpart for the classes that take CDEF_EDGE. The members and codes are those of ORIGIN;
// just the wording depends on what the position is measured along.
const char* const ORIGIN_EDGE =
    "- **FROM_START** - position is measured from the beginning of the plane edge\n"
    "- **FROM_END** - position is measured from the end of the plane edge";
// For HingeOnBeam and HingeOnPlane. FLEXIBLE is the one member that asks for a further value, the
// stiffness; FREE and RIGID are complete by themselves.
const char* const FREEDOM_HINGE =
    "- **FREE** - free in the direction, no constraint\n"
    "- **RIGID** - fully rigid in the direction\n"
    "- **FLEXIBLE** - flexible (elastic) in the direction, the stiffness must be defined";
// For PointSupport and PointSupportLine, which share the codes of FREEDOM with the hinges but
// describe them from the support's side. LineSupport.Freedom has no docstring: this text would
// cover just three of its eight members.
const char* const FREEDOM_SUPPORT =
    "- **FREE** - The support is free in the direction: it imposes no constraint there.\n"
    "- **RIGID** - The support is fully rigid in the direction.\n"
    "- **FLEXIBLE** - The support is flexible (elastic) in the direction; the user gives the required stiffness.";

}  // namespace

// declarations() stores the address of the returned vector, so each call must give the same
// object. A static inside the function is built on the first call, which makes it independent of
// the order in which the globals of different source files are initialised.
const std::vector<declared::EnumRow>& enum_rows() {
    // A row is identified by owner and name together, as names such as Type, CSys and Direction
    // recur under many owners. The codes are written out because they cannot be derived from the
    // position: LoadGroup.LoadTypeOption goes from SNOW 8 to WIND 11, Orthotropy._Type has the
    // single code 3, and LibraryCrossSection.Section jumps from 11 to 101. Equal member names may
    // also differ in code: PRIMARY_EFFECT is 2 in LoadCase.PermanentLoadType and 1 in
    // LoadCase.VariableLoadType. The docstring is optional; where one is given, its bullets have
    // to be kept in step with the members by hand.
    static const qx::Forever<std::vector<declared::EnumRow>> rows{
        {"NonLinearFunction", "Type", {{"TRANSLATION", 0}, {"ROTATION", 1}, {"NONLINEAR_SUBSOIL", 2}}},
        {"NonLinearFunction", "Support", {{"RIGID", 0}, {"FREE", 1}, {"FLEXIBLE", 2}}},
        {"Subsoil", "C1z", {{"FLEXIBLE", 0}, {"NONLINEAR_FUNCTION", 1}}},
        {"Orthotropy", "_Type", {{"STANDARD", 3}}},

        {"LibraryCrossSection",
         "Section",
         {{"I", 1},
          {"RECTANGULAR_HOLLOW", 2},
          {"CIRCULAR_HOLLOW", 3},
          {"L", 4},
          {"CHANNEL", 5},
          {"T", 6},
          {"FULL_RECTANGULAR", 7},
          {"FULL_CIRCULAR", 11},
          {"ASYMMETRIC_I", 101},
          {"ROLLED_Z", 102},
          {"GENERAL_COLD_FORMED", 110},
          {"COLD_FORMED_ANGLE", 111},
          {"COLD_FORMED_CHANNEL", 112},
          {"COLD_FORMED_Z", 113},
          {"COLD_FORMED_C", 114},
          {"COLD_FORMED_OMEGA", 115},
          {"COLD_FORMED_C_EAVES_BEAM", 116},
          {"COLD_FORMED_C_PLUS", 117},
          {"COLD_FORMED_ZED", 118},
          {"COLD_FORMED_ZED_ASYMMETRIC_LIPS", 119},
          {"COLD_FORMED_ZED_INCLINED_LIP", 120},
          {"COLD_FORMED_SIGMA", 121},
          {"COLD_FORMED_SIGMA_STIFFENED", 122},
          {"COLD_FORMED_SIGMA_PLUS", 123},
          {"COLD_FORMED_SIGMA_EAVES_BEAM", 124},
          {"COLD_FORMED_SIGMA_PLUS_EAVES_BEAM", 125},
          {"COLD_FORMED_ZED_BOTH_LIPS_INCLINED", 126},
          {"COLD_FORMED_I_PLUS", 127},
          {"COLD_FORMED_IS_PLUS", 128},
          {"COLD_FORMED_SIGMA_ASYMMETRIC", 129},
          {"COLD_FORMED_2C", 130},
          {"RAIL_TYPE_KA", 150},
          {"RAIL_TYPE_KF", 151},
          {"RAIL_TYPE_KG", 152},
          {"SFB", 153},
          {"IFBA", 154},
          {"IFBB", 155},
          {"THQ", 156},
          {"VIRTUAL_JOIST", 160},
          {"MINUS_L", 1002}}},
        {"GeneralCrossSectionElement", "Type", {{"POLYGON", 0}, {"OPENING", 1}}},

        {"ArbitraryProfileSpan",
         "TypeOfCss",
         {{"PRISMATIC", 0}, {"PARAM_HAUNCH", 1}, {"TWO_CSS", 2}},
         "- **PRISMATIC** - the cross-section of the span is constant\n"
         "- **PARAM_HAUNCH** - a standard haunch is inserted into the span\n"
         "- **TWO_CSS** - two cross-sections are given, one for each end point of the span; the section varies "
         "over the span from the one to the other"},
        {"ArbitraryProfileSpan",
         "Alignment",
         {{"DEFAULT", 0},
          {"CENTER_LINE", 1},
          {"TOP_SURFACE", 2},
          {"BOTTOM_SURFACE", 3},
          {"LEFT_SURFACE", 4},
          {"RIGHT_SURFACE", 5},
          {"TOP_LEFT", 6},
          {"TOP_RIGHT", 7},
          {"BOTTOM_LEFT", 8},
          {"BOTTOM_RIGHT", 9}},
         "- **DEFAULT** - Default\n- **CENTER_LINE** - Centre line\n- **TOP_SURFACE** - Top surface\n"
         "- **BOTTOM_SURFACE** - Bottom surface\n- **LEFT_SURFACE** - Left surface\n"
         "- **RIGHT_SURFACE** - Right surface\n- **TOP_LEFT**\n- **TOP_RIGHT**\n- **BOTTOM_LEFT**\n"
         "- **BOTTOM_RIGHT**"},
        {"ArbitraryProfile", "CDef", CDEF, "- **ABSOLUTE** - absolute\n- **RELATIVE** - relative"},
        {"HingeOnBeam", "Position", {{"BEGIN", 0}, {"END", 1}, {"BOTH", 2}}},
        {"HingeOnBeam", "Freedom", FREEDOM, FREEDOM_HINGE},
        {"HingeOnPlane", "CDef", CDEF, CDEF_EDGE},
        {"HingeOnPlane", "Freedom", FREEDOM, FREEDOM_HINGE},
        {"HingeOnPlane", "Origin", ORIGIN, ORIGIN_EDGE},
        {"Plane", "FEMModel", {{"ISOTROPIC", 0}, {"ORTHOTROPIC", 1}}},
        {"Plane",
         "Type",
         {{"PLATE", 0}, {"WALL", 1}, {"SHELL", 2}},
         "- **PLATE** - standard plate: a planar 2D member with an arbitrary number of edges that may be "
         "straight or curved\n"
         "- **WALL** - a vertical 2D member whose base is either straight or curved\n"
         "- **SHELL** - a shell defined by border lines (border curves); its shape is given by four, three or "
         "two curves or straight lines"},

        {"LineSupport", "Constraint", CONSTRAINT},
        {"LineSupport", "Type", {{"LINE", 0}, {"FOUNDATION_STRIP", 1}, {"WALL", 2}}},
        {"LineSupport",
         "Freedom",
         {{"FREE", 0},
          {"RIGID", 1},
          {"FLEXIBLE", 2},
          {"RIGID_PRESS_ONLY", 3},
          {"RIGID_TENSION_ONLY", 4},
          {"FLEXIBLE_PRESS_ONLY", 5},
          {"FLEXIBLE_TENSION_ONLY", 6},
          {"NONLINEAR", 7}}},
        {"LineSupport", "CSys", CSYS},
        {"LineSupport", "CDef", CDEF, CDEF_BEAM},
        {"LineSupport",
         "Extent",
         {{"FULL", 0}, {"SPAN", 1}},
         "- **FULL** - support across the full length\n- **SPAN** - support across a span"},
        {"LineSupport", "Origin", ORIGIN, ORIGIN_BEAM},

        {"PointSupport", "Constraint", CONSTRAINT},
        {"PointSupport", "Type", {{"STANDARD", 0}, {"PAD_FOUNDATION", 1}, {"COLUMN", 2}}},
        {"PointSupport", "Freedom", FREEDOM, FREEDOM_SUPPORT},
        {"PointSupport", "CSys", CSYS},
        {"PointSupportLine", "Freedom", FREEDOM, FREEDOM_SUPPORT},
        {"PointSupportLine", "CSys", CSYS},
        {"PointSupportLine", "CDef", CDEF, CDEF_BEAM},
        {"PointSupportLine", "Origin", ORIGIN, ORIGIN_BEAM},
        {"SectionOnBeam", "CDef", CDEF, CDEF_BEAM},
        {"SectionOnBeam", "Origin", ORIGIN, ORIGIN_BEAM},

        {"LoadGroup", "LoadOption", {{"PERMANENT", 0}, {"VARIABLE", 1}, {"ACCIDENTAL", 2}, {"SEISMIC", 3}}},
        {"LoadGroup", "RelationOption", {{"STANDARD", 0}, {"EXCLUSIVE", 1}, {"TOGETHER", 2}}},
        {"LoadGroup",
         "LoadTypeOption",
         {{"CAT_A", 0},
          {"CAT_B", 1},
          {"CAT_C", 2},
          {"CAT_D", 3},
          {"CAT_E", 4},
          {"CAT_F", 5},
          {"CAT_G", 6},
          {"CAT_H", 7},
          {"SNOW", 8},
          {"WIND", 11},
          {"TEMPERATURE", 12},
          {"RAIN_WATER", 20},
          {"CONSTRUCTION_LOADS", 21}},
         "- **CAT_A** - Domestic\n- **CAT_B** - Offices\n- **CAT_C** - Congregation\n- **CAT_D** - Shopping\n"
         "- **CAT_E** - Storage\n- **CAT_F** - Vehicle <30kN\n- **CAT_G** - Vehicle >30kN\n- **CAT_H** - Roofs\n"
         "- **SNOW** - Snow\n- **WIND** - Wind\n- **TEMPERATURE** - Temperature\n- **RAIN_WATER** - Rain water\n"
         "- **CONSTRUCTION_LOADS** - Construction loads"},
        {"LoadCase", "ActionType", {{"PERMANENT", 0}, {"VARIABLE", 1}}},
        {"LoadCase", "PermanentLoadType", {{"SELF_WEIGHT", 0}, {"STANDARD", 1}, {"PRIMARY_EFFECT", 2}}},
        {"LoadCase", "VariableLoadType", {{"STATIC", 0}, {"PRIMARY_EFFECT", 1}}},
        {"LoadCase",
         "Specification",
         {{"STANDARD", 100}, {"TEMPERATURE", 101}, {"STATIC_WIND", 102}, {"EARTHQUAKE", 103}, {"SNOW", 104}}},
        {"LoadCase", "Duration", {{"LONG", 0}, {"MEDIUM", 1}, {"SHORT", 2}, {"INSTANTANEOUS", 3}}},
        {"LoadCase",
         "Direction",
         {{"NEG_Z", 0}, {"POS_Z", 1}, {"NEG_Y", 2}, {"POS_Y", 3}, {"NEG_X", 4}, {"POS_X", 5}},
         "- **NEG_Z** - -Z\n- **POS_Z** - +Z\n- **NEG_Y** - -Y\n- **POS_Y** - +Y\n- **NEG_X** - -X\n"
         "- **POS_X** - +X"},
        {"LoadCombination",
         "Type",
         {{"ENVELOPE_ULTIMATE", 0},
          {"ENVELOPE_SERVICEABILITY", 1},
          {"LINEAR_ULTIMATE", 2},
          {"LINEAR_SERVICEABILITY", 3},
          {"EN_ULS_SET_B", 4},
          {"EN_ACC_ONE", 5},
          {"EN_ACC_TWO", 6},
          {"EN_SEISMIC", 7},
          {"EN_SLS_CHAR", 8},
          {"EN_SLS_FREQ", 9},
          {"EN_SLS_QUASI", 10},
          {"EN_ULS_SET_C", 11}},
         "- **ENVELOPE_ULTIMATE** - Envelope - ultimate\n- **ENVELOPE_SERVICEABILITY** - Envelope - serviceability\n"
         "- **LINEAR_ULTIMATE** - Linear - ultimate\n- **LINEAR_SERVICEABILITY** - Linear - serviceability\n"
         "- **EN_ULS_SET_B** - EN-ULS (STR/GEO) Set B\n- **EN_ACC_ONE** - EN-Accidental 1\n"
         "- **EN_ACC_TWO** - EN-Accidental 2\n- **EN_SEISMIC** - EN-Seismic\n"
         "- **EN_SLS_CHAR** - EN-SLS Characteristic\n- **EN_SLS_FREQ** - EN-SLS Frequent\n"
         "- **EN_SLS_QUASI** - EN-SLS Quasi-permanent\n- **EN_ULS_SET_C** - EN-ULS (STR/GEO) Set C"},
        {"NonLinearLoadCombination", "Type", {{"ULTIMATE", 0}, {"SERVICEABILITY", 1}}},

        {"IntegrationStrip", "_EffectiveWidthGeometry", {{"CONSTANT_SYMMETRIC", 0}, {"CONSTANT_ASYMMETRIC", 1}}},
        {"IntegrationStrip", "_EffectiveWidthDefinition", {{"WIDTH", 0}, {"NUMBER_OF_THICKNESS", 1}}},
        {"AveragingStrip", "Type", {{"POINT", 1}}},
        {"AveragingStrip", "Direction", {{"LONGITUDINAL", 0}, {"PERPENDICULAR", 1}, {"BOTH", 2}, {"NONE", 3}}},
        {"SectionOnPlane",
         "Draw",
         {{"UPRIGHT_TO_ELEMENT", 0}, {"ELEMENT_PLANE", 1}, {"X_DIRECTION", 2}, {"Y_DIRECTION", 3}, {"Z_DIRECTION", 4}}},
        {"Concrete",
         "ECPart",
         {{"GENERAL", 0}, {"BRIDGES", 1}},
         "- **GENERAL** - concrete EN 1992-1-1\n- **BRIDGES** - concrete EN 1992-2"},

        {"FreeLoad", "Direction", XYZ},
        {"FreeLoad", "Select", {{"AUTO", 0}, {"SELECT", 1}}},
        {"FreeLoad", "Type", {{"FORCE", 0}}},
        {"FreeLoad",
         "Validity",
         {{"ALL", 0},
          {"NEG_Z", 1},
          {"POS_Z", 2},
          {"FROM_TO", 3},
          {"ZERO_Z", 4},
          {"NEG_Z_INCL_ZERO", 5},
          {"POS_Z_INCL_ZERO", 6}}},
        {"FreeLoad", "CSys", {{"GLOBAL", 0}, {"MEMBER_LCS", 1}, {"LOAD_LCS", 2}}},
        {"FreeLoad", "Location", LOCATION},
        {"FreeLineLoad", "Distribution", UNIFORM_TRAPEZOIDAL},
        {"FreeSurfaceLoad", "Distribution", {{"UNIFORM", 0}, {"DIR_X", 1}, {"DIR_Y", 2}, {"POINTS", 3}}},

        {"LineLoad", "CSys", CSYS},
        {"LineLoad", "CDef", CDEF, CDEF_BEAM},
        {"LineLoad", "Direction", XYZ},
        {"LineLoad", "Distribution", UNIFORM_TRAPEZOIDAL},
        {"LineLoad", "Origin", ORIGIN, ORIGIN_BEAM},
        {"LineLoad", "Type", {{"FORCE", 0}, {"SELF_WEIGHT", 1}}},
        {"LineMomentOnBeam", "CDef", CDEF, CDEF_BEAM},
        {"LineMomentOnBeam", "Direction", XYZ},
        {"LineMomentOnBeam", "Origin", ORIGIN, ORIGIN_BEAM},
        {"LineMomentOnPlane", "CDef", CDEF, CDEF_EDGE},
        {"LineMomentOnPlane", "Direction", XYZ},
        {"LineMomentOnPlane", "Origin", ORIGIN, ORIGIN_EDGE},

        {"LineForceSurface", "CSys", CSYS},
        {"LineForceSurface", "Direction", XYZ},
        {"LineForceSurface", "Distribution", UNIFORM_TRAPEZOIDAL},
        {"LineForceSurface", "Location", LOCATION},
        {"LineForceSurface", "CDef", CDEF, CDEF_EDGE},
        {"LineForceSurface", "Origin", ORIGIN, ORIGIN_EDGE},
        {"PointLoadNode", "CSys", CSYS},
        {"PointLoadNode", "Direction", XYZ},
        {"PointLoad", "CSys", CSYS},
        {"PointLoad", "CDef", CDEF, CDEF_BEAM},
        {"PointLoad", "Direction", XYZ},
        {"PointLoad", "Distribution", UNIFORM_TRAPEZOIDAL},
        {"PointLoad", "Origin", ORIGIN, ORIGIN_BEAM},
        {"PointLoad", "Type", {{"FORCE", 0}}},
        {"PointMomentNode", "CSys", CSYS},
        {"PointMomentNode", "Direction", XYZ},

        {"SurfaceLoad", "Direction", XYZ},
        {"SurfaceLoad", "Type", {{"FORCE", 0}, {"SELF_WEIGHT", 1}}},
        {"SurfaceLoad", "CSys", CSYS},
        {"SurfaceLoad", "Location", LOCATION},
        {"ThermalLoad", "Distribution", CONSTANT_LINEAR},
        {"ThermalLoad", "CDef", CDEF, CDEF_BEAM},
        {"ThermalLoad", "Origin", ORIGIN, ORIGIN_BEAM},
        {"ThermalSurfaceLoad", "Distribution", CONSTANT_LINEAR},
    };
    // Hands out a reference to the static vector and not a copy, so callers may keep its address.
    // It is const, since a change would show up for each of them.
    return *rows;
}

}  // namespace korvath
