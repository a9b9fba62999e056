// Module `external.olvinder.objects`: the value objects of the Olvinder open model.
//
// Most classes are one declaration row (`Row`) of the layer's tables: the constructor's
// signature, what it passes to the base constructor, where it keeps each argument, and the keys
// that `_serialize` writes. Hand-written bodies only where a class does more.
#pragma once

#include "qx.h"
#include "declared.h"

#include <string>
#include <vector>

namespace olvinder_objects {
namespace py = pybind11;

// A class row of the layer (declared::ClassRow): this module's rows name their bases and hand
// nothing on to the base's constructor unless they say so, and write no record of their own.
using Row = declared::ClassRow;
using declared::Record;
using declared::When;

// The module's table: its defaults, hooks and the attributes that its constructors store.
declared::Table& declarations();

// init + record + build of one row.
py::handle make(qx::Module& m, const Row& row);

// The forms of the module's record values: a date as "%Y-%m-%d", degrees as radians.
py::object date_text(py::handle value);
py::object radians(py::handle degrees);

// The hooks of the rows, each in its family's file, with the names that they read.
QX_HOOK_NAMES(ComponentOutlinesNames, outline, openings);
void component_outlines(declared::Ctx& c, const ComponentOutlinesNames& p);  // cross_sections.cpp
QX_HOOK_NAMES(StartPointNames, points);
void start_point(declared::Ctx& c, const StartPointNames& p);  // reinforcement.cpp

// An enumeration of the module's table (enums.cpp), bound in the module.
py::object make_enum(qx::Module& m, const char* name);

// `_ReferenceElement(obj.id, type_name)`.
py::object reference_to(py::handle obj, const char* type_name);

// The families of classes, in module order (one file each).
void init_grades(qx::Module& m);          // ConcreteMaterial, ReinforcementMaterial, grade tables   enums.cpp
void init_bases(qx::Module& m);           // _OpenObject, _OpenElementId, _ReferenceElement          bases.cpp
void init_settings(qx::Module& m);        // ProjectData, CodeSettings and their enumerations        settings.cpp
void init_check_members(qx::Module& m);   // CheckMember, CheckMember1D                              check_members.cpp
void init_materials(qx::Module& m);       // ThermalState ... MatConcreteEc2                         materials.cpp
void init_cross_sections(qx::Module& m);  // CrossSectionType ... _CssComponent                      cross_sections.cpp
void init_reinforcement(qx::Module& m);   // ReinforcedBar, Stirrup, ReinforcedCrossSection          reinforcement.cpp
void init_loadings(qx::Module& m);        // ResultOfInternalForces ... StandardCheckSectionExtreme  loadings.cpp
void init_check_sections(qx::Module& m);  // CheckSection, StandardCheckSection                      check_sections.cpp
void init_member_data(qx::Module& m);     // MemberType ... ConcreteMemberDataEc2                    member_data.cpp

extern py::handle module_handle;
extern py::handle ReferenceElement_cls, OpenElementId_cls;

}  // namespace olvinder_objects
