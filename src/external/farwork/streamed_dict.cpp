// _StreamedDict: a JSON document in a File, read key by key; one string value read in pieces.
#include "module.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "codec.h"
#include "json_scan.h"
#include "qx_signatures.h"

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
    explicit MemorySource(py::object buffer) : owner_(std::move(buffer)), view_(owner_) {}
    size_t read_at(uint64_t offset, char* buffer, size_t size) override {
        uint64_t len = static_cast<uint64_t>(view_.size());
        if (offset >= len) return 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, len - offset));
        std::memcpy(buffer, view_.chars() + offset, n);
        return n;
    }

  private:
    py::object owner_;
    qx::BytesView view_;
};

// Any other stream, through its seek and read: called with the GIL held.
class StreamSource : public Source {
  public:
    explicit StreamSource(py::handle stream) : stream_(qx::borrow(stream)) {}
    size_t read_at(uint64_t offset, char* buffer, size_t size) override {
        stream_.attr(QX_NAME("seek"))(offset);
        py::object data = stream_.attr(QX_NAME("read"))(size);
        if (!PyBytes_Check(data.ptr()))
            qx::raise(PyExc_TypeError, "read() of the document's stream should return bytes, not " +
                                           qx::shown(py::type::handle_of(data).attr(QX_NAME("__name__"))));
        size_t n = static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()));
        if (n > size)
            qx::raise(PyExc_OSError, "read(" + std::to_string(size) + ") of the document's stream returned " +
                                         std::to_string(n) + " bytes");
        std::memcpy(buffer, PyBytes_AS_STRING(data.ptr()), n);
        return n;
    }

  private:
    py::object stream_;
};

