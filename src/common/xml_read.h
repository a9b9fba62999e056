// A document read into an XmlReader that is built for it: from a Python stream chunk by chunk (the
// loop of the readers that take a binary file: korvath's output and definition-file readers,
// dynamo's node value, olvinder's streamed sections), each reader with its own chunk rule, or from
// memory; and the reader's errors as Python's element-tree reader raises them.
#pragma once

#include "qx.h"
#include "xml_codecs.h"
#include "xml_scan.h"

#include <functional>
#include <memory>
#include <string_view>

namespace qx {

// How a reader takes its document's chunks: a row per reader.
struct XmlChunks {
    // What a read must give, and the TypeError otherwise:
    enum Kind {
        BytesLike,      // any bytes-like object; Python's "a bytes-like object is required, not 'X'"
        Bytes,          // bytes; "Object of type 'X' is not an instance of 'bytes'"
        ExpectedBytes,  // bytes; Python's "expected bytes, X found"
    };
    size_t size;  // bytes asked of each read()
    Kind kind = BytesLike;
    bool read_each = false;  // `file.read` looked up for each read (iterparse's way); otherwise once
};

// How a reading ended: the reader's last status (Ok at the end of the document, Stopped, or an
// error) and, after Failed or EntityRefused, expat's error.
struct XmlEnd {
    XmlReader::Status status = XmlReader::Ok;
    XmlStream::Error error;
};

// Gives the handler of a reading: the first one, and, when the scanner gives up, a fresh one for
// the document read again. The reader is given to each handler with XmlHandler::attach.
using XmlHandlers = std::function<XmlHandler&()>;

// A document read from a Python stream, one `file.read(size)` at a time (a read that gives fewer
// bytes than asked is fed as it is), each chunk scanned or parsed without the GIL, until a read
// gives no bytes (fed as the final chunk) or the reader stops. Between chunks the signals are
// handled (check_signals): a handler's error (KeyboardInterrupt) is raised as a read's error is,
// the stream and the reader left where they are.
class XmlRead {
  public:
    // From `file`'s current position, by expat alone: for a stream that is read once.
    XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, XmlHandler& handler);
    // From `start`, the position `file` is at, by the scanner with expat behind it: when the scanner
    // gives up, `handlers()` gives the handler that expat then feeds with the document read again
    // from `start` (`file.seek(start)`).
    XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start,
            XmlHandlers handlers);
    XmlRead(const XmlRead&) = delete;
    XmlRead& operator=(const XmlRead&) = delete;

    // Reads and feeds one chunk (after the scanner gave up: prepares the reading again): Ok while
    // the document goes on or at its end (ended()), or the reader's status.
    XmlReader::Status next();
    bool ended() const { return ended_; }  // the final chunk was fed
    XmlEnd end() const;                    // after the last next()

  private:
    XmlRead(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start, XmlHandlers handlers,
            XmlHandler* handler);
    py::object file_, read_, size_, start_;
    XmlChunks chunks_;
    XmlHandlers handlers_;
    XmlHandler* handler_;  // the first one
    XmlReader reader_;
    XmlReader::Status status_ = XmlReader::Ok;
    bool ended_ = false;
};

// The whole document of `file` (XmlRead, to its end or until the reader stops).
XmlEnd read_xml(py::handle file, const XmlOptions& options, const XmlChunks& chunks, XmlHandler& handler);
XmlEnd read_xml(py::handle file, const XmlOptions& options, const XmlChunks& chunks, py::handle start,
                const XmlHandlers& handlers);

// A document held in memory, fed whole by the scanner with expat behind it (again, to a fresh
// handler of `handlers`, when the scanner gives up). Plain C++: call it without the GIL.
XmlEnd read_xml(std::string_view document, const XmlOptions& options, const XmlHandlers& handlers);

// A reader's error as Python's element-tree reader raises it: HandlerFailed (a handler ran out of
// memory) as MemoryError, EncodingRefused as the refusal of `codecs` (the reader's encodings),
// expat's error and a refused entity declaration as ParseError.
[[noreturn]] void raise_xml_error(const XmlEnd& end, XmlCodecs& codecs);

}  // namespace qx
