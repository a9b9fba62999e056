// The readers of the pile program's text output: OutputFileParser, which picks the reader of
// the file's version, model and calculation type, the version 17 and 19 readers, and
// `_to_numeric`. The text is scanned by the one-pass core of scanner.cpp with the GIL released;
// the tables become data frames at the end, built from their columns.
#include "module.h"
#include "scanner.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include "qx_signatures.h"

namespace pellamor {
namespace {

using scan::Span;

// ---- texts ----------------------------------------------------------------------------------

// A str held for a scan: its code points as Python stores them.
struct Held {
    // Keeps the buffer alive: text points into this object's memory, so the Held has to outlive
    // every scan, also one that runs with the GIL released.
    py::object str;
    scan::Text text;
    explicit Held(py::object s) : str(std::move(s)) {
        if (!PyUnicode_Check(str.ptr()))
            qx::raise(PyExc_TypeError, "expected string, not " + qx::str(py::type::of(str).attr(QX_NAME("__name__"))));
        if (PyUnicode_READY(str.ptr()) < 0) throw py::error_already_set();
        text = {static_cast<int>(PyUnicode_KIND(str.ptr())), PyUnicode_DATA(str.ptr()),
                static_cast<size_t>(PyUnicode_GET_LENGTH(str.ptr()))};
    }
    py::str sub(Span s) const {
        // Spans are half open and count code points, so {2, 5} gives the three characters at 2, 3
        // and 4.
        return py::reinterpret_steal<py::str>(qx::steal(PyUnicode_Substring(str.ptr(), s.b, s.e)).release());
    }
};

py::object whole_text(py::handle fod_file) { return fod_file.attr(QX_NAME("getvalue"))(); }

py::handle Base_cls, OutputPattern;

// The patterns' line end: CR LF, LF or CR, the two-character form tried first. Below, a source line
// holds what one line of the output holds.
#define LINE_END R"((?:\r\n|\n|\r))"
// clang-format off
const char* const kVersionPattern =
    R"(\[VERSION EXTERNALS\])" LINE_END
    R"(DAZAvivedorudEvev.dll=(?P<version>.*))" LINE_END
    R"(\[END OF VERSION EXTERNALS\])";
const char* const kModelPattern =
    R"(\[MODEL\])" LINE_END
    R"((?P<model_type>\d) : Model = (?P<model_type_name>.*))" LINE_END
    R"(\[END OF MODEL\])";
const char* const kCalculationTypePattern =
    R"(\[CALCULATIONTYPE\])" LINE_END
    R"(\s+(?P<main_calculation_type>\d) : Main calculationtype( = )?)" LINE_END
    R"(\s+(?P<sub_calculation_type>\d) : Sub calculationtype( = )?)" LINE_END
    R"(\[END OF CALCULATIONTYPE\])";
// The data is matched lazily, so it ends at the first end marker. The pattern is compiled with
// DOTALL, without which `.` would stop at a line end and only data of one line would match.
const char* const kOutputPattern =
    R"(\[END OF INPUT DATA\])" LINE_END
    R"(\[DUMPFILE( OUTPUT)?\])" LINE_END
    R"((?P<data>.*?))" LINE_END
    R"(\[END OF DUMPFILE( OUTPUT)?\])";
// The last line refers back to the name, so a block closes only with the name that opened it: [A]
// needs [END OF A].
const char* const kDataframePattern =
    R"(\[(?P<name>.*?)\])" LINE_END
    R"(\[TABLE\])" LINE_END
    R"(\[COLUMN INDICATION\])" LINE_END
    R"((?P<columns>.*?))" LINE_END
    R"(\[END OF COLUMN INDICATION\])" LINE_END
    R"(\[DATA\])" LINE_END
    R"((?P<data>.*?))" LINE_END
    R"(\[END OF DATA\])" LINE_END
    R"(\[END OF TABLE\])" LINE_END
    R"(\[END OF (?P=name)\])" LINE_END;
// The opening marker has a blank before its bracket and the closing marker has none.
// kBearingV17Open and kBearingClose repeat both spellings for the scanner, so a change belongs in
// both places.
const char* const kBearingV17Pattern =
    R"(\[CALCULATION PARAMETERS BEARING PILES EC 7 \])" LINE_END
    R"((?P<data>.*?))" LINE_END
    R"(\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])";
// Matches one table, line by line: an optional name line, the pile type, the group number, the
// number of piles, the pile numbers, the number of rows, the column names and at least one data
// row, closed by an empty line. One further line counts as extra_data only when an empty line
// follows it. MULTILINE is needed for the inner `^`.
const char* const kDataPattern =
    R"((^(?P<cpt_name>(.+)))" LINE_END R"()?)"
    R"(^(?P<pile_type>(.+)))" LINE_END
    R"(^\s+PILE GROUP (?P<pile_group>\d+))" LINE_END
    R"(^\s+\d+ : Number of piles in group)" LINE_END
    R"(^(?P<piles>(^\s+\d+)" LINE_END R"()*))"
    R"(^\s+\d+ : Number of data rows)" LINE_END
    R"(^(?P<columns>(.+)))" LINE_END
    R"((?P<frame>(^(.+))" LINE_END R"()+))"
    R"(^)" LINE_END
    R"((^(?P<extra_data>(.+)))" LINE_END LINE_END R"()?)";
const char* const kTensionParametersPattern =
    R"(\[CALCULATION PARAMETERS TENSION PILES\])" LINE_END
    R"((?P<data>.*?))" LINE_END
    R"(\[END OF CALCULATION PARAMETERS TENSION PILES\])";
// Differs from the version 17 pattern only in the blank before the opening bracket, which is
// enough to keep either from matching the other's block.
const char* const kVerificationV19Pattern =
    R"(\[CALCULATION PARAMETERS BEARING PILES EC 7\])" LINE_END
    R"((?P<data>.*?))" LINE_END
    R"(\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])";
// clang-format on

constexpr std::string_view kBearingV17Open = "[CALCULATION PARAMETERS BEARING PILES EC 7 ]",
                           kBearingClose = "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
                           kTensionOpen = "[CALCULATION PARAMETERS TENSION PILES]",
                           kTensionClose = "[END OF CALCULATION PARAMETERS TENSION PILES]",
                           kVerificationV19Open = "[CALCULATION PARAMETERS BEARING PILES EC 7]";

py::object compile(qx::Module& m, const char* pattern, const char* flag = nullptr) {
    py::object re = m.attr("re");
    return flag ? re.attr("compile")(pattern, re.attr(flag)) : re.attr("compile")(pattern);
}

// ---- OutputFileParser ----------------------------------------------------------------------

QX_SIGNATURE(ParserNewParams, "(cls, fod_file: StringIO) -> Any");
// Calling OutputFileParser gives an instance of the reader that fits the file. As that reader is a
// subclass, Python then runs its __init__ with the same argument. Some readers raise only there,
// so a class being chosen does not yet mean that the file can be read.
py::object Parser_new(const ParserNewParams& p) {
    py::handle cls = p.cls;
    // The __new__ of object is used because calling the chosen class, or its own __new__, would
    // come back into this function.
    py::object object_new = qx::lookup<"builtins">("object").attr(QX_NAME("__new__"));
    // A reader class that is called directly is made as it is, without a look at the file; only
    // the base class chooses.
    if (!cls.is(Base_cls)) return object_new(cls);
    Held held(whole_text(p.fod_file));
    Span version, type, name, main, sub;
    bool has_version, has_model, has_type;
    {
        py::gil_scoped_release unlocked;
        // Each search runs only if the one before succeeded, so the first false flag names the
        // first missing block, and the spans are used only once all three are set. The errors are
        // raised after this scope, since making a Python exception needs the GIL.
        has_version = scan::find_version(held.text, version);
        has_model = has_version && scan::find_model(held.text, type, name);
        has_type = has_model && scan::find_calculation_type(held.text, main, sub);
    }
    if (!has_version) parsing_error("Could not extract version number ([VERSION EXTERNALS]) from the output file.");
    if (!has_model) parsing_error("Could not extract model-type ([MODEL]) from the output file.");
    if (!has_type) parsing_error("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.");
    // The texts stay Python strs, compared and joined by Python, so that any code point of the
    // output (a lone surrogate of a text read with "surrogateescape" too) reaches the message.
    py::object major = held.sub(version).attr(QX_NAME("split"))(".")[py::int_(0)];
    py::str model = held.sub(type), calculation = held.sub(main);
    auto is = [](py::handle text, const char* value) { return qx::equal(text, py::str(value)); };
    const char* chosen = nullptr;
    bool v17 = is(major, "17");
    if (v17 || is(major, "19")) {
        // The main calculation type is tested first, so "1" leads to a verification reader
        // whatever the model. Otherwise model "0" leads to a bearing reader and "1" to a tension
        // reader; any other model leaves chosen null. Version 17, type "0" and model "1" give
        // _PreliminaryTensionParserV17.
        if (is(calculation, "1"))
            chosen = v17 ? "_VerificationParserV17" : "_VerificationParserV19";
        else if (is(model, "0"))
            chosen = v17 ? "_PreliminaryBearingParserV17" : "_PreliminaryBearingParserV19";
        else if (is(model, "1"))
            chosen = v17 ? "_PreliminaryTensionParserV17" : "_PreliminaryTensionParserV19";
    }
    if (!chosen) {
        py::object message =
            qx::steal(PyUnicode_FromFormat("Parser for model type '%U: %U' is not (yet) implemented for version %U.",
                                           model.ptr(), held.sub(name).ptr(), major.ptr()));
        qx::raise_object(ns[QX_NAME("ParsingError")](message));
    }
    // The class is looked up by name in the module's globals at this moment, so the names above
    // must match those given in init_parsers.
    return object_new(ns[chosen]);
}

QX_SIGNATURE(ParserInitParams, "(self, fod_file: StringIO)");
py::object Parser_init(const ParserInitParams& p) {
    py::object text = whole_text(p.fod_file);
    py::object pattern = p.self.attr(QX_NAME("_OUTPUT_PATTERN"));
    // Identity tells whether the scanner applies, as it stands in for OutputPattern alone. A class
    // with another _OUTPUT_PATTERN is served by that pattern's own search, which must define a
    // group named data.
    if (!pattern.is(OutputPattern)) {  // a reader of its own pattern
        py::object found = pattern.attr(QX_NAME("search"))(text);
        if (found.is_none()) parsing_error("Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
        p.self.attr(QX_NAME("_raw_results")) = found.attr(QX_NAME("group"))("data");
        return py::none();
    }
    Held held(text);
    Span data;
    bool found;
    {
        py::gil_scoped_release unlocked;
        found = scan::find_output(held.text, data);
    }
    if (!found) parsing_error("Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
    // The methods that read results or parameters start from _raw_results, so an __init__ that
    // replaces this one has to set it or raise.
    p.self.attr(QX_NAME("_raw_results")) = held.sub(data);
    return py::none();
}

py::object Parser_raw_results(const qx::Self& p) { return p.self.attr(QX_NAME("_raw_results")); }

QX_SIGNATURE(ToNumericParams, "(x: Any) -> Any");
py::object to_numeric(const ToNumericParams& p) {
    try {
        return ns[QX_NAME("pd")].attr(QX_NAME("to_numeric"))(p.x);
    } catch (py::error_already_set& e) {
        // Failing to convert is a normal answer: the column comes back unchanged and stays text.
        // Exceptions outside Exception, such as KeyboardInterrupt, are passed on.
        if (!e.matches(PyExc_Exception)) throw;
        return qx::borrow(p.x);
    }
}

// ---- tables ---------------------------------------------------------------------------------

// The cells of one table, found without the GIL, and each column as `to_numeric` reads it where
// that is known without it (scan::read_column): numeric columns with their values, columns that
// it refuses, which stay text. Unknown columns go through `_to_numeric`.
struct Column {
    // Tells which vector holds the values: ints for Int, floats for Float. For the other kinds
    // frame_of goes back to the cells.
    scan::Column kind = scan::Column::Unknown;
    std::vector<int64_t> ints;
    std::vector<double> floats;
};

struct Cells {
    // The cells of all rows lie in one flat list; row r runs from row_ends[r - 1], or 0 for the
    // first row, up to row_ends[r]. With row_ends {3, 5} the first row has cells 0 to 2 and the
    // second has cells 3 and 4. The spans count in the text they were scanned from.
    std::vector<Span> names, cells;
    std::vector<size_t> row_ends;  // end index in `cells` of each row
    // Set by shell_rows instead of raising, because it runs without the GIL; frame_of raises the
    // error later, before it looks at the cells.
    bool unclosed_quote = false;
    bool rectangular = false;  // every row has one cell per column, and there is a row
    std::vector<Column> columns;
};

void convert_columns(const scan::Text& t, Cells& c) {
    size_t ncols = c.names.size(), nrows = c.row_ends.size();
    // With three names, row_ends {3, 6, 9} is rectangular; {3, 5, 8} is not, as the second row has
    // two cells. A table without names or rows is not either.
    c.rectangular = ncols > 0 && nrows > 0 && !c.unclosed_quote;
    for (size_t r = 0; r < nrows && c.rectangular; ++r)
        c.rectangular = c.row_ends[r] - (r ? c.row_ends[r - 1] : 0) == ncols;
    // The cell of row r and column j is at r * ncols + j in a rectangular table only. For other
    // tables columns stays empty, so frame_of must test rectangular before it uses them.
    if (!c.rectangular) return;
    c.columns.resize(ncols);
    for (size_t j = 0; j < ncols; ++j) {
        Column& col = c.columns[j];
        col.kind = scan::read_column(t, c.cells, j, ncols, nrows, col.ints, col.floats);
    }
}

// Compared by identity in frame_of to see whether the module's _to_numeric has been replaced. Only
// for this function may the values found by convert_columns take the place of a call.
py::handle ToNumeric;  // the module's own _to_numeric

py::object numpy_array(const void* data, size_t n, const char* dtype, size_t itemsize) {
    // The new array is uninitialised, so all n items must be written. The itemsize has to be the
    // size of dtype, or the copy would run past the array or leave a part unset.
    py::object array = qx::lookup<"numpy">("empty")(n, py::arg("dtype") = dtype);
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE) < 0) throw py::error_already_set();
    if (n) std::memcpy(view.buf, data, n * itemsize);
    PyBuffer_Release(&view);
    return array;
}

void shell_rows(const scan::Text& t, Span data, Cells& out) {
    for (Span line : scan::split_lines(t, data)) {
        if (!scan::split_shell(t, line, out.cells)) {
            out.unclosed_quote = true;
            return;
        }
        out.row_ends.push_back(out.cells.size());
    }
}

void whitespace_rows(const scan::Text& t, Span data, Cells& out) {
    for (Span line : scan::split_lines(t, data)) {
        scan::split_whitespace(t, line, out.cells);
        // A line that yields no cells still gets its end, equal to the one before, and so counts
        // as a row of length 0.
        out.row_ends.push_back(out.cells.size());
    }
}

// The data frame of a table, converted column by column with `_to_numeric`.
py::object frame_of(const Held& held, const Cells& c, bool as_pandas) {
    if (c.unclosed_quote) qx::raise(PyExc_ValueError, "No closing quotation");
    py::list names;
    for (Span s : c.names) names.append(held.sub(s));
    size_t ncols = c.names.size(), nrows = c.row_ends.size();
    py::object pd = ns[QX_NAME("pd")], frame;
    py::object convert = ns[QX_NAME("_to_numeric")];
    if (c.rectangular && convert.is(ToNumeric)) {
        // Built from its columns; the plain numeric ones converted here, the others by _to_numeric.
        // Unique names key the columns directly; repeated ones are set after building.
        py::set distinct(names);
        // With the names a, b, a the set has two entries against three columns. Keyed by name, the
        // second a would overwrite the first, so the numbers 0, 1 and 2 serve as keys until the
        // names are put on.
        bool unique = distinct.size() == ncols;
        py::dict columns;
        py::object series = pd.attr(QX_NAME("Series"));
        for (size_t j = 0; j < ncols; ++j) {
            const Column& col = c.columns[j];
            py::object value;
            if (col.kind == scan::Column::Int) {
                value = numpy_array(col.ints.data(), nrows, "int64", sizeof(int64_t));
            } else if (col.kind == scan::Column::Float) {
                value = numpy_array(col.floats.data(), nrows, "float64", sizeof(double));
            } else {
                // The slots of the new list are empty, and PyList_SET_ITEM takes over the
                // reference it is given, hence the release(). With three columns, the cell of row
                // 2 and column 1 is at 2 * 3 + 1 = 7.
                py::list cells(nrows);
                for (size_t r = 0; r < nrows; ++r)
                    PyList_SET_ITEM(cells.ptr(), r, held.sub(c.cells[r * ncols + j]).release().ptr());
                // A refused column is what `_to_numeric` gives back: the column of its texts.
                value = col.kind == scan::Column::Refused ? py::object(cells) : convert(series(cells));
            }
            if (unique)
                columns[names[j]] = value;
            else
                columns[py::int_(j)] = value;
        }
        // The arrays were made for this frame alone, so pandas may use them without a copy.
        frame = pd.attr(QX_NAME("DataFrame"))(columns, py::arg("copy") = false);
        if (!unique) frame.attr(QX_NAME("columns")) = names;
        return as_pandas ? frame : frame.attr(QX_NAME("to_dict"))();
    }
    // Rows of unequal lengths are padded with None to the longest, as pandas pads them in a
    // frame made from rows; the frame is made from equal-length sequences only.
    size_t width = 0;
    bool ragged = false;
    // The step moves b to the end of the row just measured before r goes up. Each row is compared
    // with the longest so far, which is the first row's length until one differs: lengths 3, 2, 3
    // set ragged at the second row and leave width at 3.
    for (size_t r = 0, b = 0; r < nrows; b = c.row_ends[r++]) {
        size_t len = c.row_ends[r] - b;
        ragged = ragged || (r && len != width);
        if (len > width) width = len;
    }
    // A rectangular table comes here when _to_numeric has been replaced. Ragged rows qualify only
    // if the longest fills all the columns; shorter ones get None past their end. The names are
    // set after the frame is made, so repeated names keep all their columns.
    if (c.rectangular || (ragged && width == ncols)) {
        py::dict columns;
        size_t b = 0;
        std::vector<py::list> cells(ncols);
        for (size_t j = 0; j < ncols; ++j) cells[j] = py::list(nrows);
        for (size_t r = 0; r < nrows; b = c.row_ends[r++]) {
            for (size_t j = 0; j < ncols; ++j) {
                PyObject* cell =
                    b + j < c.row_ends[r] ? held.sub(c.cells[b + j]).release().ptr() : py::none().release().ptr();
                PyList_SET_ITEM(cells[j].ptr(), r, cell);
            }
        }
        for (size_t j = 0; j < ncols; ++j) columns[py::int_(j)] = cells[j];
        frame = pd.attr(QX_NAME("DataFrame"))(columns);
        frame.attr(QX_NAME("columns")) = names;
    } else {
        // No rows, or rows of another width than the names (pandas reports the mismatch).
        py::list rows;
        size_t b = 0;
        for (size_t e : c.row_ends) {
            py::list row;
            for (size_t k = b; k < e; ++k) row.append(held.sub(c.cells[k]));
            for (size_t k = e - b; k < width; ++k) row.append(py::none());
            rows.append(row);
            b = e;
        }
        frame = pd.attr(QX_NAME("DataFrame"))(rows, py::arg("columns") = names);
    }
    if (convert.is(ToNumeric)) {
        frame = frame.attr(QX_NAME("apply"))(convert);
    } else {
        // The callers hold the collector paused while frames are made; a replaced function may do
        // any amount of work, so the pause is lifted for the call.
        qx::GcResume app;  // an app's _to_numeric
        frame = frame.attr(QX_NAME("apply"))(convert);
    }
    return as_pandas ? frame : frame.attr(QX_NAME("to_dict"))();
}

QX_SIGNATURE(ParserV19ParseTablesParams,
             "(cls, string: str, as_pandas: bool = True) -> Dict[str, "
             "Union[pd.DataFrame, Dict[str, Any]]]");
py::object ParserV19_parse_tables(const ParserV19ParseTablesParams& p) {
    Held held(qx::borrow(p.string));
    bool as_pandas = qx::truthy(p.as_pandas);
    std::vector<scan::TableBlock> blocks;
    {
        py::gil_scoped_release unlocked;
        blocks = scan::find_tables(held.text);
    }
    // One table at a time, so that only its cells are held. The frames are made with the
    // collector paused: its passes would walk every frame made so far, again and again.
    qx::GcPause paused;
    py::dict out;
    for (const scan::TableBlock& block : blocks) {
        Cells cells;
        {
            py::gil_scoped_release unlocked;
            // Each line of the column block is one name, while the data lines are split by shell
            // rules, where quotes hold a cell together. The conversion comes last, as it needs the
            // names and all the rows.
            cells.names = scan::split_lines(held.text, block.columns);
            shell_rows(held.text, block.data, cells);
            convert_columns(held.text, cells);
        }
        // Two blocks of the same name leave one entry, that of the later block.
        out[held.sub(block.name)] = frame_of(held, cells, as_pandas);
    }
    return out;
}

QX_SIGNATURE(ResultsV19Params, "(self, as_pandas: bool = True) -> Dict[str, Union[pd.DataFrame, Dict[str, Any]]]");
py::object results_v19(const ResultsV19Params& p) {
    // Goes through the instance, so that a subclass can supply its own _parse_tables. The three
    // version 19 readers share this method.
    return p.self.attr(QX_NAME("_parse_tables"))(p.self.attr(QX_NAME("_raw_results")), p.as_pandas);
}

// ---- calculation parameters -----------------------------------------------------------------

// The data of the first block between the two markers in the raw results, or ParsingError.
py::str parameters_block(py::handle self, std::string_view open, std::string_view close, const char* message) {
    Held held(self.attr(QX_NAME("_raw_results")));
    Span data;
    size_t end = 0;
    bool found;
    {
        py::gil_scoped_release unlocked;
        found = scan::find_block(held.text, open, close, 0, data, end);
    }
    if (!found) parsing_error(message);
    return held.sub(data);
}

py::list lines_of(py::handle text) { return text.attr(QX_NAME("splitlines"))(); }

// `a, b = parts` with Python's errors.
void expect(size_t got, size_t wanted) {
    if (got < wanted)
        qx::raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(wanted) + ", got " +
                                        std::to_string(got) + ")");
    if (got > wanted)
        qx::raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(wanted) + ")");
}

