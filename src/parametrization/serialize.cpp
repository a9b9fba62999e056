// `_serialize_params`: a parameter set of objects turned into plain JSON values, by the type of each
// value: the value classes of the codec table through their field's encoder, then containers,
// numpy values and dates.
#include "param_sets.h"

#include "nesting.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace parametrization {

namespace {

using qx::borrow;
using qx::steal;

// The numpy classes that the serializer recognises after the value classes of the codec table, and
// numpy's isnan, looked up once. Null while numpy is not loaded, when no value is of its classes;
// `import`: imported if needed, for isnan.
struct NumpyTypes {
    py::object ndarray, floating, integer, bool_, isnan;
};

const NumpyTypes* numpy_types(bool import) {
    static constinit qx::Once<NumpyTypes> types;
    py::handle np = import ? qx::import<"numpy">() : qx::import_if_loaded<"numpy">();
    if (!np) return nullptr;
    return &types.get([np] {
        return NumpyTypes{np.attr("ndarray"), np.attr("floating"), np.attr("integer"), np.attr("bool_"),
                          np.attr("isnan")};
    });
}

py::handle date_type() { return QX_ONCE(qx::lookup<"datetime">("date")); }

py::object nan_as_null(py::object number) {
    if (PyFloat_Check(number.ptr()) && std::isnan(PyFloat_AS_DOUBLE(number.ptr()))) return py::none();
    return number;
}

// The classes of a type's instances, as the serializer tells them apart: in the order of its tests,
// the first those of the codec table's value classes (`Encoded`, with the row).
enum class Kind { Encoded, Sequence, Mapping, Array, Floating, Integer, Bool, Date, Other };

// Turns one value into plain JSON values. Containers on the current path are remembered so that a
// set that contains itself is refused instead of recursing for ever.
class Serializer {
  public:
    py::object value(py::handle data) {
        PyObject* d = data.ptr();
        // Exact built-in types are never kit objects: settle them before the instance tests.
        if (PyFloat_CheckExact(d)) return std::isnan(PyFloat_AS_DOUBLE(d)) ? py::none() : borrow(d);
        if (is_atom(d)) return borrow(d);
        if (PyList_CheckExact(d) || PyTuple_CheckExact(d)) return sequence(data);
        if (is_plain_mapping(d)) return mapping(data);

        const FieldCodec* row = nullptr;
        switch (kind(data, row)) {
            case Kind::Encoded: {
                py::object encoded = encode_value(*row, data);
                return row->again ? value(encoded) : encoded;
            }
            case Kind::Sequence:
                return sequence(data);
            case Kind::Mapping:
                return mapping(data);
            case Kind::Array:
                return value(data.attr(QX_NAME("tolist"))());
            // A NaN is written as null, also as a numpy scalar: NaN is not valid JSON.
            case Kind::Floating:
                return nan_as_null(steal(PyNumber_Float(d)));
            case Kind::Integer:
                return steal(PyNumber_Long(d));
            // numpy booleans become plain booleans, which JSON can hold.
            case Kind::Bool:
                return py::bool_(qx::truthy(d));
            case Kind::Date:
                if (Py_TYPE(d) == qx::datetime_api()->DateType) return iso_date(d);
                return steal(PyObject_CallMethodNoArgs(d, QX_NAME("isoformat").ptr()));
            case Kind::Other:
                break;
        }
        return other(data);
    }

    // A new plain dictionary with the keys of `data` and their values converted. A dictionary or
    // Munch is copied first, a snapshot that no Python code sees, whose values are then replaced
    // in place where they are not JSON values already; other mappings are read through `items()`.
    py::object items_of(py::handle data) {
        if (!is_plain_mapping(data.ptr())) {
            py::dict out;
            for_items(data, [&](py::handle k, py::handle v) {
                if (PyDict_SetItem(out.ptr(), k.ptr(), value(v).ptr()) < 0) throw py::error_already_set();
            });
            return out;
        }
        py::object out = steal(PyDict_Copy(data.ptr()));
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        // Replacing the value of a present key keeps the table: the iteration goes on as it was.
        while (PyDict_Next(out.ptr(), &pos, &k, &v)) {
            if (PyFloat_CheckExact(v) ? !std::isnan(PyFloat_AS_DOUBLE(v)) : is_atom(v)) continue;
            py::object key = borrow(k), item = borrow(v);
            py::object converted = value(item);
            if (converted.ptr() != item.ptr() && PyDict_SetItem(out.ptr(), key.ptr(), converted.ptr()) < 0)
                throw py::error_already_set();
        }
        return out;
    }

  private:
    qx::NestingState& nesting_ = qx::thread_nesting();
    std::vector<PyObject*> path_;
    // Kinds found per type during this call: the instance tests run once per type. Only types
    // whose instances cannot lie about their class are kept, and only while every tested class is
    // a plain class, whose instance test is then a matter of the type's bases alone.
    struct Known {
        py::object type;
        Kind kind;
        const FieldCodec* row;
    };
    std::vector<Known> kinds_;
    int plain_classes_ = -1;
    const NumpyTypes* numpy_ = nullptr;
    py::handle date_ = date_type();
    // The texts of exact dates by value (year * 10000 + month * 100 + day): an exact
    // `datetime.date` cannot change its `isoformat`, whose text depends on the value alone.
    std::unordered_map<int, py::object> dates_;

