// A document read into an XmlReader that is built for it (see xml_read.h).
#include "xml_read.h"

#include <new>
#include <optional>

namespace qx {
namespace {

XmlEnd end_of(XmlReader::Status status, const XmlReader& reader) {
    XmlEnd end{status, {}};
    if (status == XmlReader::Failed || status == XmlReader::EntityRefused) end.error = reader.error();
    return end;
}

// After the scanner gave up: expat, fed from the document's start, calls a fresh handler.
void read_again(XmlReader& reader, const XmlHandlers& handlers) {
    XmlHandler& handler = handlers();
    reader.restart(handler);
    handler.attach(reader);
}

}  // namespace

XmlRead::XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, XmlHandler& handler)
    : XmlRead(file, options, chunks, py::handle(), nullptr, &handler) {}

XmlRead::XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start,
                 XmlHandlers handlers)
    : XmlRead(file, options, chunks, start, std::move(handlers), nullptr) {}

XmlRead::XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start,
                 XmlHandlers handlers, XmlHandler* handler)
    : file_(borrow(file)),
      read_(chunks.read_each ? py::object() : file.attr(QX_NAME("read"))),
      size_(py::int_(chunks.size)),
      start_(borrow(start)),
      chunks_(chunks),
      handlers_(std::move(handlers)),
      handler_(handler ? handler : &handlers_()),
      reader_(*handler_, options, start ? XmlReader::Scanned : XmlReader::ExpatAlone) {
    handler_->attach(reader_);
}

XmlReader::Status XmlRead::next() {
    py::object chunk = chunks_.read_each ? file_.attr(QX_NAME("read"))(size_) : read_(size_);
    std::optional<BytesView> view;
    const char* data = nullptr;
    size_t n = 0;
    switch (chunks_.kind) {
        case XmlChunks::BytesLike:
            view.emplace(chunk);
            data = view->chars();
            n = view->size();
            break;
        case XmlChunks::Bytes:
            chunk = py::bytes(std::move(chunk));
            data = PyBytes_AS_STRING(chunk.ptr());
            n = static_cast<size_t>(PyBytes_GET_SIZE(chunk.ptr()));
            break;
        case XmlChunks::ExpectedBytes: {
            char* bytes;
            Py_ssize_t size;
            if (PyBytes_AsStringAndSize(chunk.ptr(), &bytes, &size) < 0) throw py::error_already_set();
            data = bytes;
            n = static_cast<size_t>(size);
            break;
        }
    }
    {
        py::gil_scoped_release nogil;
        status_ = reader_.feed(data, n, n == 0);
    }
    if (status_ == XmlReader::Restart) {
        read_again(reader_, handlers_);
        file_.attr(QX_NAME("seek"))(start_);
        status_ = XmlReader::Ok;
    } else {
        ended_ = n == 0;
    }
    if (status_ == XmlReader::Ok && !ended_) check_signals();
    return status_;
}

XmlEnd XmlRead::end() const { return end_of(status_, reader_); }

namespace {

XmlEnd read_to_end(XmlRead& read) {
    while (read.next() == XmlReader::Ok && !read.ended()) {
    }
    return read.end();
}

}  // namespace

XmlEnd read_xml(py::handle file, const XmlOptions& options, const XmlChunks& chunks, XmlHandler& handler) {
    XmlRead read(file, options, chunks, handler);
    return read_to_end(read);
}

XmlEnd read_xml(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start,
                const XmlHandlers& handlers) {
    XmlRead read(file, options, chunks, start, handlers);
    return read_to_end(read);
}

XmlEnd read_xml(std::string_view document, const XmlOptions& options, const XmlHandlers& handlers) {
    XmlHandler& handler = handlers();
    XmlReader reader(handler, options);
    handler.attach(reader);
    XmlReader::Status status = reader.feed(document.data(), document.size(), true);
    if (status == XmlReader::Restart) {
        read_again(reader, handlers);
        status = reader.feed(document.data(), document.size(), true);
    }
    return end_of(status, reader);
}

void raise_xml_error(const XmlEnd& end, XmlCodecs& codecs) {
    if (end.status == XmlReader::HandlerFailed) throw std::bad_alloc();
    if (end.status == XmlReader::EncodingRefused) codecs.raise();
    raise_object(xml_parse_error(end.error));
}

}  // namespace qx
