// The table part of results, `_TableSubResult`: its rows read into a grid of new lists with the
// JSON of plain values in place, the data types of columns and rows inferred from the cells, and
// the headers made and serialized.
#include "table_parts.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace views {
namespace {

using namespace tables;

// ---- _TableSubResult ----------------------------------------------------------------------

QX_SIGNATURE(TableSubResultInitParams,
             "(self, data: Sequence[Sequence[Union[TableCellValue, TableCell]]], "
             "column_headers: Optional[Sequence[Union[str, TableHeader]]], "
             "row_headers: Optional[Sequence[Union[str, TableHeader]]], "
             "enable_sorting_and_filtering: Optional[bool]) -> None");
py::object TableSubResult_init(const TableSubResultInitParams& p) {
    store_table(p.self, p.data, p.column_headers, p.row_headers, p.enable_sorting_and_filtering);
    return {};
}

// The members of TableHeader._TYPE and their values, read once per table.
struct Types {
    py::object member[MIXED + 1], value[MIXED + 1];
    Types() {
        for (int k = STRING; k <= MIXED; ++k) {
            member[k] = member_of(k);
            value[k] = enum_value(member[k]);
        }
    }
    int kind(py::handle m) const {
        if (m.is_none()) return NONE;
        for (int k = STRING; k <= MIXED; ++k)
            if (m.is(member[k])) return k;
        return OTHER;
    }
};

// The headers of one table. A plain text becomes a header object unless TableHeader is this
// module's class with its own constructor and serialization: then it stays a text, serialized as
// `TableHeader(text)` would be (a title, no styling).
struct Headers {
    std::vector<py::object> objects;  // null for a plain text
    std::vector<PyObject*> titles;    // the plain texts, held by `held`
    py::object held;
    Py_ssize_t size() const { return static_cast<Py_ssize_t>(objects.size()); }
    bool plain(Py_ssize_t i) const { return !objects[i]; }

    // Makes the header objects of the plain texts.
    void make_objects() {
        py::object header_cls = ns[QX_NAME("TableHeader")];
        for (size_t i = 0; i < objects.size(); ++i)
            if (!objects[i]) objects[i] = header_cls(qx::borrow(titles[i]));
    }
};

bool plain_headers_allowed(py::handle header_cls) {
    return header_cls.is(TableHeader_cls) && qx::class_keeps(header_cls, TableHeader_init_fn) &&
           qx::class_keeps(header_cls, TableHeader_serialize_fn);
}

Headers convert_headers(py::handle explicit_headers, Py_ssize_t count) {
    py::object header_cls = ns[QX_NAME("TableHeader")];
    bool plain = plain_headers_allowed(header_cls);
    Headers out;
    if (explicit_headers.is_none()) {
        out.held = py::str("");
        out.titles.assign(count, out.held.ptr());
        out.objects.resize(count);
        if (!plain)
            for (auto& header : out.objects) header = header_cls(out.held);
        return out;
    }
    py::object copy;
    py::tuple items = qx::snapshot(explicit_headers);
    out.held = items;
    for (py::handle item : items) {
        if (plain && PyUnicode_CheckExact(item.ptr())) {
            out.objects.emplace_back();
            out.titles.push_back(item.ptr());
        } else {
            if (py::isinstance(item, header_cls)) {
                if (!copy) copy = qx::lookup<"copy">("copy");
                out.objects.push_back(copy(item));
            } else {
                out.objects.push_back(header_cls(item));
            }
            out.titles.push_back(nullptr);
        }
    }
    return out;
}

// Styling of row headers that contradicts a column header is dropped, with a warning.
void drop_conflicting_styling(Headers& row_headers, Headers& column_headers) {
    py::object props = ns[QX_NAME("TableHeader")].attr(QX_NAME("_conflicting_props"));
    for (py::handle pair : qx::steal(PyMapping_Items(props.ptr()))) {  // a list: a strong snapshot
        Pair p = pair_of(pair);
        py::object name = p.key, attribute = p.value;
        // a plain-text header has no styling; any other attribute needs the objects
        bool styling = PyUnicode_Check(attribute.ptr()) &&
                       (PyUnicode_CompareWithASCIIString(attribute.ptr(), "_num_decimals") == 0 ||
                        PyUnicode_CompareWithASCIIString(attribute.ptr(), "_align") == 0);
        if (!styling) {
            row_headers.make_objects();
            column_headers.make_objects();
        }
        for (Py_ssize_t r = 0; r < row_headers.size(); ++r) {
            if (row_headers.plain(r)) continue;
            py::handle row_header = row_headers.objects[r];
            py::object mine = row_header.attr(attribute);
            if (!truthy(mine)) continue;
            bool conflict = false;
            for (const py::object& column_header : column_headers.objects) {
                if (!column_header) continue;
                py::object theirs = column_header.attr(attribute);
                if (truthy(theirs) && !mine.equal(theirs)) {
                    conflict = true;
                    break;
                }
            }
            if (!conflict) continue;
            qx::warn(PyExc_UserWarning, "Property " + qx::shown(name) + " in row header " +
                                            qx::repr(row_header.attr(QX_NAME("title"))) + " is conflicting with " +
                                            qx::shown(name) +
                                            " in one or more column headers. Styling of row header will be ignored");
            row_header.attr(attribute) = py::none();
        }
    }
}

// The data type of a row or column as the cells make it: a kind, and for a type object that is no
// member of TableHeader._TYPE (a TableCell subclass may return one) that object.
struct Typing {
    int kind;
    py::object other;