    py::object iso_date(PyObject* d) {
        int value = PyDateTime_GET_YEAR(d) * 10000 + PyDateTime_GET_MONTH(d) * 100 + PyDateTime_GET_DAY(d);
        auto found = dates_.find(value);
        if (found != dates_.end()) return found->second;
        py::object text = steal(PyObject_CallMethodNoArgs(d, QX_NAME("isoformat").ptr()));
        dates_.emplace(value, text);
        return text;
    }

    Kind kind(py::handle data, const FieldCodec*& row) {
        PyTypeObject* type = Py_TYPE(data.ptr());
        for (const Known& known : kinds_)
            if (known.type.ptr() == reinterpret_cast<PyObject*>(type)) {
                row = known.row;
                return known.kind;
            }
        Kind k = classify(data, row);
        if (plain_classes() && qx::instances_report_type(reinterpret_cast<PyObject*>(type)))
            kinds_.push_back({borrow(reinterpret_cast<PyObject*>(type)), k, row});
        return k;
    }

    bool plain_classes() {
        if (plain_classes_ < 0) {
            plain_classes_ = 1;
            size_t n;
            const ValueCodec* codecs = value_codecs(n);
            for (size_t i = 0; i < n; ++i)
                if (Py_TYPE(codecs[i].value_class.ptr()) != &PyType_Type) plain_classes_ = 0;
            if (Py_TYPE(date_.ptr()) != &PyType_Type) plain_classes_ = 0;
            if (const NumpyTypes* np = numpy())
                for (py::handle cls : {np->ndarray, np->floating, np->integer, np->bool_})
                    if (Py_TYPE(cls.ptr()) != &PyType_Type) plain_classes_ = 0;
        }
        return plain_classes_ == 1;
    }

    // numpy's classes, once it is loaded: looked for again at each value until then.
    const NumpyTypes* numpy() {
        if (!numpy_) numpy_ = numpy_types(false);
        return numpy_;
    }

    Kind classify(py::handle data, const FieldCodec*& row) {
        PyObject* d = data.ptr();
        size_t n;
        const ValueCodec* codecs = value_codecs(n);
        for (size_t i = 0; i < n; ++i)
            if (py::isinstance(data, codecs[i].value_class)) {
                row = codecs[i].row;
                return Kind::Encoded;
            }
        if (PyList_Check(d) || PyTuple_Check(d)) return Kind::Sequence;
        if (PyDict_Check(d)) return Kind::Mapping;
        if (const NumpyTypes* np = numpy()) {
            if (py::isinstance(data, np->ndarray)) return Kind::Array;
            if (py::isinstance(data, np->floating)) return Kind::Floating;
            if (py::isinstance(data, np->integer)) return Kind::Integer;
            if (py::isinstance(data, np->bool_)) return Kind::Bool;
        }
        if (py::isinstance(data, date_)) return Kind::Date;
        return Kind::Other;
    }

    // Enters a container: refuses one that is already on the path and guards the C stack.
    struct Enter {
        Serializer& s;
        qx::Nesting level;
        Enter(Serializer& s_, PyObject* c) : s(s_), level(s_.nesting_, where(s_, c)) { s.path_.push_back(c); }
        ~Enter() { s.path_.pop_back(); }
        // The place of the level, once a container already on the path is refused.
        static const char* where(const Serializer& s, PyObject* c) {
            for (PyObject* p : s.path_)
                if (p == c) qx::raise(PyExc_ValueError, "Circular reference detected in the parameter set");
            return " while serializing a parameter set";
        }
    };

    py::object sequence(py::handle data) {
        Enter guard(*this, data.ptr());
        py::object items = steal(PySequence_Fast(data.ptr(), "key parts must be a sequence"));
        py::list out;
        // A conversion may run app code that changes the list: read its length at every step and
        // own each element while it is converted, as a Python loop over it does.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            py::object item = borrow(PySequence_Fast_GET_ITEM(items.ptr(), i));
            if (PyList_Append(out.ptr(), value(item).ptr()) < 0) throw py::error_already_set();
        }
        return out;
    }

    py::object mapping(py::handle data) {
        Enter guard(*this, data.ptr());
        return items_of(data);
    }

    // Anything else: null when numpy sees a NaN in it, otherwise the value itself.
    static py::object other(py::handle data) {
        PyObject* r = PyObject_CallOneArg(numpy_types(true)->isnan.ptr(), data.ptr());
        if (!r) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            return borrow(data);
        }
        py::object any = steal(r).attr(QX_NAME("any"))();
        return qx::truthy(any) ? py::none() : borrow(data);
    }
};

}  // namespace

py::object serialize_params(py::handle params) { return Serializer().items_of(params); }

}  // namespace parametrization