// Python's own float rules apply: blanks around the number are accepted, and text that is no
// number raises ValueError.
py::object as_float(py::handle text) { return qx::steal(PyFloat_FromString(text.ptr())); }

py::object BearingV17_parameters(const qx::Self& p) {
    py::list lines = lines_of(parameters_block(p.self, kBearingV17Open, kBearingClose,
                                               "Could not extract calculation parameters ([CALCULATION PARAMETERS "
                                               "BEARING PILES EC 7 ]) from the output file."));
    // The lines of this block are told apart by position alone, so exactly five are required
    // before any is read: four numbers in the order of keys, then a flag that is true only for the
    // text "1".
    expect(lines.size(), 5);
    py::dict d;
    const char* keys[] = {"Ksi3Used", "Ksi4Used", "GammaBUsed", "GammaSUsed"};
    for (int i = 0; i < 4; ++i) d[keys[i]] = as_float(lines[i]);
    d[QX_NAME("IsKsi3Used")] = py::bool_(qx::equal(lines[4], py::str("1")));
    return d;
}

QX_SIGNATURE(BearingV17ResultsParams,
             "(self, as_pandas: bool = True) -> Dict[str, "
             "Union[pd.DataFrame, Dict[str, Any]]]");
py::object BearingV17_results(const BearingV17ResultsParams&) {
    parsing_error(
        "'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary Design'is not "
        "(yet) implemented for version v17.");
}

