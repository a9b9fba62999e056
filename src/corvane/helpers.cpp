// What the files of module `corvane` share.
#include "module.h"

namespace corvane {
namespace {

PyObject* module_dict = nullptr;  // the module's namespace (borrowed: modules live for ever)

// CPython's text for a callable in its argument errors: "module.qualname()".
std::string function_text(py::handle f) {
    if (!py::hasattr(f, "__qualname__")) return qx::str(f);
    std::string text = qx::str(f.attr("__qualname__"));
    py::object module = py::getattr(f, "__module__", py::none());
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

std::string with_privileged_doc(const std::string& head, const char* tail) {
    return head + PRIVILEGED_PARAM_DESCRIPTION + tail;
}

void set_module(py::module_& m) { module_dict = m.attr("__dict__").ptr(); }

py::object global(const qx::Name& name) {
    PyObject* value = PyDict_GetItemWithError(module_dict, name.ptr());
    if (value) return py::reinterpret_borrow<py::object>(value);
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    throw py::error_already_set();
}

void raise_error(const char* type, const std::string& message) {
    qx::raise(global(qx::Name(type)), message);
}

void raise_internal_error() {
    static const qx::Name N_InternalError("InternalError");
    qx::raise(global(N_InternalError));
}

py::object call_merged(py::handle f, py::handle args, py::handle first, py::handle second) {
    py::dict kwargs = py::reinterpret_steal<py::dict>(PyDict_Copy(first.ptr()));
    if (!kwargs) throw py::error_already_set();
    py::object more = PyDict_Check(second.ptr()) ? py::reinterpret_borrow<py::object>(second)
                                                 : py::object(py::dict(py::reinterpret_borrow<py::object>(second)));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(more.ptr(), &pos, &key, &value)) {
        int present = PyDict_Contains(kwargs.ptr(), key);
        if (present < 0) throw py::error_already_set();
        if (present)
            throw py::type_error(function_text(f) + " got multiple values for keyword argument '" +
                                 qx::str(key) + "'");
        if (PyDict_SetItem(kwargs.ptr(), key, value) < 0) throw py::error_already_set();
    }
    PyObject* result = PyObject_Call(f.ptr(), args.ptr(), kwargs.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

void store(qx::Args a, Py_ssize_t first, std::initializer_list<const qx::Name*> names) {
    for (const qx::Name* name : names) a[0].attr(*name) = a[first++];
}

py::object parametrization(const char* name) { return qx::lookup("quenyx.parametrization", name); }

}  // namespace corvane
