// What the kit's XML readers take of Python's own (pyexpat, and xml.etree on it): its parse error,
// and, for the readers that read as it does, its encodings: a declared encoding that expat does not know is decoded by
// Python's codecs. Its 256 byte values are decoded with the declared name (the codec look-up's
// normalisation of names, its LookupError for an unknown one and its refusal of codecs that are
// not text encodings included), undecodable bytes replaced; a codec that does not give one
// character per byte is refused with ValueError "multi-byte encodings are not supported".
#pragma once

#include "qx.h"
#include "xml_stream.h"

#include <optional>

namespace qx {

// xml.etree.ElementTree.ParseError with expat's message, `code` and `position`.
py::object xml_parse_error(const XmlStream::Error& error);

class XmlCodecs final : public XmlEncodings {
  public:
    // On the thread that feeds the reader, with or without the GIL: takes it for the look-up.
    bool map(const char* name, int (&map)[256]) override;
    // After EncodingRefused (the GIL held): raises the look-up's error.
    [[noreturn]] void raise();

  private:
    std::optional<py::error_already_set> error_;  // releases its exception with the GIL taken
};

}  // namespace qx
