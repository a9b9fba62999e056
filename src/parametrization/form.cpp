// The form tree: `_AttrGroup` (the ordered attribute store of containers, dynamic arrays and
// tables), the form root `Parametrization` and the containers `_Group`, `Page`, `Step`, `Tab` and
// `Section`, with their static descriptions and evaluated states.
#include "constraints.h"
#include "declared.h"
#include "field.h"
#include "params.h"

#include "kwargs_rule.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>
#include "qx_signatures.h"

namespace parametrization {

py::handle AttrGroup_cls;

namespace {

py::handle Group_cls, Page_cls, Step_cls, Tab_cls, Section_cls;
qx::Own own_getattr;                               // _AttrGroup.__getattr__
qx::Own own_group_describe, own_section_describe;  // their `_generate_entity_type`
qx::Own own_handle_step_enabled;                   // Step._handle_step_enabled_constraint
qx::Own own_validate_field_name;                   // Parametrization._validate_field_name

using qx::borrow;
using qx::steal;

// ---- small services --------------------------------------------------------------------------

bool is_private(py::handle key) {
    return PyUnicode_Check(key.ptr()) && PyUnicode_GetLength(key.ptr()) > 0 && PyUnicode_ReadChar(key.ptr(), 0) == '_';
}

bool is_name(py::handle name, const qx::Name& expected) {
    return name.ptr() == expected.ptr() ||
           (PyUnicode_Check(name.ptr()) && PyUnicode_Compare(name.ptr(), expected.ptr()) == 0);
}

void del_key(py::handle mapping, const qx::Name& key) {
    if (PyObject_DelItem(mapping.ptr(), key.ptr()) < 0) throw py::error_already_set();
}

py::object get_key(py::handle mapping, const qx::Name& key) {
    return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

// mapping.get(key): None when the key is absent.
py::object get_or_none(py::handle mapping, const qx::Name& key) {
    if (PyDict_Check(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!v && PyErr_Occurred()) throw py::error_already_set();
        return v ? borrow(v) : py::none();
    }
    return mapping.attr("get")(key);
}

py::object attrs_of(py::handle self) { return steal(PyObject_GenericGetAttr(self.ptr(), QX_NAME("_attrs").ptr())); }

// A container's own setting, self.<name>: its `_attrs` entry where the ordinary lookup finds
// nothing (no class member of that name, nothing in the instance's dictionary) and `__getattr__`
// is the kit's, else whatever attribute lookup finds.
py::object setting(py::handle self, const qx::Name& name) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    if (generic_getattribute(type) && qx::class_keeps(type, own_getattr) && !class_member(type, name) &&
        !qx::shadowed(self, {&name})) {
        py::object attrs = attrs_of(self);
        if (PyDict_Check(attrs.ptr())) {
            PyObject* v = PyDict_GetItemWithError(attrs.ptr(), name.ptr());
            if (v) return borrow(v);
            if (PyErr_Occurred()) throw py::error_already_set();
        }
    }
    AppCall app;
    return get_attr(self, name);
}

void store(py::handle self, const qx::Name& name, py::handle value) {
    if (PyObject_SetAttr(self.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// The children of a group: its `_attrs` entries whose keys do not begin with "_", in order.
// The entries of a dictionary or an OrderedDict whose keys are all exact texts, in order, read
// without running Python code (no key's hash or comparison is Python's); false for other stores.
bool text_entries(py::handle attrs, std::vector<std::pair<py::object, py::object>>& out) {
    PyObject* d = attrs.ptr();
    bool ordered = PyODict_CheckExact(d);
    if (!ordered && !PyDict_CheckExact(d)) return false;
    out.reserve(static_cast<size_t>(PyDict_GET_SIZE(d)));
    if (!ordered) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(d, &pos, &k, &v)) {
            if (!PyUnicode_CheckExact(k)) return out.clear(), false;
            if (!is_private(k)) out.emplace_back(borrow(k), borrow(v));
        }
        return true;
    }
    py::object keys = steal(PyObject_GetIter(d));
    while (PyObject* k = PyIter_Next(keys.ptr())) {
        py::object key = steal(k);
        if (!PyUnicode_CheckExact(k)) return out.clear(), false;
        PyObject* v = PyDict_GetItemWithError(d, k);
        if (!v) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, k);
            throw py::error_already_set();
        }
        if (!is_private(k)) out.emplace_back(std::move(key), borrow(v));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return true;
}

std::vector<std::pair<py::object, py::object>> children_in(py::handle attrs) {
    std::vector<std::pair<py::object, py::object>> out;
    if (text_entries(attrs, out)) return out;
    py::object items = steal(PyMapping_Items(attrs.ptr()));  // a snapshot
    for (py::handle item : items) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
            qx::raise(PyExc_TypeError, "the items of '_attrs' must be (name, member) pairs");
        py::handle key = PyTuple_GET_ITEM(item.ptr(), 0), value = PyTuple_GET_ITEM(item.ptr(), 1);
        if (!is_private(key)) out.emplace_back(borrow(key), borrow(value));
    }
    return out;
}

std::vector<std::pair<py::object, py::object>> children_of(py::handle self) { return children_in(attrs_of(self)); }

// Calls f(key, child) for each child of a group, in order, as iteration over its `_attrs` gives
// them while f runs Python code: each child read when its turn comes, and a store of the kit's
// kinds changed in size or keys meanwhile raising RuntimeError as its iterator would.
template <class F>
void for_each_child(py::handle self, F&& f) {
    py::object attrs = attrs_of(self);
    std::vector<std::pair<py::object, py::object>> children = children_in(attrs);
    PyObject* d = attrs.ptr();
    bool live = PyODict_CheckExact(d) || PyDict_CheckExact(d);
    Py_ssize_t size = live ? PyDict_GET_SIZE(d) : 0;
    for (auto& [key, child] : children) {
        if (live) {
            PyObject* now = PyDict_GetItemWithError(d, key.ptr());
            if (!now && PyErr_Occurred()) throw py::error_already_set();
            if (!now || PyDict_GET_SIZE(d) != size)
                qx::raise(PyExc_RuntimeError, PyODict_CheckExact(d) ? "OrderedDict mutated during iteration"
                                                                     : "dictionary changed size during iteration");
            if (now != child.ptr()) child = borrow(now);
        }
        f(key, child);
    }
}

// "<name>.<key>", made in one piece.
py::object child_name(py::handle name, py::handle key) {
    PyObject *n = name.ptr(), *k = key.ptr();
    if (!PyUnicode_Check(n) || !PyUnicode_Check(k)) {
        py::handle dot = QX_ONCE(py::str("."));
        py::object head = steal(PyUnicode_Concat(n, dot.ptr()));
        return steal(PyUnicode_Concat(head.ptr(), k));
    }
    Py_ssize_t a = PyUnicode_GET_LENGTH(n), b = PyUnicode_GET_LENGTH(k);
    if (PyUnicode_IS_ASCII(n) && PyUnicode_IS_ASCII(k)) {
        // The common case: three ASCII pieces copied as bytes.
        py::object out = steal(PyUnicode_New(a + 1 + b, 127));
        Py_UCS1* data = PyUnicode_1BYTE_DATA(out.ptr());
        std::memcpy(data, PyUnicode_1BYTE_DATA(n), static_cast<size_t>(a));
        data[a] = '.';
        std::memcpy(data + a + 1, PyUnicode_1BYTE_DATA(k), static_cast<size_t>(b));
        return out;
    }
    Py_UCS4 widest = std::max<Py_UCS4>(PyUnicode_MAX_CHAR_VALUE(n), PyUnicode_MAX_CHAR_VALUE(k));
    py::object out = steal(PyUnicode_New(a + 1 + b, std::max<Py_UCS4>(widest, '.')));
    if (PyUnicode_CopyCharacters(out.ptr(), 0, n, 0, a) < 0 || PyUnicode_WriteChar(out.ptr(), a, '.') < 0 ||
        PyUnicode_CopyCharacters(out.ptr(), a + 1, k, 0, b) < 0)
        throw py::error_already_set();
    return out;
}

// member._generate_entity_type(name, view_methods=..., settings=...)
py::object describe(py::handle member, py::handle name, py::handle view_methods, py::handle settings) {
    return describe_with(member, member, name, view_methods, settings);
}

// super(cls, self)._generate_entity_type(name, view_methods=..., settings=...) for the bodies
// "(self, name, *, view_methods, settings)" that extend their base's description.
py::object base_description(py::handle cls, const DescribeGroupParams& p) {
    return describe_base(cls, p.self, p.name, p.view_methods, p.settings);
}

// The width of the input side: None, or an int (not a bool) from 20 to 80.
void check_width(py::handle width, const char* owner) {
    if (width.is_none()) return;
    if (!PyLong_CheckExact(width.ptr()))
        qx::raise(PyExc_TypeError, std::string(owner) + " input argument 'width' should be of type 'int'.");
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(width.ptr(), &overflow);
    if (overflow || value < 20 || value > 80)
        qx::raise(PyExc_ValueError, std::string(owner) + " input argument 'width' should be between 20 and 80.");
}

// The length limit of a text setting; the container's `_type` names it in the message.
void check_length(py::handle self, py::handle text, const char* argument, py::handle title, Py_ssize_t limit) {
    if (text.is_none() || Py_ssize_t(py::len(text)) <= limit) return;
    std::string kind = qx::str(self.attr(QX_NAME("_type")));
    check_text_length(text, argument, kind.c_str(), title, limit);
}

// A step's `on_next` or `enabled` callback must take **kwargs.
void check_step_callback(py::handle callback, const char* which, py::handle title) {
    if (qx::takes_kwargs(ns[QX_NAME("signature")](callback))) return;
    qx::raise(PyExc_TypeError, std::string("Signature of `") + which + "` callback '" +
                                   qx::shown(callback.attr(QX_NAME("__name__"))) + "' in Step '" + qx::shown(title) +
                                   "' should be of format func(..., **kwargs)");
}

// ---- _AttrGroup --------------------------------------------------------------------------------

py::object AttrGroup_init(const qx::Self& p) {
    store(p.self, QX_NAME("_attrs"), ns[QX_NAME("OrderedDict")]());
    return py::none();
}

QX_SIGNATURE(AttrGroupGetattrParams, "(self, name: str) -> Any");
py::object AttrGroup_getattr(const AttrGroupGetattrParams& p) {
    py::handle self = p.self, name = p.name;
    if (is_name(name, QX_NAME("_attrs"))) return steal(PyObject_GenericGetAttr(self.ptr(), name.ptr()));
    py::object attrs = attrs_of(self);
    PyObject* value;
    if (PyDict_Check(attrs.ptr())) {
        value = PyDict_GetItemWithError(attrs.ptr(), name.ptr());
        if (value) return borrow(value);
        if (PyErr_Occurred()) throw py::error_already_set();
    } else {
        value = PyObject_GetItem(attrs.ptr(), name.ptr());
        if (value) return steal(value);
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    PyErr_SetObject(PyExc_AttributeError, name.ptr());
    throw py::error_already_set();
}

QX_SIGNATURE(AttrGroupSetattrParams, "(self, name: str, value: Any) -> None");
py::object AttrGroup_setattr(const AttrGroupSetattrParams& p) {
    py::handle self = p.self, name = p.name, value = p.value;
    if (is_name(name, QX_NAME("_attrs"))) {
        qx::super(AttrGroup_cls, self).attr(QX_NAME("__setattr__"))(name, value);
    } else if (PyObject_SetItem(attrs_of(self).ptr(), name.ptr(), value.ptr()) < 0) {
        throw py::error_already_set();
    }
    return py::none();
}

// ---- _Group ------------------------------------------------------------------------------------

const char* const GROUP_INIT_SIG = "(self, title: str, description: str = None, "
                                   "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) -> None";

QX_PARAMS(GroupChecks, self, title, description, visible);
py::object Group_check(const GroupChecks& p) {
    check_length(p.self, p.description, "description", p.title, 200);
    check_callback_signature(p.visible, p.title);
    return py::none();
}

py::object Group_type(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

QX_SIGNATURE(GroupValidateParams, "(self, name: str, *, view_methods: OrderedDict) -> None");
py::object Group_validate(const GroupValidateParams&) { qx::raise(PyExc_NotImplementedError); }

// ---- the container's own description inside its evaluated state ----------------------------------
//
// The evaluated state of a container replaces the content of its own description by the children's
// evaluated states. While a container whose description is the kit's own makes that description,
// the kit's own descriptions of its field children (pure functions of the fields) are not made; an
// app's override of a child's description, and the descriptions of dynamic arrays and tables (which
// warn about their rows), still run as they would otherwise.

thread_local bool describing_shell = false;  // per thread: another thread's descriptions stay whole

struct ShellMode {
    bool saved;
    explicit ShellMode(bool on) : saved(describing_shell) { describing_shell = on; }
    ~ShellMode() { describing_shell = saved; }
};

// This module's classes as the module built them, each with a copy of its dictionary then; kept once
// the class statements have run.
struct KitClass {
    PyObject* cls;
    PyObject* built;  // a copy of its dictionary
};
std::vector<KitClass> kit_classes;
std::unordered_set<PyObject*> kit_class_set;
std::unordered_set<PyObject*> kit_descriptions;  // their own `_generate_entity_type` functions

void keep_kit_classes() {
    py::object module_name = borrow(ns.dict()["__name__"]);
    // Read from a snapshot of the namespace: comparing `__module__` may run Python code.
    py::list values = steal(PyDict_Values(ns.dict().ptr()));
    for (py::handle value : values) {
        if (!PyType_Check(value.ptr())) continue;
        py::dict dict = qx::type_dict(value);
        PyObject* where = PyDict_GetItemWithError(dict.ptr(), QX_NAME("__module__").ptr());
        if (!where && PyErr_Occurred()) throw py::error_already_set();
        if (!where || !qx::equal(where, module_name)) continue;
        kit_classes.push_back({qx::keep(borrow(value)).ptr(), qx::keep(steal(PyDict_Copy(dict.ptr()))).ptr()});
        kit_class_set.insert(value.ptr());
        if (PyObject* fn = PyDict_GetItemWithError(dict.ptr(), QX_NAME("_generate_entity_type").ptr()))
            kit_descriptions.insert(qx::keep(borrow(fn)).ptr());
        else if (PyErr_Occurred())
            throw py::error_already_set();
    }
}

// True when `type` is one of this module's classes (not an app's subclass of one).
bool kit_class(py::handle type) { return kit_class_set.count(type.ptr()) > 0; }

// True when every class of this module in the method resolution order of `type` holds what it held
// when built: no member of the kit replaced, added or removed by the app.
bool kit_classes_as_built(py::handle type) {
    PyObject* mro = reinterpret_cast<PyTypeObject*>(type.ptr())->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!kit_class(base)) continue;
        auto kit =
            std::find_if(kit_classes.begin(), kit_classes.end(), [&](const KitClass& k) { return k.cls == base; });
        // The names that the dictionary holds beyond those it was built with: `copy` stores
        // `__slotnames__` in the class of an object that it copies.
        py::dict now = qx::type_dict(base);
        Py_ssize_t added = PyDict_GET_SIZE(now.ptr()) - PyDict_GET_SIZE(kit->built);
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(now.ptr(), &pos, &k, &v)) {
            PyObject* built = PyDict_GetItemWithError(kit->built, k);
            if (!built && PyErr_Occurred()) throw py::error_already_set();
            if (built == v) continue;
            if (built || !PyUnicode_Check(k) || PyUnicode_CompareWithASCIIString(k, "__slotnames__") != 0) return false;
            --added;
        }
        if (added != 0) return false;
    }
    return true;
}