    void add(int cell, py::handle cell_type) {
        if (kind == NONE) {
            kind = cell;
            if (cell == OTHER) other = qx::borrow(cell_type);
        } else if (kind != cell) {
            kind = MIXED;
        }
    }
    py::object member(const Types& types) const { return kind == OTHER ? other : types.member[kind]; }
};

// The ISO texts of dates and naive datetimes of the built-in types, made once per value: their
// text depends on the fields alone.
class DateTexts {
  public:
    DateTexts() : slots_(64) {}
    ~DateTexts() {
        for (Slot& slot : slots_) Py_XDECREF(slot.text);
    }
    DateTexts(const DateTexts&) = delete;
    DateTexts& operator=(const DateTexts&) = delete;

    static bool cached(PyObject* v) {
        return PyDate_CheckExact(v) || (PyDateTime_CheckExact(v) && PyDateTime_DATE_GET_TZINFO(v) == Py_None);
    }
    // The text of a value for which `cached` holds; a borrowed reference.
    PyObject* text(PyObject* v) {
        uint64_t key = static_cast<uint64_t>(PyDateTime_GET_YEAR(v)) << 9 |
                       static_cast<uint64_t>(PyDateTime_GET_MONTH(v)) << 5 | PyDateTime_GET_DAY(v);
        if (PyDateTime_CheckExact(v)) {
            key = key << 17 | PyDateTime_DATE_GET_HOUR(v) << 12 | PyDateTime_DATE_GET_MINUTE(v) << 6 |
                  PyDateTime_DATE_GET_SECOND(v);
            key = key << 20 | PyDateTime_DATE_GET_MICROSECOND(v);
        } else {
            key |= uint64_t(1) << 63;
        }
        Slot* slot = find(key);
        if (slot->text) return slot->text;
        PyObject* text = isoformat(v);
        *slot = {key, text};
        if (++used_ * 2 > slots_.size()) grow();
        return text;
    }