// An opened document: the stream of `open_binary()`, entered as a context, and its source.
struct Document {
    py::object stream;
    std::unique_ptr<Source> source;
    bool gil_free = false;
    uint64_t start = 0;  // after a UTF-8 byte-order mark
    bool utf8 = true;    // false: another encoding that Python's json recognises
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
    // The runtime's stream offers read, seek and tell. The standard library's own file and
    // in-memory streams (exactly those types, whose reads are their file's or buffer's bytes) are
    // read through their descriptor or buffer, without the GIL.
    void attach() {
        py::handle type = py::type::handle_of(stream);
        int fd = -1;
        if (type.is(qx::lookup<"io">("BufferedReader")) || type.is(qx::lookup<"io">("FileIO"))) {
            PyObject* number = PyObject_CallMethodNoArgs(stream.ptr(), QX_NAME("fileno").ptr());
            if (!number) throw py::error_already_set();
            fd = static_cast<int>(PyLong_AsLong(number));
            Py_DECREF(number);
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        if (fd >= 0) {
            source.reset(new FdSource(fd));
            gil_free = true;
        } else if (type.is(qx::lookup<"io">("BytesIO"))) {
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
        std::string encoding = qx::str(qx::lookup<"json">("detect_encoding")(py::bytes(head, n)));
        if (encoding == "utf-8-sig")
            start = 3;
        else if (encoding != "utf-8")
            utf8 = false;
    }
};

// ---- the top-level scan ---------------------------------------------------------------------

[[noreturn]] void raise_decode_error(Document& doc, const ScanError& error) {
    Location at = doc.run([&] { return locate(*doc.source, doc.start, error.offset); });
    py::object type = qx::lookup<"json">("JSONDecodeError");
    std::string text = error.message + ": line " + std::to_string(at.lineno) + " column " + std::to_string(at.colno) +
                       " (char " + std::to_string(at.pos) + ")";
    py::object exc = type.attr(QX_NAME("__new__"))(type, text);
    qx::borrow(PyExc_ValueError).attr(QX_NAME("__init__"))(exc, text);
    exc.attr(QX_NAME("msg")) = error.message;
    exc.attr(QX_NAME("doc")) = py::none();
    exc.attr(QX_NAME("pos")) = at.pos;
    exc.attr(QX_NAME("lineno")) = at.lineno;
    exc.attr(QX_NAME("colno")) = at.colno;
    qx::raise_object(exc);
}

// The scanned members of a document, with a hash index of their keys: no Python object per
// member, so that a document of many small members costs less than Python's own reading of it.
class MemberTable {
  public:
    explicit MemberTable(ScanResult&& result)
        : members_(std::move(result.members)), keys_(std::move(result.keys)), non_ascii_(result.non_ascii) {
        if (members_.size() >= UINT32_MAX) throw std::length_error("the document has too many members");
        size_t capacity = 8;
        while (capacity < members_.size() + members_.size() / 2) capacity <<= 1;
        slots_.assign(capacity, 0);
        for (size_t i = 0; i < members_.size(); ++i) {
            uint32_t& slot = slots_[slot_of(key(members_[i]))];
            if (slot) members_[i].flags |= Member::REPEATED;  // json keeps the first place, the last value
            slot = static_cast<uint32_t>(i + 1);
        }
    }

    // The member whose value json gives for a key of this text (UTF-8), or nullptr.
    const Member* find(std::string_view text) const {
        uint32_t slot = slots_[slot_of(text)];
        return slot ? &members_[slot - 1] : nullptr;
    }
    std::string_view key(const Member& m) const { return {keys_.data() + m.key_offset, m.key_length}; }
    const std::vector<Member>& members() const { return members_; }
    bool non_ascii() const { return non_ascii_; }

  private:
    // The slot of `text`: it holds the member index + 1 of its last member, or 0 where it would go.
    size_t slot_of(std::string_view text) const {
        size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>()(text) & mask;; at = (at + 1) & mask) {
            uint32_t slot = slots_[at];
            if (!slot || key(members_[slot - 1]) == text) return at;
        }
    }

    std::vector<Member> members_;
    std::string keys_;
    std::vector<uint32_t> slots_;
    bool non_ascii_;
};

// How the dictionary operations read the document, decided by one scan: through its members
// (kept in `_spans`), or parsed whole by json (`_spans` None, `_keys` set: UTF-16 and UTF-32
// texts, text that is not UTF-8, tops that are not objects).
struct Reading {
    const MemberTable* table = nullptr;
    bool whole = false;
    bool not_json = false;  // only when json's error is not wanted: a text that json rejects
};

Reading reading(py::handle self, bool raise_json_errors) {
    py::object spans = py::getattr(self, QX_NAME("_spans"), py::none());
    if (!spans.is_none()) return Reading{spans.cast<MemberTable*>()};
    if (!py::getattr(self, QX_NAME("_keys"), py::none()).is_none()) return Reading{nullptr, true};
    Reading r;
    std::unique_ptr<MemberTable> table;
    {
        Document doc(self.attr(QX_NAME("_file")));
        if (!doc.utf8) {
            r.whole = true;
        } else {
            ScanResult result = doc.run([&] { return scan_document(*doc.source, doc.start); });
            if (result.error.kind == ScanError::NONE && result.top_is_object) {
                py::gil_scoped_release release;
                table.reset(new MemberTable(std::move(result)));
            } else if (result.error.kind == ScanError::SYNTAX && raise_json_errors) {
                raise_decode_error(doc, result.error);
            } else if (result.error.kind == ScanError::NONE || raise_json_errors) {
                r.whole = true;  // json's own error for text that is not UTF-8
            } else {
                r.not_json = true;
            }
        }
        doc.close();
    }
    if (r.not_json) return r;
    if (r.whole) {
        py::object parsed = self.attr(QX_NAME("to_dict"))();
        py::object view = qx::lookup<"builtins">("dict")
                              .attr(QX_NAME("fromkeys"))(parsed.attr(QX_NAME("keys"))())
                              .attr(QX_NAME("keys"))();
        self.attr(QX_NAME("_spans")) = py::none();
        self.attr(QX_NAME("_keys")) = view;
        return r;
    }
    py::object kept = py::cast(std::move(table));
    self.attr(QX_NAME("_spans")) = kept;
    r.table = kept.cast<MemberTable*>();
    return r;
}

// The top-level keys in document order, as a keys view made at the first call (`_keys`).
py::object keys(py::handle self) {
    py::object cached = py::getattr(self, QX_NAME("_keys"), py::none());
    if (!cached.is_none()) return cached;
    Reading r = reading(self, true);
    if (r.whole) return self.attr(QX_NAME("_keys"));
    py::dict table;
    for (const Member& m : r.table->members()) {
        if (m.flags & Member::REPEATED) continue;
        std::string_view key = r.table->key(m);
        py::object text = qx::steal(PyUnicode_DecodeUTF8(key.data(), key.size(), "surrogatepass"));
        if (PyDict_SetItem(table.ptr(), text.ptr(), Py_None) < 0) throw py::error_already_set();
    }
    py::object view = table.attr(QX_NAME("keys"))();
    self.attr(QX_NAME("_keys")) = view;
    return view;
}

// Whether `item` is looked up by its text alone: a str whose type keeps str's == and hash.
bool compares_as_text(py::handle item) {
    if (PyUnicode_CheckExact(item.ptr())) return true;
    if (!PyUnicode_Check(item.ptr())) return false;
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(item.ptr()));
    py::handle text = reinterpret_cast<PyObject*>(&PyUnicode_Type);
    return type.attr(QX_NAME("__eq__")).is(text.attr(QX_NAME("__eq__"))) &&
           type.attr(QX_NAME("__hash__")).is(text.attr(QX_NAME("__hash__")));
}

