// The input files of a worker job as base64 text, whole or streamed.
#include "input_files.h"

namespace workers {
namespace {

bool is_bytes_io(py::handle object) { return py::isinstance(object, qx::lookup("io", "BytesIO")); }

bool is_file(py::handle object) { return py::isinstance(object, qx::lookup("quenyx.core", "File")); }

}  // namespace

py::object whole_bytes(py::handle file) {
    if (is_bytes_io(file)) return file.attr(QX_NAME("getvalue"))();
    return file.attr(QX_NAME("getvalue_binary"))();
}

py::str base64_text(py::handle data) {
    return qx::lookup("base64", "b64encode")(data).attr(QX_NAME("decode"))("utf-8");
}

py::str whole_base64(py::handle file) { return base64_text(whole_bytes(file)); }

void InputStreams::check_kind(py::handle input) {
    if (!is_file(input) && !is_bytes_io(input)) qx::raise(PyExc_NotImplementedError);
}

py::object InputStreams::open(py::handle input) {
    if (is_bytes_io(input)) return qx::borrow(input);
    check_kind(input);
    return open_file(input);
}

py::object InputStreams::open_file(py::handle file) {
    opened_.push_back(file.attr(QX_NAME("open_binary"))());
    return opened_.back();
}

void InputStreams::close() {
    for (size_t i = 0; i < opened_.size(); ++i) {
        try {
            opened_[i].attr(QX_NAME("close"))();
        } catch (py::error_already_set&) {
            opened_.erase(opened_.begin(), opened_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            close_quietly();
            throw;
        }
    }
    opened_.clear();
}

void InputStreams::close_quietly() {
    py::error_scope keep;  // an error being raised stays the one raised
    for (const py::object& stream : opened_) {
        PyObject* r = PyObject_CallMethodNoArgs(stream.ptr(), QX_NAME("close").ptr());
        Py_XDECREF(r);
        if (!r) PyErr_Clear();
    }
    opened_.clear();
}

void with_input_streams(const std::function<void(InputStreams&)>& body) {
    InputStreams streams;
    try {
        body(streams);
    } catch (...) {
        streams.close_quietly();
        throw;
    }
    streams.close();
}

void write_base64(py::handle analysis, py::handle w, py::handle stream) {
    py::dict kwargs;
    kwargs[QX_NAME("base64_encoding")] = true;
    analysis.attr(QX_NAME("_write_file_content_to_file"))(w, stream, **kwargs);
}

void write_body_member(py::handle analysis, py::handle w, py::handle input, bool file_only) {
    with_input_streams([&](InputStreams& streams) {
        py::object stream = file_only ? streams.open_file(input) : streams.open(input);
        w.attr(QX_NAME("write"))("\"body\": \"");
        write_base64(analysis, w, stream);
        w.attr(QX_NAME("write"))("\"");
    });
}

}  // namespace workers
