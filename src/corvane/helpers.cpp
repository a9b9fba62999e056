// What the files of module `corvane` share.
#include "module.h"

namespace corvane {

// The functions of this module look up names such as `InternalError`, `Job` and
// `_iter_paginated_response` here while they run, so such a name has to exist by the time of the
// call.
qx::Namespace ns;

namespace {

// CPython's text for a callable in its argument errors: "module.qualname()".
std::string function_text(py::handle f) {
    // An object without a `__qualname__`, for example a `functools.partial`, is shown by its
    // `str()` and gets no "()" at the end.
    if (!py::hasattr(f, QX_NAME("__qualname__"))) return qx::str(f);
    std::string text = qx::str(f.attr(QX_NAME("__qualname__")));
    py::object module = py::getattr(f, QX_NAME("__module__"), py::none());
    // The prefix is dropped for builtins: `len` gives "len()", while a function `f` of module `m`
    // gives "m.f()".
    if (!module.is_none() && qx::str(module) != "builtins") text = qx::str(module) + "." + text;
    return text + "()";
}

}  // namespace

const char* const PRIVILEGED_PARAM_DESCRIPTION =
    "\n:param privileged: bypass the user access restrictions managed by the admin of an application.\n"
    "\n"
    "    .. warning:: Used improperly, this flag can leak confidential information that a user should not\n"
    "       see, for instance by including such data in a view:\n"
    "\n"
    "       - the admin of the app must be aware of where the code circumvents permissions;\n"
    "       - the implementation must be tested thoroughly.\n"
    "\n"
    "    Calls can only bypass the user restrictions when the key `enable_privileged_api` is set to true in\n"
    "    the app configuration file `quenyx.config.toml`, as an additional layer of security and awareness,\n"
    "    and only when the API is used within an app and within the context of the current workspace.\n";

// The shared description begins and ends with a newline, so `head` needs none at its end and
// `tail` starts on a fresh line.
std::string with_privileged_doc(const std::string& head, const char* tail) {
    return head + PRIVILEGED_PARAM_DESCRIPTION + tail;
}

// Callers put this last in a `switch` of a function that returns a value, with no return after it,
// so it must leave by throwing.
void raise_internal_error() { qx::raise(ns[QX_NAME("InternalError")]); }

// Does what `f(*args, **first, **second)` does in Python: a key found in both mappings is a
// TypeError, not a silent overwrite. With `limit` in both, the message ends in "got multiple
// values for keyword argument 'limit'". `args` must be a tuple and `first` a dictionary, as the C
// API calls below require.
py::object call_merged(py::handle f, py::handle args, py::handle first, py::handle second) {
    // The merge writes into this copy, so the dictionary the caller passed as `first` stays
    // unchanged.
    py::dict kwargs = py::reinterpret_steal<py::dict>(PyDict_Copy(first.ptr()));
    if (!kwargs) throw py::error_already_set();
    // PyDict_Next works on real dictionaries, so another kind of mapping is first turned into one;
    // a dictionary is read in place.
    py::object more = PyDict_Check(second.ptr()) ? py::reinterpret_borrow<py::object>(second)
                                                 : py::object(py::dict(py::reinterpret_borrow<py::object>(second)));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(more.ptr(), &pos, &key, &value)) {
        // Own both: hashing the key may run Python code that changes the dictionary.
        py::object k = qx::borrow(key), v = qx::borrow(value);
        // The answer is 1, 0 or -1; the last means that hashing or comparing the key raised, and
        // that error is passed on.
        int present = PyDict_Contains(kwargs.ptr(), k.ptr());
        if (present < 0) throw py::error_already_set();
        if (present)
            qx::raise(PyExc_TypeError,
                      function_text(f) + " got multiple values for keyword argument '" + qx::shown(k) + "'");
        if (PyDict_SetItem(kwargs.ptr(), k.ptr(), v.ptr()) < 0) throw py::error_already_set();
    }
    PyObject* result = PyObject_Call(f.ptr(), args.ptr(), kwargs.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::dict keywords(std::initializer_list<Keyword> items) {
    py::dict kwargs;
    for (const Keyword& k : items) qx::set_item(kwargs, k.name, k.value);
    return kwargs;
}

// Passes everything by keyword with an empty argument tuple, so the order of the callee's
// parameters does not matter.
py::object call(py::handle f, std::initializer_list<Keyword> items) {
    py::dict kwargs = keywords(items);
    PyObject* result = PyObject_Call(f.ptr(), py::tuple().ptr(), kwargs.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// Follows Python's `a, b = answer`: any iterable will do, and the errors carry the interpreter's
// wording. One item gives "expected 2, got 1".
std::pair<py::object, py::object> unpack_pair(py::handle answer) {
    PyObject* it = PyObject_GetIter(answer.ptr());
    if (!it) {
        // The error from PyObject_GetIter is dropped so that the unpacking message takes its
        // place.
        PyErr_Clear();
        qx::raise(PyExc_TypeError,
                  "cannot unpack non-iterable " + std::string(Py_TYPE(answer.ptr())->tp_name) + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::object parts[3];
    int n = 0;
    // Reads at most three items: the third is enough to prove there are too many, so even an
    // endless iterator stops here.
    for (; n < 3; ++n) {
        PyObject* item = PyIter_Next(iter.ptr());
        if (!item) {
            // PyIter_Next returns null both at the end and on failure; the error indicator tells
            // the two apart.
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        parts[n] = py::reinterpret_steal<py::object>(item);
    }
    if (n < 2) qx::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
    if (n > 2) qx::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    return {parts[0], parts[1]};
}

// Expects a JSON object with "count" and "results". The count is passed on untouched and may
// exceed the items built: a count of 40 with two results gives (40, [x, y]).
py::object page(py::handle response, const std::function<py::object(py::handle)>& build) {
    py::object answer = response.attr(QX_NAME("json"))();
    py::object count = answer[QX_NAME("count")];
    py::list items;
    for (py::handle item : answer[QX_NAME("results")]) items.append(build(item));
    return py::make_tuple(count, items);
}

// Stops reading at the first match, so a lazy iterable is not drained. Without a match the result
// is a null object, not None, and callers test it with `!`.
py::object first_match(py::handle iterable, const std::function<bool(py::handle)>& match) {
    py::object iter = qx::steal(PyObject_GetIter(iterable.ptr()));
    while (PyObject* item = PyIter_Next(iter.ptr())) {
        py::object value = py::reinterpret_steal<py::object>(item);
        if (match(value)) return value;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::object();
}

// `a == b` on the listed attributes, as `a.x == b.x and a.y == b.y`: the first result that is not
// true, else the last.
py::object equal_attributes(py::handle a, py::handle b, std::initializer_list<const qx::Name*> names) {
    // Stays null when `names` is empty, so pass at least one name.
    py::object result;
    for (const qx::Name* name : names) {
        PyObject* r = PyObject_RichCompare(a.attr(*name).ptr(), b.attr(*name).ptr(), Py_EQ);
        if (!r) throw py::error_already_set();
        result = py::reinterpret_steal<py::object>(r);
        // Stopping here keeps the short circuit of `and`: the attributes that follow are not even
        // read.
        if (!truthy(result)) break;
    }
    return result;
}

// The copy is shallow: keys can be added or replaced without touching the source, but the values
// are shared with it.
py::dict dict_copy(py::handle mapping) {
    PyObject* copy = PyDict_Check(mapping.ptr())
                         ? PyDict_Copy(mapping.ptr())
                         : PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), mapping.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(copy);
}

py::object parametrization(const char* name) { return qx::lookup<"quenyx.parametrization">(name); }

}  // namespace corvane
