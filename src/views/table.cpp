// Table view content: TableCell, TableHeader and TableResult with its conversion of styled data
// frames. The table part of results is in table_grid.cpp, the rows of data frames in
// table_frames.cpp.
#include "table_parts.h"

#include <string>
#include <utility>
#include <vector>

namespace views {

namespace tables {

// Empty until init_table_content fills them, so the functions below that use them may run only
// after it.
py::handle TableCell_cls, TableHeader_cls;
qx::Own TableHeader_init_fn, TableHeader_serialize_fn;
qx::Own TableCell_init_fn, TableCell_inferred_fn, TableCell_serialize_fn;
qx::Own object_getattribute, object_setattr, object_new;

// `kind` indexes the array, whose order must follow the numbering of the kinds: 0 gives STRING, 1
// gives NUMBER. NONE and UNFIT have no entry, so callers rule them out first, as
// TableCell_inferred_type does for NONE while kind_of raises for UNFIT.
py::object member_of(int kind) {
    static const qx::Name names[] = {qx::Name("STRING"), qx::Name("NUMBER"), qx::Name("BOOLEAN"), qx::Name("DATE"),
                                     qx::Name("MIXED")};
    return TableHeader_cls.attr(QX_NAME("_TYPE")).attr(names[kind]);
}

// The data type of a plain value; ValueError for an unsupported type.
int kind_of(py::handle value) {
    qx::datetime_api();
    int kind = value_kind(value.ptr());
    if (kind == UNFIT)
        qx::raise(PyExc_ValueError,
                  "value " + qx::repr(value) + " is of unsupported type " + qx::shown(py::type::handle_of(value)));
    return kind;
}

// ---- TableCell ----------------------------------------------------------------------------

namespace {

// A datetime counts too, being a subclass of date. PyDate_Check reads the datetime C API, which
// must be loaded before the test.
bool is_date(py::handle v) {
    qx::datetime_api();
    return PyDate_Check(v.ptr());
}

// The JSON of a cell's value: a date as its ISO text.
py::object cell_value_json(py::handle value) {
    // date(2024, 1, 2) becomes "2024-01-02", and datetime(2024, 1, 2, 3, 4) becomes
    // "2024-01-02T03:04:00". Other values go out as they are.
    if (is_date(value)) return value.attr(QX_NAME("isoformat"))();
    return qx::borrow(value);
}

QX_SIGNATURE(TableCellInit,
             "(self, value: TableCellValue, *, text_color: Color = None, "
             "background_color: Color = None, text_style: Literal['bold', 'italic'] = None) -> None");

py::object TableCell_init(const TableCellInit& p) {
    // None and other false values skip the check. The string test comes first so that the
    // comparisons only see real strings; 'Bold' is refused because case matters.
    if (truthy(p.text_style) && !(PyUnicode_Check(p.text_style.ptr()) &&
                                  (qx::str(p.text_style) == "bold" || qx::str(p.text_style) == "italic")))
        qx::raise(PyExc_ValueError, "text_style must be either 'bold' or 'italic'");
    p.self.attr(QX_NAME("value")) = p.value;
    p.self.attr(QX_NAME("text_color")) = p.text_color;
    p.self.attr(QX_NAME("background_color")) = p.background_color;
    p.self.attr(QX_NAME("_text_style")) = p.text_style;
    return {};
}

// Worked out from `value` on each call and not stored, so a value assigned after construction is
// taken into account. A cell holding None has no type, and an unsupported value raises in kind_of.
py::object TableCell_inferred_type(const qx::Self& p) {
    int kind = kind_of(p.self.attr(QX_NAME("value")));
    return kind == NONE ? py::none() : member_of(kind);
}

}  // namespace

py::object TableCell_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict out;
    // The value is written even when it is None; the styling keys below appear only when set, so a
    // plain cell serializes to {"value": ...} alone.
    qx::set_item(out, QX_NAME("value"), cell_value_json(self.attr(QX_NAME("value"))));
    py::object text = self.attr(QX_NAME("text_color")), background = self.attr(QX_NAME("background_color")),
               style = self.attr(QX_NAME("_text_style"));
    if (truthy(text)) qx::set_item(out, QX_NAME("text_color"), text.attr(QX_NAME("hex")));
    if (truthy(background)) qx::set_item(out, QX_NAME("background_color"), background.attr(QX_NAME("hex")));
    if (truthy(style)) qx::set_item(out, QX_NAME("text_style"), style);
    return out;
}

// ---- TableHeader --------------------------------------------------------------------------

namespace {

QX_SIGNATURE(TableHeaderInit,
             "(self, title: str, *, align: Literal['center', 'left', 'right'] = None, "
             "num_decimals: int = None) -> None");

py::object TableHeader_init(const TableHeaderInit& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("title")) = p.title;
    // TableHeader_serialize writes None as "mixed", so a header whose type is not set later
    // reports that.
    self.attr(QX_NAME("_data_type")) = py::none();
    // The comparison is Python's own, so a type that cannot be ordered against an int raises its
    // own error. -1 is refused, while 0 passes and is kept through serialization.
    if (!p.num_decimals.is_none() &&
        truthy(qx::steal(PyObject_RichCompare(p.num_decimals.ptr(), py::int_(0).ptr(), Py_LT))))
        qx::raise(PyExc_ValueError, "num_decimals must be > 0");
    self.attr(QX_NAME("_num_decimals")) = p.num_decimals;
    py::object align = py::none();
    if (truthy(p.align)) {
        try {
            // Calling the enumeration looks a member up by value and raises ValueError for an
            // unknown one. The member's plain text is kept, not the member, so that it can go
            // straight into the JSON.
            align = self.attr(QX_NAME("_ALIGN"))(p.align).attr(QX_NAME("value"));
        } catch (py::error_already_set& e) {
            // Only the failed lookup is reworded, and the None cause keeps the enumeration's own
            // message out of the traceback. Errors of another type pass through unchanged.
            if (!e.matches(PyExc_ValueError)) throw;
            qx::raise_from(PyExc_ValueError, "align must be 'center', 'left' or 'right'", py::none());
        }
    }
    self.attr(QX_NAME("_align")) = align;
    return {};
}

}  // namespace

