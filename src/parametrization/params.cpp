// Parameter sets: dotted keys, serialization to JSON values, deserialization guided by the form's
// type description, and the date and colour value codecs.
#include "params.h"

#include <cmath>
#include <vector>

namespace parametrization {
namespace {

using qx::borrow;
using qx::steal;


py::handle munch_type() {
    static py::handle t = qx::keep(qx::lookup("munch", "Munch"));
    return t;
}

// A plain dictionary or a Munch: read directly, never a kit object.
bool is_plain_mapping(PyObject* m) {
    return PyDict_CheckExact(m) || Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(munch_type().ptr());
}

// A new empty Munch: its constructor only fills in its arguments, so dict's own allocation serves.
py::object new_munch() {
    auto* type = reinterpret_cast<PyTypeObject*>(munch_type().ptr());
    static py::handle no_args = qx::keep(py::tuple());
    return steal(type->tp_new(type, no_args.ptr(), nullptr));
}

bool is_atom(PyObject* v) {
    return v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) ||
           PyBool_Check(v);
}

// The items of a mapping in order. Plain dictionaries and Munch are read directly; every other
// mapping through its own `items()`.
template <class F>
void for_items(py::handle mapping, F&& f) {
    PyObject* m = mapping.ptr();
    if (is_plain_mapping(m)) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(m, &pos, &k, &v)) {
            // Own both while Python code runs on them.
            py::object key = borrow(k), value = borrow(v);
            f(key, value);
        }
        return;
    }
    for (py::handle item : mapping.attr(QX_NAME("items"))()) {
        py::object pair = borrow(item);
        f(py::object(pair[py::int_(0)]), py::object(pair[py::int_(1)]));
    }
}

// ---- dotted keys ---------------------------------------------------------------------------

py::object split_key(py::handle key) {
    if (PyUnicode_CheckExact(key.ptr())) return steal(PyUnicode_Split(key.ptr(), QX_NAME(".").ptr(), -1));
    return key.attr(QX_NAME("split"))(py::handle(QX_NAME(".")));
}

py::object as_parts(py::object parts) { return steal(PySequence_Fast(parts.ptr(), "key parts must be a sequence")); }

// Subscripts `params` with parts[0..n) in turn; an empty object when a part is missing (key error).
py::object walk(py::handle params, PyObject* const* parts, Py_ssize_t n) {
    py::object cur = borrow(params);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* next = PyObject_GetItem(cur.ptr(), parts[i]);
        if (!next) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
            return py::object();
        }
        cur = py::reinterpret_steal<py::object>(next);
    }
    return cur;
}