// The member that the str `item` names, or nullptr.
const Member* find_member(const MemberTable& table, py::handle item) {
    Py_ssize_t n;
    const char* text = PyUnicode_AsUTF8AndSize(item.ptr(), &n);
    if (text) return table.find(std::string_view(text, static_cast<size_t>(n)));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();  // lone surrogates: the keys hold them in their three-byte form
    py::object data = qx::steal(PyUnicode_AsEncodedString(item.ptr(), "utf-8", "surrogatepass"));
    return table.find(
        std::string_view(PyBytes_AS_STRING(data.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()))));
}

bool contains(py::handle self, py::handle item) {
    Reading r = reading(self, true);
    if (r.table && compares_as_text(item)) return find_member(*r.table, item) != nullptr;
    int found = PySequence_Contains(keys(self).ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found != 0;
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
    Reading r = reading(self, true);
    if (!r.table || !compares_as_text(item)) {
        if (!contains(self, item)) qx::raise_object(qx::borrow(PyExc_KeyError)(item));
        return self.attr(QX_NAME("to_dict"))()[item];
    }
    const Member* m = find_member(*r.table, item);
    if (!m) qx::raise_object(qx::borrow(PyExc_KeyError)(item));
    uint64_t start = m->value_start, end = m->value_end;
    bool plain_string = (m->flags & Member::STRING_PLAIN) != 0;
    std::string data;
    {
        Document doc(self.attr(QX_NAME("_file")));
        data = plain_string ? read_span(doc, start + 1, end - 1) : read_span(doc, start, end);
        doc.close();
    }
    if (plain_string) return qx::steal(PyUnicode_DecodeASCII(data.data(), data.size(), "strict"));
    return qx::lookup<"json">("loads")(py::bytes(data));
}

// ---- the class's dictionary operations --------------------------------------------------------

QX_SIGNATURE(StreamedDictInitParams, "(self, file: File, encoding: str = 'utf-8')");
py::object StreamedDict_init(const StreamedDictInitParams& p) {
    p.self.attr(QX_NAME("_file")) = p.file;
    p.self.attr(QX_NAME("_encoding")) = p.encoding;
    return py::none();
}

QX_SIGNATURE(FromUrlParams, "(cls, url: str, encoding: str = 'utf-8') -> '_StreamedDict'");
py::object from_url(const FromUrlParams& p) {
    py::object file = core("File").attr(QX_NAME("from_url"))(p.url);
    return p.cls(file.attr(QX_NAME("copy"))(), p.encoding);
}

QX_SIGNATURE(FromDictParams, "(cls, d: dict, encoding: str = 'utf-8') -> '_StreamedDict'");
py::object from_dict(const FromDictParams& p) {
    py::object text = qx::lookup<"json">("dumps")(p.d);
    py::object file = core("File").attr(QX_NAME("from_data"))(text.attr(QX_NAME("encode"))(p.encoding));
    return p.cls(file, p.encoding);
}

py::object encoding(const qx::Self& p) { return p.self.attr(QX_NAME("_encoding")); }
py::object keys_body(const qx::Self& p) { return keys(p.self); }
QX_SIGNATURE(ContainsBodyParams, "(self, item) -> bool");
py::object contains_body(const ContainsBodyParams& p) { return py::bool_(contains(p.self, p.item)); }
QX_SIGNATURE(GetitemBodyParams, "(self, item: str) -> Any");
py::object getitem_body(const GetitemBodyParams& p) { return getitem(p.self, p.item); }

QX_SIGNATURE(GetParams, "(self, key: str, default: Any = None) -> Any");
py::object get(const GetParams& p) {
    try {
        return getitem(p.self, p.key);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        return qx::borrow(p.default_);
    }
}

py::object items(const qx::Self& p) { return p.self.attr(QX_NAME("to_dict"))().attr(QX_NAME("items"))(); }

py::object to_dict(const qx::Self& p) {
    py::object context = p.self.attr(QX_NAME("_file")).attr(QX_NAME("open_binary"))();
    return qx::with_context(
        context, [](py::handle stream) { return qx::lookup<"json">("loads")(stream.attr(QX_NAME("read"))()); });
}

// ---- searching a stream -----------------------------------------------------------------------

// The search: from `start`, each read but the first reaching `len(word) - 1` bytes back, so that a
// word across two reads is found (the signals handled before each read);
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
        qx::check_signals();
        py::object chunk = file.attr(QX_NAME("read"))(buffer_size);
        Py_ssize_t got = py::len(chunk);
        if (got == 0) return py::int_(-1);
        Py_ssize_t i = chunk.attr(QX_NAME("find"))(word).cast<Py_ssize_t>();
        if (i >= 0) return file.attr(QX_NAME("tell"))() - py::int_(got - i);
    }
}

