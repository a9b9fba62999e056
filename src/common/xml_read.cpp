// A document read from a Python stream into an XmlReader (see xml_read.h).
#include "xml_read.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace qx {

XmlReader::Status read_xml(py::handle file, XmlReader& reader, const XmlChunks& chunks, py::handle start,
                           const std::function<XmlHandler&()>& fresh) {
    py::object read = file.attr(QX_NAME("read"));
    py::object size = py::int_(chunks.size);
    while (true) {
        py::object chunk = read(size);
        std::optional<BytesView> view;
        const char* data;
        size_t n;
        if (chunks.bytes_only) {
            chunk = py::bytes(std::move(chunk));
            data = PyBytes_AS_STRING(chunk.ptr());
            n = static_cast<size_t>(PyBytes_GET_SIZE(chunk.ptr()));
        } else {
            view.emplace(chunk);
            data = view->chars();
            n = view->size();
        }
        XmlReader::Status status;
        {
            py::gil_scoped_release nogil;
            status = reader.feed(data, n, n == 0);
        }
        if (status == XmlReader::Restart) {
            if (!fresh) throw std::logic_error("read_xml: the scanner gave up without a fresh handler");
            reader.restart(fresh());
            file.attr(QX_NAME("seek"))(start);
            continue;
        }
        if (status != XmlReader::Ok || n == 0) return status;
    }
}

void raise_xml_error(XmlReader::Status status, const XmlReader& reader, XmlCodecs& codecs) {
    if (status == XmlReader::HandlerFailed) throw std::bad_alloc();
    if (status == XmlReader::EncodingRefused) codecs.raise();
    raise_object(xml_parse_error(reader.error()));
}

}  // namespace qx
