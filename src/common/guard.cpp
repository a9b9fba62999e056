// Whether a name that the kit's code calls through still resolves to the kit's own object (guard.h).
#include "guard.h"

namespace qx {

namespace {
// True for a data descriptor (a property): an instance's dictionary cannot shadow it.
bool data_descriptor(py::handle obj) {
    PyTypeObject* kind = Py_TYPE(obj.ptr());
    // Both slots are needed. A plain function fills only tp_descr_get, so an entry of the same
    // name in the instance's dictionary wins over it; a property fills both and wins over the
    // dictionary.
    return kind->tp_descr_get && kind->tp_descr_set;
}
}  // namespace

// The slot is held by reference, so the assignment replaces the installed cache. The previous
// pointer is returned so that the caller can put it back.
MemberCache* install_member_cache(MemberCache* cache) {
    MemberCache*& slot = member_cache_slot();
    MemberCache* before = slot;
    slot = cache;
    return before;
}

py::object class_member(py::handle type, py::handle name, MemberCache* members) {
    if (members) return members->member(type, name);
    return type_lookup(type, name);
}

py::object class_member(py::handle type, py::handle name) { return class_member(type, name, installed_member_cache()); }

Own Own::member(py::handle cls, const Name& name) {
    Own own;
    // Reads the class's own dictionary, while found() goes through type_lookup. Both keep the
    // address of `name`, not a copy, so the Name must outlive the Own.
    own.object_ = keep(type_dict(cls)[py::handle(name)]);
    own.where_ = cls;
    own.name_ = &name;
    return own;
}

Own Own::found(py::handle cls, const Name& name) {
    py::object member = type_lookup(cls, name);
    if (!member) raise(PyExc_AttributeError, str(cls) + " has no member " + str(name));
    Own own;
    own.object_ = keep(member);
    own.where_ = cls;
    own.name_ = &name;
    return own;
}

Own Own::global(const Namespace& ns, const Name& name) {
    Own own;
    own.object_ = keep(ns[name]);
    // global_keeps() later reads the same dictionary again under the same name.
    own.where_ = ns.dict();
    own.name_ = &name;
    return own;
}

bool generic_getattribute(py::handle type, MemberCache* members) {
    py::handle own = QX_ONCE(type_lookup(reinterpret_cast<PyObject*>(&PyBaseObject_Type), QX_NAME("__getattribute__")));
    // A class statement or an assignment of `__getattribute__` updates the slot, so a generic slot
    // is the generic lookup also where the type lists a `__getattribute__` of its own (str, date).
    if (PyType_Check(type.ptr()) && PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.ptr()), Py_tp_getattro) ==
                                        reinterpret_cast<void*>(PyObject_GenericGetAttr))
        return true;
    // Reached, for example, by a class that defines only `__getattr__`: its slot is a different
    // function, but its `__getattribute__` is still object's, and the hook runs only after the
    // generic lookup has failed.
    return class_member(type, QX_NAME("__getattribute__"), members).ptr() == own.ptr();
}

bool generic_getattribute(py::handle type) { return generic_getattribute(type, installed_member_cache()); }

namespace {
// True when the instance's dictionary holds one of names[0..n) (false for an object without one).
bool holds_any(py::handle obj, const Name* const* names, size_t n) {
    PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!dict) {
        // An object without a dictionary is reported as AttributeError and simply holds none of
        // the names; any other error is passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    // PyObject_GenericGetDict returns a new reference; the owner releases it on every way out, the
    // throw included.
    py::object owned = steal(dict);
    for (size_t i = 0; i < n; ++i) {
        int found = PyDict_Contains(dict, names[i]->ptr());
        if (found < 0) throw py::error_already_set();
        if (found) return true;
    }
    return false;
}
}  // namespace

bool shadowed(py::handle obj, std::initializer_list<const Name*> names) {
    return holds_any(obj, names.begin(), names.size());
}

bool class_keeps(py::handle type, const Own& own, MemberCache* members) {
    if (!PyType_Check(type.ptr())) return false;
    // Compares identity, not equality. A member deleted from the class gives an empty object,
    // which matches no held member.
    return class_member(type, own.name(), members).ptr() == own.object().ptr();
}

bool class_keeps(py::handle type, const Own& own) { return class_keeps(type, own, installed_member_cache()); }