QX_SIGNATURE(FindWordPositionParams, "(file, word: bytes, *, start: int = 0, buffer_size: int = 65536) -> int");
py::object find_word_position(const FindWordPositionParams& p) {
    return find_word(p.file, p.word, p.start, p.buffer_size, true);
}

// Pieces of an open stream up to an end position.
struct BetweenPieces {
    py::object file;
    py::object remaining;  // bytes left to hand out
    py::object size;
};

QX_SIGNATURE(StreamBetweenStringsParams,
             "(cls, file, string_from, string_to=None, *, start: int = 0, "
             "buffer_size: int = 65536)");
py::object stream_between_strings(const StreamBetweenStringsParams& p) {
    py::handle file = p.file, string_from = p.string_from, string_to = p.string_to, start = p.start,
               buffer_size = p.buffer_size;
    py::object pos_start = find_word(file, string_from, start, buffer_size, true);
    if (pos_start.cast<long long>() == -1)
        qx::raise(PyExc_ValueError, "Could not find " + qx::shown(string_from) + " in file.");
    pos_start = pos_start + py::int_(py::len(string_from));
    py::object pos_end;
    if (!string_to.is_none() && qx::truthy(string_to)) {
        // From the content's start on: the closing marker is never found inside the opening one.
        pos_end = find_word(file, string_to, pos_start, buffer_size, false);
        if (pos_end.cast<long long>() == -1)
            qx::raise(PyExc_ValueError, "Could not find " + qx::shown(string_to) + " in file.");
    } else {
        file.attr(QX_NAME("seek"))(0, 2);
        pos_end = file.attr(QX_NAME("tell"))();
    }
    file.attr(QX_NAME("seek"))(pos_start);
    auto pieces =
        std::make_shared<BetweenPieces>(BetweenPieces{qx::borrow(file), pos_end - pos_start, qx::borrow(buffer_size)});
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
    return qx::lookup<"builtins">("iter")(next, py::none());
}

}  // namespace

// ---- value streaming (used by the pieces class below) -----------------------------------------

