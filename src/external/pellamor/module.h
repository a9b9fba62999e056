// Module `pellamor`: pile foundation models, the worker analysis and the text-output readers.
#pragma once

#include "qx.h"
#include "declared.h"

#include <string>
#include <vector>

namespace pellamor {
namespace py = pybind11;

// The module's globals, read at call time.
extern qx::Namespace ns;

[[noreturn]] void model_error(const std::string& message);
[[noreturn]] void parsing_error(const std::string& message);

// A read-only property over a getter declared with `signature` ("(self) -> Type").
qx::Class& prop(qx::Class& c, const char* name, const char* signature, qx::Body getter, bool abstract = false,
                const char* doc = nullptr);

using qx::equal;

// A new dictionary filled from key/value pairs in order; a key is a `QX_NAME("key")`.
py::dict dict_of(std::initializer_list<std::pair<py::handle, py::object>> items);

void init_enums(qx::Module& m);
void init_options(qx::Module& m);
void init_soil(qx::Module& m);
void init_piles(qx::Module& m);
void init_models(qx::Module& m);
void init_analysis(qx::Module& m);
void init_parsers(qx::Module& m);

}  // namespace pellamor