// True when instances of `type` take `_generate_entity_type` from a class of this module.
bool kit_description_type(py::handle type) {
    py::object fn = class_member(type, QX_NAME("_generate_entity_type"));
    return fn && kit_descriptions.count(fn.ptr());
}

bool kit_description(py::handle obj) { return kit_description_type(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

// True when the text `k` names a member that the kit's descriptions call on a field or on an object
// that it holds (an interaction).
bool description_hook(PyObject* k) {
    const qx::Name* hooks[2] = {nullptr, nullptr};
    switch (PyUnicode_GET_LENGTH(k)) {
        case 21:
            hooks[0] = &QX_NAME("_generate_entity_type");
            break;
        case 16:
            hooks[0] = &QX_NAME("_serialize_param"), hooks[1] = &QX_NAME("_validate_column");
            break;
        case 20:
            hooks[0] = &QX_NAME("_validate_parameters");
            break;
        case 10:
            hooks[0] = &QX_NAME("_serialize");
            break;
        case 9:
            hooks[0] = &QX_NAME("_validate");
            break;
        default:
            return false;
    }
    // The names are interned: an interned text is one of them only as that very object.
    bool interned = PyUnicode_CheckExact(k) && PyUnicode_CHECK_INTERNED(k);
    for (const qx::Name* hook : hooks)
        if (hook && (k == hook->ptr() || (!interned && PyUnicode_Compare(k, hook->ptr()) == 0))) return true;
    return false;
}

// A value that is read as it is: an atom of the parameter sets, or a function (a callback, which a
// description only tests).
bool atom(PyObject* v) { return is_atom(v) || PyFunction_Check(v); }

// A value whose reading runs no Python code: an atom, an object of one of the kit's classes whose
// own attributes are such values, or an exact list or tuple of such values; `depth` bounds the
// nesting.
bool inert(PyObject* v, int depth = 2) {
    if (atom(v)) return true;
    if (depth == 0) return false;
    if (PyList_CheckExact(v) || PyTuple_CheckExact(v)) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(v);
        PyObject** items = PySequence_Fast_ITEMS(v);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!inert(items[i], depth - 1)) return false;
        return true;
    }
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(v));
    static const char marker = 0;
    if (!type_verdict(type, &marker,
                      [](py::handle t) { return kit_class(t) && generic_getattribute(t) && kit_classes_as_built(t); }))
        return false;
    // Of the objects that a field holds, descriptions call members of its interaction only.
    bool calls = PyType_IsSubtype(Py_TYPE(v), reinterpret_cast<PyTypeObject*>(Interaction_cls.ptr()));
    PyObject* dict = PyObject_GenericGetDict(v, nullptr);
    if (!dict) {
        PyErr_Clear();
        return false;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict)) return false;
    Py_ssize_t pos = 0;
    PyObject *k, *value;
    while (PyDict_Next(dict, &pos, &k, &value))
        if (!PyUnicode_Check(k) || (calls && description_hook(k)) || !inert(value, depth - 1)) return false;
    return true;
}

