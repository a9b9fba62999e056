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

// The module's globals, read at call time.
extern qx::Namespace ns;

// The parameters shared by bodies of several files.
QX_PARAMS(AsFileParams, self, as_file);

// `obj.attr(name)(*args, **kwargs)` through the C API.
py::object call(py::handle callable, py::handle args, py::handle kwargs = py::handle());
// Python's `value * factor`.
py::object times(py::handle value, double factor);
// {key: value, ...}: arguments handed on by keyword.
struct Keyword {
    const char* key;
    py::handle value;
};
py::dict keywords(std::initializer_list<Keyword> items);
// The enumeration defaults of the material factories, looked up once when a class statement runs.
qx::Defaults concrete_defaults(qx::Module& m);
qx::Defaults reinforcement_defaults(qx::Module& m);
// `value` when it is true, else `fallback()`.
py::object or_else(py::handle value, py::object fallback);

}  // namespace olvinder
