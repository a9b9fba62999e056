// Module `external.korvath.korvath`: the Korvath model builder, its input generation through the
// add-on job, the worker analysis and the output XML reader.
#pragma once

#include "qx.h"
#include "xml_stream.h"

namespace korvath {
namespace py = pybind11;
using qx::Args;

// The program's XML namespace: of the def elements of the input file and of the output tables.
extern const char* const NAMESPACE;

// The module's namespace, read at call time.
extern qx::Namespace ns;

void init_analysis(qx::Module& m);  // KorvathAnalysis   analysis.cpp
void init_model(qx::Module& m);     // Model             model.cpp, factories.cpp
void init_parser(qx::Module& m);    // OutputFileParser  parser.cpp

// Raises `ValueError(message)` unless `item in container` (a list of the model).
void require_in(py::handle item, py::handle container, const char* message);
// Raises `ValueError(message)` at the first element of `items` that is not in `container`.
void require_all_in(py::handle items, py::handle container, const char* message);

// Feeds `stream` to `xml` in chunks read through `read()` (without the GIL while a chunk is
// parsed) until the document ends or a handler stops it; raises the reader's errors.
void feed_stream(py::handle stream, qx::XmlStream& xml);

// xml.etree.ElementTree.ParseError / KorvathParsingError from a failed XmlStream.
[[noreturn]] void raise_stream_error(int status, int code, const std::string& message, long line, long column);

}  // namespace korvath
