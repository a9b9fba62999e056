// The input files of a worker job as base64 text, whole or streamed.
#include "input_files.h"

namespace workers {
namespace {

// The module is looked up by name when the test runs, and `isinstance` also accepts instances of
// subclasses.
bool is_bytes_io(py::handle object) { return py::isinstance(object, qx::lookup<"io">("BytesIO")); }

bool is_file(py::handle object) { return py::isinstance(object, qx::lookup<"quenyx.core">("File")); }

}  // namespace

py::object whole_bytes(py::handle file) {
    if (is_bytes_io(file)) return file.attr(QX_NAME("getvalue"))();
    return file.attr(QX_NAME("getvalue_binary"))();
}

py::str base64_text(py::handle data) {
    return qx::lookup<"base64">("b64encode")(data).attr(QX_NAME("decode"))("utf-8");
}

py::str whole_base64(py::handle file) { return base64_text(whole_bytes(file)); }

// Take::entered bypasses InputStreams: check_kind is not run and nothing is put on a closing list.
// The other two ways open a scope that holds this single input.
void with_input(py::handle input, Take take, const std::function<void(py::handle stream)>& body) {
    if (take == Take::entered) {
        qx::with_context(input.attr(QX_NAME("open_binary"))(), [&](py::handle stream) {
            body(stream);
            return py::none();
        });
        return;
    }
    with_input_streams([&](InputStreams& streams) { body(streams.open(input, take)); });
}

void InputStreams::check_kind(py::handle input) {
    if (!is_file(input) && !is_bytes_io(input)) qx::raise(PyExc_NotImplementedError);
}

py::object InputStreams::open(py::handle input, Take take) {
    // This test comes before check_kind and returns without recording the object, so no closing
    // routine touches a BytesIO that the caller passed in.
    if (is_bytes_io(input)) return qx::borrow(input);
    check_kind(input);
    py::object stream = input.attr(QX_NAME("open_binary"))();
    // A stream is recorded only once `open_binary` has returned, so if that call fails, just the
    // streams opened earlier are left to close.
    if (take == Take::owned || !is_bytes_io(stream)) to_close_.push_back(stream);
    return stream;
}

void InputStreams::close_all() {
    for (size_t i = 0; i < to_close_.size(); ++i) {
        try {
            to_close_[i].attr(QX_NAME("close"))();
        } catch (py::error_already_set&) {
            // Entries before `i` are closed and entry `i` has been tried, so both are dropped
            // before the rest is closed quietly. With three streams and a failure at i = 1, the
            // first two entries go and only the third is still closed; then the caught error
            // passes on.
            to_close_.erase(to_close_.begin(), to_close_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            close_all_quietly();
            throw;
        }
    }
    to_close_.clear();
}

void InputStreams::close_all_quietly() {
    for (const py::object& stream : to_close_) qx::close_quietly(stream);
    to_close_.clear();
}

void with_input_streams(const std::function<void(InputStreams&)>& body) {
    InputStreams streams;
    // `close_all` stays outside `on_error`: it deals with its own failures, so an error of closing
    // does not start a second round over the same streams.
    qx::on_error([&] { streams.close_all_quietly(); }, [&] { body(streams); });
    streams.close_all();
}

void write_base64(py::handle analysis, py::handle w, py::handle stream) {
    py::dict kwargs;
    kwargs[QX_NAME("base64_encoding")] = true;
    analysis.attr(QX_NAME("_write_file_content_to_file"))(w, stream, **kwargs);
}

void write_input(py::handle analysis, py::handle w, py::handle input, Take take, const char* before,
                 const char* after) {
    with_input(input, take, [&](py::handle stream) {
        // `before` is written once the stream is open, so an input that cannot be opened leaves
        // `w` untouched. An error while copying leaves `before` and perhaps part of the text on
        // `w`, without `after`.
        w.attr(QX_NAME("write"))(before);
        write_base64(analysis, w, stream);
        w.attr(QX_NAME("write"))(after);
    });
}

}  // namespace workers
