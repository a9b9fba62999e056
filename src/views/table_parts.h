// What the files of the table view content share: the data types of the cells, TableCell and
// TableHeader as the kit built them (table.cpp), the table part of results (table_grid.cpp) and
// the rows of data frames (table_frames.cpp).
#pragma once

#include "module.h"

#include "datetime_api.h"

namespace views::tables {

// Data types, in the order of the members of TableHeader._TYPE.
enum Kind { NONE = -1, STRING = 0, NUMBER = 1, BOOLEAN = 2, DATE = 3, MIXED = 4, OTHER = 5 };
// What a cell of the table holds until the types are known, besides the kind of a plain value
// (whose JSON is then made already).
enum Code { CELL = 16, LATE = 17, UNFIT = 18 };  // a TableCell; a date made after the types; an unsupported value
inline const char* const KIND_VALUES[] = {"string", "number", "boolean", "date", "mixed"};

extern py::handle TableCell_cls, TableHeader_cls;
// TableHeader's own __init__ and _serialize, as the class was built
extern qx::Own TableHeader_init_fn, TableHeader_serialize_fn;
// TableCell's own members, as the class was built
extern qx::Own TableCell_init_fn, TableCell_inferred_fn, TableCell_serialize_fn;
extern qx::Own object_getattribute, object_setattr, object_new;  // object's, which TableCell takes

// TableHeader._TYPE's member of a data type.
py::object member_of(int kind);
// The data type of a plain value (None: NONE), or UNFIT for an unsupported type; after
// qx::datetime_api().
static inline int value_kind(PyObject* v) {
    if (v == Py_None) return NONE;
    if (PyBool_Check(v)) return BOOLEAN;
    if (PyUnicode_Check(v)) return STRING;
    if (PyLong_Check(v) || PyFloat_Check(v)) return NUMBER;
    if (PyDate_Check(v)) return DATE;
    return UNFIT;
}

// The data type of a plain value; ValueError for an unsupported type.
int kind_of(py::handle value);

// A new list of `size` empty items.
inline PyObject* new_row(Py_ssize_t size) {
    PyObject* row = PyList_New(size);
    if (!row) throw py::error_already_set();
    return row;
}

py::object TableCell_serialize(const qx::Self& p);
// The id of a column header: md5 of the UTF-8 bytes of f"{column_index}{title or ''}", `titled`
// the truth of the title.
py::object header_id(py::handle column_index, py::handle title, bool titled);
// `header._serialize(column_index=column_index)`; the kit's own method (neither overridden nor
// shadowed) runs directly.
py::object serialize_header(py::handle header, py::handle column_index);

// The parameters of both constructors, _TableSubResult's and TableResult's.
void store_table(py::handle self, py::handle data, py::handle column_headers, py::handle row_headers,
                 py::handle enable_sorting_and_filtering);

// ---- data frames (table_frames.cpp) ------------------------------------------------------------

// The rows of a data frame with NaN as None.
py::object frame_rows(py::handle frame);
// The text of each label.
py::list label_texts(py::handle labels);

}  // namespace views::tables