  private:
    // v.isoformat(), written here: "YYYY-MM-DD", for a datetime "THH:MM:SS" and ".ffffff" where the
    // microseconds are not 0
    static PyObject* isoformat(PyObject* v) {
        char text[26];
        size_t n = 0;
        auto put = [&](int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10) text[n + i] = static_cast<char>('0' + value % 10);
            n += width;
        };
        auto sep = [&](char c) { text[n++] = c; };
        put(PyDateTime_GET_YEAR(v), 4), sep('-'), put(PyDateTime_GET_MONTH(v), 2), sep('-');
        put(PyDateTime_GET_DAY(v), 2);
        if (PyDateTime_CheckExact(v)) {
            sep('T'), put(PyDateTime_DATE_GET_HOUR(v), 2), sep(':'), put(PyDateTime_DATE_GET_MINUTE(v), 2), sep(':');
            put(PyDateTime_DATE_GET_SECOND(v), 2);
            if (int micro = PyDateTime_DATE_GET_MICROSECOND(v)) sep('.'), put(micro, 6);
        }
        PyObject* out = PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(n));
        if (!out) throw py::error_already_set();
        return out;
    }

    struct Slot {
        uint64_t key;
        PyObject* text;  // null: free
    };
    // open addressing with linear probing; the table is at most half full
    Slot* find(uint64_t key) {
        size_t mask = slots_.size() - 1;
        uint64_t hash = key * 0x9E3779B97F4A7C15ull;
        for (size_t i = (hash ^ hash >> 32) & mask;; i = (i + 1) & mask)
            if (!slots_[i].text || slots_[i].key == key) return &slots_[i];
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.text) *find(slot.key) = slot;
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// {"value": value}, with `key` the interned "value"
PyObject* value_json(PyObject* value, PyObject* key = QX_NAME("value").ptr()) {
    PyObject* d = PyDict_New();
    if (!d) throw py::error_already_set();
    if (PyDict_SetItem(d, key, value) < 0) {
        Py_DECREF(d);
        throw py::error_already_set();
    }
    return d;
}

// The kind of a value of the built-in types, which are never TableCell objects (TableCell derives
// from object alone); UNFIT for any other type.
int builtin_kind(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    if (t == &PyFloat_Type || t == &PyLong_Type) return NUMBER;
    if (t == &PyUnicode_Type) return STRING;
    if (v == Py_None) return NONE;
    if (t == &PyBool_Type) return BOOLEAN;
    if (PyDate_CheckExact(v) || PyDateTime_CheckExact(v)) return DATE;
    return UNFIT;
}

// A TableCell of the data at `index` (row * columns + column), with its value.
struct CellObject {
    size_t index;
    py::object value;
};

// True when `cls` is TableCell as the kit built it: its own constructor, type inference and JSON,
// its attributes plain instance attributes. A cell made of a plain value then needs no object: its
// type and JSON follow from the value.
bool pristine_cells(py::handle cls) {
    if (!cls.is(TableCell_cls)) return false;
    for (const qx::Own* own : {&TableCell_init_fn, &TableCell_inferred_fn, &TableCell_serialize_fn,
                               &object_getattribute, &object_setattr, &object_new})
        if (!qx::class_keeps(cls, *own)) return false;
    for (const qx::Name* name : {&QX_NAME("value"), &QX_NAME("text_color"), &QX_NAME("background_color"),
                                 &QX_NAME("_text_style"), &QX_NAME("__getattr__")})
        if (!qx::class_lacks(cls, *name)) return false;
    return true;
}

// The rows as new lists of `columns` items each, padded with None, with the JSON of each plain
// value in its place; TableCell objects, dates waiting for their text and values of unsupported
// types stay as they are.
struct Grid {
    py::list rows;
    std::vector<signed char> codes;  // one per cell, in reading order
    std::vector<CellObject> cells;   // in reading order
    std::vector<size_t> late;        // in reading order
};

