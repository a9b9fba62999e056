// OutputFileParser: the results of the Tovrel .sld output per vertical and the residual settlements.
// The scan is the C++ scanner of sld_scan.h, run without the GIL; this file turns what it found into
// Python mappings, converting numbers in the order and with the errors of float() and int().
#include "module.h"
#include "sld_scan.h"

#include <cstdint>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#include "qx_signatures.h"
#endif

namespace tovrel {
namespace {

// original_parse_vertical is the plain function behind the built-in _parse_vertical.
// Parser_parse_verticals compares against it to see whether a subclass has replaced the hook.
py::handle OutputFileParser_cls, original_parse_vertical;

// Gives the scanner a view of the string's own characters without a copy. The view is valid only
// as long as the str lives, so callers keep the str while they scan. As a str does not change, it
// can be read without the GIL. Other types are refused with the messages that Python's re module
// gives.
sld::Text text_of(py::handle s) {
    if (!PyUnicode_Check(s.ptr())) {
        if (PyBytes_Check(s.ptr()) || PyByteArray_Check(s.ptr()))
            qx::raise(PyExc_TypeError, "cannot use a string pattern on a bytes-like object");
        qx::raise(PyExc_TypeError,
                  std::string("expected string or bytes-like object, got '") + Py_TYPE(s.ptr())->tp_name + "'");
    }
    return sld::Text{PyUnicode_KIND(s.ptr()), PyUnicode_DATA(s.ptr()),
                     static_cast<size_t>(PyUnicode_GET_LENGTH(s.ptr()))};
}

// Spans are half-open and count characters, not bytes, so they fit texts of each storage width.
py::object substring(py::handle text, sld::Span s) {
    return qx::steal(PyUnicode_Substring(text.ptr(), static_cast<Py_ssize_t>(s.b), static_cast<Py_ssize_t>(s.e)));
}

// Sections from this size on are copied while the search for their end reads them.
constexpr size_t LARGE_SECTION = size_t(1) << 20;

// Copies n bytes into fresh memory. Its pages are first mapped in one call where the kernel has
// MADV_POPULATE_WRITE (Linux 5.14 on; an older kernel refuses it, and the copy then faults page by
// page): the kernel's mapping and zeroing of the pages is most of the time of such a copy, and a
// piece of a few hundred KiB is still in the cache when the copy writes it.
void copy_to_fresh(char* to, const char* from, size_t n) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds the start up and, below, the end down to page borders, so only pages lying wholly
    // inside the target are mapped ahead. With pages of 4096 bytes, a target at 4352 and 10000
    // bytes, the range is 8192 to 12288. The partly covered pages at the edges are left to the
    // copy.
    uintptr_t b = (reinterpret_cast<uintptr_t>(to) + page - 1) & ~(page - 1);
    uintptr_t e = (reinterpret_cast<uintptr_t>(to) + n) & ~(page - 1);
    // The result is ignored on purpose: the call only saves time, and if it is refused memcpy
    // still maps the pages as it writes. A target without one whole page skips it.
    if (b < e) madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#endif
    std::memcpy(to, from, n);
}

// The results section from its opening on, or nothing when it has no end. A large section of an
// ASCII text is copied piece by piece as the search reads the text (one pass, without the GIL), into
// a str made for the rest of the text and then cut to the section's length: its tail never gets pages.
py::object results_section(py::handle text, const sld::Text& t, sld::Span opening) {
    size_t room = t.n - opening.b;
    py::object out;
    // In an ASCII str one character is one byte, so the scanner's offsets serve directly as byte
    // offsets for the copy. Other texts, and small sections, take the substring path below.
    if (room >= LARGE_SECTION && PyUnicode_IS_ASCII(text.ptr())) {
        // Asks for room up to the end of the text, since the section's length is not known yet.
        // The characters are uninitialised, so the object must not be handed out before the search
        // has filled it and the rest has been cut off.
        PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(room), 127);
        if (!made) {
            if (!PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
            PyErr_Clear();  // no room for the rest of the text: the section alone is made below
        }
        out = py::reinterpret_steal<py::object>(made);
    }
    size_t end;
    if (out) {
        // Both pointers are taken while the GIL is still held; inside the released scope the
        // callback touches raw memory only and calls nothing of Python.
        char* to = static_cast<char*>(PyUnicode_DATA(out.ptr()));
        const char* from = static_cast<const char*>(PyUnicode_DATA(text.ptr()));
        py::gil_scoped_release release;
        // The piece [b, e) of the text lands at b - opening.b in the copy: with the opening at
        // 200, the piece from 1200 to 1500 goes to offset 1000.
        end = sld::find_results_end(t, opening,
                                    [&](size_t b, size_t e) { copy_to_fresh(to + (b - opening.b), from + b, e - b); });
    } else {
        py::gil_scoped_release release;
        end = sld::find_results_end(t, opening, [](size_t, size_t) {});
    }
    // The largest size_t is the scanner's sign for "no end found". The empty object sends
    // Parser_parse_results on to its error.
    if (end == static_cast<size_t>(-1)) return py::object();
    if (!out) return substring(text, sld::Span{opening.b, end});
    if (end - opening.b < room) {
        // PyUnicode_Resize may move the string and replaces the pointer, so ownership is given up
        // first and taken back from `cut` right after, before a failure is thrown.
        PyObject* cut = out.release().ptr();
        int failed = PyUnicode_Resize(&cut, static_cast<Py_ssize_t>(end - opening.b));
        out = py::reinterpret_steal<py::object>(cut);  // kept as it was when the resize fails
        if (failed) throw py::error_already_set();
    }
    return out;
}

// Rows of the residual table read per round without the GIL: bounds the memory of the numbers
// read but not yet converted.
constexpr size_t ROWS_PER_CHUNK = 16384;

[[noreturn]] void index_error() { qx::raise(PyExc_IndexError, "list index out of range"); }

// Turns the scanner's numbers into Python objects. Most values were read during the scan; the ones
// listed as slow are kept as spans and parsed here by Python itself, so bad text raises Python's
// own error, and only when that value is reached. It holds a borrowed text and a reference to the
// numbers, and must not outlive either.
struct Converter {
    py::handle text;
    const sld::Numbers& n;
    py::object f(size_t i) const {
        // The test for an empty map spares the hash lookup per value in the usual case where no
        // number is slow.
        if (!n.slow_floats.empty()) {
            auto slow = n.slow_floats.find(i);
            if (slow != n.slow_floats.end()) return qx::steal(PyFloat_FromString(substring(text, slow->second).ptr()));
        }
        return qx::steal(PyFloat_FromDouble(n.floats[i]));
    }
    // The entry in n.ints may be used only when this is true; for a slow integer the value has to
    // come from the text.
    bool fast_int(size_t k) const { return n.slow_ints.empty() || !n.slow_ints.count(k); }
    py::object i(size_t k) const {
        if (fast_int(k)) return qx::steal(PyLong_FromLongLong(n.ints[k]));
        // Parsing from the text gives a Python int of unlimited size, which the long long of the
        // fast path could not hold.
        return qx::steal(PyLong_FromUnicodeObject(substring(text, n.slow_ints.at(k)).ptr(), 10));
    }
    py::list floats(const std::vector<size_t>& idx) const {
        // The list starts with empty slots and PyList_SET_ITEM takes over each new reference. If a
        // conversion throws halfway, the list is released with the remaining slots still empty,
        // which Python allows.
        py::list out(idx.size());
        for (size_t k = 0; k < idx.size(); ++k) PyList_SET_ITEM(out.ptr(), k, f(idx[k]).release().ptr());
        return out;
    }
    // header -> column of the rows' values at the header's position (later equal headers replace).
    py::dict columns(const std::vector<sld::Span>& headers, const sld::Table& rows) const {
        py::dict out;
        for (size_t h = 0; h < headers.size(); ++h) {
            py::list column(rows.rows());
            for (size_t r = 0; r < rows.rows(); ++r) {
                // A row needs at least one value per header. With three headers, a row of two
                // values raises IndexError at the third column, and a row of four has its last
                // value left out. Without rows each header gets an empty list.
                if (rows.len[r] <= h) index_error();
                PyList_SET_ITEM(column.ptr(), r, f(rows.first[r] + h).release().ptr());
            }
            qx::set_item(out, substring(text, headers[h]), column);
        }
        return out;
    }
};

// Builds the Python result from a finished scan and needs the GIL. The order of the conversions
// matters: the first bad number met decides which error the caller sees, so moving a part changes
// the errors.
py::object build_vertical(py::handle text, const sld::Vertical& v) {
    Converter c{text, v.numbers};
    py::dict coordinates;
    for (const auto& [axis, idx] : v.coordinates) {
        py::object value = c.f(idx);
        qx::set_item(coordinates, qx::steal(PyUnicode_FromOrdinal(static_cast<int>(axis))), value);
    }
    py::dict stresses = c.columns(v.stress_headers, v.stress_rows);

    py::dict time_settlement;
    // A vertical without this section keeps an empty dict under its key, so the key itself is
    // always there.
    if (v.time_settlement) {
        py::object loads = c.i(v.load_step_count), times = c.i(v.time_step_count);
        const sld::Table& t = v.time_settlement_rows;
        // Every field is converted, row by row, before the columns are cut to the shortest row.
        size_t base = t.rows() ? t.first.front() : 0;
        // One flat array for the fields of all rows, counted from the first row's first field.
        // Rows starting at 10 with 3 fields and at 13 with 2 give 5 entries, and field 13 sits at
        // index 3.
        std::vector<py::object> values(t.rows() ? t.first.back() + t.len.back() - base : 0);
        // Starts at the largest value so that the first row sets the minimum. Without rows it is
        // 0, which leads to the IndexError below.
        size_t width = t.rows() ? SIZE_MAX : 0;
        for (size_t r = 0; r < t.rows(); ++r) {
            for (size_t k = 0; k < t.len[r]; ++k) values[t.first[r] + k - base] = c.f(t.first[r] + k);
            if (t.len[r] < width) width = t.len[r];
        }
        if (width == 0) index_error();
        time_settlement[QX_NAME("load_step_count")] = loads;
        time_settlement[QX_NAME("time_step_count")] = times;
        for (size_t j = 0; j < width; ++j) {
            py::list column(t.rows());
            for (size_t r = 0; r < t.rows(); ++r)
                PyList_SET_ITEM(column.ptr(), r, values[t.first[r] + j - base].inc_ref().ptr());
            // Column 0 is the time and the others are numbered from 1: a width of 3 gives "time",
            // "load_1" and "load_2".
            std::string key = j == 0 ? "time" : "load_" + std::to_string(j);
            time_settlement[key.c_str()] = column;
        }
    }

    py::dict vertical_data;
    for (const sld::TimeBlock& block : v.time_blocks) {
        py::object time = c.f(block.time);
        qx::set_item(vertical_data, time, py::dict());
        // When a time occurs in two blocks, the later block's columns replace the earlier ones,
        // while the key keeps its first place in the dict.
        qx::set_item(vertical_data, time, c.columns(v.time_headers, block.rows));
    }

    py::dict out;
    out[QX_NAME("coordinates")] = coordinates;
    out[QX_NAME("depths")] = c.floats(v.depths);
    out[QX_NAME("leakages")] = c.floats(v.leakages);
    out[QX_NAME("drained_layers")] = c.floats(v.drained_layers);
    out[QX_NAME("stresses")] = stresses;
    out[QX_NAME("time_settlement_per_load")] = time_settlement;
    out[QX_NAME("vertical_data")] = vertical_data;
    return out;
}

// The scan fills plain C++ structures without the GIL, and the inner scope ends before
// build_vertical creates Python objects. `t` must be the view of `text`, as the spans found in one
// are cut from the other.
py::object parse_vertical_span(py::handle text, const sld::Text& t, sld::Span block) {
    sld::Vertical v;
    {
        py::gil_scoped_release release;
        sld::scan_vertical(t, block.b, block.e, v);
    }
    return build_vertical(text, v);
}

// ---- the class --------------------------------------------------------------------------------

QX_SIGNATURE(ParserInitParams, "(self, sld_file: StringIO)");
// The results section is cut out at construction, so a file without one fails here with a
// ParsingError. Verticals and residual settlements are parsed only when their properties are read.
py::object Parser_init(const ParserInitParams& p) {
    p.self.attr(QX_NAME("_results")) = p.self.attr(QX_NAME("_parse_results"))(p.sld_file.attr(QX_NAME("getvalue"))());
    return py::none();
}

py::object Parser_raw_results(const qx::Self& p) { return p.self.attr(QX_NAME("_results")); }
// Nothing is cached: each read parses the section again and returns new dicts. Callers that need
// the result several times should keep it.
py::object Parser_vertical_results(const qx::Self& p) {
    return p.self.attr(QX_NAME("_parse_verticals"))(p.self.attr(QX_NAME("_results")));
}
py::object Parser_residual_times(const qx::Self& p) {
    return p.self.attr(QX_NAME("_parse_residual_settlements"))(p.self.attr(QX_NAME("_results")));
}

QX_SIGNATURE(ParserFileParams, "(cls, sld_file: str) -> str");
py::object Parser_parse_results(const ParserFileParams& p) {
    py::handle text = p.sld_file;
    sld::Text t = text_of(text);
    sld::Span opening, path;
    bool opened, named = false;
    {
        py::gil_scoped_release release;
        opened = sld::find_results_opening(t, opening);
    }
    // An opening without a matching end gives an empty section and falls through to the same error
    // as a text with no opening.
    if (opened) {
        py::object section = results_section(text, t, opening);
        if (section) return section;
    }
    {
        py::gil_scoped_release release;
        // The file name is wanted only for the error message, so the search for it is made on the
        // failing path alone.
        named = sld::find_file_name(t, path);
    }
    // The message is built as a Python str, so that every code point of the file name (a lone
    // surrogate of a text read with "surrogateescape" too) reaches it unchanged.
    py::object name = py::str("sld-file");
    if (named) {
        // The path is split at backslashes and the last piece kept, so "work\a.sld" gives "a.sld".
        // A path without a backslash is used whole.
        py::object pieces = substring(text, path).attr(QX_NAME("split"))("\\");
        name = pieces[py::int_(-1)];
    }
    py::object message = qx::steal(PyUnicode_FromFormat("%U contains no [Results]", name.ptr()));
    qx::raise_object(qx::error_type(qx::errors::ParsingError)(message));
}

QX_SIGNATURE(ParserParseVerticalsParams, "(cls, results: str) -> Dict[int, Dict[str, Any]]");
py::object Parser_parse_verticals(const ParserParseVerticalsParams& p) {
    py::handle cls = p.cls, text = p.results;
    sld::Text t = text_of(text);
    std::vector<sld::Span> blocks;
    {
        py::gil_scoped_release release;
        sld::find_verticals(t, 0, t.n, blocks);
    }
    py::object hook = cls.attr(QX_NAME("_parse_vertical"));
    // Each attribute read makes a new bound method, so the functions behind them are compared. If
    // the hook is the built-in one, the blocks are scanned in place; a replaced hook receives each
    // block as a str of its own.
    bool own = py::hasattr(hook, QX_NAME("__func__")) &&
               py::object(hook.attr(QX_NAME("__func__"))).ptr() == original_parse_vertical.ptr();
    qx::GcPause paused;  // lists and dicts of numbers and texts, in no cycle
    py::dict out;
    long number = 0;
    for (const sld::Span& block : blocks) {
        py::object result;
        if (own) {
            result = parse_vertical_span(text, t, block);
        } else {
            // A replaced hook runs foreign Python code that may create cycles, so garbage
            // collection is switched back on for the length of the call.
            qx::GcResume app;
            result = hook(substring(text, block));
        }
        // Verticals are numbered from 1 in the order of their blocks in the text.
        qx::set_item(out, py::int_(++number), result);
    }
    return out;
}

QX_SIGNATURE(ParserVerticalParams, "(cls, vertical: str) -> Dict[str, Any]");
// Treats the whole string as one block, so a direct call takes the same path as the loop in
// Parser_parse_verticals.
py::object Parser_parse_vertical(const ParserVerticalParams& p) {
    sld::Text t = text_of(p.vertical);
    qx::GcPause paused;
    return parse_vertical_span(p.vertical, t, sld::Span{0, t.n});
}

QX_SIGNATURE(ParserParseResidualSettlementsParams, "(cls, results: str) -> Dict[int, Dict[str, List[float]]]");
// Reads the residual table in rounds: a chunk of rows is scanned without the GIL, then its values
// are appended to the lists of their vertical. The result maps vertical number to title to list of
// values.
py::object Parser_parse_residual_settlements(const ParserParseResidualSettlementsParams& p) {
    py::handle text = p.results;
    sld::Text t = text_of(text);
    sld::ResidualTable table;
    {
        py::gil_scoped_release release;
        sld::find_residual(t, 0, t.n, table);
    }
    py::dict out;
    // An output without the table gives an empty dict, not an error.
    if (!table.found) return out;
    qx::GcPause paused;
    std::vector<py::object> titles;
    for (const sld::Span& h : table.headers) titles.push_back(substring(text, h));
    uint32_t count = static_cast<uint32_t>(titles.size());
    // The lists of the previous row's vertical, kept while its number repeats.
    std::vector<py::object> lists(count);
    // These outlive the chunks, so a vertical whose rows run across the end of a chunk goes on
    // without a new lookup.
    bool kept = false;
    long long kept_number = 0;
    sld::ResidualRows chunk;
    for (size_t pos = table.data.b; pos < table.data.e;) {
        {
            py::gil_scoped_release release;
            sld::scan_residual_rows(t, table.data, pos, ROWS_PER_CHUNK, count, chunk);
        }
        // Made anew for each chunk, because the indices in the rows refer to that chunk's numbers.
        Converter c{text, chunk.numbers};
        const sld::Table& rows = chunk.rows;
        for (size_t row = 0; row < rows.rows(); ++row) {
            if (rows.fields[row] == 0) index_error();
            size_t k = chunk.vertical_number[row];
            bool fast = c.fast_int(k);
            // Rows of one vertical usually follow each other, and then the lists at hand are used
            // without a dict lookup. The shortcut needs a fast integer on both sides, as the
            // stored value of a slow one may not be compared.
            if (!(kept && fast && chunk.numbers.ints[k] == kept_number)) {
                py::object number = c.i(k);
                PyObject* found = PyDict_GetItemWithError(out.ptr(), number.ptr());
                if (!found && PyErr_Occurred()) throw py::error_already_set();
                // The dict returns a borrowed reference, which is turned into an owned one. For
                // the vertical numbers 1, 1, 2, 1 the fourth row finds the first dict again and
                // extends its lists.
                py::object vertical = found ? qx::borrow(found) : py::object(py::dict());
                if (!found) qx::set_item(out, number, vertical);
                for (uint32_t h = 0; h < count; ++h) {
                    PyObject* list = PyDict_GetItemWithError(vertical.ptr(), titles[h].ptr());
                    if (!list && PyErr_Occurred()) throw py::error_already_set();
                    // Looked up by title, so two columns with the same title share one list, and
                    // both values of a row are appended to it.
                    lists[h] = list ? qx::borrow(list) : py::object(py::list());
                    if (!list) qx::set_item(vertical, titles[h], lists[h]);
                }
                kept = fast;
                kept_number = chunk.numbers.ints[k];
            }
            for (uint32_t h = 0; h < count; ++h) {
                // A row shorter than the titles raises IndexError; the values already appended go
                // with the local result.
                if (h >= rows.len[row]) index_error();
                py::object value = c.f(rows.first[row] + h);
                if (PyList_Append(lists[h].ptr(), value.ptr()) < 0) throw py::error_already_set();
            }
        }
    }
    return out;
}

// The output's patterns, as class constants (the scanner above reads the same texts).
const char* const LE = "(?:\\r\\n|\\n|\\r)";
// With `dotall` set, the dot also matches line breaks, which patterns over a whole block need.
// Without it a match such as the file name ends on its own line.
struct Pattern {
    const char* name;
    std::string text;
    bool dotall;
};

// The parse functions above do not use these expressions, so changing one alters the class
// constant but not the parsing; the scanner has to be changed along with it.
std::vector<Pattern> patterns() {
    // Held as a std::string so that `+` joins it with the literals; two plain char pointers could
    // not be added.
    std::string le = LE;
    return {
        {"_FILE_NAME_PATTERN", "FILENAME\\s+: (?P<path>.*)" + le, false},
        {"_RESULTS_PATTERN", "\\[Results\\]" + le + "(?P<results>.*?)" + le + "\\[End of Results\\]", true},
        {"_VERTICAL_PATTERN", "\\[Vertical\\]" + le + "(?P<results>.*?)" + le + "\\[End of Vertical\\]", true},
        {"_COORDINATE_PATTERN", "(?P<coordinate>.*?)\\s+=\\s+ (?P<axes>[X|Z])\\sco-ordinate", false},
        {"_TIME_SETTLEMENT_PER_LOAD_PATTERN",
         "\\[Time-Settlement per Load\\]" + le + "\\s*(?P<time_step_count>\\d+)\\s+=\\s+Time\\sstep\\scount\\s*" + le +
             "\\s*(?P<load_step_count>\\d+)\\s+=\\s+Load\\sstep\\scount\\s*" + le + "(?P<data>.*?)" + le +
             "\\[End of Time-Settlement per Load\\]",
         true},
        {"_DEPTHS_PATTERN", "\\[Depths\\]" + le + "(?P<data>.*?)" + le + "\\[End of Depths\\]" + le, true},
        {"_LEAKAGES_PATTERN", "\\[Leakages\\]" + le + "(?P<data>.*?)" + le + "\\[End of Leakages\\]" + le, true},
        {"_DRAINED_LAYERS_PATTERN",
         "\\[Drained Layers\\]" + le + "(?P<data>.*?)" + le + "\\[End of Drained Layers\\]" + le, true},
        {"_STRESSES_PATTERN",
         "\\[Stresses\\]" + le + "\\[Column Indication\\]" + le + "(?P<headers>.*?)" + le +
             "\\[End of Column Indication\\]" + le + "\\[Stress Data\\]" + le + "\\s*[0-9]+\\s+=\\s+Depth step count" +
             le + "(?P<data>.*?)" + le + "\\[End of Stress Data\\]" + le + "\\[End of Stresses\\]",
         true},
        {"_TIME_DEPENDENT_DATA_PATTERN",
         "\\[Time-dependent Data\\]" + le + "\\[Column Indication\\]" + le + "(?P<headers>.*?)" + le +
             "\\[End of Column Indication\\]" + le + "(?P<data>.*?)" + le + "\\[End of Time dependent Data\\]",
         true},
        {"_VERTICAL_DATA_AT_TIME",
         "\\[Vertical Data at Time\\]" + le + "\\s*(?P<time>\\d+\\.\\d+)\\s+=\\s+Time\\sin\\sdays" + le +
             "(?P<data>.*?)" + le + "\\[End of Vertical Data at Time\\]",
         true},
        {"_RESIDUAL_SETTLEMENTS_PATTERN",
         "\\[RESIDUAL SETTLEMENTS\\]" + le + "\\[Column Indication\\]" + le + "(?P<headers>.*?)" + le +
             "\\[End of Column Indication\\]" + le + "\\[DATA COUNT\\]" + le + ".*?" + le + "\\[END OF DATA COUNT\\]" +
             le + "\\[RESIDUAL SETTLEMENT DATA\\]" + le + "(?P<data>.*?)" + le +
             "\\[END OF RESIDUAL SETTLEMENT DATA\\]",
         true},
    };
}

}  // namespace

