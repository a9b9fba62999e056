// Module `external.korvath.object`: the object model of a Korvath structural model.
//
// Every class is one declaration row (name, base, docstring, constructor, properties, record),
// turned into a real Python class by the builder of builder.cpp. The nested enumerations stand in
// their own table (enums.cpp), found by owner. Behaviour that differs from storing and writing is a
// named hook (hooks.cpp).
#pragma once

#include "qx.h"
#include "declared.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace korvath {
namespace py = pybind11;

// ---- enumerations --------------------------------------------------------------------------

// The nested enumerations, each found by its owner's name.
const std::vector<declared::EnumRow>& enum_rows();

// ---- declaration rows ----------------------------------------------------------------------

// How a record value is written.
enum class Enc {
    Stored,   // the value itself (objects with `_serialize` are left for the JSON hook)
    Value,    // `.value` of an enumeration member
    Id,       // `.object_id` of a referenced model object
    Ids,      // list of the `.object_id` of each item
    Values,   // list of the `.value` of each item
    List,     // a new list of the items
    Edge,     // plane edge reference: [plane id, n] for a tuple, else the internal edge's id
    Values6,  // six attributes (comma-separated source): `.value` each, null where None
    Stored6,  // six attributes: each as stored, null where None
    Pairs,    // mapping: list of (key's object_id, value)
};

// When a record key is written.
enum class When {
    Always,      // always; the encoding is applied to None too (and fails where it reads from it)
    AlwaysNull,  // always, None written as null
    NotNone,     // only when the value `is not None`
    Truthy,      // only when the value is true
    Any,         // six-entry arrays: when at least one entry is not None
};

// One record key. The value is read from `source`: by default the attribute that keeps the
// parameter named `key` (in this class's constructor or a base's), else the attribute `key`
// itself; a comma-separated list for the six-entry encodings.
struct Field {
    const char* key;
    Enc enc = Enc::Stored;
    When when = When::Always;
    const char* source = nullptr;
    const char* test = nullptr;  // attribute tested for presence, when not the source
};

enum class PropKind {
    Attr,         // the stored object
    ListCopy,     // a new list of the stored items
    DictCopy,     // a new dict of the stored mapping
    ListOrEmpty,  // a new list of the stored items, an empty list when unset or empty
    Tuple,        // a new tuple of several attributes (comma-separated source)
    TupleOf,      // a new tuple of the stored items
    TupleNoneOr,  // a new tuple of several attributes, `deflt` where one is None
    TruthyOr,     // the stored value when true, else `deflt`
    NoneOr,       // the stored value when not None, else `deflt`
    NoneSwitch,   // `deflt` when the stored value is None, else `alt`
    Const,        // always `deflt`
    AlwaysNone,   // always None
    EdgePlane,    // the plane of a plane edge reference
};

// A read-only property. A default is a literal (`0.0`, `False`) or an enumeration member reached
// through the object (`Freedom.RIGID`). The stored value is read from `source`: by default the
// attribute that keeps the parameter named like the property.
struct Prop {
    const char* name;
    PropKind kind;
    const char* ret;  // return annotation text, or nullptr
    const char* deflt = nullptr;
    const char* alt = nullptr;
    const char* source = nullptr;
    const char* doc = nullptr;
    bool abstract = false;
};

struct Ctx;

// A named step of a constructor that does more than store: the parameters it reads or sets, and
// the values it adds under names of their own, which the base and store tokens may name.
struct Hook {
    const char* name;
    void (*run)(Ctx&);
    const char* uses = "";
    const char* adds = "";
};
const std::vector<Hook>& hook_table();  // hooks.cpp

// The constructor. `base` lists the arguments handed to the base class's `__init__` (nullptr: no
// base call): a parameter or a value added by a `pre` hook, `@Enum.MEMBER` (reached through the
// object), `~` (None), `''` (empty text) or a decimal integer. `store` lists the assignments made
// after the checks, in order: `attr` (the parameter of that name, a leading underscore dropped),
// `attr=param`, `attr=@Enum.MEMBER`, `attr=~`, `attr=param|[]` (a new empty list when the value is
// false) or `attr=[p1,p2,...]` (a new list of parameters); `*` stores every parameter that `base`
// does not name under its own name, `_*` under its name with a leading underscore. The hooks are
// named, space-separated: `pre` run before the base call, `checks` after it, `post` after storing.
struct Init {
    const char* signature;
    const char* factory = nullptr;  // Model factory named by the docstring, or nullptr
    const char* doc = nullptr;      // docstring, when not the factory sentence
    const char* base = "object_id name";
    const char* store = "*";
    const char* pre = "";
    const char* checks = "";
    const char* post = "";
    bool abstract = false;
};

enum class Record {
    Properties,  // `_serialize_properties` from the fields
    Own,         // `_serialize` from the fields (a value that is no model object)
    Inherited,   // none: the abstract hook stays abstract
};

// Every name that a row gives is resolved when the row is built: a parameter, hook or attribute
// that does not exist fails the import, naming the class and the member.
struct Row {
    const char* name;
    const char* base = "KorvathObject";  // an earlier class of the module, or nullptr (plain class)
    const char* doc = nullptr;
    Init init;
    std::vector<Prop> props = {};
    std::vector<Field> fields = {};
    Record record = Record::Properties;
    const char* record_ret = "dict";
};

// Builds the classes of `rows` in order and binds them in the module.
void build(qx::Module& m, const std::vector<Row>& rows);
// Notes a top-level class as public; `public_names()` lists them in alphabetical order.
void add_public(const char* name);
py::list public_names();
// The attributes that the module's constructors store, by class.
declared::Attributes& stored_attributes();

// Short names for the tables.
namespace rows {
constexpr Enc S = Enc::Stored, V = Enc::Value, ID = Enc::Id, IDS = Enc::Ids, VS = Enc::Values, LIST = Enc::List,
              EDGE = Enc::Edge, V6 = Enc::Values6, S6 = Enc::Stored6, PAIRS = Enc::Pairs;
constexpr When ALWAYS = When::Always, NULLABLE = When::AlwaysNull, SET = When::NotNone, TRUTHY = When::Truthy,
               ANY = When::Any;
}  // namespace rows

// ---- the call context of a constructor, for hooks -----------------------------------------

// The values of one constructor call: the parameters after self, then the values that hooks
// add. A hook reads and sets those that its table entry names.
struct Ctx {
    py::handle self;
    std::vector<py::object> v;
    const declared::HookNames* names = nullptr;  // of the running hook, with their places in `v`
    py::handle arg(const char* name) const;
    void set(const char* name, py::object value);
    // An enumeration member reached through the object: member("CDef.ABSOLUTE").
    py::object member(const char* path) const;
    bool is_none(const char* name) const { return arg(name).is_none(); }
    // `arg(name) == member(path)`
    bool equals(const char* name, const char* path) const;

  private:
    int place(const char* name) const;
};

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
