// Module `external.korvath.korvath`: the Korvath model builder, its input generation through the
// add-on job, the worker analysis and the output XML reader.
#pragma once

#include "qx.h"
#include "xml_read.h"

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

// Reads the document of `file` from its current position (qx::read_xml, in chunks of 1 MiB, each
// read giving any bytes-like object) until it ends or the handler stops the reader: by expat alone
// with `handler`, or from `start` (where the file is) by the scanner, with `handlers` (see
// qx::XmlRead). Raises the reader's errors as the runtime's element-tree reader does
// (qx::raise_xml_error), but a declared entity as KorvathParsingError.
void read_document(py::handle file, const qx::XmlOptions& options, qx::XmlCodecs& codecs, qx::XmlHandler& handler);
void read_document(py::handle file, const qx::XmlOptions& options, qx::XmlCodecs& codecs, py::handle start,
                   const qx::XmlHandlers& handlers);

}  // namespace korvath
