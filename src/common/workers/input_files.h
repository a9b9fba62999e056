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

// How an analysis of the streamed form takes the stream of an input file, and what it closes once
// the content is written, as each analysis's own rule says. A BytesIO given as the input (where
// it is accepted) is its own stream under every rule: it stays open, where it stood.
enum class Take {
    // A File's `open_binary()` called plainly; afterwards its stream is closed unless it is an
    // in-memory byte stream (a BytesIO that `open_binary` gave stays open too). The file entries of
    // GenericAnalysis and PythonAnalysis, KorvathAnalysis.
    plain,
    // A File's `open_binary()` called plainly; the stream is the analysis's own and is closed,
    // whatever it is. PellamorAnalysis.
    owned,
    // `with file.open_binary() as stream`: a File only (another object fails with the standard
    // missing-attribute error); leaving the block closes the stream, and its exit sees an error
    // of the block as a `with` statement's does. The script of PythonAnalysis, MarliskAnalysis.
    entered,
};

// Runs `body` with the stream of `input` taken by `take`, and closes it as `take` says when the
// body ends, normally or by an error (see InputStreams). Take::plain and Take::owned raise
// NotImplementedError (without a message) unless `input` is a File or a BytesIO.
void with_input(py::handle input, Take take, const std::function<void(py::handle stream)>& body);

// The streams of inputs taken plainly (Take::plain or Take::owned) in one scope, closed together
// when the scope of `with_input_streams` ends: after an error of the body, quietly (the body's error
// passes on); else the first error of closing passes on, once every stream has been closed.
class InputStreams {
  public:
    // Raises NotImplementedError (without a message) unless `input` is a File or a BytesIO.
    static void check_kind(py::handle input);
    // The stream of a File (`open_binary()`; closed with the scope as `take` says) or a BytesIO
    // itself; another object: check_kind's error.
    py::object open(py::handle input, Take take = Take::plain);

  private:
    friend void with_input_streams(const std::function<void(InputStreams&)>& body);
    void close_all();          // every stream to close; the first error of closing passes on
    void close_all_quietly();  // the same, the errors of closing dropped
    std::vector<py::object> to_close_;
};

// Runs `body` with the streams of one scope, then closes them (see InputStreams).
void with_input_streams(const std::function<void(InputStreams&)>& body);

// Writes the whole content of `stream` onto the text stream `w` as base64 text through the
// analysis's copy routine, `analysis._write_file_content_to_file(w, stream, base64_encoding=True)`,
// which reads it from its start and puts its position back.
void write_base64(py::handle analysis, py::handle w, py::handle stream);

// `before` + the base64 text of `input` + `after` onto `w`, within with_input(input, take).
void write_input(py::handle analysis, py::handle w, py::handle input, Take take, const char* before, const char* after);

}  // namespace workers
