// The classes of module `external.hexmoor`, each in its own file, and the request both send.
#pragma once

#include "qx.h"

namespace hexmoor {
namespace py = pybind11;

void init_file_version(qx::Module& m);  // HexmoorFileVersion   file_version.cpp
void init_file(qx::Module& m);          // HexmoorFile          file.cpp

// GET on the runtime's retrying session with `access_token` as bearer token, at the address made
// of the scheme, host name and path of `url` followed by `suffix`; returns the decoded JSON
// answer. Raises before sending when `url` is not text or not an https URL with a host name.
py::object get_json(py::handle url, const char* suffix, py::handle access_token);

// `raise ValueError(message) from <the current exception>` when that is an ordinary exception;
// anything else (KeyboardInterrupt, SystemExit) is rethrown as it is.
[[noreturn]] void raise_value_error_from(const py::error_already_set& e, const char* message);

extern py::handle HexmoorFileVersion_cls;

}  // namespace hexmoor
