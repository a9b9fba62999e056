// Table view content: TableCell, TableHeader, the table part of results and TableResult with its
// conversion of data frames and styled data frames.
#include "module.h"

#include <datetime.h>

#include <vector>

namespace views {
namespace {


// Data types, in the order of the members of TableHeader._TYPE.
enum Kind { NONE = -1, STRING = 0, NUMBER = 1, BOOLEAN = 2, DATE = 3, MIXED = 4, OTHER = 5 };
const char* const KIND_VALUES[] = {"string", "number", "boolean", "date", "mixed"};

py::handle TableHeader_cls;

py::object member_of(int kind) {
    static const char* const NAMES[] = {"STRING", "NUMBER", "BOOLEAN", "DATE", "MIXED"};
    return TableHeader_cls.attr(QX_NAME("_TYPE")).attr(NAMES[kind]);
}

void datetime_api() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
}

bool is_date(py::handle v) {
    datetime_api();
    return PyDate_Check(v.ptr());
}

// The data type of a plain value; None: NONE.
int kind_of(py::handle value) {
    PyObject* v = value.ptr();
    if (v == Py_None) return NONE;
    if (PyBool_Check(v)) return BOOLEAN;
    if (PyUnicode_Check(v)) return STRING;
    if (PyLong_Check(v) || PyFloat_Check(v)) return NUMBER;
    if (is_date(value)) return DATE;
    throw py::value_error("value " + qx::repr(value) + " is of unsupported type " +
                          qx::str(py::type::handle_of(value)));
}

// The kind of a `_TYPE` member (or None); anything else counts as a type of its own.
int kind_of_member(py::handle member) {
    if (member.is_none()) return NONE;
    for (int k = STRING; k <= MIXED; ++k)
        if (member.is(member_of(k))) return k;
    return OTHER;
}

py::object cell_value_json(py::handle value) {
    if (is_date(value)) return value.attr(QX_NAME("isoformat"))();
    return qx::borrow(value);
}

// ---- TableCell ----------------------------------------------------------------------------

py::object TableCell_init(qx::Args a) {
    if (truthy(a[4]) && !(PyUnicode_Check(a[4].ptr()) && (qx::str(a[4]) == "bold" || qx::str(a[4]) == "italic")))
        throw py::value_error("text_style must be either 'bold' or 'italic'");
    py::handle self = a[0];
    self.attr(QX_NAME("value")) = a[1];
    self.attr(QX_NAME("text_color")) = a[2];
    self.attr(QX_NAME("background_color")) = a[3];
    self.attr(QX_NAME("_text_style")) = a[4];
    return {};
}

py::object TableCell_inferred_type(qx::Args a) {
    int kind = kind_of(a[0].attr(QX_NAME("value")));
    return kind == NONE ? py::none() : member_of(kind);
}

py::object TableCell_serialize(qx::Args a) {
    py::handle self = a[0];
    py::dict out;
    qx::set_item(out, QX_NAME("value"), cell_value_json(self.attr(QX_NAME("value"))));
    py::object text = self.attr(QX_NAME("text_color")), background = self.attr(QX_NAME("background_color")),
               style = self.attr(QX_NAME("_text_style"));
    if (truthy(text)) qx::set_item(out, QX_NAME("text_color"), text.attr(QX_NAME("hex")));
    if (truthy(background)) qx::set_item(out, QX_NAME("background_color"), background.attr(QX_NAME("hex")));
    if (truthy(style)) qx::set_item(out, QX_NAME("text_style"), style);
    return out;
}

// ---- TableHeader --------------------------------------------------------------------------

py::object TableHeader_init(qx::Args a) {
    py::handle self = a[0];
    self.attr(QX_NAME("title")) = a[1];
    self.attr(QX_NAME("_data_type")) = py::none();
    if (!a.is_none(3) && truthy(qx::steal(PyObject_RichCompare(a[3].ptr(), py::int_(0).ptr(), Py_LT))))
        throw py::value_error("num_decimals must be > 0");
    self.attr(QX_NAME("_num_decimals")) = a[3];
    py::object align = py::none();
    if (truthy(a[2])) {
        try {
            align = self.attr(QX_NAME("_ALIGN"))(a[2]).attr(QX_NAME("value"));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
            qx::raise_from(PyExc_ValueError, "align must be 'center', 'left' or 'right'", py::none());
        }
    }
    self.attr(QX_NAME("_align")) = align;
    return {};
}

py::object TableHeader_serialize(qx::Args a) {
    py::handle self = a[0], column_index = a[1];
    py::object data_type = self.attr(QX_NAME("_data_type")), title = self.attr(QX_NAME("title")), align = self.attr(QX_NAME("_align")),
               decimals = self.attr(QX_NAME("_num_decimals"));
    py::dict out;
    out["data_type"] = data_type.is_none() ? py::object(py::str("mixed")) : py::object(data_type.attr(QX_NAME("value")));
    if (!column_index.is_none()) {
        py::str text(qx::str(column_index) + (truthy(title) ? qx::str(title) : std::string()));
        out["id"] = qx::lookup("hashlib", "md5")(text.attr("encode")("utf-8")).attr("hexdigest")();
    }
    if (truthy(title)) out["title"] = title;
    if (truthy(align)) out["align"] = align;
    if (!decimals.is_none()) out["num_decimals"] = decimals;
    return out;
}

// ---- _TableSubResult ----------------------------------------------------------------------

py::object TableSubResult_init(qx::Args a) {
    store(a, 1, {&QX_NAME("data"), &QX_NAME("column_headers"), &QX_NAME("row_headers"), &QX_NAME("enable_sorting_and_filtering")});
    return {};
}

py::list convert_headers(py::handle explicit_headers, Py_ssize_t count) {
    py::object header_cls = global(QX_NAME("TableHeader"));
    py::list out;
    if (explicit_headers.is_none()) {
        for (Py_ssize_t i = 0; i < count; ++i) out.append(header_cls(""));
        return out;
    }
    py::object copy = qx::lookup("copy", "copy");
    for (py::handle item : explicit_headers)
        out.append(is_instance(item, header_cls) ? copy(item) : header_cls(item));
    return out;
}

struct Cell {
    py::object object;  // a TableCell, or null for a plain value
    py::object value;   // the plain value (or the cell's value)
    int kind;
};

py::object TableSubResult_serialize(qx::Args a) {
    py::handle self = a[0];
    py::object enable = self.attr(QX_NAME("enable_sorting_and_filtering"));
    py::object flag = enable.is_none() ? py::object(py::bool_(true)) : enable;
    py::object data = self.attr(QX_NAME("data"));

    // columns: the longest row; a table without rows has none
    Py_ssize_t columns = 0;
    for (py::handle row : data) {
        Py_ssize_t n = PyObject_Length(row.ptr());
        if (n < 0) throw py::error_already_set();
        columns = std::max(columns, n);
    }
    py::object cell_cls = global(QX_NAME("TableCell"));
    std::vector<std::vector<Cell>> grid;
    for (py::handle row : data) {
        std::vector<Cell> cells;
        cells.reserve(columns);
        for (py::handle item : row) {
            if (is_instance(item, cell_cls)) cells.push_back({qx::borrow(item), item.attr(QX_NAME("value")), NONE});
            else cells.push_back({py::object(), qx::borrow(item), NONE});
        }
        while (static_cast<Py_ssize_t>(cells.size()) < columns) cells.push_back({py::object(), py::none(), NONE});
        grid.push_back(std::move(cells));
    }
    Py_ssize_t rows = static_cast<Py_ssize_t>(grid.size());

    py::list row_headers = convert_headers(self.attr(QX_NAME("row_headers")), rows);
    py::list column_headers = convert_headers(self.attr(QX_NAME("column_headers")), columns);
    if (static_cast<Py_ssize_t>(column_headers.size()) != columns)
        throw py::value_error(std::to_string(column_headers.size()) + " column headers provided, but data has " +
                              std::to_string(columns) + " columns");
    if (static_cast<Py_ssize_t>(row_headers.size()) != rows)
        throw py::value_error(std::to_string(row_headers.size()) + " row headers provided, but data has " +
                              std::to_string(rows) + " rows");

    // styling of row headers that contradicts a column header is dropped
    py::object props = global(QX_NAME("TableHeader")).attr(QX_NAME("_conflicting_props"));
    for (py::handle pair : props.attr("items")()) {
        Pair p = pair_of(pair);
        py::object name = p.key, attribute = p.value;
        for (py::handle row_header : row_headers) {
            py::object mine = row_header.attr(attribute);
            if (!truthy(mine)) continue;
            bool conflict = false;
            for (py::handle column_header : column_headers) {
                py::object theirs = column_header.attr(attribute);
                if (truthy(theirs) && !mine.equal(theirs)) {
                    conflict = true;
                    break;
                }
            }
            if (!conflict) continue;
            qx::warn(PyExc_UserWarning, "Property " + qx::str(name) + " in row header " +
                                            qx::repr(row_header.attr(QX_NAME("title"))) + " is conflicting with " +
                                            qx::str(name) +
                                            " in one or more column headers. Styling of row header will be ignored");
            row_header.attr(attribute) = py::none();
        }
    }

    // column types, then row types
    std::vector<int> column_kind(columns), row_kind(rows);
    for (Py_ssize_t c = 0; c < columns; ++c) column_kind[c] = kind_of_member(column_headers[c].attr(QX_NAME("_data_type")));
    for (Py_ssize_t r = 0; r < rows; ++r) row_kind[r] = kind_of_member(row_headers[r].attr(QX_NAME("_data_type")));
    std::vector<int> column_start = column_kind, row_start = row_kind;
    bool strict = truthy(enable);
    for (Py_ssize_t r = 0; r < rows; ++r) {
        for (Py_ssize_t c = 0; c < columns; ++c) {
            Cell& cell = grid[r][c];
            cell.kind = cell.object ? kind_of_member(cell.object.attr(QX_NAME("_get_inferred_type"))()) : kind_of(cell.value);
            if (cell.kind == NONE) continue;
            int& kind = column_kind[c];
            if (kind == NONE) {
                kind = cell.kind;
            } else if (kind != cell.kind) {
                if (strict)
                    throw py::value_error("value " + qx::repr(cell.value) + " is of type " +
                                          qx::str(py::type::handle_of(cell.value)) + ", whereas the column is of type " +
                                          qx::repr(kind < OTHER ? py::object(py::str(KIND_VALUES[kind]))
                                                                : py::object(column_headers[c].attr(QX_NAME("_data_type")))) +
                                          ". Mixed-type columns are not allowed with enable_sorting_and_filtering=True");
                kind = MIXED;
                flag = py::bool_(false);
            }
        }
    }
    for (Py_ssize_t r = 0; r < rows; ++r)
        for (Py_ssize_t c = 0; c < columns; ++c) {
            int cell = grid[r][c].kind;
            if (cell == NONE) continue;
            if (row_kind[r] == NONE) row_kind[r] = cell;
            else if (row_kind[r] != cell) row_kind[r] = MIXED;
        }
    for (Py_ssize_t c = 0; c < columns; ++c)
        if (column_kind[c] != column_start[c]) column_headers[c].attr(QX_NAME("_data_type")) = member_of(column_kind[c]);
    for (Py_ssize_t r = 0; r < rows; ++r)
        if (row_kind[r] != row_start[r]) row_headers[r].attr(QX_NAME("_data_type")) = member_of(row_kind[r]);

    // cells: a plain value serializes as a cell made from it would
    py::list out_data;
    for (auto& cells : grid) {
        py::list out_row(columns);
        for (Py_ssize_t c = 0; c < columns; ++c) {
            Cell& cell = cells[c];
            py::object json;
            if (cell.object) {
                json = cell.object.attr(QX_NAME("_serialize"))();
            } else {
                py::dict d;
                qx::set_item(d, QX_NAME("value"), cell.kind == DATE ? cell_value_json(cell.value) : cell.value);
                json = std::move(d);
            }
            PyList_SET_ITEM(out_row.ptr(), c, json.release().ptr());
        }
        out_data.append(out_row);
    }
    py::list out_columns, out_rows;
    py::dict by_index;
    for (Py_ssize_t c = 0; c < columns; ++c) {
        qx::set_item(by_index, QX_NAME("column_index"), py::int_(c));
        out_columns.append(column_headers[c].attr(QX_NAME("_serialize"))(**by_index));
    }
    qx::set_item(by_index, QX_NAME("column_index"), py::none());
    for (py::handle header : row_headers) out_rows.append(header.attr(QX_NAME("_serialize"))(**by_index));
    py::dict out;
    qx::set_item(out, QX_NAME("data"), out_data);
    qx::set_item(out, QX_NAME("column_headers"), out_columns);
    qx::set_item(out, QX_NAME("row_headers"), out_rows);
    qx::set_item(out, QX_NAME("enable_sorting_and_filtering"), flag);
    return out;
}

// ---- TableResult --------------------------------------------------------------------------

py::handle TableResult_cls;

// The rows of a data frame with NaN as None, and the text of its column and index labels.
py::object frame_rows(py::handle frame) {
    py::dict nan;
    qx::set_item(nan, py::float_(NAN), py::none());
    return frame.attr(QX_NAME("replace"))(nan).attr(QX_NAME("values")).attr(QX_NAME("tolist"))();
}

py::list label_texts(py::handle labels) {
    py::list out;
    for (py::handle label : labels.attr(QX_NAME("tolist"))()) out.append(py::str(label));
    return out;
}

py::object import_or_none(const char* module, const char* name) {
    try {
        py::object m = qx::import_module(module);
        return name ? py::object(m.attr(name)) : m;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return py::none();
    }
}

py::object TableResult_init(qx::Args a) {
    py::handle self = a[0];
    init_version(TableResult_cls, self);
    py::object data = a.object(1), column_headers = a.object(2), row_headers = a.object(3);
    if (!is_instance(data, qx::lookup("collections.abc", "Sequence"))) {
        py::object pandas = import_or_none("pandas", nullptr);
        py::object styler = import_or_none("pandas.io.formats.style", "Styler");
        if (!styler.is_none() && is_instance(data, styler)) {
            py::object converted = self.attr(QX_NAME("_convert_from_pandas_styler"))(data);
            py::tuple parts = py::reinterpret_steal<py::tuple>(PySequence_Tuple(converted.ptr()));
            if (!parts) throw py::error_already_set();
            if (parts.size() != 3)
                throw py::value_error(parts.size() > 3 ? "too many values to unpack (expected 3)"
                                                       : "not enough values to unpack (expected 3, got " +
                                                             std::to_string(parts.size()) + ")");
            data = parts[0];
            if (column_headers.is_none()) column_headers = parts[1];
            if (row_headers.is_none()) row_headers = parts[2];
        } else if (!pandas.is_none() && is_instance(data, pandas.attr("DataFrame"))) {
            py::object frame = data;
            data = frame_rows(frame);
            if (column_headers.is_none()) column_headers = label_texts(frame.attr(QX_NAME("columns")));
            if (row_headers.is_none()) row_headers = label_texts(frame.attr(QX_NAME("index")));
        }
    }
    self.attr(QX_NAME("data")) = data;
    self.attr(QX_NAME("column_headers")) = column_headers;
    self.attr(QX_NAME("row_headers")) = row_headers;
    self.attr(QX_NAME("enable_sorting_and_filtering")) = a[4];
    return {};
}

py::object TableResult_convert_from_pandas_styler(qx::Args a) {
    py::object converter_cls = qx::lookup("pandas.io.formats.excel", "CSSToExcelConverter");
    py::object frame = a[0].attr(QX_NAME("data"));
    py::list rows = frame_rows(frame);
    py::object header_cls = global(QX_NAME("TableHeader")), cell_cls = global(QX_NAME("TableCell")), from_hex = global(QX_NAME("Color")).attr(QX_NAME("from_hex"));
    py::list column_headers, row_headers;
    for (py::handle label : label_texts(frame.attr(QX_NAME("columns")))) column_headers.append(header_cls(label));
    for (py::handle label : label_texts(frame.attr(QX_NAME("index")))) row_headers.append(header_cls(label));
    Py_ssize_t n_rows = row_headers.size(), n_columns = column_headers.size();
    std::vector<std::vector<py::object>> align(n_rows, std::vector<py::object>(n_columns, py::none()));
    py::object ctx = a[0].attr(QX_NAME("_compute"))().attr(QX_NAME("ctx"));
    for (py::handle pair : ctx.attr("items")()) {
        Pair p = pair_of(pair);
        py::object position = p.key, declarations = p.value;
        py::object r = position[py::int_(0)], c = position[py::int_(1)];
        py::dict css;
        for (py::handle declaration : declarations) qx::set_item(css, declaration[py::int_(0)], declaration[py::int_(1)]);
        auto colour = [&](const char* property) -> py::object {
            py::object hex = converter_cls().attr(QX_NAME("color_to_excel"))(css.attr("get")(property));
            return truthy(hex) ? from_hex(hex) : py::none();
        };
        py::object background = colour("background-color");
        py::object text = colour("color");
        py::object style = py::none();
        if (css.attr("get")("font-style").equal(py::str("italic"))) style = py::str("italic");
        if (css.attr("get")("font-weight").equal(py::str("bold"))) style = py::str("bold");
        py::object text_align = css.attr("get")("text-align");
        Py_ssize_t ri = r.cast<Py_ssize_t>(), ci = c.cast<Py_ssize_t>();
        if (truthy(text_align)) align.at(ri).at(ci) = text_align;
        py::object row = rows[r];
        py::dict kwargs;
        qx::set_item(kwargs, QX_NAME("text_color"), text);
        qx::set_item(kwargs, QX_NAME("background_color"), background);
        qx::set_item(kwargs, QX_NAME("text_style"), style);
        row[c] = cell_cls(row[c], **kwargs);
    }
    auto agree = [](const std::vector<py::object>& entries) {
        for (auto& e : entries)
            if (!e.equal(entries[0])) return false;
        return true;
    };
    for (Py_ssize_t r = 0; r < n_rows; ++r)
        if (n_columns > 0 && agree(align[r])) row_headers[r].attr(QX_NAME("_align")) = align[r][0];
    for (Py_ssize_t c = 0; c < n_columns; ++c) {
        std::vector<py::object> column;
        for (Py_ssize_t r = 0; r < n_rows; ++r) column.push_back(align[r][c]);
        if (n_rows > 0 && agree(column)) column_headers[c].attr(QX_NAME("_align")) = column[0];
    }
    return py::make_tuple(rows, column_headers, row_headers);
}

py::object TableResult_sub_results(qx::Args a) {
    py::handle self = a[0];
    return one(global(QX_NAME("_TableSubResult"))(self.attr(QX_NAME("data")), self.attr(QX_NAME("column_headers")), self.attr(QX_NAME("row_headers")),
                                         self.attr(QX_NAME("enable_sorting_and_filtering"))));
}

}  // namespace

