// The input files of a worker job as base64 text: the one way every analysis sends a file. Read
// whole into a job content of the dictionary form; streamed into the job-content file of the
// streamed form, from streams whose reads may give fewer bytes than asked.
#pragma once

#include "qx.h"

#include <functional>
#include <vector>

namespace workers {
namespace py = pybind11;

// The whole content of an input file: a BytesIO's buffer wherever it is positioned (`getvalue()`,
// also of a subclass), else `getvalue_binary()` (every other object is taken for a File).
py::object whole_bytes(py::handle file);
// The standard base64 text (padded, no line breaks) of the bytes `data`.
py::str base64_text(py::handle data);
// base64_text(whole_bytes(file)): an input file in a job content of the dictionary form.
py::str whole_base64(py::handle file);

// The binary streams of a streamed job's input files while their content is written. What the kit
// opens it closes: the stream that a File's `open_binary()` gave is closed when the scope of
// `with_input_streams` ends, normally or by an error (that error passes on, not one of closing). A
// BytesIO given as the input is the caller's: it stays open, where it stood.
class InputStreams {
  public:
    // Raises NotImplementedError (without a message) unless `input` is a File or a BytesIO.
    static void check_kind(py::handle input);
    // The stream of a File (`open_binary()`) or a BytesIO itself; another object: check_kind's error.
    py::object open(py::handle input);
    // `file.open_binary()`, for an analysis that takes a File only: another object fails with the
    // standard missing-attribute error.
    py::object open_file(py::handle file);

  private:
    friend void with_input_streams(const std::function<void(InputStreams&)>& body);
    void close();          // every stream it opened; the first error of closing passes on
    void close_quietly();  // the same, the errors of closing dropped
    std::vector<py::object> opened_;
};

// Runs `body` with the streams of one scope, then closes them (see InputStreams).
void with_input_streams(const std::function<void(InputStreams&)>& body);

// Writes the whole content of `stream` onto the text stream `w` as base64 text through the
// analysis's copy routine, `analysis._write_file_content_to_file(w, stream, base64_encoding=True)`,
// which reads it from its start and puts its position back.
void write_base64(py::handle analysis, py::handle w, py::handle stream);

// `"body": "` + the base64 text of `input` + `"`: the streamed job content of a program with one
// input file, a File or a BytesIO (`file_only`: a File; see InputStreams).
void write_body_member(py::handle analysis, py::handle w, py::handle input, bool file_only);

}  // namespace workers
