// Parameter sets: dotted keys and the JSON codecs of whole sets.
#pragma once

#include "module.h"

namespace parametrization {

// None, a bool, or an exact int, float or text: a value that is its own copy and runs no Python code
// when read, compared or hashed.
inline bool is_atom(PyObject* v) {
    return v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v);
}

// The value at the dotted key `key` ("tab.section.field") of a nested parameter set, or a flat
// top-level entry of that text when the nested path is missing; raises `_ParamNotFoundError`.
py::object get_key_recursive(py::handle params, py::handle key);
// Like `get_key_recursive`, but an empty object when the key is missing (no exception).
py::object find_key_recursive(py::handle params, py::handle key);
// Replaces the value at a dotted key where its path exists; writes nothing otherwise.
void set_key_recursive(py::handle params, py::handle key, py::handle value);

// The module functions as the module binds them when called: the kit's own run in C++, a function
// rebound in their place is called.
// _get_key_recursive(params, key)
py::object read_key(py::handle params, py::handle key);
// _get_key_recursive(params, key), an empty object where it raises `_ParamNotFoundError`.
py::object find_key(py::handle params, py::handle key);
// _set_key_recursive(params, key, value)
void write_key(py::handle params, py::handle key, py::handle value);
// True while both are the kit's own.
bool own_key_functions();

}  // namespace parametrization