// True when an instance dictionary holds inert values only, none under a member that a description
// calls; `lasting` when all of them are atoms: the contents of a container or an object may
// change without a change to the dictionary.
bool inert_entries(py::handle d, bool& lasting) {
    lasting = true;
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(d.ptr(), &pos, &k, &v)) {
        if (!PyUnicode_Check(k) || description_hook(k)) return false;
        if (atom(v)) continue;
        if (!inert(v)) return false;
        lasting = false;
    }
    return true;
}

// True when a shell description may leave this child out, its description being unseen by any
// code of the app: a field of one of the kit's classes (no app subclass, no attribute group),
// none of the members that its description calls set on the instance, whose dictionary holds
// inert values only.
bool shell_skipped(py::handle child) {
    static const char marker = 0;
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(child.ptr()));
    if (!type_verdict(type, &marker, [](py::handle t) {
            return kit_class(t) && kit_description_type(t) && plain_non_instance(t, AttrGroup_cls) &&
                   generic_getattribute(t) && kit_classes_as_built(t);
        }))
        return false;
    PyObject* dict = PyObject_GenericGetDict(child.ptr(), nullptr);
    if (!dict) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return true;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict)) return false;
    static const char entries_marker = 0;
    return dict_verdict(owned, &entries_marker, inert_entries);
}