// Dates of the built-in types take their text from `date_texts` on the way, unless `dates_wait`:
// then, as dates of other types (whose isoformat may be any code), they wait.
Grid read_grid(py::handle data, Py_ssize_t rows, Py_ssize_t columns, bool dates_wait, DateTexts& date_texts) {
    py::object cell_cls = ns[QX_NAME("TableCell")];
    // Plain values become objects of the cell class unless that is TableCell as built.
    bool builtins_plain = pristine_cells(cell_cls);
    PyObject* value_key = QX_NAME("value").ptr();
    Grid grid;
    grid.codes.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (py::handle row : data) {
        size_t first = grid.codes.size();
        py::object padded_row = qx::steal(new_row(columns));
        PyObject* padded = padded_row.ptr();
        Py_ssize_t n = 0;
        if (PyList_CheckExact(row.ptr()) || PyTuple_CheckExact(row.ptr())) {
            // no Python code runs while the items are taken
            PyObject** items = PySequence_Fast_ITEMS(row.ptr());
            for (Py_ssize_t size = PySequence_Fast_GET_SIZE(row.ptr()); n < size && n < columns; ++n) {
                Py_INCREF(items[n]);
                PyList_SET_ITEM(padded, n, items[n]);
            }
        } else {
            for (py::handle item : row) {
                if (n == columns) break;
                PyList_SET_ITEM(padded, n++, qx::borrow(item).release().ptr());
            }
        }
        for (; n < columns; ++n) PyList_SET_ITEM(padded, n, py::none().release().ptr());
        if (PyList_Append(grid.rows.ptr(), padded) < 0) throw py::error_already_set();
        for (Py_ssize_t c = 0; c < columns; ++c) {
            PyObject* item = PyList_GET_ITEM(padded, c);
            int code = builtins_plain ? builtin_kind(item) : UNFIT;
            if (code == UNFIT) {
                if (py::isinstance(item, cell_cls)) {
                    grid.cells.push_back({first + c, py::handle(item).attr(QX_NAME("value"))});
                    code = CELL;
                } else if (!builtins_plain) {
                    py::object cell = cell_cls(py::handle(item));
                    grid.cells.push_back({first + c, qx::borrow(item)});
                    PyList_SET_ITEM(padded, c, cell.release().ptr());
                    Py_DECREF(item);
                    code = CELL;
                } else {
                    code = value_kind(item);
                }
            }
            if (code == DATE && (dates_wait || !DateTexts::cached(item))) {
                code = LATE;
                grid.late.push_back(first + c);
            } else if (code < CELL) {
                PyList_SET_ITEM(padded, c, value_json(code == DATE ? date_texts.text(item) : item, value_key));
                Py_DECREF(item);
            }
            grid.codes.push_back(static_cast<signed char>(code));
        }
    }
    return grid;
}

// How a TableCell object of the grid answers `_get_inferred_type` and `_serialize`: through its
// methods, or, for a cell of TableCell as built that sets neither on itself, in C++.
bool own_cell(py::handle cell, bool pristine) {
    return pristine && Py_TYPE(cell.ptr()) == reinterpret_cast<PyTypeObject*>(TableCell_cls.ptr()) &&
           !qx::shadowed(cell, {&QX_NAME("_get_inferred_type"), &QX_NAME("_serialize")});
}

