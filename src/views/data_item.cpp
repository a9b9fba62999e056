// The construction of data items: DataItem's __init__, and the direct call of DataItem that binds
// its arguments and runs that body on a new instance while the class's construction is the kit's.
#include "data_parts.h"

#include <algorithm>
#include <array>

namespace views::items {
namespace {

// The instance that the direct call of DataItem (below) has just made and hands to the body, on
// this thread: no app code can reach it, so its dictionary holds only what the body stores.
thread_local PyObject* new_item = nullptr;

}  // namespace

py::object DataItem_init(const DataItemInitParams& p) {
    py::handle self = p.self;
    // A new instance of the class whose verdict holds: each store sets its dictionary's entry while
    // the class stays unchanged (the app code that the steps may run can change the class only).
    py::object d;
    if (self.ptr() == new_item) d = item_dict(self);
    new_item = nullptr;
    auto put = [&](py::handle name, py::handle value) {
        if (d && (verdict(DataItem_cls, DataItem_verdict, item_test) & PLAIN)) {
            if (PyDict_SetItem(d.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
        } else {
            store(self, name, value);
        }
    };
    put(QX_NAME("label"), p.label);
    put(QX_NAME("value"), p.value);
    put(QX_NAME("_subgroup"), truthy(p.subgroup) ? qx::borrow(p.subgroup) : new_group());
    put(QX_NAME("prefix"), p.prefix);
    put(QX_NAME("suffix"), p.suffix);
    // the kit's static method, which no entry of a new instance shadows
    bool own = d && (verdict(DataItem_cls, DataItem_verdict, item_test) & PLAIN);
    py::object display = own ? py::object() : read(self, QX_NAME("_construct_display_value"));
    put(QX_NAME("_display_value"), own || display.is(DataItem_display_fn)
                                       ? DataItem_construct_display_value({p.value, p.number_of_decimals})
                                       : display(p.value, p.number_of_decimals));
    put(QX_NAME("status"), p.status);
    put(QX_NAME("status_message"), p.status_message);
    put(QX_NAME("explanation_label"), p.explanation_label);
    return {};
}

namespace {

// ---- calling DataItem ----
// `DataItem(...)` is type.__call__: object.__new__, then __init__, the generated function whose
// body is DataItem_init. While the class's construction is the kit's own (object's __new__, no
// abstract methods, its __init__ with its code and body), a call binds its arguments as that
// function's signature and current defaults do and runs the body on a new instance; any other
// call, and every one that the signature would refuse, is type.__call__ with its errors.

// DataItem.__init__'s code, its closure and the body in that closure's one cell, as built
py::handle DataItem_init_code, DataItem_init_closure, DataItem_init_body;
py::handle DataItem_no_args;                // ()
const Py_ssize_t DATA_ITEM_POSITIONAL = 3;  // label, value, subgroup; the others keyword-only
const size_t DATA_ITEM_PARAMS = 9;

using DataItemNames = std::array<PyObject*, DATA_ITEM_PARAMS>;
const DataItemNames& data_item_names() {
    static constinit qx::Once<DataItemNames> names;
    static const char* const texts[] = {"label",  "value",          "subgroup",
                                        "prefix", "suffix",         "number_of_decimals",
                                        "status", "status_message", "explanation_label"};
    return names.get([] { return interned(texts); });
}

// Whether DataItem's construction is as the kit built it: then its __init__ is `init`.
bool own_construction(PyTypeObject* type, PyObject* init) {
    if (type->tp_new != PyBaseObject_Type.tp_new || (type->tp_flags & Py_TPFLAGS_IS_ABSTRACT) ||
        init != DataItem_init_fn.object().ptr() || PyFunction_GetCode(init) != DataItem_init_code.ptr() ||
        PyFunction_GetClosure(init) != DataItem_init_closure.ptr())
        return false;
    // the one cell holds the body, unless the app replaced its contents
    return PyCell_GET(PyTuple_GET_ITEM(DataItem_init_closure.ptr(), 0)) == DataItem_init_body.ptr();
}

// The arguments bound to the parameters as `init` binds them, each held; false where it would raise.
// Reading a default may run a key's `__eq__`, which may replace or empty the function's defaults.
bool bind_data_item(PyObject* init, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::array<py::object, DATA_ITEM_PARAMS>& bound) {
    if (nargs > DATA_ITEM_POSITIONAL) return false;
    bound.fill(py::object());
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[i] = qx::borrow(args[i]);
    const auto& names = data_item_names();
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        size_t at = 0;
        while (at < DATA_ITEM_PARAMS && names[at] != key) ++at;
        if (at == DATA_ITEM_PARAMS && PyUnicode_CheckExact(key))  // a subclass's own __eq__ is Python's to call
            for (at = 0; at < DATA_ITEM_PARAMS && PyUnicode_Compare(names[at], key) != 0;) ++at;
        if (at == DATA_ITEM_PARAMS || bound[at]) return false;
        bound[at] = qx::borrow(args[nargs + k]);
    }
    if (!bound[0]) return false;
    PyObject* defaults = PyFunction_GetDefaults(init);  // those of value and subgroup
    py::object kwdefaults = qx::borrow(PyFunction_GetKwDefaults(init));
    if (!bound[1] || !bound[2]) {
        if (!defaults || !PyTuple_Check(defaults) || PyTuple_GET_SIZE(defaults) != 2) return false;
        if (!bound[1]) bound[1] = qx::borrow(PyTuple_GET_ITEM(defaults, 0));
        if (!bound[2]) bound[2] = qx::borrow(PyTuple_GET_ITEM(defaults, 1));
    }
    if (std::all_of(bound.begin() + DATA_ITEM_POSITIONAL, bound.end(), [](const py::object& v) { return bool(v); }))
        return true;
    if (!kwdefaults || !PyDict_Check(kwdefaults.ptr())) return false;
    for (size_t i = DATA_ITEM_POSITIONAL; i < DATA_ITEM_PARAMS; ++i) {
        if (bound[i]) continue;
        PyObject* found = PyDict_GetItemWithError(kwdefaults.ptr(), names[i]);
        if (!found) {
            PyErr_Clear();
            return false;
        }
        bound[i] = qx::borrow(found);
    }
    return true;
}

// type.__call__ with the arguments of a vectorcall.
PyObject* type_call(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf), nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    PyObject* tuple = PyTuple_New(nargs);
    if (!tuple) return nullptr;
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple, i, Py_NewRef(args[i]));
    PyObject* kwargs = nullptr;
    if (nkw) {
        kwargs = PyDict_New();
        for (Py_ssize_t k = 0; kwargs && k < nkw; ++k)
            if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]) < 0) Py_CLEAR(kwargs);
        if (!kwargs) {
            Py_DECREF(tuple);
            return nullptr;
        }
    }
    PyObject* out = Py_TYPE(callable)->tp_call(callable, tuple, kwargs);
    Py_DECREF(tuple);
    Py_XDECREF(kwargs);
    return out;
}

