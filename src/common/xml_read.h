// A document read from a Python stream into an XmlReader, chunk by chunk: the loop of the readers
// that take a binary file (korvath's output and definition-file readers, dynamo's node value),
// each with its own chunk rule, and the reader's errors as Python's element-tree reader raises them.
#pragma once

#include "qx.h"
#include "xml_codecs.h"
#include "xml_scan.h"

#include <functional>

namespace qx {

// How a reader takes its document's chunks: a row per reader.
struct XmlChunks {
    size_t size;              // bytes asked of each read()
    bool bytes_only = false;  // a read must give bytes (otherwise TypeError "Object of type 'X' is not
                              // an instance of 'bytes'"); false: any bytes-like object (otherwise
                              // Python's TypeError "a bytes-like object is required, not 'X'")
};

// Feeds `file` from its current position to `reader`, one `file.read(size)` at a time (`read` looked
// up once; a read that gives fewer bytes than asked is fed as it is), each chunk scanned or parsed
// without the GIL, until a read gives no bytes (fed as the final chunk) or the reader stops. When the
// scanner gives up, `fresh()` gives the handler that expat then feeds with the document read again
// from `start` (`file.seek(start)`). Returns the reader's last status: Ok at the end, Stopped, or
// an error (raise_xml_error).
XmlReader::Status read_xml(py::handle file, XmlReader& reader, const XmlChunks& chunks, py::handle start = py::handle(),
                           const std::function<XmlHandler&()>& fresh = nullptr);

// A reader's error as Python's element-tree reader raises it: HandlerFailed (a handler ran out of
// memory) as MemoryError, EncodingRefused as the refusal of `codecs` (the reader's encodings),
// expat's error and a refused entity declaration as ParseError.
[[noreturn]] void raise_xml_error(XmlReader::Status status, const XmlReader& reader, XmlCodecs& codecs);

}  // namespace qx
