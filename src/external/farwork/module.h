// The classes and functions of module `external.farwork`, each family in its own file.
#pragma once

#include "qx.h"

#include <functional>

namespace farwork {
namespace py = pybind11;

void init_job_content(qx::Module& m);    // _JobContent                     job_content.cpp
void init_streamed_dict(qx::Module& m);  // _StreamedDict                   streamed_dict.cpp
void init_analysis(qx::Module& m);       // Farwork                         analysis.cpp
void init_result_files(qx::Module& m);   // _get_file_body, R-Avezer files  result_files.cpp
void init_oauth(qx::Module& m);          // OAuth2Integration               oauth.cpp

extern const char* const RESULT_CONTENT_NOT_PRESENT;
extern py::handle module;  // the module object, for names looked up at call time

// A member of the runtime module `quenyx.core`, looked up at call time.
inline py::object core(const char* name) { return qx::lookup<"quenyx.core">(name); }

// The module's logger.
py::handle logger();
// `logger.error(RESULT_CONTENT_NOT_PRESENT)`.
void log_no_result();

using qx::equal;

// `_get_file_body(file_content, encoding)`.
py::object get_file_body(py::handle file_content, py::handle encoding);

}  // namespace farwork