bool has_flat_key(py::handle params, py::handle key) {
    int found = PySequence_Contains(params.ptr(), key.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// find_key_recursive with the key's parts already split.
py::object find_key_in(py::handle params, py::handle parts, py::handle key) {
    py::object found = walk(params, PySequence_Fast_ITEMS(parts.ptr()), PySequence_Fast_GET_SIZE(parts.ptr()));
    if (found) return found;
    if (has_flat_key(params, key)) return params[key];
    return py::object();
}

// set_key_recursive with the key's parts already split.
void set_key_in(py::handle params, py::handle parts, py::handle key, py::handle value) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(parts.ptr());
    if (n == 0) throw py::index_error("empty key");
    PyObject* const* items = PySequence_Fast_ITEMS(parts.ptr());
    py::object target = walk(params, items, n - 1);
    if (target) {
        if (PyObject_SetItem(target.ptr(), items[n - 1], value.ptr()) < 0) throw py::error_already_set();
    } else if (has_flat_key(params, key)) {
        if (PyObject_SetItem(params.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
}

[[noreturn]] void raise_not_found(py::handle key) {
    qx::raise_object(qx::error_type("_ParamNotFoundError")(key));
}

// ---- serialization -------------------------------------------------------------------------

// The classes that the serializer recognises, imported once.
struct ValueTypes {
    py::handle hexmoor_file, chat_conversation, color, geo_point, geo_polyline, geo_polygon, entity, file_resource;
    py::handle ndarray, floating, integer, bool_, date, isnan;
};

const ValueTypes& value_types() {
    static const ValueTypes* t = [] {
        auto* v = new ValueTypes;
        v->hexmoor_file = qx::keep(qx::lookup("quenyx.external.hexmoor", "HexmoorFile"));
        v->chat_conversation = qx::keep(qx::lookup("quenyx.corvane", "ChatConversation"));
        v->color = qx::keep(qx::lookup("quenyx.core", "Color"));
        v->geo_point = qx::keep(qx::lookup("quenyx.geometry", "GeoPoint"));
        v->geo_polyline = qx::keep(qx::lookup("quenyx.geometry", "GeoPolyline"));
        v->geo_polygon = qx::keep(qx::lookup("quenyx.geometry", "GeoPolygon"));
        v->entity = qx::keep(qx::lookup("quenyx.corvane", "Entity"));
        v->file_resource = qx::keep(qx::lookup("quenyx.corvane", "FileResource"));
        py::handle np = qx::import("numpy");
        v->ndarray = qx::keep(np.attr("ndarray"));
        v->floating = qx::keep(np.attr("floating"));
        v->integer = qx::keep(np.attr("integer"));
        v->bool_ = qx::keep(np.attr("bool_"));
        v->date = qx::keep(qx::lookup("datetime", "date"));
        v->isnan = qx::keep(np.attr("isnan"));
        return v;
    }();
    return *t;
}

bool is_instance(py::handle obj, py::handle cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object nan_as_null(py::object number) {
    if (PyFloat_Check(number.ptr()) && std::isnan(PyFloat_AS_DOUBLE(number.ptr()))) return py::none();
    return number;
}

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

        const ValueTypes& t = value_types();
        if (is_instance(data, t.hexmoor_file)) return value(codec(QX_NAME("HexmoorFileField"), data));
        if (is_instance(data, t.chat_conversation)) return value(codec(QX_NAME("Chat"), data));
        if (is_instance(data, t.color)) return value(serialize_color(data));
        if (is_instance(data, t.geo_point)) return value(codec(QX_NAME("GeoPointField"), data));
        if (is_instance(data, t.geo_polyline)) return value(codec(QX_NAME("GeoPolylineField"), data));
        if (is_instance(data, t.geo_polygon)) return value(codec(QX_NAME("GeoPolygonField"), data));
        if (is_instance(data, t.entity)) return codec(QX_NAME("_EntityOptionField"), data);
        if (is_instance(data, t.file_resource)) return codec(QX_NAME("FileField"), data);
        if (PyList_Check(d) || PyTuple_Check(d)) return sequence(data);
        if (PyDict_Check(d)) return mapping(data);
        if (is_instance(data, t.ndarray)) return value(data.attr(QX_NAME("tolist"))());
        // A NaN is written as null, also as a numpy scalar: NaN is not valid JSON.
        if (is_instance(data, t.floating)) return nan_as_null(steal(PyNumber_Float(d)));
        if (is_instance(data, t.integer)) return steal(PyNumber_Long(d));
        // numpy booleans become plain booleans, which JSON can hold.
        if (is_instance(data, t.bool_)) return py::bool_(qx::truthy(d));
        if (is_instance(data, t.date)) return data.attr(QX_NAME("isoformat"))();
        return other(data, t);
    }

  private:
    std::vector<PyObject*> path_;

    static py::object codec(const qx::Name& cls, py::handle data) {
        return global(cls).attr(QX_NAME("_serialize_param"))(data);
    }

    // Enters a container: refuses one that is already on the path and guards the C stack.
    struct Enter {
        Serializer& s;
        Enter(Serializer& s_, PyObject* c) : s(s_) {
            for (PyObject* p : s.path_)
                if (p == c) throw py::value_error("Circular reference detected in the parameter set");
            if (Py_EnterRecursiveCall(" while serializing a parameter set")) throw py::error_already_set();
            s.path_.push_back(c);
        }
        ~Enter() {
            s.path_.pop_back();
            Py_LeaveRecursiveCall();
        }
    };

    py::object sequence(py::handle data) {
        Enter guard(*this, data.ptr());
        py::object items = as_parts(borrow(data));
        py::list out;
        // A conversion may run app code that changes the list: read its length at every step and
        // own each element while it is converted, as a Python loop over it does.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            py::object item = borrow(PySequence_Fast_GET_ITEM(items.ptr(), i));
            if (PyList_Append(out.ptr(), value(item).ptr()) < 0) throw py::error_already_set();
        }
        return std::move(out);
    }

    py::object mapping(py::handle data) {
        Enter guard(*this, data.ptr());
        py::dict out;
        for_items(data, [&](py::handle k, py::handle v) {
            if (PyDict_SetItem(out.ptr(), k.ptr(), value(v).ptr()) < 0) throw py::error_already_set();
        });
        return std::move(out);
    }

    // Anything else: null when numpy sees a NaN in it, otherwise the value itself.
    static py::object other(py::handle data, const ValueTypes& t) {
        PyObject* r = PyObject_CallOneArg(t.isnan.ptr(), data.ptr());
        if (!r) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            return borrow(data);
        }
        py::object any = steal(r).attr(QX_NAME("any"))();
        return qx::truthy(any) ? py::none() : borrow(data);
    }
};

// ---- deserialization -----------------------------------------------------------------------

// The two walks of a received parameter set over its dictionaries, lists and tuples:
// `Copy` is `copy.deepcopy` (containers keep their types), `Munchify` is munch's `munchify` (every
// mapping becomes a Munch, leaves stay the same objects). Shared and cyclic containers stay shared
// and cyclic; objects of other types take the library routes themselves.
class TreeWalk {
  public:
    enum Mode { Copy, Munchify };
    explicit TreeWalk(Mode mode) : mode_(mode) {}

    py::object convert(py::handle obj) {
        PyObject* o = obj.ptr();
        if (is_atom(o)) return borrow(o);
        py::object id = steal(PyLong_FromVoidPtr(o));
        if (PyObject* seen = PyDict_GetItemWithError(memo_.ptr(), id.ptr())) return borrow(seen);
        if (PyErr_Occurred()) throw py::error_already_set();
        if (Py_EnterRecursiveCall(" while converting a parameter set")) throw py::error_already_set();
        struct Leave {
            ~Leave() { Py_LeaveRecursiveCall(); }
        } leave;

        if (is_plain_mapping(o)) {
            py::object out = mode_ == Munchify || !PyDict_CheckExact(o) ? new_munch() : py::dict();
            remember(id, out);
            for_items(obj, [&](py::handle k, py::handle v) {
                py::object key = mode_ == Copy && !is_atom(k.ptr()) ? deepcopy(k) : borrow(k);
                if (PyDict_SetItem(out.ptr(), key.ptr(), convert(v).ptr()) < 0) throw py::error_already_set();
            });
            return out;
        }
        if (PyList_CheckExact(o)) {
            py::list out;
            remember(id, out);
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
                py::object item = borrow(PyList_GET_ITEM(o, i));
                if (PyList_Append(out.ptr(), convert(item).ptr()) < 0) throw py::error_already_set();
            }
            return std::move(out);
        }
        if (PyTuple_CheckExact(o)) {
            Py_ssize_t n = PyTuple_GET_SIZE(o);
            py::tuple out(n);
            for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(out.ptr(), i, convert(PyTuple_GET_ITEM(o, i)).release().ptr());
            remember(id, out);
            return std::move(out);
        }
        py::object out = mode_ == Copy ? deepcopy(obj) : munchify_other(obj);
        remember(id, out);
        return out;
    }

  private:
    Mode mode_;
    py::dict memo_;  // id(original) -> converted; in Copy mode also the memo of copy.deepcopy

    void remember(py::handle id, py::handle converted) {
        if (PyDict_SetItem(memo_.ptr(), id.ptr(), converted.ptr()) < 0) throw py::error_already_set();
    }
    py::object deepcopy(py::handle obj) {
        static py::handle fn = qx::keep(qx::lookup("copy", "deepcopy"));
        return fn(obj, memo_);
    }
    // munchify of anything but a plain container: other mappings, lists and tuples go to munch
    // itself, every other object (an entity, a date, a colour) stays as it is.
    static py::object munchify_other(py::handle obj) {
        static py::handle mapping = qx::keep(qx::lookup("collections.abc", "Mapping"));
        static py::handle munchify = qx::keep(qx::lookup("munch", "munchify"));
        if (PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr()) || is_instance(obj, mapping)) return munchify(obj);
        return borrow(obj);
    }
};