// True when the shell description of a group with these `_attrs` leaves every child out: an exact
// dictionary or OrderedDict of texts whose public entries `shell_skipped` leaves out, taken in any
// order from a strong snapshot.
bool shell_idle(py::handle attrs) {
    PyObject* d = attrs.ptr();
    if (!PyODict_CheckExact(d) && !PyDict_CheckExact(d)) return false;
    std::vector<py::object> children;
    children.reserve(static_cast<size_t>(PyDict_GET_SIZE(d)));
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(d, &pos, &k, &v)) {
        if (!PyUnicode_CheckExact(k)) return false;
        if (!is_private(k)) children.push_back(borrow(v));
    }
    for (const py::object& child : children)
        if (!shell_skipped(child)) return false;
    return true;
}

// True when a shell description may leave out this section or tab: one of the kit's own classes
// (no app subclass) with the kit's own members, whose store holds the settings that its
// description reads and children that the description leaves out. That description then runs no
// code of the app, raises nothing and is unseen, and the container's own evaluated state, made
// before in the same call, carries it.
bool shell_skipped_group(py::handle child) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(child.ptr()));
    bool section = type.ptr() == Section_cls.ptr();
    if (!section && type.ptr() != Tab_cls.ptr()) return false;
    static const char marker = 0;
    if (!type_verdict(type, &marker, [](py::handle t) {
            const qx::Own& own = t.ptr() == Section_cls.ptr() ? own_section_describe : own_group_describe;
            py::object kind = class_member(t, QX_NAME("_type"));
            if (!generic_getattribute(t) || !qx::class_keeps(t, own_getattr) || !qx::class_keeps(t, own) ||
                !qx::class_keeps(Group_cls, own_group_describe) || !kind || !PyUnicode_CheckExact(kind.ptr()))
                return false;
            for (const qx::Name* name : {&QX_NAME("_attrs"), &QX_NAME("_title"), &QX_NAME("_description"),
                                         &QX_NAME("_initially_expanded")})
                if (class_member(t, *name)) return false;
            return true;
        }))
        return false;
    PyObject* dict = PyObject_GenericGetDict(child.ptr(), nullptr);
    if (!dict) {
        PyErr_Clear();
        return false;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict) || PyDict_GET_SIZE(dict) != 1) return false;
    PyObject* found = PyDict_GetItemWithError(dict, QX_NAME("_attrs").ptr());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    py::object attrs = borrow(found);
    if (!PyODict_CheckExact(found) && !PyDict_CheckExact(found)) return false;
    for (const qx::Name* name : {&QX_NAME("_title"), &QX_NAME("_description"), &QX_NAME("_initially_expanded")}) {
        if (!section && name == &QX_NAME("_initially_expanded")) continue;
        int has = PyDict_Contains(found, name->ptr());
        if (has < 0) throw py::error_already_set();
        if (!has) return false;
    }
    return shell_idle(attrs);
}

QX_SIGNATURE(GroupGenerateEntityTypeParams, "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
                                            "settings: Optional[_EntityTypeSettings] = None) -> dict");
py::object Group_generate_entity_type(const GroupGenerateEntityTypeParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods, settings = p.settings;
    if (!view_methods.is_none()) {
        AppCall app;
        get_attr(self, QX_NAME("_validate"))(name, py::arg("view_methods") = view_methods);
    }
    py::list content;
    if (describing_shell) {
        py::object attrs = attrs_of(self);
        std::vector<std::pair<py::object, py::object>> children;
        if (!shell_idle(attrs)) children = children_in(attrs);
        bool plain = view_methods.is_none() && settings.is_none();  // nothing to validate or to set
        for (auto& [key, child] : children) {
            if (shell_skipped(child) || (plain && shell_skipped_group(child))) continue;
            // The kit's groups describe their own children in the same way; everything else in full.
            ShellMode mode(kit_description(child) && instance_of(child, Group_cls));
            describe(child, child_name(name, key), view_methods, settings);
        }
    } else {
        for_each_child(self, [&](py::handle key, py::handle child) {
            content.append(describe(child, child_name(name, key), view_methods, settings));
        });
    }
    py::handle shape =
        QX_ONCE(dict_shape({"title", "type", "name", "description", "parametrization_path", "content", "visible"}));
    py::dict d = from_shape(shape);
    qx::set_item(d, QX_NAME("title"), setting(self, QX_NAME("_title")));
    qx::set_item(d, QX_NAME("type"), get_attr(self, QX_NAME("_type")));
    qx::set_item(d, QX_NAME("name"), name);
    set_shaped(d, QX_NAME("description"), setting(self, QX_NAME("_description")));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("content"), content);
    return d;
}