py::object TensionV17_parameters(const qx::Self& p) {
    py::list lines = lines_of(parameters_block(p.self, kTensionOpen, kTensionClose,
                                               "Could not extract calculation parameters ([CALCULATION PARAMETERS "
                                               "TENSION PILES]) from the output file."));
    py::dict d;
    for (py::handle line : lines) {
        // The value comes before the name: "1.35 : Gamma" gives {"Gamma": 1.35}. A line without
        // the separator gives one part and ends in the error for too few values; a name that is
        // repeated keeps its last value.
        py::list parts = line.attr(QX_NAME("split"))(" : ");
        expect(parts.size(), 2);
        d[parts[1]] = as_float(parts[0]);
    }
    return d;
}

py::object VerificationV19_parameters(const qx::Self& p) {
    py::list lines = lines_of(parameters_block(p.self, kVerificationV19Open, kBearingClose,
                                               "Could not extract calculation parameters ([CALCULATION PARAMETERS "
                                               "BEARING PILES EC 7]) from the output file."));
    expect(lines.size(), 5);
    std::vector<py::list> split;
    // Here the name comes first, unlike in the tension block: "Factor = 1.2" gives {"Factor":
    // 1.2}. All five lines are split and checked before any value is converted; the fifth becomes
    // a bool, the others floats.
    for (py::handle line : lines) {
        py::list parts = line.attr(QX_NAME("split"))(" = ");
        expect(parts.size(), 2);
        split.push_back(parts);
    }
    py::dict d;
    for (int i = 0; i < 4; ++i) d[split[i][0]] = as_float(split[i][1]);
    d[split[4][0]] = py::bool_(qx::equal(split[4][1], py::str("1")));
    return d;
}

