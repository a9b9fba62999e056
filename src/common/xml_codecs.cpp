// Python's parse error and codecs for the XML readers (see xml_codecs.h).
#include "xml_codecs.h"

namespace qx {

py::object xml_parse_error(const XmlStream::Error& error) {
    py::object exc = lookup<"xml.etree.ElementTree">("ParseError")(error.message);
    exc.attr(QX_NAME("code")) = error.code;
    exc.attr(QX_NAME("position")) = py::make_tuple(error.line, error.column);
    return exc;
}

bool XmlCodecs::map(const char* name, int (&map)[256]) {
    py::gil_scoped_acquire gil;
    char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    PyObject* text = PyUnicode_Decode(bytes, 256, name, "replace");
    if (text && PyUnicode_GET_LENGTH(text) != 256) {
        Py_DECREF(text);
        text = nullptr;
        PyErr_SetString(PyExc_ValueError, "multi-byte encodings are not supported");
    }
    if (!text) {
        error_.emplace();
        return false;
    }
    for (Py_ssize_t i = 0; i < 256; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
        map[i] = c == 0xfffd ? -1 : static_cast<int>(c);
    }
    Py_DECREF(text);
    return true;
}

void XmlCodecs::raise() {
    if (!error_) throw std::logic_error("no encoding was refused");
    py::error_already_set error = std::move(*error_);
    error_.reset();
    throw error;
}

}  // namespace qx