void init_table_content(qx::Module& m) {
    py::handle datetime = qx::import("datetime");
    py::tuple members = py::make_tuple(qx::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyFloat_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                       qx::borrow(reinterpret_cast<PyObject*>(&PyBool_Type)),
                                       datetime.attr("datetime"), datetime.attr("date"), py::none());
    m.attr("TableCellValue") = global(QX_NAME("Union"))[members];

    qx::Class cell(m, "TableCell");
    cell.def({"__init__",
              "(self, value: TableCellValue, *, text_color: Color = None, background_color: Color = None, "
              "text_style: Literal['bold', 'italic'] = None) -> None",
              TableCell_init,
              ":param value: the value of the cell.\n:param text_color: colour of the text.\n"
              ":param background_color: colour of the background.\n:param text_style: 'bold' or 'italic'.\n"})
        .def({"_get_inferred_type", "(self) -> Optional['TableHeader._TYPE']", TableCell_inferred_type})
        .def({"_serialize", "(self) -> dict", TableCell_serialize});
    cell.build();

    py::object Enum = global(QX_NAME("Enum"));
    qx::Class header(m, "TableHeader");
    header.enumeration("_TYPE", Enum,
                       {{"STRING", py::str("string")}, {"NUMBER", py::str("number")}, {"BOOLEAN", py::str("boolean")},
                        {"DATE", py::str("date")}, {"MIXED", py::str("mixed")}});
    header.enumeration("_ALIGN", Enum, {{"CENTER", py::str("center")}, {"LEFT", py::str("left")}, {"RIGHT", py::str("right")}});
    py::dict props;
    props["num_decimals"] = "_num_decimals";
    props["align"] = "_align";
    header.attr("_conflicting_props", props)
        .def({"__init__",
              "(self, title: str, *, align: Literal['center', 'left', 'right'] = None, num_decimals: int = None) -> None",
              TableHeader_init,
              ":param title: the text shown in the header.\n"
              ":param align: alignment of the values of the row or column: 'center', 'left' or 'right'.\n"
              ":param num_decimals: number of decimals shown for the numbers of the row or column.\n"})
        .def({"_serialize", "(self, *, column_index: Optional[int]) -> dict", TableHeader_serialize});
    TableHeader_cls = qx::keep(header.build());
}