QX_SIGNATURE(VerificationV17InitParams, "(self, fod_file: StringIO)");
py::object VerificationV17_init(const VerificationV17InitParams&) {
    // Replaces the __init__ of the base, so making this reader fails at once. Parser_new still
    // chooses the class, which gives the caller this message instead of the general one about the
    // model type.
    parsing_error("Parser for calculation type 'Verification' is not (yet) implemented for version v17.");
}
// Verification results are not read from version 17 files: both members give an empty dictionary.
py::object VerificationV17_parameters(const qx::Self&) { return py::dict(); }
QX_SIGNATURE(VerificationV17ResultsParams,
             "(self, as_pandas: bool = True) -> Dict[str, "
             "Union[pd.DataFrame, Dict[str, Any]]]");
py::object VerificationV17_results(const VerificationV17ResultsParams&) { return py::dict(); }

QX_SIGNATURE(BearingV19InitParams, "(self, fod_file: StringIO)");
py::object BearingV19_init(const BearingV19InitParams&) {
    parsing_error(
        "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not "
        "(yet)implemented for version v19.");
}
py::object BearingV19_parameters(const qx::Self&) {
    parsing_error(
        "'calculation_parameters' for parser of model type 'Bearing Piles', calculation type "
        "'Preliminary Design' is not (yet) implemented for version v19.");
}

