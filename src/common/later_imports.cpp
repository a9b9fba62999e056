// The modules of later_imports that an extension module looks up: its cache of them, and what
// keeps them from the start of interpreter shutdown.
//
// At shutdown CPython runs the atexit functions, sets every entry of sys.modules to None, empties
// sys.modules, restores the builtins and collects the garbage: the namespaces of the main script
// and of each app module in a reference cycle are freed there, and the finalizers of what they
// hold run. Then it clears the namespaces of the modules still alive. From the second step on the
// import system refuses every module, while Python code that imports a module at the top of its
// own finds it in its namespace until that namespace is cleared. So each extension module keeps
// the modules that its C++ looks up in a cache of its own, never released, as it keeps its classes:
// a first lookup fills its row, and when shutdown begins the extension module's atexit function
// fills the row of each module that it looks up and that is loaded then. A module that the app
// kept elsewhere, or that no lookup of a loaded kit module names, is freed as before.
#include "qx.h"

namespace qx {

namespace {
constexpr size_t rows = std::size(later_imports);

// This extension module's own (each has its copy of the static library): the rows that its C++
// looks up, noted when it is loaded (LaterImportNoted) and by lazy_imports; their modules, looked up
// or kept at shutdown; the rows imported for it at shutdown (`imported_for`).
constinit bool noted[rows] = {};
constinit PyObject* cache[rows] = {};
constinit bool imported_here[rows] = {};
constinit bool installed = false;

// The entry of sys.modules for `name`, once imported (as `import name` finds it): a new reference,
// or an empty object when it is missing or None.
py::object loaded(const char* name) {
    PyObject* found = PyImport_GetModule(py::str(name).ptr());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::object();
    }
    py::object module = steal(found);
    return module.is_none() ? py::object() : module;
}

// The first module kept in the row; `module` may be another thread's, looked up meanwhile.
py::handle keep_in(size_t row, py::object module) {
    if (!cache[row]) cache[row] = module.release().ptr();
    return cache[row];
}

// The atexit function: puts into the cache each module that this extension module looks up and
// has not looked up yet, where it is loaded (a module imported for it: imported first, if nothing
// loaded it). A module that it cannot look up (sys.modules refused it, say) is left out: a call
// that needs it then meets the import system's own error.
PyObject* keep_at_shutdown(PyObject*, PyObject*) {
    for (size_t row = 0; row < rows; ++row) {
        if (!noted[row] || cache[row]) continue;
        try {
            const char* name = later_imports[row].name.data();
            py::object module = loaded(name);
            if (!module && imported_here[row]) module = import_module(name);
            if (module) keep_in(row, std::move(module));
        } catch (py::error_already_set&) {
            PyErr_Clear();
        }
    }
    Py_RETURN_NONE;
}

constinit PyMethodDef keep_at_shutdown_def = {"_keep_later_imports", keep_at_shutdown, METH_NOARGS,
                                              "Keep the modules that the module's C++ looks up."};
}  // namespace

bool note_later_import(size_t index) {
    noted[index] = true;
    return true;
}

py::handle cached_import(ModuleName module) {
    if (PyObject* m = cache[module.index]) return m;
    return keep_in(module.index, import_module(module.c_str()));
}

py::handle cached_if_loaded(ModuleName module) {
    if (PyObject* m = cache[module.index]) return m;
    py::object found = loaded(module.c_str());
    return found ? keep_in(module.index, std::move(found)) : py::handle();
}

void keep_later_imports_at_shutdown(const Module& m) {
    if (installed) return;
    py::object name = steal(PyModule_GetNameObject(m.ptr()));
    for (size_t row = 0; row < rows; ++row)
        imported_here[row] = !later_imports[row].imported_for.empty() &&
                             PyUnicode_CompareWithASCIIString(name.ptr(), later_imports[row].imported_for.data()) == 0;
    py::object keep = steal(PyCFunction_NewEx(&keep_at_shutdown_def, nullptr, name.ptr()));
    import_module("atexit").attr("register")(keep);
    installed = true;
}

}  // namespace qx