void init_table_sub_result(qx::Module& m) {
    qx::Class c(m, "_TableSubResult", py::make_tuple(global(QX_NAME("_SubResult"))));
    c.attr("_type", py::str("table"))
        .def({"__init__",
              "(self, data: Sequence[Sequence[Union[TableCellValue, TableCell]]], "
              "column_headers: Optional[Sequence[Union[str, TableHeader]]], "
              "row_headers: Optional[Sequence[Union[str, TableHeader]]], "
              "enable_sorting_and_filtering: Optional[bool]) -> None",
              TableSubResult_init})
        .def({"_serialize", "(self) -> dict", TableSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, unchanged});
    c.build();
}

void init_table_result(qx::Module& m) {
    qx::Class c(m, "TableResult", py::make_tuple(global(QX_NAME("_ViewResult"))));
    c.doc("::version(v14.13.0)\n\nContainer with the table that should be shown in a TableView: rows of values and\n"
          "TableCell objects, a pandas DataFrame, or a pandas Styler.\n\n"
          "Example::\n\n"
          "    @TableView('Table')\n"
          "    def table_view(self, params, **kwargs):\n"
          "        return TableResult([[1, 'a'], [2, 'b']], column_headers=['number', 'text'])\n")
        .attr("_view_type_name", py::str("table"))
        .def({"__init__",
              "(self, data: Union[Sequence[Sequence[Union[TableCellValue, TableCell]]], 'pd.DataFrame', 'Styler'], *, "
              "column_headers: Sequence[Union[str, TableHeader]] = None, "
              "row_headers: Sequence[Union[str, TableHeader]] = None, "
              "enable_sorting_and_filtering: bool = None) -> None",
              TableResult_init,
              ":param data: the rows, a pandas DataFrame or a pandas Styler.\n"
              ":param column_headers: texts or TableHeader objects, one per column (replace those of a frame).\n"
              ":param row_headers: texts or TableHeader objects, one per row (replace those of a frame).\n"
              ":param enable_sorting_and_filtering: None: enabled when every column holds values of one type;\n"
              "    True: enabled, and every column must hold values of one type; False: disabled.\n"})
        .def_static({"_convert_from_pandas_styler",
                     "(styler: 'Styler') -> Tuple[List[List[TableCellValue]], List[TableHeader], List[TableHeader]]",
                     TableResult_convert_from_pandas_styler})
        .property("_sub_results", TableResult_sub_results);
    TableResult_cls = qx::keep(c.build());
}

}  // namespace views
