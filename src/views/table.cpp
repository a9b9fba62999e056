// Table view content: TableCell, TableHeader, the table part of results and TableResult with its
// conversion of data frames and styled data frames.
#include "module.h"

#include <datetime.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace views {
namespace {

// Data types, in the order of the members of TableHeader._TYPE.
enum Kind { NONE = -1, STRING = 0, NUMBER = 1, BOOLEAN = 2, DATE = 3, MIXED = 4, OTHER = 5 };
// What a cell of the table holds until the types are known, besides the kind of a plain value
// (whose JSON is then made already).
enum Code { CELL = 16, LATE = 17, UNFIT = 18 };  // a TableCell; a date made after the types; an unsupported value
const char* const KIND_VALUES[] = {"string", "number", "boolean", "date", "mixed"};

py::handle TableCell_cls, TableHeader_cls;
// TableHeader's own __init__ and _serialize, as the class was built
qx::Own TableHeader_init_fn, TableHeader_serialize_fn;
// TableCell's own members, as the class was built
qx::Own TableCell_init_fn, TableCell_inferred_fn, TableCell_serialize_fn;
qx::Own object_getattribute, object_setattr, object_new;  // object's, which TableCell takes

py::object member_of(int kind) {
    static const qx::Name names[] = {qx::Name("STRING"), qx::Name("NUMBER"), qx::Name("BOOLEAN"), qx::Name("DATE"),
                                     qx::Name("MIXED")};
    return TableHeader_cls.attr(QX_NAME("_TYPE")).attr(names[kind]);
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

// The data type of a plain value (None: NONE), or UNFIT for an unsupported type.
int value_kind(PyObject* v) {
    if (v == Py_None) return NONE;
    if (PyBool_Check(v)) return BOOLEAN;
    if (PyUnicode_Check(v)) return STRING;
    if (PyLong_Check(v) || PyFloat_Check(v)) return NUMBER;
    if (PyDate_Check(v)) return DATE;
    return UNFIT;
}

// The data type of a plain value; ValueError for an unsupported type.
int kind_of(py::handle value) {
    datetime_api();
    int kind = value_kind(value.ptr());
    if (kind == UNFIT)
        qx::raise(PyExc_ValueError,
                  "value " + qx::repr(value) + " is of unsupported type " + qx::shown(py::type::handle_of(value)));
    return kind;
}

py::object cell_value_json(py::handle value) {
    if (is_date(value)) return value.attr(QX_NAME("isoformat"))();
    return qx::borrow(value);
}

// ---- TableCell ----------------------------------------------------------------------------

QX_SIGNATURE(TableCellInit, "(self, value: TableCellValue, *, text_color: Color = None, "
                            "background_color: Color = None, text_style: Literal['bold', 'italic'] = None) -> None");

py::object TableCell_init(const TableCellInit& p) {
    if (truthy(p.text_style) && !(PyUnicode_Check(p.text_style.ptr()) &&
                                  (qx::str(p.text_style) == "bold" || qx::str(p.text_style) == "italic")))
        qx::raise(PyExc_ValueError, "text_style must be either 'bold' or 'italic'");
    p.self.attr(QX_NAME("value")) = p.value;
    p.self.attr(QX_NAME("text_color")) = p.text_color;
    p.self.attr(QX_NAME("background_color")) = p.background_color;
    p.self.attr(QX_NAME("_text_style")) = p.text_style;
    return {};
}

py::object TableCell_inferred_type(const qx::Self& p) {
    int kind = kind_of(p.self.attr(QX_NAME("value")));
    return kind == NONE ? py::none() : member_of(kind);
}

py::object TableCell_serialize(const qx::Self& p) {
    py::handle self = p.self;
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

QX_SIGNATURE(TableHeaderInit, "(self, title: str, *, align: Literal['center', 'left', 'right'] = None, "
                              "num_decimals: int = None) -> None");

py::object TableHeader_init(const TableHeaderInit& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("title")) = p.title;
    self.attr(QX_NAME("_data_type")) = py::none();
    if (!p.num_decimals.is_none() &&
        truthy(qx::steal(PyObject_RichCompare(p.num_decimals.ptr(), py::int_(0).ptr(), Py_LT))))
        qx::raise(PyExc_ValueError, "num_decimals must be > 0");
    self.attr(QX_NAME("_num_decimals")) = p.num_decimals;
    py::object align = py::none();
    if (truthy(p.align)) {
        try {
            align = self.attr(QX_NAME("_ALIGN"))(p.align).attr(QX_NAME("value"));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
            qx::raise_from(PyExc_ValueError, "align must be 'center', 'left' or 'right'", py::none());
        }
    }
    self.attr(QX_NAME("_align")) = align;
    return {};
}

// The id of a column header: md5 of the UTF-8 bytes of f"{column_index}{title or ''}", `titled`
// the truth of the title.
py::object header_id(py::handle column_index, py::handle title, bool titled) {
    py::object text = qx::steal(PyObject_Str(column_index.ptr()));
    if (titled) text = qx::steal(PyUnicode_Concat(text.ptr(), qx::steal(PyObject_Str(title.ptr())).ptr()));
    py::handle md5 = QX_ONCE(qx::lookup("hashlib", "md5"));
    py::object digest = qx::steal(PyObject_CallOneArg(md5.ptr(), qx::steal(PyUnicode_AsUTF8String(text.ptr())).ptr()));
    return qx::steal(PyObject_CallMethodNoArgs(digest.ptr(), QX_NAME("hexdigest").ptr()));
}

QX_SIGNATURE(TableHeaderSerialize, "(self, *, column_index: Optional[int]) -> dict");

py::object TableHeader_serialize(const TableHeaderSerialize& p) {
    py::handle self = p.self, column_index = p.column_index;
    py::object data_type = self.attr(QX_NAME("_data_type")), title = self.attr(QX_NAME("title")),
               align = self.attr(QX_NAME("_align")), decimals = self.attr(QX_NAME("_num_decimals"));
    bool titled = truthy(title);
    py::dict out;
    qx::set_item(out, QX_NAME("data_type"),
                 data_type.is_none() ? qx::borrow(QX_NAME("mixed")) : enum_value(data_type));
    if (!column_index.is_none()) qx::set_item(out, QX_NAME("id"), header_id(column_index, title, titled));
    if (titled) qx::set_item(out, QX_NAME("title"), title);
    if (truthy(align)) qx::set_item(out, QX_NAME("align"), align);
    if (!decimals.is_none()) qx::set_item(out, QX_NAME("num_decimals"), decimals);
    return out;
}

// `header._serialize(column_index=column_index)`; the kit's own method (neither overridden nor
// shadowed) runs directly.
py::object serialize_header(py::handle header, py::handle column_index) {
    py::object method = qx::steal(PyObject_GetAttr(header.ptr(), QX_NAME("_serialize").ptr()));
    if (qx::bound_is_own(method, header, TableHeader_serialize_fn))
        return TableHeader_serialize({header, column_index});
    py::handle names = QX_ONCE(py::make_tuple(QX_NAME("column_index")));
    PyObject* args[] = {column_index.ptr()};
    return qx::steal(PyObject_Vectorcall(method.ptr(), args, 0, names.ptr()));
}

// ---- _TableSubResult ----------------------------------------------------------------------

// The parameters of both constructors, _TableSubResult's and TableResult's.

void store_table(py::handle self, py::handle data, py::handle column_headers, py::handle row_headers,
                 py::handle enable_sorting_and_filtering) {
    self.attr(QX_NAME("data")) = data;
    self.attr(QX_NAME("column_headers")) = column_headers;
    self.attr(QX_NAME("row_headers")) = row_headers;
    self.attr(QX_NAME("enable_sorting_and_filtering")) = enable_sorting_and_filtering;
}

QX_SIGNATURE(TableSubResultInitParams, "(self, data: Sequence[Sequence[Union[TableCellValue, TableCell]]], "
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
                if (!copy) copy = qx::lookup("copy", "copy");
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

PyObject* new_row(Py_ssize_t size) {
    PyObject* row = PyList_New(size);
    if (!row) throw py::error_already_set();
    return row;
}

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
    datetime_api();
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

// ---- TableResult --------------------------------------------------------------------------

py::handle TableResult_cls;

// ---- data frames --------------------------------------------------------------------------

// How the values of a frame's column become objects: numbers and booleans from the numpy array,
// objects as stored (`to_numpy()`), or as pandas boxes them (`array.astype(object)`: texts and
// datetime64 as Timestamps).
enum class Source { FLOAT, SIGNED, UNSIGNED, BOOLEAN, OBJECTS, BOXED };

// The buffer of an array, released with it.
class ArrayView {
  public:
    explicit ArrayView(py::object array) : array_(std::move(array)) {
        if (PyObject_GetBuffer(array_.ptr(), &view_, PyBUF_RECORDS_RO) < 0) throw py::error_already_set();
    }
    ~ArrayView() { PyBuffer_Release(&view_); }
    ArrayView(const ArrayView&) = delete;
    ArrayView& operator=(const ArrayView&) = delete;

    bool one_dimensional() const { return view_.ndim == 1; }
    Py_ssize_t size() const { return view_.shape[0]; }
    Py_ssize_t itemsize() const { return view_.itemsize; }
    // The format's type code, for the native byte order only (else 0).
    char code() const {
        const char* f = view_.format ? view_.format : "B";
        if (*f == '@' || *f == '=' || (PY_LITTLE_ENDIAN && *f == '<')) ++f;
        return f[0] && !f[1] ? f[0] : 0;
    }
    template <class T>
    T at(Py_ssize_t i) const {
        T v;
        std::memcpy(&v, static_cast<const char*>(view_.buf) + i * view_.strides[0], sizeof v);
        return v;
    }

  private:
    py::object array_;
    Py_buffer view_;
};

// Whether an object stored in a column is of a type read here: the built-in values, dates and
// pandas' Timestamp and NaT. Other objects (pandas counts some of them as missing) send the frame
// the general way.
bool readable_object(PyObject* v, py::handle nat, py::handle timestamp) {
    PyTypeObject* t = Py_TYPE(v);
    return v == Py_None || t == &PyFloat_Type || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyBool_Type ||
           PyDate_CheckExact(v) || PyDateTime_CheckExact(v) || v == nat.ptr() ||
           t == reinterpret_cast<PyTypeObject*>(timestamp.ptr());
}

// Whether the array's items are those that `source` reads.
bool suits(Source source, const ArrayView& view) {
    if (!view.one_dimensional()) return false;
    char code = view.code();
    Py_ssize_t size = view.itemsize();
    bool integer_size = size == 1 || size == 2 || size == 4 || size == 8;
    switch (source) {
        case Source::FLOAT:
            return (code == 'd' && size == 8) || (code == 'f' && size == 4);
        case Source::SIGNED:
            return code && std::strchr("bhilq", code) && integer_size;
        case Source::UNSIGNED:
            return code && std::strchr("BHILQ", code) && integer_size;
        case Source::BOOLEAN:
            return code == '?' && size == 1;
        case Source::OBJECTS:
        case Source::BOXED:
            return code == 'O' && size == sizeof(PyObject*);
    }
    return false;
}

// Integer objects shared by the cells of equal values (through a small direct-mapped table), so
// that a column of repeating numbers does not make one object per cell.
class SharedInts {
  public:
    SharedInts() = default;
    SharedInts(const SharedInts&) = delete;
    SharedInts& operator=(const SharedInts&) = delete;
    ~SharedInts() {
        for (Slot& slot : slots_) Py_XDECREF(slot.object);
    }
    // A new reference; null with the error set when it cannot be made.
    PyObject* get(long long v) {
        Slot& slot = slots_[(static_cast<uint64_t>(v) * 0x9E3779B97F4A7C15ull) >> 52];
        if (!slot.object || slot.value != v) {
            PyObject* object = PyLong_FromLongLong(v);
            if (!object) return nullptr;
            Py_XDECREF(slot.object);
            slot = {v, object};
        }
        Py_INCREF(slot.object);
        return slot.object;
    }

  private:
    struct Slot {
        long long value;
        PyObject* object;
    };
    std::array<Slot, 4096> slots_{};
};

// The row value of item `i` of a suiting array, a new reference: NaN and NaT become None.
PyObject* value_at(Source source, const ArrayView& view, Py_ssize_t i, py::handle nat, SharedInts& ints) {
    PyObject* v = nullptr;
    switch (source) {
        case Source::FLOAT: {
            double x = view.itemsize() == 8 ? view.at<double>(i) : view.at<float>(i);
            if (!std::isnan(x))
                v = PyFloat_FromDouble(x);
            else
                v = py::none().release().ptr();
            break;
        }
        case Source::SIGNED:
            switch (view.itemsize()) {
                case 8:
                    v = ints.get(view.at<int64_t>(i));
                    break;
                case 4:
                    v = ints.get(view.at<int32_t>(i));
                    break;
                case 2:
                    v = ints.get(view.at<int16_t>(i));
                    break;
                default:
                    v = ints.get(view.at<int8_t>(i));
                    break;
            }
            break;
        case Source::UNSIGNED:
            if (view.itemsize() == 8) {
                uint64_t x = view.at<uint64_t>(i);
                v = x <= INT64_MAX ? ints.get(static_cast<long long>(x)) : PyLong_FromUnsignedLongLong(x);
            } else {
                v = ints.get(view.itemsize() == 4   ? view.at<uint32_t>(i)
                             : view.itemsize() == 2 ? view.at<uint16_t>(i)
                                                    : view.at<uint8_t>(i));
            }
            break;
        case Source::BOOLEAN:
            v = py::bool_(view.at<uint8_t>(i) != 0).release().ptr();
            break;
        case Source::OBJECTS:
        case Source::BOXED:
            v = view.at<PyObject*>(i);
            if (v == nat.ptr() || (PyFloat_CheckExact(v) && std::isnan(PyFloat_AS_DOUBLE(v)))) v = Py_None;
            Py_INCREF(v);
            break;
    }
    if (!v) throw py::error_already_set();
    return v;
}

// The rows of `frame.replace({nan: None}).values.tolist()` read column by column, for frames
// whose `values` are objects (some column holds objects or texts, or NaN or NaT that become None,
// or booleans or dates share the frame with other kinds) and whose columns are all of the numpy
// numbers, booleans, objects and datetime64 or of pandas' texts with NaN for missing. Then every
// cell is the object that the column's own conversion to objects gives, with NaN and NaT as None.
// An empty object for any other frame.
py::object rows_by_column(py::handle frame) {
    py::tuple items = qx::snapshot(frame.attr(QX_NAME("items"))());
    Py_ssize_t width = static_cast<Py_ssize_t>(items.size());
    if (width == 0) return {};
    py::object numpy_dtype = qx::import("numpy").attr("dtype"), string_dtype = qx::lookup("pandas", "StringDtype");
    std::vector<std::pair<Source, py::object>> columns;  // with the Series
    Py_ssize_t booleans = 0, dates = 0;
    bool objects = false;
    for (py::handle item : items) {
        py::object series = pair_of(item).value, dtype = series.attr(QX_NAME("dtype"));
        Source source;
        if (py::isinstance(dtype, numpy_dtype)) {
            std::string kind = qx::str(dtype.attr(QX_NAME("kind"))), order = qx::str(dtype.attr(QX_NAME("byteorder")));
            if (order != "=" && order != "|") return {};
            switch (kind.empty() ? '\0' : kind[0]) {
                case 'f':
                    source = Source::FLOAT;
                    break;
                case 'i':
                    source = Source::SIGNED;
                    break;
                case 'u':
                    source = Source::UNSIGNED;
                    break;
                case 'b':
                    source = Source::BOOLEAN;
                    ++booleans;
                    break;
                case 'O':
                    source = Source::OBJECTS;
                    objects = true;
                    break;
                case 'M':
                    source = Source::BOXED;
                    ++dates;
                    break;
                default:
                    return {};
            }
        } else if (py::isinstance(dtype, string_dtype) && qx::str(dtype.attr(QX_NAME("storage"))) == "python") {
            py::object missing = dtype.attr(QX_NAME("na_value"));
            if (!PyFloat_CheckExact(missing.ptr()) || !std::isnan(PyFloat_AS_DOUBLE(missing.ptr()))) return {};
            source = Source::BOXED;
            objects = true;
        } else {
            return {};
        }
        columns.emplace_back(source, std::move(series));
    }
    objects = objects || (booleans > 0 && booleans < width) || (dates > 0 && dates < width);
    if (!objects) {
        // numbers alone: only NaN, which replace() turns into None, makes the values objects
        if (dates || booleans) return {};
        for (auto& column : columns) {
            if (column.first != Source::FLOAT) continue;
            ArrayView view(column.second.attr(QX_NAME("to_numpy"))());
            if (!suits(Source::FLOAT, view)) return {};
            for (Py_ssize_t i = 0; i < view.size() && !objects; ++i)
                objects = std::isnan(view.itemsize() == 8 ? view.at<double>(i) : view.at<float>(i));
            if (objects) break;
        }
        if (!objects) return {};
    }
    py::object nat = qx::lookup("pandas", "NaT"), timestamp = qx::lookup("pandas", "Timestamp");
    py::handle object_type = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
    std::vector<std::unique_ptr<ArrayView>> views;
    for (auto& column : columns) {
        py::object array = column.first == Source::BOXED
                               ? column.second.attr(QX_NAME("array")).attr(QX_NAME("astype"))(object_type)
                               : column.second.attr(QX_NAME("to_numpy"))();
        views.push_back(std::make_unique<ArrayView>(std::move(array)));
        const ArrayView& view = *views.back();
        if (!suits(column.first, view) || view.size() != views.front()->size()) return {};
        if (column.first == Source::OBJECTS || column.first == Source::BOXED)
            for (Py_ssize_t i = 0; i < view.size(); ++i)
                if (!readable_object(view.at<PyObject*>(i), nat, timestamp)) return {};
    }
    // row after row, so that the values of a row lie together
    SharedInts ints;
    Py_ssize_t height = views.front()->size();
    py::object rows = qx::steal(PyList_New(height));
    for (Py_ssize_t r = 0; r < height; ++r) {
        PyObject* row = new_row(width);
        PyList_SET_ITEM(rows.ptr(), r, row);
        for (Py_ssize_t c = 0; c < width; ++c)
            PyList_SET_ITEM(row, c, value_at(columns[c].first, *views[c], r, nat, ints));
    }
    return rows;
}

// The rows of a data frame with NaN as None.
py::object frame_rows(py::handle frame) {
    datetime_api();
    qx::GcPause pause;  // a list per row, a Python object per cell
    py::object rows = rows_by_column(frame);
    if (rows) return rows;
    py::dict nan;
    qx::set_item(nan, py::float_(NAN), py::none());
    return frame.attr(QX_NAME("replace"))(nan).attr(QX_NAME("values")).attr(QX_NAME("tolist"))();
}

// str(label); an int's decimal text is written here (a frame's index is mostly ints), the same
// text as str() gives.
PyObject* label_text(PyObject* label) {
    if (PyLong_CheckExact(label)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(label, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            char digits[24];
            auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
            return PyUnicode_FromStringAndSize(digits, end - digits);
        }
        PyErr_Clear();
    }
    return PyObject_Str(label);
}

// The text of each label.
py::list label_texts(py::handle labels) {
    py::tuple all = qx::snapshot(labels.attr(QX_NAME("tolist"))());
    Py_ssize_t n = static_cast<Py_ssize_t>(all.size());
    py::list out = py::reinterpret_steal<py::list>(qx::steal(PyList_New(n)).release());
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, qx::steal(label_text(PyTuple_GET_ITEM(all.ptr(), i))).release().ptr());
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

QX_SIGNATURE(TableResultInitParams, "(self, data: Union[Sequence[Sequence[Union[TableCellValue, TableCell]]], "
                                    "'pd.DataFrame', 'Styler'], *, column_headers: Sequence[Union[str, "
                                    "TableHeader]] = None, row_headers: Sequence[Union[str, TableHeader]] = None, "
                                    "enable_sorting_and_filtering: bool = None) -> None");
py::object TableResult_init(const TableResultInitParams& p) {
    py::handle self = p.self;
    init_version(TableResult_cls, self);
    py::object data = qx::borrow(p.data), column_headers = qx::borrow(p.column_headers),
               row_headers = qx::borrow(p.row_headers);
    if (!py::isinstance(data, qx::lookup("collections.abc", "Sequence"))) {
        py::object pandas = import_or_none("pandas", nullptr);
        py::object styler = import_or_none("pandas.io.formats.style", "Styler");
        if (!styler.is_none() && py::isinstance(data, styler)) {
            py::object converted = self.attr(QX_NAME("_convert_from_pandas_styler"))(data);
            py::tuple parts = py::reinterpret_steal<py::tuple>(PySequence_Tuple(converted.ptr()));
            if (!parts) throw py::error_already_set();
            if (parts.size() != 3)
                qx::raise(PyExc_ValueError, parts.size() > 3 ? "too many values to unpack (expected 3)"
                                                             : "not enough values to unpack (expected 3, got " +
                                                                   std::to_string(parts.size()) + ")");
            data = parts[0];
            if (column_headers.is_none()) column_headers = parts[1];
            if (row_headers.is_none()) row_headers = parts[2];
        } else if (!pandas.is_none() && py::isinstance(data, pandas.attr("DataFrame"))) {
            py::object frame = data;
            data = frame_rows(frame);
            if (column_headers.is_none()) column_headers = label_texts(frame.attr(QX_NAME("columns")));
            if (row_headers.is_none()) row_headers = label_texts(frame.attr(QX_NAME("index")));
        }
    }
    store_table(self, data, column_headers, row_headers, p.enable_sorting_and_filtering);
    return {};
}

QX_SIGNATURE(StylerParams, "(styler: 'Styler') -> Tuple[List[List[TableCellValue]], List[TableHeader], "
                           "List[TableHeader]]");

py::object TableResult_convert_from_pandas_styler(const StylerParams& p) {
    py::object converter_cls = qx::lookup("pandas.io.formats.excel", "CSSToExcelConverter");
    py::object frame = p.styler.attr(QX_NAME("data"));
    py::list rows = frame_rows(frame);
    py::object header_cls = ns[QX_NAME("TableHeader")], cell_cls = ns[QX_NAME("TableCell")],
               from_hex = ns[QX_NAME("Color")].attr(QX_NAME("from_hex"));
    py::list column_headers, row_headers;
    for (py::handle label : label_texts(frame.attr(QX_NAME("columns")))) column_headers.append(header_cls(label));
    for (py::handle label : label_texts(frame.attr(QX_NAME("index")))) row_headers.append(header_cls(label));
    Py_ssize_t n_rows = row_headers.size(), n_columns = column_headers.size();
    std::vector<std::vector<py::object>> align(n_rows, std::vector<py::object>(n_columns, py::none()));
    py::object ctx = p.styler.attr(QX_NAME("_compute"))().attr(QX_NAME("ctx"));
    for (py::handle pair : ctx.attr("items")()) {
        Pair p = pair_of(pair);
        py::object position = p.key, declarations = p.value;
        py::object r = position[py::int_(0)], c = position[py::int_(1)];
        py::dict css;
        for (py::handle declaration : declarations)
            qx::set_item(css, declaration[py::int_(0)], declaration[py::int_(1)]);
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

py::object TableResult_sub_results(const qx::Self& p) {
    py::handle self = p.self;
    return one(ns[QX_NAME("_TableSubResult")](self.attr(QX_NAME("data")), self.attr(QX_NAME("column_headers")),
                                              self.attr(QX_NAME("row_headers")),
                                              self.attr(QX_NAME("enable_sorting_and_filtering"))));
}

}  // namespace

void init_table_content(qx::Module& m) {
    py::handle datetime = qx::import("datetime");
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
    TableCell_init_fn = qx::Own::found(TableCell_cls, QX_NAME("__init__"));
    TableCell_inferred_fn = qx::Own::found(TableCell_cls, QX_NAME("_get_inferred_type"));
    TableCell_serialize_fn = qx::Own::found(TableCell_cls, QX_NAME("_serialize"));
    py::handle object = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
    object_getattribute = qx::Own::found(object, QX_NAME("__getattribute__"));
    object_setattr = qx::Own::found(object, QX_NAME("__setattr__"));
    object_new = qx::Own::found(object, QX_NAME("__new__"));

    py::object Enum = ns[QX_NAME("Enum")];
    qx::Class header(m, "TableHeader");
    header.enumeration("_TYPE", Enum,
                       {{"STRING", py::str("string")},
                        {"NUMBER", py::str("number")},
                        {"BOOLEAN", py::str("boolean")},
                        {"DATE", py::str("date")},
                        {"MIXED", py::str("mixed")}});
    header.enumeration("_ALIGN", Enum,
                       {{"CENTER", py::str("center")}, {"LEFT", py::str("left")}, {"RIGHT", py::str("right")}});
    py::dict props;
    props["num_decimals"] = "_num_decimals";
    props["align"] = "_align";
    header.attr("_conflicting_props", props)
        .def(
            {"__init__", TableHeader_init,
             ":param title: the text shown in the header.\n"
             ":param align: alignment of the values of the row or column: 'center', 'left' or 'right'.\n"
             ":param num_decimals: number of decimals shown for the numbers of the row or column.\n"})
        .def({"_serialize", TableHeader_serialize});
    TableHeader_cls = qx::keep(header.build());
    TableHeader_init_fn = qx::Own::found(TableHeader_cls, QX_NAME("__init__"));
    TableHeader_serialize_fn = qx::Own::found(TableHeader_cls, QX_NAME("_serialize"));
}

void init_table_sub_result(qx::Module& m) {
    qx::Class c(m, "_TableSubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("table"))
        .def({"__init__", TableSubResult_init})
        .def({"_serialize", "(self) -> dict", TableSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, unchanged});
    c.build();
}

void init_table_result(qx::Module& m) {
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
    TableResult_cls = qx::keep(c.build());
}

}  // namespace views
