// The one question that every C++ route standing in for a Python call of the kit's own code asks
// first: does the name that the Python code calls through still resolve to the kit's own object?
//
// Such a name lives in one of three places, and app code may rebind it in each:
//   - a class's attribute: `cls.<name>` as the method resolution order finds it (replaced on the
//     kit's class, or overridden in an app's subclass);
//   - an object's attribute: `obj.<name>`, the class's unless the instance holds one of its own
//     (a data descriptor such as a property cannot be shadowed so) or the class reads attributes
//     in a way of its own (`__getattribute__`);
//   - a module global: the value that the module's namespace holds under the name (`qp.Lookup`
//     rebound, and through it `Lookup._evaluate`).
// `Own` keeps the kit's object under a name as the module built it; the rules below answer true
// only while the lookup that Python makes would find that very object, so that a route that runs
// the kit's body directly gives what the call gives. Anything that the rules cannot tell without
// running app code answers false: the caller then takes the call.
//
// The rules ask a class for its members through the calling thread's member cache where a module
// keeps one (`MemberCache`), else by the method resolution order. Each rule reads which cache is
// installed once; a walk that asks many reads it at its start (`installed_member_cache`) and hands
// it to the forms that take it, so that its levels read no thread-local.
#pragma once

#include "qx.h"

#include <initializer_list>

namespace qx {

class MemberCache;

// The kit's own object under a name: a class member as the class's dictionary held it when built
// (a function, or the staticmethod, classmethod or property object), or a module global's value.
class Own {
  public:
    Own() = default;
    // cls.__dict__[name]; KeyError (the import fails) when the class does not hold it.
    static Own member(py::handle cls, const Name& name);
    // `name` as the method resolution order of `cls` finds it now (a base's member where `cls`
    // inherits it); AttributeError (the import fails) when none has it.
    static Own found(py::handle cls, const Name& name);
    // The global `name` of the namespace as bound now; NameError when it is not bound.
    static Own global(const Namespace& ns, const Name& name);

    py::handle object() const { return object_; }
    const Name& name() const { return *name_; }
    // The namespace of a global (its dictionary), or the class of a member.
    py::handle where() const { return where_; }
    explicit operator bool() const { return object_.ptr() != nullptr; }

  private:
    py::handle object_, where_;
    const Name* name_ = nullptr;
};

// ---- the rules ------------------------------------------------------------------------------

// `type.<name>` as the method resolution order of `type` finds it is `own`: a class-level call
// (`cls._get_visibility(...)`, `Field._get_min_max(...)`) reaches the kit's member.
bool class_keeps(py::handle type, const Own& own);
bool class_keeps(py::handle type, const Own& own, MemberCache* members);
// `obj.<name>` finds `own` of its class: `class_keeps` for its type, attributes read by the generic
// lookup, and nothing of that name in the instance's dictionary (unless `own` is a data
// descriptor, which the instance cannot shadow).
bool object_keeps(py::handle obj, const Own& own);
bool object_keeps(py::handle obj, const Own& own, MemberCache* members);
// `object_keeps` for each of `owns` (members of the object's class), the instance's dictionary read once.
bool object_keeps(py::handle obj, std::initializer_list<const Own*> owns);
// The module global of `own` still holds the object it held when kept.
bool global_keeps(const Own& own);
// `<class_name>.<name>` read in the module's code: the global `class_name` is a class that
// `class_keeps` `own` (the kit's class, or a class rebound there that still takes the kit's member).
bool global_class_keeps(const Namespace& ns, const Name& class_name, const Own& own);
// `super(cls, obj).<name>` finds `own`: the first class after `cls` in the method resolution order
// of the type of `obj` that holds the name holds `own`.
bool super_keeps(py::handle cls, py::handle obj, const Own& own);
// The plain function that `obj.<name>` binds to `obj`: the class's member found by the generic
// lookup, a function, that the instance's dictionary does not shadow; empty otherwise. A table of
// the kit's own functions then tells whether it is one of them.
py::object bound_function(py::handle obj, const Name& name);
py::object bound_function(py::handle obj, const Name& name, MemberCache* members);
// `bound`, read as `obj.<name>` already, is the kit's function `own` bound to `obj`.
bool bound_is_own(py::handle bound, py::handle obj, const Own& own);

// No class in the method resolution order of `type` holds `name`: an instance's own entry is what
// `obj.<name>` reads (with the generic lookup).
bool class_lacks(py::handle type, py::handle name);
// `obj.__class__` is `type` for every instance of `type`: `__class__` is object's data descriptor,
// read by the generic lookup, so that an instance test of such an object is one of `type` alone.
bool instances_report_type(py::handle type);
bool instances_report_type(py::handle type, MemberCache* members);

// ---- what the rules are made of -----------------------------------------------------------------

// Attribute lookup on instances of `type` is the generic one: its `__getattribute__` slot is the
// generic lookup, or it takes `__getattribute__` from `object`.
bool generic_getattribute(py::handle type);
bool generic_getattribute(py::handle type, MemberCache* members);
// The instance's dictionary holds one of `names` (false for an object without one).
bool shadowed(py::handle obj, std::initializer_list<const Name*> names);
// `name` as `type`'s method resolution order finds it (empty when none has it), through the
// calling thread's member cache where one is open.
py::object class_member(py::handle type, py::handle name);
py::object class_member(py::handle type, py::handle name, MemberCache* members);

// A module's cache of class members for the calling thread: while one is installed, the rules take
// a class's member from it. The cache answers as `type_lookup` does, or from what it learnt of
// classes that have not changed since.
class MemberCache {
  public:
    virtual py::object member(py::handle type, py::handle name) = 0;

  protected:
    ~MemberCache() = default;
};
// Installs `cache` for the calling thread (null: none); returns the one installed before.
MemberCache* install_member_cache(MemberCache* cache);
// The calling thread's cache (null: none).
inline MemberCache*& member_cache_slot() {
    static constinit thread_local MemberCache* installed = nullptr;
    return installed;
}
inline MemberCache* installed_member_cache() { return member_cache_slot(); }

}  // namespace qx