// The id of a column header: md5 of the UTF-8 bytes of f"{column_index}{title or ''}", `titled`
// the truth of the title.
py::object header_id(py::handle column_index, py::handle title, bool titled) {
    // Index 2 with title "Price" hashes "2Price"; without a title it hashes "2". The id therefore
    // changes when a column is moved or renamed.
    py::object text = qx::steal(PyObject_Str(column_index.ptr()));
    if (titled) text = qx::steal(PyUnicode_Concat(text.ptr(), qx::steal(PyObject_Str(title.ptr())).ptr()));
    py::handle md5 = QX_ONCE(qx::lookup<"hashlib">("md5"));
    py::object digest = qx::steal(PyObject_CallOneArg(md5.ptr(), qx::steal(PyUnicode_AsUTF8String(text.ptr())).ptr()));
    return qx::steal(PyObject_CallMethodNoArgs(digest.ptr(), QX_NAME("hexdigest").ptr()));
}

namespace {

QX_SIGNATURE(TableHeaderSerialize, "(self, *, column_index: Optional[int]) -> dict");

py::object TableHeader_serialize(const TableHeaderSerialize& p) {
    py::handle self = p.self, column_index = p.column_index;
    py::object data_type = self.attr(QX_NAME("_data_type")), title = self.attr(QX_NAME("title")),
               align = self.attr(QX_NAME("_align")), decimals = self.attr(QX_NAME("_num_decimals"));
    // One truth test serves both the id and the title key, so an empty title is left out of both.
    bool titled = truthy(title);
    py::dict out;
    qx::set_item(out, QX_NAME("data_type"), data_type.is_none() ? qx::borrow(QX_NAME("mixed")) : enum_value(data_type));
    // Without a column index there is nothing to derive an id from, and the key is omitted.
    if (!column_index.is_none()) qx::set_item(out, QX_NAME("id"), header_id(column_index, title, titled));
    if (titled) qx::set_item(out, QX_NAME("title"), title);
    if (truthy(align)) qx::set_item(out, QX_NAME("align"), align);
    // Compared with None rather than tested for truth, since 0 decimals is a real setting that
    // must reach the output.
    if (!decimals.is_none()) qx::set_item(out, QX_NAME("num_decimals"), decimals);
    return out;
}

}  // namespace

