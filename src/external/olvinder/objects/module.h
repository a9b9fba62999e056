// Module `external.olvinder.objects`: the value objects of the Olvinder open model.
//
// Most classes are one declaration row (`Row`) that the builder in builder.cpp turns into a
// class: the constructor's signature, what it passes to the base constructor, where it keeps each
// argument, and the keys that `_serialize` writes. Hand-written bodies only where a class does more.
#pragma once

#include "qx.h"

#include <string>
#include <vector>

namespace olvinder_objects {
namespace py = pybind11;

// How a constructor keeps one argument.
enum class Keep {
    Value,        // the object itself
    List,         // a new list of its elements
    ListOrEmpty,  // a new list of its elements when it is true, else a new empty list
    OrNew,        // the object when it is true, else a new instance of `Store::fallback` made without arguments
    NewList,      // a new empty list (no argument)
};

struct Store {
    const char* param;  // the argument's name in the signature (nullptr for Keep::NewList)
    const char* attr;   // the attribute that keeps it
    Keep how = Keep::Value;
    const char* fallback = nullptr;  // class name in the module, for Keep::OrNew
};

// When `_serialize` writes one key, and how it converts the value.
enum class Write {
    Always,
    NotNone,
    Truthy,
    DateText,  // not None; written as value.strftime("%Y-%m-%d")
    Radians,   // not None; degrees written as radians
};

struct Key {
    std::string key;
    const char* attr;
    Write when = Write::Always;
};

// The keys of stored arguments: each under its argument's name (without a trailing underscore,
// so `class_` writes "class"), in store order.
std::vector<Key> keys_of(const std::vector<Store>& stores, Write when = Write::Always);

// A named default of a signature, bound to `Enum.MEMBER` of the module: {"NONE", "ThermalStateType.NONE"}.
struct Default {
    const char* name;
    const char* member;
};

// Runs after the base constructor and before the arguments are stored; raises to refuse them.
// A named body over the constructor's leading parameters (`self` first), checked at import.
using Check = qx::Body;

struct Row {
    const char* name;
    std::vector<const char*> bases;  // names bound in the module, "ABC" included
    const char* doc = nullptr;       // class documentation
    // Constructor: signature (nullptr: inherited), documentation, abstract or not.
    const char* init = nullptr;
    const char* init_doc = nullptr;
    bool abstract_init = false;
    std::vector<Default> defaults = {};
    // The base constructor gets the first `base_args` parameters (none: it is not called), by
    // position, or by keyword under their own names.
    int base_args = 0;
    bool base_by_keyword = false;
    Check check = nullptr;
    std::vector<Store> stores = {};
    // `_serialize`: none of its own when `serialize` is false; else a copy of the base's
    // dictionary (`extends`) or a new one, then `keys`.
    bool serialize = false;
    bool extends = false;
    std::vector<Key> keys = {};
};

// Builds one class from its row; `members` adds hand-written properties and methods after the
// constructor and before `_serialize`, in declaration order.
class Builder {
  public:
    Builder(qx::Module& m, const Row& row);
    qx::Class& cls() { return cls_; }
    Builder& init();
    Builder& serialize();
    py::handle build();  // binds the class in the module and keeps it

  private:
    qx::Module& m_;
    const Row& row_;
    qx::Class cls_;
    std::vector<py::list> specs_;      // each body's spec; item 0 becomes the class
    std::vector<std::string> stored_;  // the attributes that the constructor stores
};

// init + serialize + build.
py::handle make(qx::Module& m, const Row& row);

// An enumeration of the module's table (enums.cpp), bound in the module.
py::object make_enum(qx::Module& m, const char* name);

// A copy of the dictionary of the base's `_serialize` (`super(cls, self)._serialize()`).
py::object base_dictionary(py::handle cls, py::handle self);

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