namespace {

// Where one value lies: the span of a top-level string member's text, the value itself where
// the document was parsed whole, or, in a document that json does not read as `_encoding` reads
// it, the place after its key's marker, from which the value is the string that the next double
// quote opens, read in `_encoding`. Raises the ValueErrors of a missing key and of a value that is
// not text.
struct Value {
    uint64_t start = 0, end = 0;
    py::object text;      // set when the document was parsed whole
    py::object encoding;  // set for the bytes after a key's marker
};

// Whether json's reading of the document gives the text that `_encoding` gives: text of another
// encoding than UTF-8 that holds bytes outside ASCII is read by its markers.
bool reads_as_json(const MemberTable& table, py::handle encoding) {
    if (!table.non_ascii()) return true;
    std::string name = qx::str(qx::lookup<"codecs">("lookup")(encoding).attr(QX_NAME("name")));
    return name == "utf-8" || name == "utf-8-sig";
}

Value find_string(py::handle self, py::handle key_obj) {
    py::object encoding = self.attr(QX_NAME("_encoding"));
    qx::lookup<"codecs">("lookup")(encoding);  // an unknown encoding fails here
    py::str key(key_obj);
    Value value;
    Reading r = reading(self, false);
    if (r.not_json || (r.table && !reads_as_json(*r.table, encoding))) {
        py::object text = py::str("\"") + key + py::str("\":");
        std::string word;
        bool encoded = true;  // a key that `_encoding` cannot encode is in no text of it
        try {
            word = std::string(py::bytes(text.attr(QX_NAME("encode"))(encoding)));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_UnicodeEncodeError)) throw;
            encoded = false;
        }
        int64_t at = -1;
        if (encoded) {
            Document doc(self.attr(QX_NAME("_file")));
            at = doc.run([&] { return find_bytes(*doc.source, 0, word); });
            doc.close();
        }
        if (at < 0) qx::raise(PyExc_ValueError, "Could not find key " + qx::shown(key) + " in file");
        value.start = static_cast<uint64_t>(at) + word.size();
        value.encoding = encoding;
        return value;
    }
    const Member* m = r.table && compares_as_text(key) ? find_member(*r.table, key) : nullptr;
    if (!m && !contains(self, key)) qx::raise(PyExc_ValueError, "Could not find key " + qx::shown(key) + " in file");
    if (!m) {
        value.text = getitem(self, key);
        if (!PyUnicode_Check(value.text.ptr()))
            qx::raise(PyExc_ValueError, "The value of key " + qx::shown(key) + " in file is not a string");
        return value;
    }
    if (!(m->flags & Member::IS_STRING))
        qx::raise(PyExc_ValueError, "The value of key " + qx::shown(key) + " in file is not a string");
    value.start = m->value_start + 1;
    value.end = m->value_end - 1;
    return value;
}

// The end of a JSON string's text (UTF-8), fed in pieces from after its opening quote: the first
// double quote that no reverse solidus escapes.
struct StringEnd {
    bool escaped = false;  // the last piece ended in a reverse solidus
    // The length of the piece before the end, npos when the string goes on past it.
    size_t find(const std::string& text) {
        size_t i = 0;
        if (escaped && !text.empty()) {
            escaped = false;
            i = 1;
        }
        for (;; i += 2) {
            i = text.find_first_of("\"\\", i);
            if (i == std::string::npos || text[i] == '"') return i;
            if (i + 1 == text.size()) {
                escaped = true;
                return std::string::npos;
            }
        }
    }
};