// `header._serialize(column_index=column_index)`; the kit's own method (neither overridden nor
// shadowed) runs directly.
py::object serialize_header(py::handle header, py::handle column_index) {
    // Looked up on the instance, so an override in a subclass or an attribute set on the object
    // itself is found and takes the slower call below.
    py::object method = qx::steal(PyObject_GetAttr(header.ptr(), QX_NAME("_serialize").ptr()));
    if (qx::bound_is_own(method, header, TableHeader_serialize_fn))
        return TableHeader_serialize({header, column_index});
    py::handle names = QX_ONCE(py::make_tuple(QX_NAME("column_index")));
    // column_index is keyword-only, so it is passed through the names tuple with a positional
    // count of 0.
    PyObject* args[] = {column_index.ptr()};
    return qx::steal(PyObject_Vectorcall(method.ptr(), args, 0, names.ptr()));
}

// Sets the attributes that TableResult_sub_results reads back on each access, so names must be
// changed in both places.
void store_table(py::handle self, py::handle data, py::handle column_headers, py::handle row_headers,
                 py::handle enable_sorting_and_filtering) {
    self.attr(QX_NAME("data")) = data;
    self.attr(QX_NAME("column_headers")) = column_headers;
    self.attr(QX_NAME("row_headers")) = row_headers;
    self.attr(QX_NAME("enable_sorting_and_filtering")) = enable_sorting_and_filtering;
}

}  // namespace tables