// The column types, then the row types, each pass over the cells in reading order; TableCell
// objects give theirs by `_get_inferred_type`, asked once per pass. With `strict`, a mixed column
// raises ValueError at its first cell of another type; else it turns `flag` False.
void infer_types(const Grid& grid, Py_ssize_t columns, const Types& types, bool strict, py::object& flag,
                 std::vector<Typing>& column_type, std::vector<Typing>& row_type) {
    Py_ssize_t rows = PyList_GET_SIZE(grid.rows.ptr());
    // whether TableCell is as built, asked again after each call of app code
    bool pristine = pristine_cells(TableCell_cls);
    auto cell_kind = [&](py::handle cell, py::object& cell_type) {
        if (own_cell(cell, pristine)) return kind_of(cell.attr(QX_NAME("value")));
        {
            qx::GcResume app;
            cell_type = cell.attr(QX_NAME("_get_inferred_type"))();
        }
        pristine = pristine_cells(TableCell_cls);
        return types.kind(cell_type);
    };
    for (int pass = 0; pass < 2; ++pass) {
        size_t next_cell = 0, index = 0;
        for (Py_ssize_t r = 0; r < rows; ++r)
            for (Py_ssize_t c = 0; c < columns; ++c, ++index) {
                // grid.rows is the kit's own list, out of reach of the Python code called below
                auto item = [&]() { return py::handle(PyList_GET_ITEM(PyList_GET_ITEM(grid.rows.ptr(), r), c)); };
                int code = grid.codes[index], kind = code;
                py::object cell_type;
                if (code == CELL) {
                    kind = cell_kind(item(), cell_type);
                    ++next_cell;
                } else if (code == UNFIT) {
                    kind = kind_of(item());
                } else if (code == LATE) {
                    kind = DATE;
                }
                if (kind == NONE) continue;
                if (pass == 1) {
                    row_type[r].add(kind, cell_type);
                    continue;
                }
                Typing& column = column_type[c];
                if (column.kind == NONE) {
                    column.add(kind, cell_type);
                } else if (column.kind != kind) {
                    if (strict) {
                        py::handle value =
                            code == CELL   ? py::handle(grid.cells[next_cell - 1].value)
                            : code == LATE ? item()
                                           : py::handle(PyDict_GetItemWithError(item().ptr(), QX_NAME("value").ptr()));
                        if (!value) throw py::error_already_set();
                        py::object column_type_value = column.kind < OTHER
                                                           ? py::object(py::str(KIND_VALUES[column.kind]))
                                                           : column.other.attr(QX_NAME("value"));
                        qx::raise(PyExc_ValueError,
                                  "value " + qx::repr(value) + " is of type " + qx::shown(py::type::handle_of(value)) +
                                      ", whereas the column is of type " + qx::repr(column_type_value) +
                                      ". Mixed-type columns are not allowed with enable_sorting_and_filtering=True");
                    }
                    column.kind = MIXED;
                    flag = py::bool_(false);
                }
            }
    }
}

// What `TableHeader(title)._serialize(column_index=column_index)` gives, the header's data type
// set to `type`.
py::object plain_header_json(PyObject* title, const Typing& type, const Types& types, py::handle column_index) {
    py::dict json;
    qx::set_item(json, QX_NAME("data_type"),
                 type.kind == NONE    ? qx::borrow(QX_NAME("mixed"))
                 : type.kind == OTHER ? type.other.attr(QX_NAME("value"))
                                      : types.value[type.kind]);
    bool titled = PyUnicode_GET_LENGTH(title) > 0;
    if (!column_index.is_none()) qx::set_item(json, QX_NAME("id"), header_id(column_index, title, titled));
    if (titled) qx::set_item(json, QX_NAME("title"), title);
    return json;
}

// The JSON of the TableCell objects and of the waiting dates, in reading order.
void finish_cells(Grid& grid, Py_ssize_t columns) {
    bool pristine = pristine_cells(TableCell_cls);
    for (size_t i = 0, j = 0; i < grid.cells.size() || j < grid.late.size();) {
        bool cell = j == grid.late.size() || (i < grid.cells.size() && grid.cells[i].index < grid.late[j]);
        size_t index = cell ? grid.cells[i++].index : grid.late[j++];
        PyObject* row = PyList_GET_ITEM(grid.rows.ptr(), index / columns);
        py::handle item = PyList_GET_ITEM(row, index % columns);
        py::object json;
        if (!cell) {
            json = qx::steal(value_json(item.attr(QX_NAME("isoformat"))().ptr()));
        } else if (own_cell(item, pristine)) {
            json = TableCell_serialize({item});
        } else {
            {
                qx::GcResume app;
                json = item.attr(QX_NAME("_serialize"))();
            }
            pristine = pristine_cells(TableCell_cls);
        }
        if (PyList_SetItem(row, index % columns, json.release().ptr()) < 0) throw py::error_already_set();
    }
}