// The evaluated state of a group, its summary appended to `entries`.
py::object group_state(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                       py::list& entries) {
    py::list content;
    for_each_child(self, [&](py::handle key, py::handle child) {
        content.append(generate_into(child, child_name(name, key), params, ctx, entries));
    });
    py::object state;
    {
        ShellMode mode(kit_description(self));
        state = describe_with(self, self, name, py::handle(), py::handle());
    }
    qx::set_item(state, QX_NAME("content"), content);
    auto [visible, failure] = handle_visible_constraint(setting(self, QX_NAME("_visible")), params, py::none(), ctx);
    py::list failures;
    if (!failure.is_none()) failures.append(failure);
    qx::set_item(state, QX_NAME("callback_exceptions"), failures);
    qx::set_item(state, QX_NAME("visible"), visible);
    append_summary(entries, setting(self, QX_NAME("_title")), name, failures);
    return state;
}

QX_SIGNATURE(GroupGenerateParams, "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
                                  "workspace_id: int) -> Dict[str, Union[dict, list]]");
py::object Group_generate(const GroupGenerateParams& p) {
    py::list entries;
    py::object state = group_state(p.self, p.name, p.params, context(p), entries);
    return result_of(state, entries);
}

// ---- Page and Step -------------------------------------------------------------------------------

const char* const PAGE_INIT_SIG =
    "(self, title: str, *, views: Union[str, Sequence[str]] = None, description: str = None, "
    "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True, width: int = None) -> None";

QX_PARAMS(PageParams, self, title, views, description, visible, width);
py::object Page_check(const PageParams& p) {
    check_width(p.width, "Page/Step");
    return py::none();
}

// The names of the views that a page shows, as a list.
py::object Page_views(const PageParams& p) {
    py::handle views = p.views;
    py::object names;
    if (views.is_none()) {
        names = py::list();
    } else if (PyUnicode_CheckExact(views.ptr())) {
        names = steal(PyList_New(0));
        if (PyList_Append(names.ptr(), views.ptr()) < 0) throw py::error_already_set();
    } else {
        PyObject* it = PyObject_GetIter(views.ptr());
        if (!it) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            qx::raise(PyExc_TypeError, "Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got " +
                                           qx::shown(py::type::handle_of(views)));
        }
        names = steal(PySequence_List(steal(it).ptr()));
    }
    return names;
}

QX_SIGNATURE(PageValidateParams, "(self, name: str, *, view_methods: OrderedDict) -> None");
py::object Page_validate(const PageValidateParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods;
    std::string owner = qx::str(py::type::handle_of(self).attr(QX_NAME("__name__")));
    for (py::handle view : setting(self, QX_NAME("_views"))) {
        int found = PySequence_Contains(view_methods.ptr(), view.ptr());
        if (found < 0) throw py::error_already_set();
        if (!found)
            qx::raise(PyExc_ValueError, "View method " + qx::repr(view) + " is defined in " + owner + " " +
                                            qx::repr(name) + ", but could not be found in controller.");
    }
    for (auto& [key, child] : children_of(self))
        if (py::isinstance(child, Page_cls))
            qx::raise(PyExc_TypeError, "Not allowed to add a Page/Step as attribute of " + owner + " ('" +
                                           qx::shown(name) + "." + qx::shown(key) + "')");
    return py::none();
}

py::object Page_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self;
    py::object d = base_description(Page_cls, p);
    qx::set_item(d, QX_NAME("views"), setting(self, QX_NAME("_views")));
    qx::set_item(d, QX_NAME("width"), setting(self, QX_NAME("_width")));
    return d;
}

const char* const STEP_INIT_SIG =
    "(self, title: str, *, views: Union[str, Sequence[str]] = None, description: str = None, "
    "enabled: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True, previous_label: str = None, "
    "next_label: str = None, on_next: Callable = None, width: int = None) -> None";

// The checks of Step's own settings, after Page's constructor.
QX_PARAMS(StepChecks, self, title, views, description, enabled, previous_label, next_label, on_next);
py::object Step_check(const StepChecks& p) {
    check_length(p.self, p.previous_label, "previous_label", p.title, 30);
    check_length(p.self, p.next_label, "next_label", p.title, 30);
    if (qx::truthy(p.on_next)) check_step_callback(p.on_next, "on_next", p.title);
    if (PyCallable_Check(p.enabled.ptr())) check_step_callback(p.enabled, "enabled", p.title);
    return py::none();
}

py::object Step_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self;
    py::object d = base_description(Step_cls, p);
    qx::set_item(d, QX_NAME("previous_label"), setting(self, QX_NAME("_previous_label")));
    qx::set_item(d, QX_NAME("next_label"), setting(self, QX_NAME("_next_label")));
    qx::set_item(d, QX_NAME("has_on_next"), py::bool_(PyCallable_Check(setting(self, QX_NAME("_on_next")).ptr())));
    qx::set_item(d, QX_NAME("enabled"), py::none());
    del_key(d, QX_NAME("visible"));
    return d;
}

void warn_not_a_bool(py::handle operand) {
    qx::warn(PyExc_UserWarning, "Operand '" + qx::shown(operand) +
                                    "' that is used to set step enabled property does not evaluate to a boolean, "
                                    "please check your logic. Step will be enabled.");
}

// Step._get_step_enabled: the operand's value, True (with a warning) where it is not a boolean.
py::object step_enabled(py::handle operand, py::handle params, const CallbackContext& ctx) {
    if (PyBool_Check(operand.ptr())) return borrow(operand);
    py::object value;
    try {
        value = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            warn_not_a_bool(operand);
            return py::bool_(true);
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            qx::warn(PyExc_UserWarning,
                     "Operand 'Lookup(" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                         ")' that is used to set set step enabled property points to a target which cannot be found "
                         "in the parametrization, please check your logic. Step will be enabled.");
            return py::bool_(true);
        }
        throw;
    }
    if (!PyBool_Check(value.ptr())) {
        warn_not_a_bool(operand);
        return py::bool_(true);
    }
    return value;
}