bool object_keeps(py::handle obj, const Own& own, MemberCache* members) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()));
    if (!class_keeps(type, own, members) || !generic_getattribute(type, members)) return false;
    // The instance's dictionary matters only for a member that is not a data descriptor: with a
    // function `f` in the class, an entry `f` in the dictionary makes this false.
    return data_descriptor(own.object()) || !shadowed(obj, {&own.name()});
}

bool object_keeps(py::handle obj, const Own& own) { return object_keeps(obj, own, installed_member_cache()); }

bool object_keeps(py::handle obj, std::initializer_list<const Own*> owns) {
    MemberCache* members = installed_member_cache();
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()));
    if (!generic_getattribute(type, members)) return false;
    const Name* names[4];
    size_t n = 0;
    for (const Own* own : owns) {
        if (!class_keeps(type, *own, members)) return false;
        if (!data_descriptor(own->object())) {
            // Only names that an instance can shadow take a place in the array. Four functions and
            // two properties fit; a fifth function gives false even where nothing was replaced.
            if (n == 4) return false;
            names[n++] = &own->name();
        }
    }
    return !holds_any(obj, names, n);
}

bool global_keeps(const Own& own) {
    PyObject* value = PyDict_GetItemWithError(own.where().ptr(), own.name().ptr());
    // Null means either a missing name or a failed lookup, so the error is checked before the
    // comparison; a name that was deleted gives false.
    if (!value && PyErr_Occurred()) throw py::error_already_set();
    return value == own.object().ptr();
}

bool global_class_keeps(const Namespace& ns, const Name& class_name, const Own& own) {
    // The class is looked up by name on every call, so binding that name to another class is
    // noticed too.
    PyObject* cls = PyDict_GetItemWithError(ns.dict().ptr(), class_name.ptr());
    if (!cls) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    return class_keeps(cls, own);
}

bool class_lacks(py::handle type, py::handle name) { return !class_member(type, name); }

bool instances_report_type(py::handle type) { return instances_report_type(type, installed_member_cache()); }

bool instances_report_type(py::handle type, MemberCache* members) {
    py::handle own_class = QX_ONCE(type_lookup(reinterpret_cast<PyObject*>(&PyBaseObject_Type), QX_NAME("__class__")));
    // object's `__class__` is a data descriptor, so the instance's dictionary needs no check here.
    return class_member(type, QX_NAME("__class__"), members).ptr() == own_class.ptr() &&
           generic_getattribute(type, members);
}

bool super_keeps(py::handle cls, py::handle obj, const Own& own) {
    PyObject* mro = Py_TYPE(obj.ptr())->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return false;
    // Held, as super() holds it: a key's `__eq__` in a base's dictionary may give the type new bases.
    py::object held = borrow(mro);
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls.ptr()) ++i;
    // Steps past `cls` itself, as super() does: with the order (D, B, C, object) and cls B, the
    // search starts at C. If `cls` is not in the order, i is already n and the loop never runs,
    // giving false.
    for (++i; i < n; ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!PyType_Check(base)) return false;
        PyObject* found = PyDict_GetItemWithError(type_dict(base).ptr(), own.name().ptr());
        // The first base that has the name decides, even if a later one holds the expected object.
        if (found) return found == own.object().ptr();
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return false;
}

py::object bound_function(py::handle obj, const Name& name) {
    return bound_function(obj, name, installed_member_cache());
}

// Returns the plain function, not bound to `obj`, so the caller has to pass the instance itself.
// An empty result means that the attribute is not simply a Python function found through the
// class.
py::object bound_function(py::handle obj, const Name& name, MemberCache* members) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()));
    if (!generic_getattribute(type, members)) return py::object();
    py::object member = class_member(type, name, members);
    if (!member || !PyFunction_Check(member.ptr())) return py::object();
    return shadowed(obj, {&name}) ? py::object() : member;
}

bool bound_is_own(py::handle bound, py::handle obj, const Own& own) {
    // Each read of a method through an instance can create a new method object, so its function
    // and self are compared instead of its address. The type check comes first because the two
    // macros do not check their argument.
    return PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == own.object().ptr() &&
           PyMethod_GET_SELF(bound.ptr()) == obj.ptr();
}

}  // namespace qx
