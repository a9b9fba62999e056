// The encodings that Python's own XML readers (pyexpat, and xml.etree on it) take, for the kit's
// readers that read as they do: a declared encoding that expat does not know is decoded by
// Python's codecs. Its 256 byte values are decoded with the declared name (the codec look-up's
// normalisation of names, its LookupError for an unknown one and its refusal of codecs that are
// not text encodings included), undecodable bytes replaced; a codec that does not give one
// character per byte is refused with ValueError "multi-byte encodings are not supported".
#pragma once

#include "qx.h"
#include "xml_stream.h"

#include <optional>

namespace qx {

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