PyObject* construct_data_item(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    auto* type = reinterpret_cast<PyTypeObject*>(callable);
    std::array<py::object, DATA_ITEM_PARAMS> bound;
    py::object init;
    if (callable == DataItem_cls.ptr() && Py_IS_TYPE(callable, &PyType_Type)) {
        try {
            if (verdict(DataItem_cls, DataItem_verdict, item_test) & CONSTRUCTION)
                init = qx::borrow(DataItem_init_fn.object());
            else
                init = qx::type_lookup(callable, QX_NAME("__init__"));  // no descriptor run
        } catch (py::error_already_set& e) {
            e.restore();
            return nullptr;
        }
    }
    if (!init || !own_construction(type, init.ptr()) ||
        !bind_data_item(init.ptr(), args, PyVectorcall_NARGS(nargsf), kwnames, bound))
        return PyErr_Occurred() ? nullptr : type_call(callable, args, nargsf, kwnames);
    PyObject* self = type->tp_new(type, DataItem_no_args.ptr(), nullptr);  // object.__new__(DataItem)
    if (!self) return nullptr;
    // what __init__'s code does, `return _qx_body_(self, label, ...)`: the body gives None. Its
    // arguments are held, as its frame would hold them: app code run by the body may drop them from
    // the defaults.
    PyObject* argv[1 + DATA_ITEM_PARAMS] = {self};
    for (size_t i = 0; i < DATA_ITEM_PARAMS; ++i) argv[1 + i] = Py_NewRef(bound[i].ptr());
    PyObject* outer = new_item;  // an item made by app code that an outer item's body runs
    new_item = self;
    PyObject* done = PyObject_Vectorcall(DataItem_init_body.ptr(), argv, 1 + DATA_ITEM_PARAMS, nullptr);
    new_item = outer;
    for (size_t i = 0; i < DATA_ITEM_PARAMS; ++i) Py_DECREF(argv[1 + i]);
    if (!done) {
        Py_DECREF(self);
        return nullptr;
    }
    Py_DECREF(done);
    return self;
}

// The class's vectorcall, under the recursion check that CPython's call of a class's tp_call makes.
PyObject* DataItem_call(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* out = construct_data_item(callable, args, nargsf, kwnames);
    Py_LeaveRecursiveCall();
    return out;
}

}  // namespace

void call_data_item_directly() {
    // the call binds as (self, label, value=, subgroup=, *, prefix=, ...): taken where the code says so
    py::object code = qx::borrow(PyFunction_GetCode(DataItem_init_fn.object().ptr()));
    py::list expected;
    expected.append(py::str("self"));
    for (PyObject* name : data_item_names()) expected.append(qx::borrow(name));
    bool shaped = py::int_(code.attr("co_argcount")).cast<Py_ssize_t>() == 1 + DATA_ITEM_POSITIONAL &&
                  py::int_(code.attr("co_kwonlyargcount")).cast<size_t>() == DATA_ITEM_PARAMS - DATA_ITEM_POSITIONAL &&
                  qx::equal(code.attr("co_varnames")[py::slice(0, 1 + DATA_ITEM_PARAMS, 1)], py::tuple(expected));
    PyObject* closure = PyFunction_GetClosure(DataItem_init_fn.object().ptr());
    if (shaped && closure && PyTuple_Check(closure) && PyTuple_GET_SIZE(closure) == 1) {
        DataItem_init_code = qx::keep(code);
        DataItem_init_closure = qx::keep(qx::borrow(closure));
        DataItem_init_body = qx::keep(qx::borrow(PyCell_GET(PyTuple_GET_ITEM(closure, 0))));
        DataItem_no_args = qx::keep(py::tuple());
        reinterpret_cast<PyTypeObject*>(DataItem_cls.ptr())->tp_vectorcall = DataItem_call;
    }
}

}  // namespace views::items
