// The modules of later_imports, held from the start of interpreter shutdown while the import system
// lets go of the modules.
//
// At shutdown CPython runs the atexit functions, then sets every entry of sys.modules that is a
// module to None, in import order, then empties sys.modules, then collects the garbage. An object
// that a module keeps is freed on the way, and its finalizer may call the kit, whose import of a
// module then fails ("import of re halted; None in sys.modules"). So the atexit function that
// every kit module installs (once per interpreter) puts a dict of the loaded modules of
// later_imports into sys.modules, under a key that names no module: the entries set to None
// leave it alone, and emptying sys.modules frees it, before the garbage is collected. A module
// freed only then is still freed in that collection, where it would have been without the kit
// (or at once, if nothing but sys.modules held it and its namespace holds no cycle).
#include "qx.h"

namespace qx {

namespace {
constexpr const char* held_key = "quenyx: modules held at shutdown";

// The entry of sys.modules for `name`, borrowed, when it is neither missing nor None.
PyObject* loaded(std::string_view name) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    py::str key(name.data(), name.size());
    PyObject* found = PyDict_Check(modules) ? PyDict_GetItemWithError(modules, key.ptr()) : nullptr;
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found == Py_None ? nullptr : found;
}

py::object hold(Args) {
    // Modules that a loaded kit module looks up without loading them at its import.
    for (const LaterImport& entry : later_imports)
        if (!entry.imported_for.empty() && loaded(entry.imported_for) && !loaded(entry.name))
            quietly([&] { import_module(std::string(entry.name).c_str()); });
    py::dict held;
    for (const LaterImport& entry : later_imports)
        if (PyObject* module = loaded(entry.name)) held[py::str(entry.name.data(), entry.name.size())] = borrow(module);
    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_SetItemString(modules, held_key, held.ptr()) < 0) throw py::error_already_set();
    return py::none();
}
}  // namespace

void hold_later_imports_at_shutdown() {
    py::dict state = shared_state("shutdown");
    if (state.contains("installed")) return;
    state["installed"] = true;  // first: the import and the making below may let another thread in
    try {
        py::object atexit = import_module("atexit");
        atexit.attr("register")(function(py::str("quenyx"), {"_hold_modules_at_shutdown", "()", hold}));
    } catch (py::error_already_set&) {
        if (PyDict_DelItemString(state.ptr(), "installed") < 0) PyErr_Clear();
        throw;
    }
}

py::object held_at_shutdown(const char* name) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    PyObject* held = PyDict_Check(modules) ? PyDict_GetItemString(modules, held_key) : nullptr;
    PyObject* module = held && PyDict_Check(held) ? PyDict_GetItemString(held, name) : nullptr;
    return module ? borrow(module) : py::object();
}

}  // namespace qx