py::object TableSubResult_serialize(const qx::Self& p) {
    py::handle self = p.self;
    qx::datetime_api();
    qx::GcPause pause;  // a dictionary per cell
    py::object enable = self.attr(QX_NAME("enable_sorting_and_filtering"));
    py::object flag = enable.is_none() ? py::object(py::bool_(true)) : enable;
    py::object data = self.attr(QX_NAME("data"));
    bool strict = truthy(enable);

    // columns: the longest row; a table without rows has none
    Py_ssize_t columns = 0, rows_seen = 0;
    for (py::handle row : data) {
        Py_ssize_t n = py::len(row);
        columns = std::max(columns, n);
        ++rows_seen;
    }
    DateTexts date_texts;
    Grid grid = read_grid(data, rows_seen, columns, strict, date_texts);
    Py_ssize_t rows = static_cast<Py_ssize_t>(grid.rows.size());

    Headers row_headers = convert_headers(self.attr(QX_NAME("row_headers")), rows);
    Headers column_headers = convert_headers(self.attr(QX_NAME("column_headers")), columns);
    if (column_headers.size() != columns)
        qx::raise(PyExc_ValueError, std::to_string(column_headers.size()) + " column headers provided, but data has " +
                                        std::to_string(columns) + " columns");
    if (row_headers.size() != rows)
        qx::raise(PyExc_ValueError, std::to_string(row_headers.size()) + " row headers provided, but data has " +
                                        std::to_string(rows) + " rows");
    drop_conflicting_styling(row_headers, column_headers);

    Types types;
    std::vector<Typing> column_type(columns), row_type(rows);
    for (Py_ssize_t c = 0; c < columns; ++c) {
        column_type[c].kind = NONE;
        if (column_headers.plain(c)) continue;
        py::object start = column_headers.objects[c].attr(QX_NAME("_data_type"));
        column_type[c] = {types.kind(start), start};
    }
    for (Py_ssize_t r = 0; r < rows; ++r) {
        row_type[r].kind = NONE;
        if (row_headers.plain(r)) continue;
        py::object start = row_headers.objects[r].attr(QX_NAME("_data_type"));
        row_type[r] = {types.kind(start), start};
    }
    std::vector<int> column_start(columns), row_start(rows);
    for (Py_ssize_t c = 0; c < columns; ++c) column_start[c] = column_type[c].kind;
    for (Py_ssize_t r = 0; r < rows; ++r) row_start[r] = row_type[r].kind;
    infer_types(grid, columns, types, strict, flag, column_type, row_type);
    for (Py_ssize_t c = 0; c < columns; ++c)
        if (!column_headers.plain(c) && column_type[c].kind != column_start[c])
            column_headers.objects[c].attr(QX_NAME("_data_type")) = column_type[c].member(types);
    for (Py_ssize_t r = 0; r < rows; ++r)
        if (!row_headers.plain(r) && row_type[r].kind != row_start[r])
            row_headers.objects[r].attr(QX_NAME("_data_type")) = row_type[r].member(types);
    finish_cells(grid, columns);

    py::object out_columns = qx::steal(PyList_New(columns));
    for (Py_ssize_t c = 0; c < columns; ++c) {
        py::int_ index(c);
        py::object json = column_headers.plain(c)
                              ? plain_header_json(column_headers.titles[c], column_type[c], types, index)
                              : serialize_header(column_headers.objects[c], index);
        PyList_SET_ITEM(out_columns.ptr(), c, json.release().ptr());
    }
    py::object out_rows = qx::steal(PyList_New(rows));
    for (Py_ssize_t r = 0; r < rows; ++r) {
        py::object json = row_headers.plain(r)
                              ? plain_header_json(row_headers.titles[r], row_type[r], types, py::none())
                              : serialize_header(row_headers.objects[r], py::none());
        PyList_SET_ITEM(out_rows.ptr(), r, json.release().ptr());
    }
    py::dict out;
    qx::set_item(out, QX_NAME("data"), grid.rows);
    qx::set_item(out, QX_NAME("column_headers"), out_columns);
    qx::set_item(out, QX_NAME("row_headers"), out_rows);
    qx::set_item(out, QX_NAME("enable_sorting_and_filtering"), flag);
    return out;
}

}  // namespace

void init_table_sub_result(qx::Module& m) {
    qx::Class c(m, "_TableSubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("table"))
        .def({"__init__", TableSubResult_init})
        .def({"_serialize", "(self) -> dict", TableSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, unchanged});
    c.build();
}

}  // namespace views