// Decodes `value` with the registered codec of `type`. False when the type has no codec
// (key error) or when the codec or the write-back fail with an attribute error.
class Decoder {
  public:
    Decoder(py::handle workspace_id, py::handle entity_id, py::handle api)
        : mapping_(global(QX_NAME("_FIELD_TYPE_MAPPING"))), kwnames_(py::make_tuple("workspace_id", "entity_id", "api")) {
        args_[1] = nullptr;
        args_[2] = workspace_id.ptr();
        args_[3] = entity_id.ptr();
        args_[4] = api.ptr();
    }

    // The field class registered for `type`; empty when there is none.
    py::object field_class(py::handle type) {
        if (PyDict_CheckExact(mapping_.ptr())) {
            PyObject* cls = PyDict_GetItemWithError(mapping_.ptr(), type.ptr());
            if (!cls && PyErr_Occurred()) throw py::error_already_set();
            return cls ? borrow(cls) : py::object();
        }
        PyObject* cls = PyObject_GetItem(mapping_.ptr(), type.ptr());
        if (!cls) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
            return py::object();
        }
        return py::reinterpret_steal<py::object>(cls);
    }

    // Writes cls._deserialize_param(value, ...) at `key` of `target`; an attribute error leaves it.
    void decode_into(py::handle cls, py::handle value, py::handle target, py::handle key,
                     py::handle parts = py::handle()) {
        try {
            py::object fn = cls.attr(QX_NAME("_deserialize_param"));
            py::object decoded;
            if (qx::Body own = own_codec(fn)) {
                // The kit's date and colour decoders take the value and ignore the keywords.
                PyObject* args[] = {value.ptr(), empty_.ptr()};
                decoded = own(qx::Args{args, 2});
            } else {
                args_[1] = value.ptr();
                decoded = steal(
                    PyObject_Vectorcall(fn.ptr(), args_ + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames_.ptr()));
            }
            if (parts) set_key_in(target, parts, key, decoded);
            else set_key_recursive(target, key, decoded);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_AttributeError)) throw;
        }
    }

  private:
    qx::Body own_codec(py::handle fn) {
        if (!own_looked_up_) {
            own_looked_up_ = true;
            own_date_ = py::getattr(global(QX_NAME("DateField")), QX_NAME("_deserialize_param"), py::none());
            own_color_ = py::getattr(global(QX_NAME("ColorField")), QX_NAME("_deserialize_param"), py::none());
        }
        if (fn.ptr() == own_date_.ptr()) return DateField_deserialize_param;
        if (fn.ptr() == own_color_.ptr()) return ColorField_deserialize_param;
        return nullptr;
    }

    py::object mapping_;
    py::tuple kwnames_;
    py::dict empty_;
    bool own_looked_up_ = false;
    py::object own_date_, own_color_;
    PyObject* args_[5];
};

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id,
                              py::handle entity_id, py::handle api) {
    if (param_types.is_none()) return TreeWalk(TreeWalk::Munchify).convert(params);
    py::object copy = TreeWalk(TreeWalk::Copy).convert(params);
    Decoder decoder(workspace_id, entity_id, api);
    for_items(param_types, [&](py::handle key, py::handle record) {
        py::object value = find_key_recursive(copy, key);
        if (!value) return;
        py::object type = record[QX_NAME("type")];
        int rows = PyObject_RichCompareBool(type.ptr(), QX_NAME("DynamicArray").ptr(), Py_EQ);
        if (rows == 0) rows = PyObject_RichCompareBool(type.ptr(), QX_NAME("table").ptr(), Py_EQ);
        if (rows < 0) throw py::error_already_set();
        if (!rows) {
            if (py::object cls = decoder.field_class(type)) decoder.decode_into(cls, value, copy, key);
            return;
        }
        for_items(record[QX_NAME("sub_types")], [&](py::handle sub_key, py::handle sub_record) {
            // The key's parts and the cell's codec are the same for every row: found once.
            py::object parts = as_parts(split_key(sub_key));
            bool typed = true;
            py::object cls;
            for (py::handle row : value) {
                py::object cell = find_key_in(row, parts, sub_key);
                if (!cell || !typed) continue;
                if (!cls) {
                    PyObject* sub_type = PyObject_GetItem(sub_record.ptr(), QX_NAME("type").ptr());
                    if (!sub_type) {
                        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
                        PyErr_Clear();
                        typed = false;
                        continue;
                    }
                    cls = decoder.field_class(steal(sub_type));
                    if (!cls) {
                        typed = false;
                        continue;
                    }
                }
                decoder.decode_into(cls, cell, row, sub_key, parts);
            }
        });
    });
    return TreeWalk(TreeWalk::Munchify).convert(copy);
}

