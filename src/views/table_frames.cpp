// The rows of data frames for TableResult: a frame whose columns are all of the numpy numbers,
// booleans, objects and datetime64 or of pandas' texts is read column by column from the arrays'
// buffers; any other frame through `replace({nan: None}).values.tolist()`.
#include "table_parts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace views::tables {
namespace {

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
    py::object numpy_dtype = qx::import<"numpy">().attr(QX_NAME("dtype")),
               string_dtype = qx::lookup<"pandas">("StringDtype");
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
    py::object nat = qx::lookup<"pandas">("NaT"), timestamp = qx::lookup<"pandas">("Timestamp");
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

}  // namespace

py::object frame_rows(py::handle frame) {
    qx::datetime_api();
    qx::GcPause pause;  // a list per row, a Python object per cell
    py::object rows = rows_by_column(frame);
    if (rows) return rows;
    py::dict nan;
    qx::set_item(nan, py::float_(NAN), py::none());
    return frame.attr(QX_NAME("replace"))(nan).attr(QX_NAME("values")).attr(QX_NAME("tolist"))();
}

py::list label_texts(py::handle labels) {
    py::tuple all = qx::snapshot(labels.attr(QX_NAME("tolist"))());
    Py_ssize_t n = static_cast<Py_ssize_t>(all.size());
    py::list out = py::reinterpret_steal<py::list>(qx::steal(PyList_New(n)).release());
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, qx::steal(label_text(PyTuple_GET_ITEM(all.ptr(), i))).release().ptr());
    return out;
}

}  // namespace views::tables