// ---- version 17 tension results ---------------------------------------------------------------

QX_SIGNATURE(TensionV17ResultsParams, "(self, as_pandas: bool = True) -> Dict[str, Any]");
py::object TensionV17_results(const TensionV17ResultsParams& p) {
    bool as_pandas = qx::truthy(p.as_pandas);
    Held raw(p.self.attr(QX_NAME("_raw_results")));
    // The calculation parameters blocks leave the text first; the line end after each stays.
    std::vector<Span> removed;
    {
        py::gil_scoped_release unlocked;
        removed = scan::find_blocks(raw.text, kTensionOpen, kTensionClose);
    }
    py::object rest = raw.str;
    if (!removed.empty()) {
        py::list parts;
        size_t at = 0;
        // Keeps the stretches between the blocks. Blocks at 10 to 20 and 30 to 40 in a text of 50
        // leave 0 to 10, 20 to 30 and 40 to 50. This needs the blocks in text order and without
        // overlap.
        for (Span r : removed) {
            parts.append(raw.sub({at, r.b}));
            at = r.e;
        }
        parts.append(raw.sub({at, raw.text.n}));
        rest = py::str("").attr(QX_NAME("join"))(parts);
    }
    // Spans found from here on count in the shortened text, so they have to be read with held; in
    // raw they would point at other characters.
    Held held(rest);
    std::vector<scan::Section> sections;
    {
        py::gil_scoped_release unlocked;
        sections = scan::find_sections(held.text);
    }
    qx::GcPause paused;  // as in _parse_tables
    py::list groups;
    py::dict group_index;  // group number -> its place in "pile_groups"
    py::dict data;
    py::object integer = qx::lookup<"builtins">("int");
    for (size_t i = 0; i < sections.size(); ++i) {
        py::dict tables;
        for (size_t k = 0; k < sections[i].tables.size(); ++k) {
            const scan::PileTable& t = sections[i].tables[k];
            py::list piles;
            for (py::handle line : lines_of(held.sub(t.piles))) piles.append(integer(line));
            // A table replaces the entry of its own group; a group met first is appended.
            py::object number = integer(held.sub(t.group));
            // For tables of groups 3, 5 and 3 again the index becomes {3: 0, 5: 1}, and the third
            // table replaces groups[0]. The list is therefore in order of first appearance over
            // all sections, not by group number.
            if (group_index.contains(number)) {
                groups[group_index[number]] = piles;
            } else {
                group_index[number] = py::int_(groups.size());
                groups.append(piles);
            }
            Cells cells;  // one table at a time, so that only its cells are held
            {
                py::gil_scoped_release unlocked;
                scan::split_whitespace(held.text, t.columns, cells.names);
                whitespace_rows(held.text, t.frame, cells);
                convert_columns(held.text, cells);
            }
            py::object table = frame_of(held, cells, as_pandas);
            // Without a CPT name the pile types lie directly under the section; with one they lie
            // a level deeper, under that name. Each type holds a list, so several tables of one
            // type are all kept, in the order of the text.
            py::object target = tables;
            if (t.has_cpt) {
                py::str cpt = held.sub(t.cpt);
                if (!tables.contains(cpt)) tables[cpt] = py::dict();
                target = tables[cpt];
            }
            py::str type = held.sub(t.pile_type);
            if (!target.contains(type)) target[type] = py::list();
            target[type].attr(QX_NAME("append"))(table);
        }
        // A section that gave no tables leaves no key in the data.
        if (!tables.empty()) data[held.sub(sections[i].name)] = tables;
    }
    return dict_of({{QX_NAME("pile_groups"), groups}, {QX_NAME("data"), data}});
}