namespace {

using namespace tables;

py::handle TableResult_cls;

// Imports module M and returns it, or its attribute `name` when that is not null. ImportError
// alone becomes None, so a missing optional package just rules that kind of input out; other
// errors propagate. The conversion to py::object makes the attribute read happen inside the try
// block.
template <qx::ModuleName M>
py::object import_or_none(const char* name) {
    try {
        py::handle m = qx::import<M>();
        return name ? py::object(m.attr(name)) : qx::borrow(m);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return py::none();
    }
}

QX_SIGNATURE(TableResultInitParams,
             "(self, data: Union[Sequence[Sequence[Union[TableCellValue, TableCell]]], "
             "'pd.DataFrame', 'Styler'], *, column_headers: Sequence[Union[str, "
             "TableHeader]] = None, row_headers: Sequence[Union[str, TableHeader]] = None, "
             "enable_sorting_and_filtering: bool = None) -> None");
py::object TableResult_init(const TableResultInitParams& p) {
    py::handle self = p.self;
    // Passes the fixed class and not the type of `self`, so that instances of subclasses also go
    // on to the base initializer.
    init_version(TableResult_cls, self);
    py::object data = qx::borrow(p.data), column_headers = qx::borrow(p.column_headers),
               row_headers = qx::borrow(p.row_headers);
    // Lists and tuples are sequences and skip this block, so plain rows never cause pandas to be
    // imported. Data that is neither a sequence, a Styler nor a DataFrame falls through and is
    // stored unchanged.
    if (!py::isinstance(data, qx::lookup<"collections.abc">("Sequence"))) {
        py::object pandas = import_or_none<"pandas">(nullptr);
        // Looked up apart from pandas itself: the style module needs jinja2, and where that is
        // missing DataFrames must still work.
        py::object styler = import_or_none<"pandas.io.formats.style">("Styler");
        if (!styler.is_none() && py::isinstance(data, styler)) {
            // Called through `self` so that a subclass can replace the conversion. Its result may
            // then be any iterable, which is why it is turned into a tuple and its length checked
            // the way Python unpacking would.
            py::object converted = self.attr(QX_NAME("_convert_from_pandas_styler"))(data);
            py::tuple parts = py::reinterpret_steal<py::tuple>(PySequence_Tuple(converted.ptr()));
            if (!parts) throw py::error_already_set();
            if (parts.size() != 3)
                qx::raise(PyExc_ValueError, parts.size() > 3 ? "too many values to unpack (expected 3)"
                                                             : "not enough values to unpack (expected 3, got " +
                                                                   std::to_string(parts.size()) + ")");
            data = parts[0];
            // Headers given by the caller win over those of the frame. The test is for None, so an
            // empty list also counts as given.
            if (column_headers.is_none()) column_headers = parts[1];
            if (row_headers.is_none()) row_headers = parts[2];
        } else if (!pandas.is_none() && py::isinstance(data, pandas.attr(QX_NAME("DataFrame")))) {
            // Keeps hold of the DataFrame, because `data` is overwritten with its rows before the
            // columns and index are read.
            py::object frame = data;
            data = frame_rows(frame);
            if (column_headers.is_none()) column_headers = label_texts(frame.attr(QX_NAME("columns")));
            if (row_headers.is_none()) row_headers = label_texts(frame.attr(QX_NAME("index")));
        }
    }
    store_table(self, data, column_headers, row_headers, p.enable_sorting_and_filtering);
    return {};
}

QX_SIGNATURE(StylerParams,
             "(styler: 'Styler') -> Tuple[List[List[TableCellValue]], List[TableHeader], "
             "List[TableHeader]]");

// Turns a Styler into rows, column headers and row headers. Cells that have computed styles are
// wrapped in TableCell, and the rest stay plain values. Alignment has no place in a cell, so it is
// collected in a grid and moved to a header where a whole row or column agrees.
py::object TableResult_convert_from_pandas_styler(const StylerParams& p) {
    py::object converter_cls = qx::lookup<"pandas.io.formats.excel">("CSSToExcelConverter");
    py::object frame = p.styler.attr(QX_NAME("data"));
    // These lists are newly built, so putting TableCell objects into them below does not alter the
    // Styler's frame.
    py::list rows = frame_rows(frame);
    py::object header_cls = ns[QX_NAME("TableHeader")], cell_cls = ns[QX_NAME("TableCell")],
               from_hex = ns[QX_NAME("Color")].attr(QX_NAME("from_hex"));
    py::list column_headers, row_headers;
    for (py::handle label : label_texts(frame.attr(QX_NAME("columns")))) column_headers.append(header_cls(label));
    for (py::handle label : label_texts(frame.attr(QX_NAME("index")))) row_headers.append(header_cls(label));
    Py_ssize_t n_rows = row_headers.size(), n_columns = column_headers.size();
    // One entry per cell, with None standing for a cell without text-align.
    std::vector<std::vector<py::object>> align(n_rows, std::vector<py::object>(n_columns, py::none()));
    // _compute() runs the styling functions queued on the Styler; before that ctx does not hold
    // their results. ctx maps a (row, column) position to a list of (property, value) pairs.
    py::object ctx = p.styler.attr(QX_NAME("_compute"))().attr(QX_NAME("ctx"));
    for (py::handle pair : ctx.attr(QX_NAME("items"))()) {
        Pair p = pair_of(pair);
        py::object position = p.key, declarations = p.value;
        py::object r = position[py::int_(0)], c = position[py::int_(1)];
        // Declarations are applied in order, so a later one replaces an earlier one of the same
        // property, as in CSS.
        py::dict css;
        for (py::handle declaration : declarations)
            qx::set_item(css, declaration[py::int_(0)], declaration[py::int_(1)]);
        auto colour = [&](const qx::Name& property) -> py::object {
            // get() gives None for a property that was not declared, and an empty conversion
            // result leaves the cell's colour as None.
            py::object hex = converter_cls().attr(QX_NAME("color_to_excel"))(css.attr(QX_NAME("get"))(property));
            return truthy(hex) ? from_hex(hex) : py::none();
        };
        py::object background = colour(QX_NAME("background-color"));
        py::object text = colour(QX_NAME("color"));
        // A cell has room for one style. Bold is tested last and so wins when both are declared.
        // Only the word "bold" counts: a font-weight of "700" leaves the style unset.
        py::object style = py::none();
        if (css.attr(QX_NAME("get"))(QX_NAME("font-style")).equal(py::str("italic"))) style = py::str("italic");
        if (css.attr(QX_NAME("get"))(QX_NAME("font-weight")).equal(py::str("bold"))) style = py::str("bold");
        py::object text_align = css.attr(QX_NAME("get"))(QX_NAME("text-align"));
        // The integers index the C++ grid, while the Python objects r and c go on indexing the
        // Python lists.
        Py_ssize_t ri = r.cast<Py_ssize_t>(), ci = c.cast<Py_ssize_t>();
        if (truthy(text_align)) align.at(ri).at(ci) = text_align;
        py::object row = rows[r];
        py::dict kwargs;
        qx::set_item(kwargs, QX_NAME("text_color"), text);
        qx::set_item(kwargs, QX_NAME("background_color"), background);
        qx::set_item(kwargs, QX_NAME("text_style"), style);
        // Reads the plain value and puts the wrapping cell in its place. An unset style is passed
        // as None, the same as the argument's default.
        row[c] = cell_cls(row[c], **kwargs);
    }
    // True when every entry equals the first: "right", "right" agrees, but "right", None does not,
    // so a single unaligned cell keeps the alignment off the header. An empty list also agrees,
    // hence the size tests before entry 0 is used.
    auto agree = [](const std::vector<py::object>& entries) {
        for (auto& e : entries)
            if (!e.equal(entries[0])) return false;
        return true;
    };
    // When no cell in the row is aligned, the entries agree on None, which is the value the header
    // already has.
    for (Py_ssize_t r = 0; r < n_rows; ++r)
        if (n_columns > 0 && agree(align[r])) row_headers[r].attr(QX_NAME("_align")) = align[r][0];
    // The grid is stored by rows, so each column is gathered first. Rows and columns are judged
    // separately: a table centred throughout sets the alignment on both kinds of header.
    for (Py_ssize_t c = 0; c < n_columns; ++c) {
        std::vector<py::object> column;
        for (Py_ssize_t r = 0; r < n_rows; ++r) column.push_back(align[r][c]);
        if (n_rows > 0 && agree(column)) column_headers[c].attr(QX_NAME("_align")) = column[0];
    }
    return py::make_tuple(rows, column_headers, row_headers);
}

// Builds a new sub-result from the current attributes on each access. Validation and serialization
// in the base class therefore work on different objects, and state that must carry over between
// them cannot be kept on the sub-result.
py::object TableResult_sub_results(const qx::Self& p) {
    py::handle self = p.self;
    return one(ns[QX_NAME("_TableSubResult")](self.attr(QX_NAME("data")), self.attr(QX_NAME("column_headers")),
                                              self.attr(QX_NAME("row_headers")),
                                              self.attr(QX_NAME("enable_sorting_and_filtering"))));
}

}  // namespace