void init_parser(qx::Module& m) {
    qx::Class c(m, "OutputFileParser");
    c.doc(
        "Helper class to extract results from a Tovrel output file (.sld).\n\n"
        "Example::\n\n"
        "    parser = OutputFileParser(sld_file)\n"
        "    vertical_results = parser.vertical_results\n"
        "    residual_times = parser.residual_times\n");
    // The module attribute `re` must be set already; QX_MODULE does so before it calls the init
    // functions.
    py::object compile = m.attr("re").attr("compile");
    py::object dotall = m.attr("re").attr("DOTALL");
    for (const Pattern& p : patterns()) c.attr(p.name, p.dotall ? compile(p.text, dotall) : compile(p.text));
    c.def({"__init__", Parser_init})
        .attr("raw_results",
              typed_property(
                  c, "raw_results", "str", Parser_raw_results,
                  "Raw result data. For convenience, specific data can also be extracted using available methods."))
        .attr("vertical_results",
              typed_property(
                  c, "vertical_results", "Dict[int, Dict[str, Any]]", Parser_vertical_results,
                  "Returns results for all verticals.\n\n"
                  "{vertical number: {'coordinates': {'x': float, 'z': float}, 'depths': [...], 'leakages': [...],\n"
                  "'drained_layers': [...], 'stresses': {header: [...]}, 'time_settlement_per_load':\n"
                  "{'load_step_count': int, 'time_step_count': int, 'time': [days], 'load_1': [kPa], ...},\n"
                  "'vertical_data': {time: {header: [...]}}}}\n\n"
                  "Leakages, drained layers and stresses are empty for some models; the columns of the stresses\n"
                  "and of the time data depend on the model."))
        .attr("residual_times",
              typed_property(
                  c, "residual_times", "Dict[int, Dict[str, List[float]]]", Parser_residual_times,
                  "Returns the residual times.\n\n{vertical number: {'Time': [...], 'Settlement': [...], ...}}"))
        .def_class({"_parse_results", Parser_parse_results})
        .def_class({"_parse_verticals", Parser_parse_verticals})
        .def_class({"_parse_vertical", Parser_parse_vertical})
        .def_class({"_parse_residual_settlements", Parser_parse_residual_settlements});
    OutputFileParser_cls = qx::keep(c.build());
    // Can be read only from the built class. It is taken through __func__, the same way the hook
    // is unwrapped in Parser_parse_verticals, so the two pointers agree unless a subclass or a
    // caller has replaced the method.
    original_parse_vertical = qx::keep(OutputFileParser_cls.attr("_parse_vertical").attr("__func__"));
}

}  // namespace tovrel