const char* const kParserDoc =
    "Helps to extract results from a Pellamor output file (.fod).\n\n"
    "Supported, in part:\n\n"
    "- version 17: Tension Piles; Bearing Piles with preliminary design (calculation options only)\n"
    "- version 19: Tension Piles; Bearing Piles with verification\n\n"
    "Example::\n\n"
    "    parser = OutputFileParser(fod_file)\n"
    "    calculation_parameters = parser.calculation_parameters\n"
    "    results = parser.results(False)";

const char* const kResultsDoc =
    "All result data.\n\n"
    ":param as_pandas: True returns a dictionary of pandas data frames, False a dictionary of dictionaries.";

}  // namespace

void init_parsers(qx::Module& m) {
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    const char* params_sig = "(self) -> Dict[str, Union[float, bool]]";
    const char* results_sig = "(self, as_pandas: bool = True) -> Dict[str, Union[pd.DataFrame, Dict[str, Any]]]";

    qx::Class base(m, "OutputFileParser");
    // One object serves both as the class attribute and as the handle that Parser_init compares
    // with. If they were different objects, the readers would take the path meant for patterns of
    // their own.
    OutputPattern = qx::keep(compile(m, kOutputPattern, "DOTALL"));
    base.doc(kParserDoc)
        .attr("_VERSION_PATTERN", compile(m, kVersionPattern))
        .attr("_MODEL_PATTERN", compile(m, kModelPattern))
        .attr("_CALCULATION_TYPE_PATTERN", compile(m, kCalculationTypePattern))
        .attr("_OUTPUT_PATTERN", qx::borrow(OutputPattern))
        .def_static({"__new__", Parser_new})
        .def({"__init__", Parser_init, ":param fod_file: Pellamor output file (.fod)."});
    prop(base, "raw_results", "(self) -> str", Parser_raw_results);
    prop(base, "calculation_parameters", params_sig, qx::abstract_body, true, "Calculation parameters.");
    base.def_abstract({"results", results_sig, qx::abstract_body, kResultsDoc});
    // Parser_new compares with this handle and the readers take it as their parent, so it has to
    // be set before any of them is built.
    Base_cls = qx::keep(base.build());

    ToNumeric = qx::keep(qx::def(m, {"_to_numeric", to_numeric}));

    // A helper that does not derive from OutputFileParser. The version 19 readers inherit from it
    // next to a parser class, which supplies _raw_results.
    qx::Class v19(m, "_ParserV19");
    v19.doc(" Automatic parsing of pandas data frames for v19. ")
        .attr("_DATAFRAME_PATTERN", compile(m, kDataframePattern, "DOTALL"))
        .def_class({"_parse_tables", ParserV19_parse_tables});
    py::object V19 = v19.build();

    qx::Class bearing17(m, "_PreliminaryBearingParserV17", py::make_tuple(Base_cls));
    bearing17.attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, kBearingV17Pattern, "DOTALL"));
    prop(bearing17, "calculation_parameters", params_sig, BearingV17_parameters);
    bearing17.def({"results", BearingV17_results});
    bearing17.build();

    qx::Class tension17(m, "_PreliminaryTensionParserV17", py::make_tuple(Base_cls));
    py::object data_pattern = compile(m, kDataPattern, "MULTILINE");
    // A section is a name line, one or more tables and an end line with the same name. The text of
    // the table pattern is set in, so the two cannot drift apart. As its groups lie inside a
    // repetition, a match keeps only their last values.
    std::string results_pattern = std::string(R"(^\[(?P<name>.+)\])" LINE_END R"((?P<data>()") +
                                  qx::str(data_pattern.attr("pattern")) + R"()+)^\[END OF (?P=name)\])";
    tension17.doc("Pellamor parser for Tension Piles (EC7-NL) model\nCurrently supports only Eurocode 7 Design Results")
        .attr("_DATA_PATTERN", data_pattern)
        .attr("_RESULTS_PATTERN", compile(m, results_pattern.c_str(), "MULTILINE"))
        .attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, kTensionParametersPattern, "DOTALL"));
    prop(tension17, "calculation_parameters", params_sig, TensionV17_parameters);
    tension17.def({"results", TensionV17_results});
    py::object Tension17 = tension17.build();

    qx::Class verification17(m, "_VerificationParserV17", py::make_tuple(Base_cls));
    verification17.def({"__init__", VerificationV17_init});
    prop(verification17, "calculation_parameters", params_sig, VerificationV17_parameters);
    verification17.def({"results", VerificationV17_results});
    verification17.build();

    qx::Class bearing19(m, "_PreliminaryBearingParserV19", py::make_tuple(Base_cls, V19));
    bearing19.def({"__init__", BearingV19_init});
    prop(bearing19, "calculation_parameters", params_sig, BearingV19_parameters);
    bearing19.def({"results", results_v19});
    bearing19.build();

    // Takes calculation_parameters from the version 17 tension reader, as nothing here replaces
    // it, and _parse_tables from _ParserV19. A change to the version 17 parameters therefore
    // reaches version 19 files too.
    qx::Class tension19(m, "_PreliminaryTensionParserV19", py::make_tuple(Tension17, V19));
    tension19.def({"results", results_v19});
    tension19.build();

    qx::Class verification19(m, "_VerificationParserV19", py::make_tuple(Base_cls, V19));
    verification19.attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, kVerificationV19Pattern, "DOTALL"));
    prop(verification19, "calculation_parameters", params_sig, VerificationV19_parameters);
    verification19.def({"results", results_v19});
    verification19.build();
    (void)type;
}

}  // namespace pellamor

#undef LINE_END