// Defines the cell and header classes and fills the handles declared at the top, which member_of
// and serialize_header rely on.
void init_table_content(qx::Module& m) {
    py::handle datetime = qx::import<"datetime">();
    // None is listed as a member because an empty cell is allowed; typing turns it into NoneType.
    py::tuple members = py::make_tuple(qx::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyFloat_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyBool_Type)), datetime.attr("datetime"),
                                       datetime.attr("date"), py::none());
    m.attr("TableCellValue") = ns[QX_NAME("Union")][members];

    qx::Class cell(m, "TableCell");
    cell.def({"__init__", TableCell_init,
              ":param value: the value of the cell.\n:param text_color: colour of the text.\n"
              ":param background_color: colour of the background.\n:param text_style: 'bold' or 'italic'.\n"})
        .def({"_get_inferred_type", "(self) -> Optional['TableHeader._TYPE']", TableCell_inferred_type})
        .def({"_serialize", "(self) -> dict", TableCell_serialize});
    TableCell_cls = qx::keep(cell.build());
    // Records the methods as built, so that later code can tell them from overrides; this can only
    // happen once the class exists.
    TableCell_init_fn = qx::Own::found(TableCell_cls, QX_NAME("__init__"));
    TableCell_inferred_fn = qx::Own::found(TableCell_cls, QX_NAME("_get_inferred_type"));
    TableCell_serialize_fn = qx::Own::found(TableCell_cls, QX_NAME("_serialize"));
    py::handle object = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
    object_getattribute = qx::Own::found(object, QX_NAME("__getattribute__"));
    object_setattr = qx::Own::found(object, QX_NAME("__setattr__"));
    object_new = qx::Own::found(object, QX_NAME("__new__"));

    py::object Enum = ns[QX_NAME("Enum")];
    qx::Class header(m, "TableHeader");
    // The member names must match the array in member_of, and the values are the texts sent as
    // data_type. "mixed" is also written out literally in TableHeader_serialize, so the two must
    // stay equal.
    header.enumeration("_TYPE", Enum,
                       {{"STRING", py::str("string")},
                        {"NUMBER", py::str("number")},
                        {"BOOLEAN", py::str("boolean")},
                        {"DATE", py::str("date")},
                        {"MIXED", py::str("mixed")}});
    // TableHeader_init validates `align` against these values and its error text repeats them, so
    // a new alignment means changing both.
    header.enumeration("_ALIGN", Enum,
                       {{"CENTER", py::str("center")}, {"LEFT", py::str("left")}, {"RIGHT", py::str("right")}});
    // Maps the public argument names to the attributes where TableHeader_init stores them;
    // renaming such an attribute means updating this too.
    py::dict props;
    props["num_decimals"] = "_num_decimals";
    props["align"] = "_align";
    header.attr("_conflicting_props", props)
        .def({"__init__", TableHeader_init,
              ":param title: the text shown in the header.\n"
              ":param align: alignment of the values of the row or column: 'center', 'left' or 'right'.\n"
              ":param num_decimals: number of decimals shown for the numbers of the row or column.\n"})
        .def({"_serialize", TableHeader_serialize});
    TableHeader_cls = qx::keep(header.build());
    TableHeader_init_fn = qx::Own::found(TableHeader_cls, QX_NAME("__init__"));
    TableHeader_serialize_fn = qx::Own::found(TableHeader_cls, QX_NAME("_serialize"));
}