// Step._handle_step_enabled_constraint: (enabled, failure or None); an Exception of the operand is
// logged and becomes the failure.
py::tuple handle_step_enabled(py::handle cls, py::handle constraint, py::handle params, const CallbackContext& ctx) {
    try {
        py::object enabled = cls.attr(QX_NAME("_get_step_enabled"))(
            constraint, params, py::arg("entity_id") = ctx.entity_id, py::arg("entity_name") = ctx.entity_name,
            py::arg("workspace_id") = ctx.workspace_id);
        return py::make_tuple(enabled, py::none());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure("enabled", e));
    }
}

QX_SIGNATURE(StepHandleEnabledParams, "(cls, "
                                      "constraint: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable], "
                                      "params: Munch, *, entity_id: int, entity_name: str, "
                                      "workspace_id: int) -> Tuple[Optional[bool], Optional[dict]]");
py::object Step_handle_step_enabled_constraint(const StepHandleEnabledParams& p) {
    return handle_step_enabled(p.cls, p.constraint, p.params, context(p));
}

py::object Step_get_step_enabled(const OperandParams& p) { return step_enabled(p.operand, p.params, context(p)); }

py::object Step_generate(const GroupGenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params;
    CallbackContext ctx = context(p);
    py::object result = qx::super(Step_cls, self)
                            .attr(QX_NAME("_generate"))(name, params, py::arg("entity_id") = ctx.entity_id,
                                                        py::arg("entity_name") = ctx.entity_name,
                                                        py::arg("workspace_id") = ctx.workspace_id);
    py::object state = get_key(result, QX_NAME("parametrization"));
    del_key(state, QX_NAME("visible"));
    del_key(state, QX_NAME("callback_exceptions"));
    py::object step = ns[QX_NAME("Step")], enabled = setting(self, QX_NAME("_enabled"));
    py::tuple outcome;
    if (qx::class_keeps(step, own_handle_step_enabled)) {
        outcome = handle_step_enabled(step, enabled, params, ctx);
    } else {
        AppCall app;
        outcome = step.attr(QX_NAME("_handle_step_enabled_constraint"))(
            enabled, params, py::arg("entity_id") = ctx.entity_id, py::arg("entity_name") = ctx.entity_name,
            py::arg("workspace_id") = ctx.workspace_id);
    }
    qx::set_item(state, QX_NAME("enabled"), outcome[0]);
    if (qx::truthy(outcome[1])) {
        py::list failures;
        failures.append(outcome[1]);
        py::list entries = get_key(result, QX_NAME("callback_exceptions"));
        append_summary(entries, setting(self, QX_NAME("_title")), name, failures);
    }
    return result;
}

// ---- Tab and Section ---------------------------------------------------------------------------

// The first direct child of a kind that `container` may not hold raises the TypeError.
void check_nesting(py::handle self, py::handle name, const char* container, bool tabs_refused, bool sections_refused) {
    for (auto& [key, child] : children_of(self)) {
        const char* refused = nullptr;
        if (py::isinstance(child, Page_cls))
            refused = "a Page/Step";
        else if (tabs_refused && py::isinstance(child, Tab_cls))
            refused = "a Tab";
        else if (sections_refused && py::isinstance(child, Section_cls))
            refused = "a Section";
        if (refused)
            qx::raise(PyExc_TypeError, std::string("Not allowed to add ") + refused + " as attribute of " + container +
                                           " ('" + qx::shown(name) + "." + qx::shown(key) + "')");
    }
}

QX_SIGNATURE(TabValidateParams, "(self, name: str, **__: Any) -> None");
py::object Tab_validate(const TabValidateParams& p) {
    check_nesting(p.self, p.name, "a Tab", true, false);
    return py::none();
}

QX_SIGNATURE(SectionValidateParams, "(self, name: str, **__: Any) -> None");
py::object Section_validate(const SectionValidateParams& p) {
    check_nesting(p.self, p.name, "a Section", true, true);
    return py::none();
}

py::object Section_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self, settings = p.settings;
    py::object d = base_description(Section_cls, p);
    py::object expanded = setting(self, QX_NAME("_initially_expanded"));
    qx::set_item(d, QX_NAME("initially_expanded"), expanded);
    if (qx::truthy(settings) && !expanded.is_none())
        settings.attr(QX_NAME("section_expansion_setting")) = "local-per-section";
    return d;
}

// ---- Parametrization ---------------------------------------------------------------------------

QX_SIGNATURE(ParametrizationInitParams, "(self, *, width: int = None) -> None");
py::object Parametrization_init(const ParametrizationInitParams& p) {
    check_width(p.width, "Parametrization");
    store(p.self, QX_NAME("_width"), p.width);
    return py::none();
}

// Calls f(name, member) for the form's public members in declaration order, each read when its
// turn comes.
template <class F>
void for_each_member(py::handle self, F&& f) {
    py::object names = get_attr(self, QX_NAME("__fields__"));
    for_each_item(names, [&](py::handle name) {
        if (is_private(name)) return;
        py::object member;
        {
            AppCall app;  // a property or `__getattr__` may answer
            member = steal(PyObject_GetAttr(self.ptr(), name.ptr()));
        }
        f(name, member);
    });
}

QX_SIGNATURE(ParametrizationValidateFieldNameParams, "(self, parametrization: list) -> None");
py::object Parametrization_validate_field_name(const ParametrizationValidateFieldNameParams& p) {
    py::object blacklist = ns[QX_NAME("_PARAMS_BLACKLIST")];
    // Depth first, in list order; an explicit stack keeps deep or cyclic input off the C stack.
    std::vector<py::object> stack;
    stack.push_back(steal(PyObject_GetIter(p.parametrization.ptr())));
    size_t limit = static_cast<size_t>(Py_GetRecursionLimit());
    while (!stack.empty()) {
        PyObject* next = PyIter_Next(stack.back().ptr());
        if (!next) {
            if (PyErr_Occurred()) throw py::error_already_set();
            stack.pop_back();
            continue;
        }
        py::object description = steal(next);
        py::object name = get_or_none(description, QX_NAME("name"));
        int forbidden = PySequence_Contains(blacklist.ptr(), name.ptr());
        if (forbidden < 0) throw py::error_already_set();
        if (forbidden) qx::raise(PyExc_ValueError, "Not allowed to use '" + qx::shown(name) + "' as field name.");
        py::object content = get_or_none(description, QX_NAME("content"));
        if (content.is_none()) continue;
        if (stack.size() >= limit)
            qx::raise(PyExc_RecursionError, "maximum recursion depth exceeded while checking the field names");
        stack.push_back(steal(PyObject_GetIter(content.ptr())));
    }
    return py::none();
}