// ---- module functions ----------------------------------------------------------------------

py::object get_key_body(qx::Args a) { return get_key_recursive(a[0], a[1]); }

py::object set_key_body(qx::Args a) {
    set_key_recursive(a[0], a[1], a[2]);
    return py::none();
}

py::object add_key_body(qx::Args a) {
    py::handle dictionary = a[0];
    py::object parts = PyUnicode_Check(a[1].ptr()) ? split_key(a[1]) : a.object(1);
    Py_ssize_t n = PyObject_Size(parts.ptr());
    if (n < 0) throw py::error_already_set();
    auto part = [&](Py_ssize_t i) { return steal(PySequence_GetItem(parts.ptr(), i)); };
    if (n == 0) part(0);  // the sequence's own index error
    // Walk down, creating missing levels, then store each level back from the bottom up: a
    // failure anywhere leaves `dictionary` as it was.
    std::vector<py::object> levels{borrow(dictionary)};
    std::vector<py::object> keys;
    for (Py_ssize_t i = 0; i < n; ++i) keys.push_back(part(i));
    for (Py_ssize_t i = 0; i + 1 < n; ++i) levels.push_back(levels.back().attr(QX_NAME("get"))(keys[i], py::dict()));
    for (Py_ssize_t i = n - 1; i >= 0; --i) {
        py::handle stored = i == n - 1 ? a[2] : levels[i + 1];
        if (PyObject_SetItem(levels[i].ptr(), keys[i].ptr(), stored.ptr()) < 0) throw py::error_already_set();
    }
    return borrow(dictionary);
}

