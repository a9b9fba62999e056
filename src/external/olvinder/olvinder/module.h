// Module `external.olvinder.olvinder`: the Olvinder model builders, the worker analysis and the
// readers of the result document.
#pragma once

#include "qx.h"

#include <initializer_list>

namespace olvinder {
namespace py = pybind11;

// The class statements, in module order (one file per family).
void init_analysis(qx::Module& m);    // OlvinderAnalysis                             analysis.cpp
void init_model(qx::Module& m);       // _Model, _EnumEncoder, OpenModel              model.cpp
void init_prototypes(qx::Module& m);  // _SectionPrototype ... _SectionPrototype2D    prototypes.cpp
void init_members(qx::Module& m);     // Member, Beam, CompressionMember, OneWaySlab  members.cpp
void init_builder(qx::Module& m);     // Model                                        builder.cpp
void init_readers(qx::Module& m);     // OlvinderOutputFileParser, OutputFileParser   readers.cpp

extern py::handle module_handle;

// A name of the module, looked up at each call.
py::object global(const char* name);
// `obj.attr(name)(*args, **kwargs)` through the C API.
py::object call(py::handle callable, py::handle args, py::handle kwargs = py::handle());
// Python's `value * factor`.
py::object times(py::handle value, double factor);
// {keys[i]: a[first + i]}: arguments handed on by keyword.
py::dict keywords(qx::Args a, std::initializer_list<const char*> keys, Py_ssize_t first = 1);
// The enumeration defaults of the material factories, looked up once when a class statement runs.
qx::Defaults concrete_defaults(qx::Module& m);
qx::Defaults reinforcement_defaults(qx::Module& m);
// `value` when it is true, else `fallback()`.
py::object or_else(py::handle value, py::object fallback);

}  // namespace olvinder