QX_SIGNATURE(ParametrizationGenerateEntityTypeParams, "(self, *, view_methods: Optional[OrderedDict] = None, "
                                                      "settings: Optional[_EntityTypeSettings] = None) -> list");
py::object Parametrization_generate_entity_type(const ParametrizationGenerateEntityTypeParams& p) {
    py::handle self = p.self, view_methods = p.view_methods, settings = p.settings;
    LookupScope scope;
    qx::GcPause pause;  // a dictionary or more per field
    py::list descriptions;
    for_each_member(self, [&](py::handle name, py::handle member) {
        descriptions.append(describe(member, name, view_methods, settings));
    });
    if (qx::object_keeps(self, own_validate_field_name)) {
        Parametrization_validate_field_name({self, descriptions});
    } else {
        AppCall app;
        get_attr(self, QX_NAME("_validate_field_name"))(descriptions);
    }
    return descriptions;
}

QX_SIGNATURE(ParametrizationGenerateParams, "(self, params: Munch, entity_id: int, entity_name: str, "
                                            "workspace_id: int) -> tuple[list, list]");
py::object Parametrization_generate(const ParametrizationGenerateParams& p) {
    py::handle self = p.self, params = p.params;
    CallbackContext ctx = context(p);
    LookupScope scope;
    qx::GcPause pause;  // a dictionary or more per field
    py::handle origin = QX_ONCE(py::str("parametrization"));
    py::list states, entries;
    for_each_member(self, [&](py::handle name, py::handle member) {
        py::list member_entries;
        states.append(generate_into(member, name, params, ctx, member_entries));
        for (py::handle entry : member_entries) {
            py::dict tagged;
            qx::set_item(tagged, QX_NAME("source"), origin);
            if (PyDict_Merge(tagged.ptr(), entry.ptr(), 1) < 0) throw py::error_already_set();
            entries.append(tagged);
        }
    });
    return py::make_tuple(states, entries);
}

// ---- documentation -----------------------------------------------------------------------------

const char* const PARAMETRIZATION_DOC = R"(The basis of the parametrization of an entity.

Every class attribute of a subclass is treated as a tab, section or field of the form. A value that
the form only uses, such as a list of options, must be defined outside the class or bound under a
name that begins with an underscore::

    _MATERIALS = ["concrete", "steel"]

    class MyParametrization(Parametrization):
        tab_1 = Tab("Geometry")
        tab_1.section_1 = Section("Dimensions")
        tab_1.section_1.length = NumberField("Length", suffix="m")
        tab_2 = Tab("Material")
        tab_2.material = OptionField("Material", options=_MATERIALS)
)";

const char* const PARAMETRIZATION_INIT_DOC =
    R"(:param width: Width of the input side as a percentage of the whole editor (input + output), an
    integer from 20 to 80 (default in the interface: 40). A width set on a Page or Step takes precedence.)";

const char* const GENERATE_DOC =
    R"(Generates the entity's parametrization: returns the serialized parametrization together with the
callback exceptions, if any.)";

const char* const GROUP_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the container; may depend on other input fields.)";

const char* const PAGE_DOC = R"(A page groups certain inputs (fields) with certain outputs (views).

A page without views shows none; a page may name one view method or several, and a view method that
several pages name is shown on each of them::

    class MyParametrization(Parametrization):
        page_1 = Page("Input", views="view_data")
        page_1.length = NumberField("Length")

        page_2 = Page("Results", views=["view_map", "view_data"])
        page_2.tab_1 = Tab("Loads")
        page_2.tab_1.load = NumberField("Load", suffix="kN")
)";

const char* const PAGE_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param views: Name of the view method, or a list of names, that is visible on this page.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the page; may depend on other input fields.

    ::version(v14.7.0)

:param width: Width of the input side as a percentage of the editor, an integer from 20 to 80. Takes
    precedence over the width of the Parametrization.

    ::version(v14.7.0))";

const char* const STEP_DOC = R"(A step is a page in a predefined order: the user moves through the steps
with a previous and a next button. A disabled step is skipped: with step 2 disabled, next on step 1 leads
straight to step 3::

    def validate_step_1(params, **kwargs):
        if params.step_1.length <= 0:
            raise UserError("The length must be positive")

    def is_step_enabled(params, **kwargs):
        return params.step_1.include_loads

    class MyParametrization(Parametrization):
        step_1 = Step("Geometry", views="view_geometry", on_next=validate_step_1)
        step_1.length = NumberField("Length")
        step_1.include_loads = BooleanField("Include loads")

        step_2 = Step("Loads", enabled=is_step_enabled)
        step_2.load = NumberField("Load", suffix="kN")
)";

const char* const STEP_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param views: Name of the view method, or a list of names, that is visible on this step.
:param description: Show a tooltip on hover (max. 200 characters).
:param enabled: Disable (skip) the step; may depend on other input fields. A callback receives the
    parameters as `params` and must accept any further keyword arguments.

    ::version(v14.11.0)

:param previous_label: Text of the previous button; ignored for the first step (max. 30 characters).
:param next_label: Text of the next button; ignored for the last step (max. 30 characters).
:param on_next: Function that is called when the user moves to the next step, for example to validate
    the input of the current step by raising a UserError.

    ::version(v13.7.0)

:param width: Width of the input side as a percentage of the editor, an integer from 20 to 80. Takes
    precedence over the width of the Parametrization.

    ::version(v14.7.0))";

const char* const HANDLE_STEP_ENABLED_DOC =
    R"(Evaluates the enabled operand, catching (and logging) any exception: returns (enabled, exception),
where the exception is None or {"origin": "enabled", "message": the text of a UserError, else None}.)";