py::object serialize_params_body(qx::Args a) {
    Serializer s;
    py::dict out;
    for_items(a[0], [&](py::handle k, py::handle v) {
        if (PyDict_SetItem(out.ptr(), k.ptr(), s.value(v).ptr()) < 0) throw py::error_already_set();
    });
    return std::move(out);
}

py::object deserialize_params_body(qx::Args a) { return deserialize_params(a[0], a[1], a[2], a[3], a[4]); }

py::object deserialize_summary_body(qx::Args a) {
    py::object out = new_munch();
    for_items(a[0], [&](py::handle name, py::handle record) {
        py::dict item;
        for_items(record, [&](py::handle k, py::handle v) {
            int supported = PyObject_RichCompareBool(k.ptr(), QX_NAME("value").ptr(), Py_EQ);
            if (supported < 0) throw py::error_already_set();
            if (supported && PyDict_SetItem(item.ptr(), k.ptr(), v.ptr()) < 0) throw py::error_already_set();
        });
        if (PyDict_SetItem(out.ptr(), name.ptr(), item.ptr()) < 0) throw py::error_already_set();
    });
    return out;
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------------------

py::object find_key_recursive(py::handle params, py::handle key) {
    return find_key_in(params, as_parts(split_key(key)), key);
}

py::object get_key_recursive(py::handle params, py::handle key) {
    py::object found = find_key_recursive(params, key);
    if (!found) raise_not_found(key);
    return found;
}

void set_key_recursive(py::handle params, py::handle key, py::handle value) {
    set_key_in(params, as_parts(split_key(key)), key, value);
}

py::object serialize_date(py::handle value) { return value.attr(QX_NAME("isoformat"))(); }

py::object serialize_color(py::handle value) {
    py::dict out;
    qx::set_item(out, QX_NAME("r"), value.attr(QX_NAME("r")));
    qx::set_item(out, QX_NAME("g"), value.attr(QX_NAME("g")));
    qx::set_item(out, QX_NAME("b"), value.attr(QX_NAME("b")));
    return std::move(out);
}

py::object DateField_serialize_param(qx::Args a) { return serialize_date(a[0]); }

// Year, month and day of a text of exactly the form "dddd-dd-dd" in ASCII digits; false otherwise.
bool canonical_date(PyObject* text, long parts[3]) {
    if (!PyUnicode_Check(text) || PyUnicode_GET_LENGTH(text) != 10) return false;
    int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    long values[3] = {0, 0, 0};
    for (Py_ssize_t i = 0, part = 0; i < 10; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (i == 4 || i == 7) {
            if (c != '-') return false;
            ++part;
        } else if (c >= '0' && c <= '9') {
            values[part] = values[part] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) parts[i] = values[i];
    return true;
}

py::object DateField_deserialize_param(qx::Args a) {
    if (a.is_none(0)) return py::none();
    static py::handle datetime_cls = qx::keep(qx::lookup("datetime", "datetime"));
    static py::handle date_cls = qx::keep(qx::lookup("datetime", "date"));
    py::object format = global(QX_NAME("_DATE_FORMAT"));
    try {
        // strptime("dddd-dd-dd", "%Y-%m-%d") reads exactly these three numbers: build the date
        // directly, with its own check of the calendar. Every other text goes through strptime.
        long ymd[3];
        if (canonical_date(a[0].ptr(), ymd) && PyUnicode_Check(format.ptr()) &&
            PyUnicode_CompareWithASCIIString(format.ptr(), "%Y-%m-%d") == 0)
            return date_cls(ymd[0], ymd[1], ymd[2]);
        return datetime_cls.attr(QX_NAME("strptime"))(a[0], format).attr(QX_NAME("date"))();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::none();
    }
}

py::object ColorField_serialize_param(qx::Args a) { return serialize_color(a[0]); }

py::object ColorField_deserialize_param(qx::Args a) {
    PyObject* v = a[0].ptr();
    if (!PyDict_CheckExact(v) || PyDict_GET_SIZE(v) != 3) return py::none();
    py::object rgb[3];
    const qx::Name* keys[3] = {&QX_NAME("r"), &QX_NAME("g"), &QX_NAME("b")};
    for (int i = 0; i < 3; ++i) {
        PyObject* c = PyDict_GetItemWithError(v, keys[i]->ptr());
        if (!c) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::none();
        }
        rgb[i] = borrow(c);
    }
    try {
        return global(QX_NAME("Color"))(rgb[0], rgb[1], rgb[2]);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

void init_key_functions(qx::Module& m) {
    qx::def(m, {"_get_key_recursive", "(params: Union[dict, Munch], key: str) -> Any", get_key_body,
                "The value at the dotted key `key` of a nested parameter set.\n\n"
                "A top-level entry named by the whole key is used when the nested path is missing;\n"
                "otherwise `_ParamNotFoundError` is raised."});
    qx::def(m, {"_set_key_recursive", "(params: Union[dict, Munch], key: str, value: Any) -> None", set_key_body,
                "Replace the value at the dotted key `key` where its path exists; nothing is created."});
    qx::def(m, {"_add_key_recursive", "(dictionary: dict, keys: Union[str, List[str]], value: Any) -> dict",
                add_key_body,
                "Store `value` at a dotted key (or list of key parts), creating missing levels and keeping\n"
                "everything else; returns `dictionary`."});
}

void init_param_functions(qx::Module& m) {
    qx::def(m, {"_serialize_params", "(params: Union[dict, Munch]) -> dict", serialize_params_body,
                "Turn a parameter set holding objects into plain JSON values."});
    qx::def(m, {"_deserialize_params",
                "(param_types: Optional[dict], params: Union[dict, Munch], *, workspace_id: int = None, "
                "entity_id: int = None, api: _API = None) -> Munch",
                deserialize_params_body,
                "Turn a received parameter set into objects, guided by the form's type description of\n"
                "each dotted key; `params` itself is not changed."});
    qx::def(m, {"_deserialize_summary", "(summary: dict) -> Munch", deserialize_summary_body,
                "Map each summary key to its item's value."});
}

}  // namespace parametrization