int hex4(const std::string& t, size_t at) {
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        char c = t[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

// The length of the head of a string's text (UTF-8) that json decodes as it decodes the whole: it
// ends in no escape that the rest may complete, nor in a \uD800..\uDBFF that a \uDC00..\uDFFF may join.
size_t whole_escapes(const std::string& t) {
    size_t n = t.size();
    for (size_t i = 0;;) {
        size_t b = t.find('\\', i);
        if (b == std::string::npos) return n;
        if (b + 1 == n || (t[b + 1] == 'u' && b + 6 > n)) return b;
        i = b + (t[b + 1] == 'u' ? 6 : 2);
        int cp = t[b + 1] == 'u' ? hex4(t, b + 2) : -1;
        if (cp < 0xD800 || cp > 0xDBFF) continue;
        if (i == n || (t[i] == '\\' && (i + 1 == n || (t[i + 1] == 'u' && i + 6 > n)))) return b;
        if (t[i] == '\\' && t[i + 1] == 'u') {
            int low = hex4(t, i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) i += 6;
        }
    }
}

// Text pieces of one string value: a decoder over the document, the document's bytes decoded
// with `_encoding`, or slices of parsed text.
class ValuePieces {
  public:
    ValuePieces(py::handle self, const Value& value, size_t limit) : limit_(limit) {
        if (value.text) {
            text_ = value.text;
            return;
        }
        doc_.reset(new Document(self.attr(QX_NAME("_file"))));
        if (value.encoding) {
            find_quotes(value);
            return;
        }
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
            append_utf8(piece, out);
            return true;
        }
        if (!doc_ || !doc_->open) return false;
        if (text_decoder_) return next_bytes(out);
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
    static void append_utf8(py::handle text, std::string& out) {
        py::object data = qx::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
        out.append(PyBytes_AS_STRING(data.ptr()), PyBytes_GET_SIZE(data.ptr()));
    }

    // The value from the first double quote after its key's marker to the first one that no
    // reverse solidus escapes, its escapes decoded by json; a missing closing quote is an error of
    // the first piece.
    void find_quotes(const Value& value) {
        py::object quote = py::str("\"").attr(QX_NAME("encode"))(value.encoding);
        quote_ = std::string(py::bytes(quote));
        int64_t open = doc_->run([&] { return find_bytes(*doc_->source, value.start, quote_); });
        if (open < 0) missing_quote();
        raw_pos_ = static_cast<uint64_t>(open) + quote_.size();
        py::object decoders = qx::lookup<"codecs">("getincrementaldecoder")(value.encoding);
        py::object decoder = decoders();
        StringEnd end;
        for (uint64_t at = raw_pos_;;) {
            qx::check_signals();
            std::string data = read_span(*doc_, at, at + (1 << 20)), text;
            if (data.empty()) missing_quote();
            at += data.size();
            append_utf8(decoder.attr(QX_NAME("decode"))(py::bytes(data), false), text);
            if (end.find(text) != std::string::npos) break;
        }
        // Pieces are cut by bytes; the decoder carries a character that a cut splits.
        text_decoder_ = decoders();
    }

    [[noreturn]] void missing_quote() const {
        qx::raise(PyExc_ValueError, "Could not find " + qx::repr(py::bytes(quote_)) + " in file.");
    }

    bool next_bytes(std::string& out) {
        while (!ended_) {
            std::string data = read_span(*doc_, raw_pos_, raw_pos_ + limit_);
            raw_pos_ += data.size();
            std::string text;
            append_utf8(text_decoder_.attr(QX_NAME("decode"))(py::bytes(data), data.empty()), text);
            size_t end = end_.find(text);
            if (end != std::string::npos) {
                text.resize(end);
                ended_ = true;
            } else if (data.empty()) {
                missing_quote();  // the file has changed since the closing quote was found
            }
            pending_ += text;
            size_t cut = ended_ ? pending_.size() : whole_escapes(pending_);
            if (cut) {
                decode_json(pending_.substr(0, cut), out);
                pending_.erase(0, cut);
            }
            if (!out.empty()) return true;
        }
        close();
        return false;
    }

    // json's value of the string of this text (UTF-8, lone surrogates in their three-byte form).
    static void decode_json(const std::string& content, std::string& out) {
        std::string quoted = "\"" + content + "\"";
        py::object text = qx::steal(PyUnicode_DecodeUTF8(quoted.data(), quoted.size(), "surrogatepass"));
        append_utf8(qx::lookup<"json">("loads")(text), out);
    }

    size_t limit_;
    std::unique_ptr<Document> doc_;
    std::unique_ptr<StringDecoder> decoder_;
    py::object text_;
    Py_ssize_t pos_ = 0;
    py::object text_decoder_;
    std::string quote_, pending_;  // pending_: text not yet decoded, up to an escape that may go on
    StringEnd end_;
    bool ended_ = false;
    uint64_t raw_pos_ = 0;
};

struct ValueStream {
    std::unique_ptr<ValuePieces> pieces;
};

QX_SIGNATURE(StreamDictValueParams, "(self, key: str, *, buffer_size: int = 65536) -> Iterator[str]");
py::object stream_dict_value(const StreamDictValueParams& p) {
    py::handle self = p.self;
    Value value = find_string(self, p.key);
    Py_ssize_t size = PyNumber_AsSsize_t(p.buffer_size.ptr(), PyExc_OverflowError);
    if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (size < 1) qx::raise(PyExc_ValueError, BUFFER_TOO_SMALL);
    ValueStream stream;
    stream.pieces.reset(new ValuePieces(self, value, static_cast<size_t>(size)));
    return py::cast(std::move(stream));
}

[[noreturn]] void raise_zlib(int code, const char* message) {
    std::string text = "Error " + std::to_string(code) + " while decompressing data";
    if (*message) text += std::string(": ") + message;
    qx::raise(qx::lookup<"zlib">("error"), text);
}

QX_SIGNATURE(GetValueAsFileParams,
             "(self, key: str, *, base64_decode: bool = True, "
             "decompress: bool = False) -> Optional[File]");
py::object get_value_as_file(const GetValueAsFileParams& p) {
    py::handle self = p.self, key = p.key;
    bool decompress = qx::truthy(p.decompress);
    bool decoding = qx::truthy(p.base64_decode) || decompress;
    py::object new_file = core("File")();
    try {
        return qx::with_context(new_file.attr(QX_NAME("open_binary"))(), [&](py::handle w) -> py::object {
            Value value = find_string(self, key);
            ValuePieces pieces(self, value, 1 << 20);
            qx::Base64Decoder base64;
            qx::Inflater inflater(16 + 15);
            py::object encoding = self.attr(QX_NAME("_encoding"));
            py::object write = w.attr(QX_NAME("write"));
            // Inflated data goes to the file block by block: a small text may stand for a huge output.
            auto write_block = [&](const char* block, size_t n) {
                py::gil_scoped_acquire gil;
                write(py::bytes(block, n));
            };
            std::string text, data;
            bool compressed_input = false;
            for (;;) {
                qx::check_signals();
                data.clear();
                int rc = 0;
                auto decode = [&] {
                    if (decoding) base64.feed(text.data(), text.size(), data);
                    if (decompress && !data.empty()) {
                        compressed_input = true;
                        rc = inflater.feed(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                           write_block);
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
                if (!decoding && !text.empty()) {
                    py::object piece = qx::steal(PyUnicode_DecodeUTF8(text.data(), text.size(), "surrogatepass"));
                    write(piece.attr(QX_NAME("encode"))(encoding));
                } else if (decoding && !decompress && !data.empty()) {
                    write(py::bytes(data));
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
        .def("__next__",
             [](ValueStream& s) {
                 std::string out;
                 if (!s.pieces || !s.pieces->next(out)) {
                     s.pieces.reset();
                     qx::raise(PyExc_StopIteration);
                 }
                 return qx::steal(PyUnicode_DecodeUTF8(out.data(), out.size(), "surrogatepass"));
             })
        .def("close", [](ValueStream& s) {
            if (s.pieces) s.pieces->close();
            s.pieces.reset();
        });
    qx::keep(vs);
    qx::keep(py::class_<MemberTable>(scope, "_MemberTable"));  // the scanned members, kept in `_spans`

    qx::Class c(m, "_StreamedDict");
    c.doc(
         "A JSON document kept in a File and read key by key, so that very large worker results are never "
         "held in memory whole.")
        .def({"__init__", StreamedDict_init})
        .def_class({"from_url", from_url})
        .def_class({"from_dict", from_dict})
        .property({"encoding", "(self) -> str", encoding})
        .def({"keys", "(self)", keys_body})
        .def({"__contains__", contains_body})
        .def({"__getitem__", getitem_body})
        .def({"get", get})
        .def({"items", "(self)", items})
        .def({"to_dict", "(self) -> dict", to_dict})
        .def({"stream_dict_value", stream_dict_value, nullptr, {}, true})
        .def_class({"_stream_between_strings", stream_between_strings, nullptr, {}, true})
        .def({"get_value_as_file", get_value_as_file})
        .def_static({"_find_word_position", find_word_position});
    c.build();
}

}  // namespace farwork