void init_table_result(qx::Module& m) {
    // _ViewResult must already be in the namespace at this point. The class replaces both base
    // properties that raise NotImplementedError: _view_type_name with a plain string and
    // _sub_results with a getter.
    qx::Class c(m, "TableResult", py::make_tuple(ns[QX_NAME("_ViewResult")]));
    c.doc(
         "::version(v14.13.0)\n\nContainer with the table that should be shown in a TableView: rows of values and\n"
         "TableCell objects, a pandas DataFrame, or a pandas Styler.\n\n"
         "Example::\n\n"
         "    @TableView('Table')\n"
         "    def table_view(self, params, **kwargs):\n"
         "        return TableResult([[1, 'a'], [2, 'b']], column_headers=['number', 'text'])\n")
        .attr("_view_type_name", py::str("table"))
        .def({"__init__", TableResult_init,
              ":param data: the rows, a pandas DataFrame or a pandas Styler.\n"
              ":param column_headers: texts or TableHeader objects, one per column (replace those of a frame).\n"
              ":param row_headers: texts or TableHeader objects, one per row (replace those of a frame).\n"
              ":param enable_sorting_and_filtering: None: enabled when every column holds values of one type;\n"
              "    True: enabled, and every column must hold values of one type; False: disabled.\n"})
        .def_static({"_convert_from_pandas_styler", TableResult_convert_from_pandas_styler})
        .property("_sub_results", TableResult_sub_results);
    // TableResult_init passes this handle to init_version, so it must be set before the first
    // instance is created.
    TableResult_cls = qx::keep(c.build());
}

}  // namespace views