const char* const GET_STEP_ENABLED_DOC =
    R"(Obtains a valid enablement for the operand and parameter set; catches the exceptions of a misused
constraint, such as a type error or a lookup whose target is missing.)";

const char* const TAB_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the tab; may depend on other input fields.

    ::version(v14.7.0))";

const char* const SECTION_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param initially_expanded: Whether the section is expanded when the user enters the editor.

    ::version(v14.21.0)

:param visible: Visibility of the section; may depend on other input fields.

    ::version(v14.7.0))";

}  // namespace

std::vector<std::pair<py::object, py::object>> group_members(py::handle group) { return children_of(group); }

void init_attr_group(qx::Module& m) {
    qx::Class c(m, "_AttrGroup");
    c.def({"__init__", "(self) -> None", AttrGroup_init})
        .def({"__getattr__", AttrGroup_getattr})
        .def({"__setattr__", AttrGroup_setattr});
    AttrGroup_cls = qx::keep(c.build());
    own_getattr = qx::Own::member(AttrGroup_cls, QX_NAME("__getattr__"));
}

void init_form(qx::Module& m) {
    const std::string visible = "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]";
    const std::string entity = "params: Munch, *, entity_id: int, entity_name: str, workspace_id: int";

    qx::Class form(m, "Parametrization", py::tuple(), m.attr("_OrderedClass"));
    form.doc(PARAMETRIZATION_DOC)
        .def({"__init__", Parametrization_init, PARAMETRIZATION_INIT_DOC})
        .def({"_validate_field_name", Parametrization_validate_field_name})
        .def({"_generate_entity_type", Parametrization_generate_entity_type})
        .def({"_generate", Parametrization_generate, GENERATE_DOC});
    py::object form_cls = form.build();
    m.attr("QuenyxParametrization") = form_cls;
    own_validate_field_name = qx::Own::member(form_cls, QX_NAME("_validate_field_name"));

    qx::Class group(m, "_Group", py::make_tuple(AttrGroup_cls));
    declared::init(group, {.signature = GROUP_INIT_SIG,
                           .doc = GROUP_INIT_DOC,
                           .base = AttrGroup_cls,
                           .cls = &Group_cls,
                           .after_base = Group_check});
    def_abstract_type(group, Group_type, nullptr);
    group.def_abstract({"_validate", Group_validate})
        .def({"_generate_entity_type", Group_generate_entity_type})
        .def({"_generate", Group_generate});
    Group_cls = qx::keep(group.build());
    own_group_describe = qx::Own::member(Group_cls, QX_NAME("_generate_entity_type"));
    register_hook(Group_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Group_generate_entity_type);
    register_hook(Group_cls, QX_NAME("_generate"), Hook::GenerateGroup, Group_generate, group_state);

    // What a group's constructor takes, handed on by position.
    const std::vector<declared::Arg> group_args = {{"title"}, {"description"}, {"visible"}};
    qx::Class page(m, "Page", py::make_tuple(Group_cls));
    page.doc(PAGE_DOC);
    declared::init(page, {.signature = PAGE_INIT_SIG,
                          .doc = PAGE_INIT_DOC,
                          .base = Group_cls,
                          .cls = &Page_cls,
                          .first = {"width"},
                          .computed = {{"views", Page_views}},
                          .after_base = Page_check,
                          .positional = group_args});
    page.attr("_type", py::str("page"))
        .def({"_validate", Page_validate})
        .def({"_generate_entity_type", Page_generate_entity_type});
    Page_cls = qx::keep(page.build());
    register_hook(Page_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Page_generate_entity_type);

    const std::string get_enabled = "(operand: " + visible + ", " + entity + ") -> bool";
    qx::Class step(m, "Step", py::make_tuple(Page_cls));
    step.doc(STEP_DOC);
    declared::init(step, {.signature = STEP_INIT_SIG,
                          .doc = STEP_INIT_DOC,
                          .base = Page_cls,
                          .cls = &Step_cls,
                          .base_args = {"title"},
                          .in_base_order = true,
                          .first = {"previous_label", "next_label", "on_next"},
                          .after_base = Step_check});
    step.attr("_type", py::str("step"))
        .def({"_generate_entity_type", Step_generate_entity_type})
        .def({"_generate", Step_generate})
        .def_class({"_handle_step_enabled_constraint", Step_handle_step_enabled_constraint,
                    HANDLE_STEP_ENABLED_DOC})
        .def_static({"_get_step_enabled", get_enabled.c_str(), Step_get_step_enabled, GET_STEP_ENABLED_DOC});
    Step_cls = qx::keep(step.build());
    own_handle_step_enabled = qx::Own::member(Step_cls, QX_NAME("_handle_step_enabled_constraint"));
    register_hook(Step_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Step_generate_entity_type);
    register_hook(Step_cls, QX_NAME("_generate"), Hook::GenerateGroup, Step_generate);

    qx::Class tab(m, "Tab", py::make_tuple(Group_cls));
    declared::init(tab, {.signature = "(self, title: str, *, description: str = None, "
                                      "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) "
                                      "-> None",
                         .doc = TAB_INIT_DOC,
                         .base = Group_cls,
                         .cls = &Tab_cls,
                         .positional = group_args});
    tab.attr("_type", py::str("tab"))
        .def({"_validate", Tab_validate});
    Tab_cls = qx::keep(tab.build());

    qx::Class section(m, "Section", py::make_tuple(Group_cls));
    declared::init(section,
                   {.signature = "(self, title: str, *, description: str = None, "
                                 "initially_expanded: Optional[bool] = None, "
                                 "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) -> None",
                    .doc = SECTION_INIT_DOC,
                    .base = Group_cls,
                    .cls = &Section_cls,
                    .positional = group_args});
    section.attr("_type", py::str("section"))
        .def({"_validate", Section_validate})
        .def({"_generate_entity_type", Section_generate_entity_type});
    Section_cls = qx::keep(section.build());
    own_section_describe = qx::Own::member(Section_cls, QX_NAME("_generate_entity_type"));
    register_hook(Section_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Section_generate_entity_type);
    keep_kit_classes();  // the last class statements of the module have run
}

}  // namespace parametrization
