// Module `external.korvath.object`: the object model of a Korvath structural model.
//
// Every class is one declaration row of the layer's tables (name, base, docstring, constructor,
// properties, record), built into a Python class by declared::build. The nested enumerations stand
// in their own table (enums.cpp), found by owner. Behaviour that differs from storing and writing is
// a named hook (hooks.cpp).
#pragma once

#include "qx.h"
#include "declared.h"

#include <string>
#include <vector>

namespace korvath {
namespace py = pybind11;

// ---- enumerations --------------------------------------------------------------------------

// The nested enumerations, each found by its owner's name.
const std::vector<declared::EnumRow>& enum_rows();

// ---- declaration rows ----------------------------------------------------------------------

// Every class is a row of the layer's tables (declared::ClassRow); this module's rows have the
// base KorvathObject, hand `object_id name` on to it and write `_serialize_properties`, unless
// they say otherwise. Behaviour that differs from storing and writing is a named hook.
using Row = declared::ClassRow;
using Field = declared::Key;
using declared::Ctx;
using declared::Hook;
using declared::Prop;
using declared::PropKind;
using declared::Record;
using declared::Slot;
using declared::When;

const std::vector<Hook>& hook_table();  // hooks.cpp
// The module's table: its defaults, hooks and the attributes that its constructors store.
declared::Table& declarations();

// Builds the classes of `rows` in order and binds them in the module.
void build(qx::Module& m, const std::vector<Row>& rows);
// Notes a top-level class as public; `public_names()` lists them in alphabetical order.
void add_public(const char* name);
py::list public_names();

// The module's own forms: a plane edge reference is written [plane id, n] for a tuple, else the
// internal edge's id, and its plane read from the tuple or the edge; a mapping is written as a
// list of (key's object_id, value).
py::object edge_record(py::handle edge);
py::object edge_plane(py::handle edge);
py::object pairs_record(py::handle mapping);

// Short names for the tables: the forms of a record value (S the value itself, objects with
// `_serialize` left for the JSON hook; V6 and S6 those of a comma-separated source) and when a
// key is written.
namespace rows {
constexpr declared::Form S = nullptr, V = declared::member_value, ID = declared::object_id, IDS = declared::object_ids,
                         VS = declared::member_values, LIST = declared::new_list, EDGE = edge_record, V6 = V, S6 = S,
                         PAIRS = pairs_record;
constexpr When ALWAYS = When::Always, NULLABLE = When::AlwaysNull, SET = When::NotNone, TRUTHY = When::Truthy,
               ANY = When::Any;
}  // namespace rows

[[noreturn]] void value_error(const std::string& message);
using qx::equal;

// ---- the tables of the families, in module order -------------------------------------------

void init_base(qx::Module& m);            // KorvathObject                        base.cpp
void init_materials(qx::Module& m);       // Layer .. Selection                   materials.cpp
void init_cross_sections(qx::Module& m);  // CrossSection .. GeneralCrossSection  cross_sections.cpp
void init_members(qx::Module& m);         // Node .. Plane                        members.cpp
void init_line_supports(qx::Module& m);   // LineSupport and its kinds           line_supports.cpp
void init_supports(qx::Module& m);        // SurfaceSupportSurface .. SectionOnBeam   supports.cpp
void init_load_cases(qx::Module& m);      // LoadGroup .. ResultClass             load_cases.cpp
void init_setup(qx::Module& m);           // strips, SectionOnPlane, setup, Concrete  setup.cpp
void init_free_loads(qx::Module& m);      // FreeLoad and its kinds              free_loads.cpp
void init_loads(qx::Module& m);           // LineLoad .. ThermalSurfaceLoad       loads.cpp

}  // namespace korvath
