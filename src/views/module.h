// The groups of definitions of module `views`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "qx.h"

#include <initializer_list>
#include <string>

namespace views {
namespace py = pybind11;

void init_labels(py::module_& m);  // Label                                                 labels.cpp

// ---- shared by the files of the module ----------------------------------------------------

// Keeps the module for `global`; the first statement of the module body.
void set_module(py::module_& m);
// A name of the module's namespace, looked up at every call as a Python module's globals are,
// so that the imported names (`API`, `File`, ...) and the classes can be replaced.
py::object global(const qx::Name& name);

// Stores the body's arguments a[first], a[first + 1], ... as the attributes `names` of a[0].
void store(qx::Args a, Py_ssize_t first, std::initializer_list<const qx::Name*> names);

using qx::truthy;

inline const qx::Name N_File("File"), N_Color("Color"), N_Point("Point"), N_API("API"), N_Label("Label"),
    N_x("x"), N_y("y"), N_z("z"), N_hex("hex"), N_from_hex("from_hex"), N_from_url("from_url"),
    N_from_data("from_data"), N_from_path("from_path"), N_open_binary("open_binary"),
    N_getvalue_binary("getvalue_binary"), N_getvalue("getvalue"), N_serialize("serialize"),
    N__serialize("_serialize"), N__deserialize("_deserialize"), N__type("_type"), N_data("data"),
    N_size_factor("size_factor"), N_color("color"), N_text("text"), N_labels("labels"),
    N__upload_temporary_file("_upload_temporary_file"), N_url("url"), N_html("html"), N_file("file");

}  // namespace views
