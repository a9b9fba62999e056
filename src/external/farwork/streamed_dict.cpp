// _StreamedDict: a JSON document in a File, read key by key; one string value read in pieces.
#include "module.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"
#include "json_scan.h"

namespace farwork {
namespace {


const char* const BUFFER_TOO_SMALL = "The buffer size must be equal or larger than the string being searched for.";
const size_t DEFAULT_PIECE = 65536;


// ---- sources over an open stream -------------------------------------------------------------

struct IoFailure {
    int error;
};

// A file descriptor, read with pread: needs no GIL.
class FdSource : public Source {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    size_t read_at(uint64_t offset, char* buffer, size_t size) override {
        for (;;) {
            ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) throw IoFailure{errno};
        }
    }

  private:
    int fd_;
};

// The buffer of an in-memory byte stream: needs no GIL.
class MemorySource : public Source {
  public:
    explicit MemorySource(py::object buffer) : owner_(std::move(buffer)) {
        if (PyObject_GetBuffer(owner_.ptr(), &view_, PyBUF_SIMPLE) < 0) throw py::error_already_set();
    }
    ~MemorySource() override { PyBuffer_Release(&view_); }
    size_t read_at(uint64_t offset, char* buffer, size_t size) override {
        uint64_t len = static_cast<uint64_t>(view_.len);
        if (offset >= len) return 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, len - offset));
        std::memcpy(buffer, static_cast<const char*>(view_.buf) + offset, n);
        return n;
    }

  private:
    py::object owner_;
    Py_buffer view_;
};

// Any other stream, through its seek and read: called with the GIL held.
class StreamSource : public Source {
  public:
    explicit StreamSource(py::handle stream) : stream_(qx::borrow(stream)) {}
    size_t read_at(uint64_t offset, char* buffer, size_t size) override {
        stream_.attr(QX_NAME("seek"))(offset);
        py::object data = stream_.attr(QX_NAME("read"))(size);
        char* p;
        Py_ssize_t n;
        if (PyBytes_AsStringAndSize(data.ptr(), &p, &n) < 0) throw py::error_already_set();
        std::memcpy(buffer, p, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }

  private:
    py::object stream_;
};

// An opened document: the stream of `open_binary()`, entered as a context, and its source.
struct Document {
    py::object stream;
    std::unique_ptr<Source> source;
    bool gil_free = false;
    uint64_t start = 0;     // after a UTF-8 byte-order mark
    bool utf8 = true;       // false: another encoding that Python's json recognises
    bool open = false;

    explicit Document(py::handle file) {
        py::object context = file.attr(QX_NAME("open_binary"))();
        stream = context.attr(QX_NAME("__enter__"))();
        open = true;
        try {
            attach();
        } catch (...) {
            close();
            throw;
        }
    }
    ~Document() {
        if (!open) return;
        try {
            close();
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("closing a streamed result");
        }
    }
    void close() {
        if (!open) return;
        open = false;
        source.reset();
        stream.attr(QX_NAME("__exit__"))(py::none(), py::none(), py::none());
    }

    // Runs `work` on the source, without the GIL when the source needs none.
    template <class F>
    auto run(F&& work) -> decltype(work()) {
        try {
            if (gil_free) {
                py::gil_scoped_release release;
                return work();
            }
            return work();
        } catch (const IoFailure& f) {
            errno = f.error;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
    }

  private:
    void attach() {
        int fd = -1;
        PyObject* number = PyObject_CallMethodNoArgs(stream.ptr(), QX_NAME("fileno").ptr());
        if (number) {
            fd = static_cast<int>(PyLong_AsLong(number));
            Py_DECREF(number);
            if (PyErr_Occurred()) throw py::error_already_set();
        } else if (PyErr_ExceptionMatches(PyExc_Exception)) {
            PyErr_Clear();
        } else {
            throw py::error_already_set();
        }
        if (fd >= 0) {
            source.reset(new FdSource(fd));
            gil_free = true;
        } else if (py::isinstance(stream, qx::lookup("io", "BytesIO"))) {
            source.reset(new MemorySource(stream.attr(QX_NAME("getbuffer"))()));
            gil_free = true;
        } else {
            source.reset(new StreamSource(stream));
        }
        char head[4];
        size_t n = run([&] {
            size_t done = 0, got;
            while (done < 4 && (got = source->read_at(done, head + done, 4 - done)) > 0) done += got;
            return done;
        });
        std::string encoding = qx::str(qx::lookup("json", "detect_encoding")(py::bytes(head, n)));
        if (encoding == "utf-8-sig") start = 3;
        else if (encoding != "utf-8") utf8 = false;
    }
};

// ---- the top-level scan ---------------------------------------------------------------------

[[noreturn]] void raise_decode_error(Document& doc, const ScanError& error) {
    Location at = doc.run([&] { return locate(*doc.source, doc.start, error.offset); });
    py::object type = qx::lookup("json", "JSONDecodeError");
    std::string text = error.message + ": line " + std::to_string(at.lineno) + " column " + std::to_string(at.colno) +
                       " (char " + std::to_string(at.pos) + ")";
    py::object exc = type.attr("__new__")(type, text);
    qx::borrow(PyExc_ValueError).attr("__init__")(exc, text);
    exc.attr("msg") = error.message;
    exc.attr("doc") = py::none();
    exc.attr("pos") = at.pos;
    exc.attr("lineno") = at.lineno;
    exc.attr("colno") = at.colno;
    qx::raise_object(exc);
}

py::object decode_key(const Member& m) {
    if (m.key_plain) return qx::steal(PyUnicode_DecodeUTF8(m.key.data(), m.key.size(), "surrogatepass"));
    std::string quoted = "\"" + m.key + "\"";
    return qx::lookup("json", "loads")(py::bytes(quoted));
}

// The top-level keys, scanned once: `_keys` (a keys view in document order) and `_spans` (each
// key's value span, or None where the document was parsed whole instead).
py::object keys(py::handle self) {
    py::object cached = py::getattr(self, QX_NAME("_keys"), py::none());
    if (!cached.is_none()) return cached;
    py::object spans = py::none();
    bool whole = false;
    {
        Document doc(self.attr(QX_NAME("_file")));
        if (!doc.utf8) {
            whole = true;
        } else {
            ScanResult result = doc.run([&] { return scan_document(*doc.source, doc.start); });
            if (result.error.kind == ScanError::SYNTAX) raise_decode_error(doc, result.error);
            if (result.error.kind == ScanError::ENCODING || !result.top_is_object) {
                whole = true;
            } else {
                py::dict table;
                for (const Member& m : result.members)
                    table[decode_key(m)] = py::make_tuple(m.value_start, m.value_end, m.is_string, m.string_plain);
                spans = std::move(table);
            }
        }
        doc.close();
    }
    py::object view;
    if (whole) {
        // UTF-16 and UTF-32 texts, text that is not UTF-8 (Python's error) and tops that are not objects.
        py::object parsed = self.attr(QX_NAME("to_dict"))();
        view = qx::lookup("builtins", "dict").attr("fromkeys")(parsed.attr(QX_NAME("keys"))()).attr(QX_NAME("keys"))();
    } else {
        view = spans.attr(QX_NAME("keys"))();
    }
    self.attr(QX_NAME("_spans")) = spans;
    self.attr(QX_NAME("_keys")) = view;
    return view;
}

bool contains(py::handle self, py::handle item) {
    int r = PySequence_Contains(keys(self).ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

std::string read_span(Document& doc, uint64_t start, uint64_t end) {
    std::string data(static_cast<size_t>(end - start), '\0');
    doc.run([&] {
        size_t done = 0;
        while (done < data.size()) {
            size_t got = doc.source->read_at(start + done, &data[done], data.size() - done);
            if (got == 0) break;
            done += got;
        }
        data.resize(done);
        return 0;
    });
    return data;
}

py::object getitem(py::handle self, py::handle item) {
    if (!contains(self, item)) qx::raise_object(qx::borrow(PyExc_KeyError)(item));
    py::object spans = self.attr(QX_NAME("_spans"));
    if (spans.is_none()) return self.attr(QX_NAME("to_dict"))()[item];
    py::tuple span = spans[item];
    uint64_t start = span[0].cast<uint64_t>(), end = span[1].cast<uint64_t>();
    bool plain_string = qx::truthy(span[2]) && qx::truthy(span[3]);
    std::string data;
    {
        Document doc(self.attr(QX_NAME("_file")));
        data = plain_string ? read_span(doc, start + 1, end - 1) : read_span(doc, start, end);
        doc.close();
    }
    if (plain_string) return qx::steal(PyUnicode_DecodeASCII(data.data(), data.size(), "strict"));
    return qx::lookup("json", "loads")(py::bytes(data));
}

// ---- the class's dictionary operations --------------------------------------------------------

py::object StreamedDict_init(qx::Args a) {
    a[0].attr(QX_NAME("_file")) = a[1];
    a[0].attr(QX_NAME("_encoding")) = a[2];
    return py::none();
}

py::object from_url(qx::Args a) {
    py::object file = core("File").attr(QX_NAME("from_url"))(a[1]);
    return a[0](file.attr(QX_NAME("copy"))(), a[2]);
}

py::object from_dict(qx::Args a) {
    py::object text = qx::lookup("json", "dumps")(a[1]);
    py::object file = core("File").attr(QX_NAME("from_data"))(text.attr(QX_NAME("encode"))(a[2]));
    return a[0](file, a[2]);
}

py::object encoding(qx::Args a) { return a[0].attr(QX_NAME("_encoding")); }
py::object keys_body(qx::Args a) { return keys(a[0]); }
py::object contains_body(qx::Args a) { return py::bool_(contains(a[0], a[1])); }
py::object getitem_body(qx::Args a) { return getitem(a[0], a[1]); }

py::object get(qx::Args a) {
    try {
        return getitem(a[0], a[1]);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        return qx::borrow(a[2]);
    }
}

py::object items(qx::Args a) { return a[0].attr(QX_NAME("to_dict"))().attr(QX_NAME("items"))(); }

py::object to_dict(qx::Args a) {
    py::object context = a[0].attr(QX_NAME("_file")).attr(QX_NAME("open_binary"))();
    return with_context(context, [](py::handle stream) {
        return qx::lookup("json", "loads")(stream.attr(QX_NAME("read"))());
    });
}

// ---- searching a stream -----------------------------------------------------------------------

// The Part's search: from `start`, each read but the first reaching `len(word) - 1` bytes back;
// `look_back` lets the first read reach back too.
py::object find_word(py::handle file, py::handle word, py::handle start_obj, py::handle size_obj, bool look_back) {
    Py_ssize_t buffer_size = PyNumber_AsSsize_t(size_obj.ptr(), PyExc_OverflowError);
    if (buffer_size == -1 && PyErr_Occurred()) throw py::error_already_set();
    Py_ssize_t length = py::len(word);
    if (buffer_size < length) qx::raise(PyExc_ValueError, BUFFER_TOO_SMALL);
    file.attr(QX_NAME("seek"))(0, 2);
    py::object size = file.attr(QX_NAME("tell"))();
    file.attr(QX_NAME("seek"))(start_obj);
    py::int_ overlap(length - 1);
    bool first = true;
    for (;;) {
        py::object position = file.attr(QX_NAME("tell"))();
        if ((look_back || !first) && PyObject_RichCompareBool(overlap.ptr(), position.ptr(), Py_LE) == 1 &&
            PyObject_RichCompareBool(position.ptr(), size.ptr(), Py_LT) == 1)
            file.attr(QX_NAME("seek"))(position - overlap);
        if (PyErr_Occurred()) throw py::error_already_set();
        first = false;
        py::object chunk = file.attr(QX_NAME("read"))(buffer_size);
        Py_ssize_t got = py::len(chunk);
        if (got == 0) return py::int_(-1);
        Py_ssize_t i = chunk.attr(QX_NAME("find"))(word).cast<Py_ssize_t>();
        if (i >= 0) return file.attr(QX_NAME("tell"))() - py::int_(got - i);
    }
}

py::object find_word_position(qx::Args a) { return find_word(a[0], a[1], a[2], a[3], true); }

// Pieces of an open stream up to an end position.
struct BetweenPieces {
    py::object file;
    py::object remaining;  // bytes left to hand out
    py::object size;
};

py::object stream_between_strings(qx::Args a) {
    py::handle file = a[1], string_from = a[2], string_to = a[3], start = a[4], buffer_size = a[5];
    py::object pos_start = find_word(file, string_from, start, buffer_size, true);
    if (pos_start.cast<long long>() == -1)
        qx::raise(PyExc_ValueError, "Could not find " + qx::str(string_from) + " in file.");
    pos_start = pos_start + py::int_(py::len(string_from));
    py::object pos_end;
    if (!string_to.is_none() && qx::truthy(string_to)) {
        // From the content's start on: the closing marker is never found inside the opening one.
        pos_end = find_word(file, string_to, pos_start, buffer_size, false);
        if (pos_end.cast<long long>() == -1)
            qx::raise(PyExc_ValueError, "Could not find " + qx::str(string_to) + " in file.");
    } else {
        file.attr(QX_NAME("seek"))(0, 2);
        pos_end = file.attr(QX_NAME("tell"))();
    }
    file.attr(QX_NAME("seek"))(pos_start);
    auto pieces = std::make_shared<BetweenPieces>(BetweenPieces{qx::borrow(file), pos_end - pos_start, qx::borrow(buffer_size)});
    py::cpp_function next([pieces]() -> py::object {
        py::object size = pieces->remaining;
        if (PyObject_RichCompareBool(pieces->size.ptr(), size.ptr(), Py_LT) == 1) size = pieces->size;
        if (PyObject_RichCompareBool(size.ptr(), py::int_(0).ptr(), Py_LE) == 1) return py::none();
        py::object piece = pieces->file.attr(QX_NAME("read"))(size);
        Py_ssize_t got = py::len(piece);
        if (got == 0) return py::none();
        pieces->remaining = pieces->remaining - py::int_(got);
        return piece;
    });
    return qx::lookup("builtins", "iter")(next, py::none());
}

}  // namespace

// ---- value streaming (used by the pieces class below) -----------------------------------------

namespace {

// The span of a top-level string member's text, or the value itself where the document was
// parsed whole. Raises the ValueErrors of a missing key and of a value that is not text.
struct Value {
    uint64_t start = 0, end = 0;
    py::object text;  // set when the document was parsed whole
};

Value find_string(py::handle self, py::handle key_obj) {
    qx::lookup("codecs", "lookup")(self.attr(QX_NAME("_encoding")));  // an unknown encoding fails here
    py::str key(key_obj);
    if (!contains(self, key)) qx::raise(PyExc_ValueError, "Could not find key " + qx::str(key) + " in file");
    Value value;
    py::object spans = self.attr(QX_NAME("_spans"));
    if (spans.is_none()) {
        value.text = getitem(self, key);
        if (!PyUnicode_Check(value.text.ptr()))
            qx::raise(PyExc_ValueError, "The value of key " + qx::str(key) + " in file is not a string");
        return value;
    }
    py::tuple span = spans[key];
    if (!qx::truthy(span[2]))
        qx::raise(PyExc_ValueError, "The value of key " + qx::str(key) + " in file is not a string");
    value.start = span[0].cast<uint64_t>() + 1;
    value.end = span[1].cast<uint64_t>() - 1;
    return value;
}

// Text pieces of one string value: a decoder over the document, or slices of parsed text.
class ValuePieces {
  public:
    ValuePieces(py::handle self, const Value& value, size_t limit) : limit_(limit) {
        if (value.text) {
            text_ = value.text;
            return;
        }
        doc_.reset(new Document(self.attr(QX_NAME("_file"))));
        decoder_.reset(new StringDecoder(*doc_->source, value.start, value.end));
    }

    // The next piece as UTF-8 bytes (lone surrogates in their three-byte form); false at the end.
    bool next(std::string& out) {
        out.clear();
        if (text_) {
            Py_ssize_t n = PyUnicode_GetLength(text_.ptr());
            if (pos_ >= n) return false;
            Py_ssize_t take = std::min<Py_ssize_t>(n - pos_, static_cast<Py_ssize_t>(limit_));
            py::object piece = qx::steal(PyUnicode_Substring(text_.ptr(), pos_, pos_ + take));
            pos_ += take;
            py::object data = qx::steal(PyUnicode_AsEncodedString(piece.ptr(), "utf-8", "surrogatepass"));
            out.assign(PyBytes_AS_STRING(data.ptr()), PyBytes_GET_SIZE(data.ptr()));
            return true;
        }
        if (!doc_ || !doc_->open) return false;
        bool more = doc_->run([&] { return decoder_->next(limit_, out); });
        if (!more) close();
        return more;
    }

    void close() {
        decoder_.reset();
        if (doc_) doc_->close();
    }

    bool gil_free() const { return doc_ && doc_->gil_free; }

  private:
    size_t limit_;
    std::unique_ptr<Document> doc_;
    std::unique_ptr<StringDecoder> decoder_;
    py::object text_;
    Py_ssize_t pos_ = 0;
};

struct ValueStream {
    std::unique_ptr<ValuePieces> pieces;
};

py::object stream_dict_value(qx::Args a) {
    py::handle self = a[0];
    Value value = find_string(self, a[1]);
    Py_ssize_t size = PyNumber_AsSsize_t(a[2].ptr(), PyExc_OverflowError);
    if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (size < 1) qx::raise(PyExc_ValueError, BUFFER_TOO_SMALL);
    ValueStream stream;
    stream.pieces.reset(new ValuePieces(self, value, static_cast<size_t>(size)));
    return py::cast(std::move(stream));
}

[[noreturn]] void raise_zlib(int code, const char* message) {
    std::string text = "Error " + std::to_string(code) + " while decompressing data";
    if (*message) text += std::string(": ") + message;
    qx::raise(qx::lookup("zlib", "error"), text);
}

py::object get_value_as_file(qx::Args a) {
    py::handle self = a[0], key = a[1];
    bool decompress = qx::truthy(a[3]);
    bool decoding = qx::truthy(a[2]) || decompress;
    py::object new_file = core("File")();
    try {
        return with_context(new_file.attr(QX_NAME("open_binary"))(), [&](py::handle w) -> py::object {
            Value value = find_string(self, key);
            ValuePieces pieces(self, value, 1 << 20);
            qx::Base64Decoder base64;
            qx::Inflater inflater(16 + 15);
            py::object encoding = self.attr(QX_NAME("_encoding"));
            std::string text, data, out;
            bool compressed_input = false;
            for (;;) {
                data.clear();
                out.clear();
                int rc = 0;
                auto decode = [&] {
                    if (decoding) base64.feed(text.data(), text.size(), data);
                    if (decompress && !data.empty()) {
                        compressed_input = true;
                        rc = inflater.feed(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
                    }
                };
                bool more = pieces.next(text);
                if (pieces.gil_free()) {
                    py::gil_scoped_release release;
                    decode();
                } else {
                    decode();
                }
                if (rc != 0) raise_zlib(rc, inflater.message());
                if (decompress) {
                    if (!out.empty()) w.attr(QX_NAME("write"))(py::bytes(out));
                } else if (decoding) {
                    if (!data.empty()) w.attr(QX_NAME("write"))(py::bytes(data));
                } else if (!text.empty()) {
                    py::object piece = qx::steal(PyUnicode_DecodeUTF8(text.data(), text.size(), "surrogatepass"));
                    w.attr(QX_NAME("write"))(piece.attr(QX_NAME("encode"))(encoding));
                }
                if (!more) break;
            }
            if (decoding && !base64.complete())
                qx::raise(PyExc_ValueError, "Value could not be decoded with base64 properly");
            if (compressed_input && !inflater.finished())
                qx::raise(PyExc_ValueError, "Value could not be decompressed: the gzip stream ends early");
            return core("File").attr(QX_NAME("from_path"))(new_file.attr(QX_NAME("source")));
        });
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        log_no_result();
        return py::none();
    }
}

}  // namespace

void init_streamed_dict(qx::Module& m) {
    // The iterator of stream_dict_value's pieces: no name in the module.
    py::module_ scope = py::reinterpret_steal<py::module_>(PyModule_New("quenyx.external.farwork"));
    py::class_<ValueStream> vs(scope, "_ValueStream");
    vs.def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](ValueStream& s) {
            std::string out;
            if (!s.pieces || !s.pieces->next(out)) {
                s.pieces.reset();
                throw py::stop_iteration();
            }
            return qx::steal(PyUnicode_DecodeUTF8(out.data(), out.size(), "surrogatepass"));
        })
        .def("close", [](ValueStream& s) {
            if (s.pieces) s.pieces->close();
            s.pieces.reset();
        });
    qx::keep(vs);

    qx::Class c(m, "_StreamedDict");
    c.doc("A JSON document kept in a File and read key by key, so that very large worker results are never "
          "held in memory whole.")
        .def({"__init__", "(self, file: File, encoding: str = 'utf-8')", StreamedDict_init})
        .def_class({"from_url", "(cls, url: str, encoding: str = 'utf-8') -> '_StreamedDict'", from_url})
        .def_class({"from_dict", "(cls, d: dict, encoding: str = 'utf-8') -> '_StreamedDict'", from_dict})
        .property({"encoding", "(self) -> str", encoding})
        .def({"keys", "(self)", keys_body})
        .def({"__contains__", "(self, item) -> bool", contains_body})
        .def({"__getitem__", "(self, item: str) -> Any", getitem_body})
        .def({"get", "(self, key: str, default: Any = None) -> Any", get})
        .def({"items", "(self)", items})
        .def({"to_dict", "(self) -> dict", to_dict})
        .def({"stream_dict_value", "(self, key: str, *, buffer_size: int = 65536) -> Iterator[str]",
              stream_dict_value, nullptr, {}, true})
        .def_class({"_stream_between_strings",
                    "(cls, file, string_from, string_to=None, *, start: int = 0, buffer_size: int = 65536)",
                    stream_between_strings, nullptr, {}, true})
        .def({"get_value_as_file", "(self, key: str, *, base64_decode: bool = True, decompress: bool = False) -> Optional[File]",
              get_value_as_file})
        .def_static({"_find_word_position", "(file, word: bytes, *, start: int = 0, buffer_size: int = 65536) -> int",
                     find_word_position});
    c.build();
}

}  // namespace farwork
