// Parameter sets: dotted keys, serialization to JSON values, deserialization guided by the form's
// type description, and the date and colour value codecs.
#include "params.h"

#include "codecs.h"
#include "field.h"

#include <datetime.h>

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>
#include "qx_signatures.h"

namespace parametrization {

namespace {

using qx::borrow;
using qx::steal;

py::handle munch_type() {
    py::handle t = QX_ONCE(qx::lookup("munch", "Munch"));
    return t;
}

// A plain dictionary or a Munch: read directly, never a kit object.
bool is_plain_mapping(PyObject* m) {
    return PyDict_CheckExact(m) || Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(munch_type().ptr());
}

// A new empty Munch: its constructor only fills in its arguments, so dict's own allocation serves.
py::object new_munch() {
    auto* type = reinterpret_cast<PyTypeObject*>(munch_type().ptr());
    py::handle no_args = QX_ONCE(py::tuple());
    return steal(type->tp_new(type, no_args.ptr(), nullptr));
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

// The parts of a dotted key as a tuple: the walk below keeps pointers to them while `__getitem__`
// runs, which may change a list that an app's `split` returned.
py::tuple key_parts(py::handle key) { return qx::snapshot(split_key(key)); }

// `container[part]`, or an empty object at a key error.
py::object subscript(py::handle container, PyObject* part) {
    PyObject* next = PyObject_GetItem(container.ptr(), part);
    if (next) return steal(next);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

// Subscripts `params` with parts[0..n) in turn; an empty object when a part is missing (key error).
py::object walk(py::handle params, PyObject* const* parts, Py_ssize_t n) {
    py::object cur = borrow(params);
    for (Py_ssize_t i = 0; cur && i < n; ++i) cur = subscript(cur, parts[i]);
    return cur;
}

bool has_flat_key(py::handle params, py::handle key) {
    int found = PySequence_Contains(params.ptr(), key.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// find_key_recursive with the key's parts already split (a tuple from key_parts).
py::object find_key_in(py::handle params, py::handle parts, py::handle key) {
    py::object found = walk(params, PySequence_Fast_ITEMS(parts.ptr()), PySequence_Fast_GET_SIZE(parts.ptr()));
    if (found) return found;
    if (has_flat_key(params, key)) return params[key];
    return py::object();
}

// set_key_recursive with the key's parts already split (a tuple from key_parts).
void set_key_in(py::handle params, py::handle parts, py::handle key, py::handle value) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(parts.ptr());
    if (n == 0) qx::raise(PyExc_IndexError, "empty key");
    PyObject* const* items = PySequence_Fast_ITEMS(parts.ptr());
    py::object target = walk(params, items, n - 1);
    if (target) {
        if (PyObject_SetItem(target.ptr(), items[n - 1], value.ptr()) < 0) throw py::error_already_set();
    } else if (has_flat_key(params, key)) {
        if (PyObject_SetItem(params.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
}

[[noreturn]] void raise_not_found(py::handle key) {
    qx::raise_object(qx::error_type(qx::errors::_ParamNotFoundError)(key));
}

// ---- serialization -------------------------------------------------------------------------

// The numpy and date classes that the serializer recognises after the value classes of the codec
// table, imported once.
struct ValueTypes {
    py::handle ndarray, floating, integer, bool_, date, isnan;
};

const ValueTypes& value_types() {
    static constinit qx::Once<ValueTypes> once;
    return once.get([] {
        ValueTypes t;
        py::handle np = qx::import("numpy");
        t.ndarray = qx::keep(np.attr("ndarray"));
        t.floating = qx::keep(np.attr("floating"));
        t.integer = qx::keep(np.attr("integer"));
        t.bool_ = qx::keep(np.attr("bool_"));
        t.date = qx::keep(qx::lookup("datetime", "date"));
        t.isnan = qx::keep(np.attr("isnan"));
        return t;
    });
}

// The datetime module's C interface, imported on first use.
PyDateTime_CAPI* date_api() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
    return PyDateTimeAPI;
}

py::object nan_as_null(py::object number) {
    if (PyFloat_Check(number.ptr()) && std::isnan(PyFloat_AS_DOUBLE(number.ptr()))) return py::none();
    return number;
}

// The classes of a type's instances, as the serializer tells them apart: in the order of its tests,
// the first those of the codec table's value classes (`Encoded`, with the row).
enum class Kind { Encoded, Sequence, Mapping, Array, Floating, Integer, Bool, Date, Other };

// True when `obj.__class__` is `type(obj)` for every instance of `type`: the type takes
// `__class__` from `object` and reads attributes with the generic lookup, and a value in the
// instance cannot shadow that data descriptor.
bool honest_class(PyTypeObject* type) {
    py::handle own_class =
        QX_ONCE(qx::type_lookup(reinterpret_cast<PyObject*>(&PyBaseObject_Type), QX_NAME("__class__")));
    py::handle t = reinterpret_cast<PyObject*>(type);
    return qx::type_lookup(t, QX_NAME("__class__")).ptr() == own_class.ptr() && generic_getattribute(t);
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
                if (Py_TYPE(d) == date_api()->DateType) return iso_date(d);
                return steal(PyObject_CallMethodNoArgs(d, QX_NAME("isoformat").ptr()));
            case Kind::Other:
                break;
        }
        return other(data, value_types());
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
        if (plain_classes() && honest_class(type))
            kinds_.push_back({borrow(reinterpret_cast<PyObject*>(type)), k, row});
        return k;
    }

    bool plain_classes() {
        if (plain_classes_ < 0) {
            const ValueTypes& t = value_types();
            plain_classes_ = 1;
            size_t n;
            const ValueCodec* codecs = value_codecs(n);
            for (size_t i = 0; i < n; ++i)
                if (Py_TYPE(codecs[i].value_class.ptr()) != &PyType_Type) plain_classes_ = 0;
            for (py::handle cls : {t.ndarray, t.floating, t.integer, t.bool_, t.date})
                if (Py_TYPE(cls.ptr()) != &PyType_Type) plain_classes_ = 0;
        }
        return plain_classes_ == 1;
    }

    static Kind classify(py::handle data, const FieldCodec*& row) {
        const ValueTypes& t = value_types();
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
        if (py::isinstance(data, t.ndarray)) return Kind::Array;
        if (py::isinstance(data, t.floating)) return Kind::Floating;
        if (py::isinstance(data, t.integer)) return Kind::Integer;
        if (py::isinstance(data, t.bool_)) return Kind::Bool;
        if (py::isinstance(data, t.date)) return Kind::Date;
        return Kind::Other;
    }

    // Enters a container: refuses one that is already on the path and guards the C stack.
    struct Enter {
        Serializer& s;
        Enter(Serializer& s_, PyObject* c) : s(s_) {
            for (PyObject* p : s.path_)
                if (p == c) qx::raise(PyExc_ValueError, "Circular reference detected in the parameter set");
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
        return out;
    }

    py::object mapping(py::handle data) {
        Enter guard(*this, data.ptr());
        return items_of(data);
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
// and cyclic; objects of other types take the library routes themselves. `CopyMunchify` is the
// two at once, for sets of plain containers and atoms only: it gives up (`gave_up()`) at anything
// else, before any Python code has run.
//
// A container that only its parent refers to occurs once in the tree, so it needs no memo entry:
// `once` tells, from the reference count less the references that the walk itself holds.
class TreeWalk {
  public:
    enum Mode { Copy, Munchify, CopyMunchify };
    explicit TreeWalk(Mode mode) : mode_(mode) {}
    bool gave_up() const { return gave_up_; }

    py::object convert(py::handle obj, bool once = false) {
        PyObject* o = obj.ptr();
        if (is_atom(o)) return borrow(o);
        // munchify gives every other object back as it is.
        if (mode_ == Munchify && kept(o)) return borrow(o);
        py::object id;
        if (!once) {
            id = steal(PyLong_FromVoidPtr(o));
            if (PyObject* seen = PyDict_GetItemWithError(memo_.ptr(), id.ptr())) return borrow(seen);
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        if (Py_EnterRecursiveCall(" while converting a parameter set")) throw py::error_already_set();
        struct Leave {
            ~Leave() { Py_LeaveRecursiveCall(); }
        } leave;

        if (is_plain_mapping(o)) {
            if (py::object out = flat(o)) {
                if (id) remember(id, out);
                return out;
            }
            py::object out = mode_ != Copy || !PyDict_CheckExact(o) ? new_munch() : py::dict();
            if (id) remember(id, out);
            for_items(obj, [&](py::handle k, py::handle v) {
                if (gave_up_) return;
                if (mode_ == CopyMunchify && !is_atom(k.ptr())) {
                    gave_up_ = true;
                    return;
                }
                py::object key = mode_ == Copy && !is_atom(k.ptr()) ? deepcopy(k) : borrow(k);
                // for_items holds a reference to `v` beside the mapping's own.
                if (PyDict_SetItem(out.ptr(), key.ptr(), convert(v, Py_REFCNT(v.ptr()) == 2).ptr()) < 0)
                    throw py::error_already_set();
            });
            return out;
        }
        if (PyList_CheckExact(o)) {
            py::list out;
            if (id) remember(id, out);
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
                py::object item = borrow(PyList_GET_ITEM(o, i));
                if (PyList_Append(out.ptr(), convert(item, Py_REFCNT(item.ptr()) == 2).ptr()) < 0)
                    throw py::error_already_set();
                if (gave_up_) break;
            }
            return out;
        }
        if (PyTuple_CheckExact(o)) {
            Py_ssize_t n = PyTuple_GET_SIZE(o);
            py::tuple out(n);
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = PyTuple_GET_ITEM(o, i);
                PyTuple_SET_ITEM(out.ptr(), i, convert(item, Py_REFCNT(item) == 1).release().ptr());
                if (gave_up_) break;
            }
            if (id) remember(id, out);
            return out;
        }
        if (mode_ == CopyMunchify) {
            gave_up_ = true;
            return borrow(o);
        }
        if (!id) id = steal(PyLong_FromVoidPtr(o));
        py::object out = mode_ == Copy ? deepcopy(obj) : munchify_other(obj);
        remember(id, out);
        return out;
    }

  private:
    Mode mode_;
    bool gave_up_ = false;
    py::dict memo_;  // id(original) -> converted; in Copy mode also the memo of copy.deepcopy
    // Types whose instances munchify keeps, found during this walk (see `kept`).
    std::vector<py::object> kept_types_;

    void remember(py::handle id, py::handle converted) {
        if (PyDict_SetItem(memo_.ptr(), id.ptr(), converted.ptr()) < 0) throw py::error_already_set();
    }

    // True when munchify keeps `o` as it is: neither a list, a tuple nor a mapping. The verdict of
    // the mapping test is kept per type for types whose instances cannot lie about their class.
    bool kept(PyObject* o) {
        if (PyList_Check(o) || PyTuple_Check(o) || PyDict_Check(o)) return false;
        if (known_kept(Py_TYPE(o))) return true;
        py::handle mapping = QX_ONCE(qx::lookup("collections.abc", "Mapping"));
        if (py::isinstance(o, mapping)) return false;
        if (honest_class(Py_TYPE(o))) kept_types_.push_back(borrow(reinterpret_cast<PyObject*>(Py_TYPE(o))));
        return true;
    }
    bool known_kept(PyTypeObject* type) const {
        for (const py::object& t : kept_types_)
            if (t.ptr() == reinterpret_cast<PyObject*>(type)) return true;
        return false;
    }

    // The converted mapping in one step when no entry needs a walk of its own: keys and values
    // atoms (in Munchify mode values of kept types too, keys stay as they are). Empty otherwise.
    // Nothing here runs Python code, so the entries may be read in place.
    py::object flat(PyObject* o) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(o, &pos, &k, &v)) {
            bool same = mode_ == Munchify ? is_atom(v) || known_kept(Py_TYPE(v)) : is_atom(k) && is_atom(v);
            if (!same) return py::object();
        }
        if (mode_ == Copy && PyDict_CheckExact(o)) return steal(PyDict_Copy(o));
        py::object out = new_munch();
        if (PyDict_Update(out.ptr(), o) < 0) throw py::error_already_set();
        return out;
    }

    py::object deepcopy(py::handle obj) {
        py::handle fn = QX_ONCE(qx::lookup("copy", "deepcopy"));
        return fn(obj, memo_);
    }
    // munchify of anything but a plain container: other mappings, lists and tuples go to munch
    // itself, every other object (an entity, a date, a colour) stays as it is.
    static py::object munchify_other(py::handle obj) {
        py::handle munchify = QX_ONCE(qx::lookup("munch", "munchify"));
        return munchify(obj);
    }
};

// Decodes `value` with the registered codec of `type`. False when the type has no codec
// (key error) or when the codec or the write-back fail with an attribute error.
class Decoder {
  public:
    Decoder(py::handle workspace_id, py::handle entity_id, py::handle api)
        : mapping_(ns[QX_NAME("_FIELD_TYPE_MAPPING")]),
          kwnames_(py::make_tuple("workspace_id", "entity_id", "api")),
          keywords_{workspace_id, entity_id, api} {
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
            py::object decoded;
            if (const FieldCodec* own = own_decoder(cls)) {
                decoded = own->decode(value, keywords_);
            } else {
                py::object fn = cls.attr(QX_NAME("_deserialize_param"));
                args_[1] = value.ptr();
                AppCall app;
                decoded =
                    steal(PyObject_Vectorcall(fn.ptr(), args_ + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames_.ptr()));
            }
            if (parts && own_key_functions())
                set_key_in(target, parts, key, decoded);
            else
                write_key(target, key, decoded);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_AttributeError)) throw;
        }
    }

    // What decode_into does with the kit's date decoder, known to be the codec: where no Python code
    // runs between two calls, it cannot have changed.
    // Only the kit's decoder runs on the way (no app code): the format global, read at the first
    // value, is the one that each call would read.
    void decode_date_into(py::handle value, py::handle target, py::handle key, py::handle parts) {
        set_key_in(target, parts, key, date(value));
    }
    py::object date(py::handle value) {
        if (!date_format_ && !value.is_none()) date_format_ = ns[QX_NAME("_DATE_FORMAT")];
        return decode_date_as(value, date_format_);
    }

    // What codec `type` (a record's "type") names, found without running Python code (the mapping
    // and `type` exact): 1 the kit's own date decoder, which reads a text and runs none either, 0
    // none; -1 another one, or not known without running Python code.
    int date_codec(py::handle type) {
        if (!PyDict_CheckExact(mapping_.ptr()) || !PyUnicode_CheckExact(type.ptr())) return -1;
        py::object cls = field_class(type);
        if (!cls) return 0;
        return own_decoder(cls) == &codec_row(Codec::Date) ? 1 : -1;
    }

  private:
    py::object mapping_;
    py::tuple kwnames_;
    DecodeKeywords keywords_;
    py::object date_format_;
    PyObject* args_[5];
};

// The one part of a dotted key of one exact text; null otherwise.
PyObject* single_text(py::handle parts) {
    if (PySequence_Fast_GET_SIZE(parts.ptr()) != 1) return nullptr;
    PyObject* part = PySequence_Fast_GET_ITEM(parts.ptr(), 0);
    return PyUnicode_CheckExact(part) ? part : nullptr;
}

// Finds and writes dotted keys in the fused walk's copy, a tree that only the kit's own code reads
// and writes while the types are decoded. Its Munch objects stand for the plain dictionaries of a
// deep copy, so they are read and written as dictionaries. The container that a key's parts but the
// last reach is kept for the next key with the same prefix (the types list a section's fields in a
// row) until a value is written. What it finds, and the errors on the way, are those of
// `find_key_recursive` on the deep copy.
class PrefixWalk {
  public:
    // The value at `key`, or an empty object.
    py::object find(py::handle root, py::handle key) {
        reached_ = py::object();
        PyObject* k = key.ptr();
        if (Py_ssize_t start = kept_tail(k); start >= 0) {
            last_ = steal(PyUnicode_Substring(k, start, PyUnicode_GET_LENGTH(k)));
            if (!last_) throw py::error_already_set();
            reached_ = container_;
            return found_in(root, key);
        }
        py::tuple parts = key_parts(key);
        Py_ssize_t n = PySequence_Fast_GET_SIZE(parts.ptr());
        if (n == 0) return find_key_in(root, parts, key);
        PyObject* const* items = PySequence_Fast_ITEMS(parts.ptr());
        py::object container = borrow(root);
        for (Py_ssize_t i = 0; container && i + 1 < n; ++i) container = item(container, items[i]);
        if (!container) return flat(root, key);
        reached_ = container;
        last_ = borrow(items[n - 1]);
        // Kept where reading the last part runs no Python code.
        container_ = py::object();
        if (n > 1 && PyUnicode_CheckExact(k) && PyUnicode_CheckExact(last_.ptr()) &&
            is_plain_mapping(container.ptr())) {
            Py_ssize_t end = PyUnicode_GET_LENGTH(k) - PyUnicode_GET_LENGTH(last_.ptr());
            prefix_ = steal(PyUnicode_Substring(k, 0, end));
            if (!prefix_) throw py::error_already_set();
            container_ = container;
        }
        return found_in(root, key);
    }

    // Writes `value` at the key of the last `find`, which found a value, as `set_key_recursive`
    // does: into the container that the key's parts but the last reach, else at the flat key.
    void write_back(py::handle root, py::handle key, py::handle value) {
        bool flat_key = !reached_;
        py::object target = flat_key ? borrow(root) : std::move(reached_);
        py::handle at = flat_key ? key : last_;
        container_ = py::object();
        int done = is_plain_mapping(target.ptr()) ? PyDict_SetItem(target.ptr(), at.ptr(), value.ptr())
                                                   : PyObject_SetItem(target.ptr(), at.ptr(), value.ptr());
        if (done < 0) throw py::error_already_set();
    }

    // What `find` does at a key whose value is not needed: where the key's container is kept,
    // reading it cannot fail, and nothing needs to be done.
    void walk_to(py::handle root, py::handle key) {
        if (kept_tail(key.ptr()) < 0) find(root, key);
    }

    // After a write elsewhere in the copy.
    void forget() { container_ = py::object(); }

  private:
    py::object prefix_, container_, last_;
    py::object reached_;  // the container that the last key's parts but the last reached

    // Where the last part of `k` starts when `k` is the kept prefix and one part more; -1 otherwise.
    Py_ssize_t kept_tail(PyObject* k) const {
        if (!container_ || !PyUnicode_CheckExact(k) || PyUnicode_Tailmatch(k, prefix_.ptr(), 0, PY_SSIZE_T_MAX, -1) != 1)
            return -1;
        Py_ssize_t start = PyUnicode_GET_LENGTH(prefix_.ptr());
        Py_ssize_t dot = PyUnicode_FindChar(k, '.', start, PyUnicode_GET_LENGTH(k), 1);
        if (dot == -2) throw py::error_already_set();
        return dot == -1 ? start : -1;
    }

    // `subscript`, a plain mapping of the copy read as a dictionary.
    static py::object item(py::handle container, PyObject* part) {
        if (!is_plain_mapping(container.ptr())) return subscript(container, part);
        PyObject* found = PyDict_GetItemWithError(container.ptr(), part);
        if (!found && PyErr_Occurred()) throw py::error_already_set();
        return found ? borrow(found) : py::object();
    }
    py::object found_in(py::handle root, py::handle key) {
        if (py::object found = item(reached_, last_.ptr())) return found;
        return flat(root, key);
    }
    // The root's entry under the whole key, as `find_key_recursive` falls back to it.
    py::object flat(py::handle root, py::handle key) { return item(root, key.ptr()); }
};

// True when `record` (an entry of "sub_types") names no codec, told without running Python code: a
// plain mapping of texts without "type", or whose "type" is a text that the codecs do not list.
bool names_no_codec(py::handle record, Decoder& decoder) {
    PyObject* r = record.ptr();
    if (!is_plain_mapping(r)) return false;
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(r, &pos, &k, &v))
        if (!PyUnicode_CheckExact(k)) return false;
    PyObject* type = PyDict_GetItemWithError(r, QX_NAME("type").ptr());
    if (!type) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return true;
    }
    return decoder.date_codec(borrow(type)) == 0;
}

// Decodes the cells of the rows `value` (a dynamic array's or a table's) that `record`'s
// "sub_types" describe, in place. In `fused` mode (the rows part of the fused route's copy, every
// codec the kit's date decoder) it returns false at a cell that the decoder would not see as it sees
// it in a plain copy (anything but a text or None), so that the caller can take the library's route.
bool decode_rows(py::handle record, py::handle value, Decoder& decoder, bool fused) {
    bool whole = true;
    bool own_keys = fused || own_key_functions();
    // Whether the rows are a list of plain mappings, found when first asked: in fused mode no code
    // but the kit's own changes them meanwhile.
    int plain_rows = -1;
    auto all_plain = [&] {
        if (plain_rows < 0) {
            PyObject* rows = value.ptr();
            plain_rows = PyList_CheckExact(rows);
            for (Py_ssize_t i = 0; plain_rows && i < PyList_GET_SIZE(rows); ++i)
                plain_rows = is_plain_mapping(PyList_GET_ITEM(rows, i));
        }
        return plain_rows == 1;
    };
    for_items(record[QX_NAME("sub_types")], [&](py::handle sub_key, py::handle sub_record) {
        // The key's parts and the cell's codec are the same for every row: found once.
        py::tuple parts = key_parts(sub_key);
        // Plain rows read at one text key, for a record that names no codec: the loop below would
        // read nothing and decode nothing.
        if (fused && single_text(parts) && names_no_codec(sub_record, decoder) && all_plain()) return;
        bool typed = true;
        py::object cls;
        for (py::handle row : value) {
            if (!whole) return;
            py::object cell;
            if (PyObject* part = single_text(parts); part && own_keys && is_plain_mapping(row.ptr())) {
                // A plain dictionary read at one text key gives its value or nothing: when no
                // codec applies, there is nothing to read.
                if (!typed) continue;
                PyObject* found = PyDict_GetItemWithError(row.ptr(), part);
                if (!found && PyErr_Occurred()) throw py::error_already_set();
                if (found) cell = borrow(found);
            } else {
                cell = own_keys ? find_key_in(row, parts, sub_key) : find_key(row, sub_key);
            }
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
            if (fused && !cell.is_none() && !PyUnicode_CheckExact(cell.ptr())) {
                whole = false;
            } else if (fused) {
                decoder.decode_date_into(cell, row, sub_key, parts);
            } else {
                decoder.decode_into(cls, cell, row, sub_key, parts);
            }
        }
    });
    return whole;
}

// Decodes the values of `copy` that `param_types` describes, in place.
void decode_params(py::handle param_types, py::handle copy, Decoder& decoder) {
    for_items(param_types, [&](py::handle key, py::handle record) {
        py::object value = find_key(copy, key);
        if (!value) return;
        py::object type = record[QX_NAME("type")];
        int rows = PyObject_RichCompareBool(type.ptr(), QX_NAME("DynamicArray").ptr(), Py_EQ);
        if (rows == 0) rows = PyObject_RichCompareBool(type.ptr(), QX_NAME("table").ptr(), Py_EQ);
        if (rows < 0) throw py::error_already_set();
        if (rows)
            decode_rows(record, value, decoder, false);
        else if (py::object cls = decoder.field_class(type))
            decoder.decode_into(cls, value, copy, key);
    });
}

// What the fused route does with one record of `param_types`, in their order.
struct Planned {
    enum Kind { Kept, Date, Rows };
    py::object key, record;
    Kind kind;
};

// The plan of the fused route when `param_types`, read without running Python code, names no codec
// but the kit's date decoder: then copying the set straight into Munch, decoding and returning it
// gives what a deep copy, decoding and munchify give. None otherwise.
std::optional<std::vector<Planned>> dates_only(py::handle param_types, Decoder& decoder) {
    auto plain = [](PyObject* o) { return PyDict_CheckExact(o); };
    if (!plain(param_types.ptr())) return std::nullopt;
    std::vector<Planned> plan;
    plan.reserve(static_cast<size_t>(PyDict_GET_SIZE(param_types.ptr())));
    Py_ssize_t pos = 0;
    PyObject *key, *record;
    auto refused = [&]() -> std::optional<std::vector<Planned>> {
        if (PyErr_Occurred()) throw py::error_already_set();
        return std::nullopt;
    };
    while (PyDict_Next(param_types.ptr(), &pos, &key, &record)) {
        if (!PyUnicode_CheckExact(key) || !plain(record)) return refused();
        PyObject* type = PyDict_GetItemWithError(record, QX_NAME("type").ptr());
        if (!type || !PyUnicode_CheckExact(type)) return refused();
        if (PyUnicode_CompareWithASCIIString(type, "DynamicArray") != 0 &&
            PyUnicode_CompareWithASCIIString(type, "table") != 0) {
            int codec = decoder.date_codec(type);
            if (codec < 0) return refused();
            plan.push_back({borrow(key), borrow(record), codec ? Planned::Date : Planned::Kept});
            continue;
        }
        PyObject* sub_types = PyDict_GetItemWithError(record, QX_NAME("sub_types").ptr());
        if (!sub_types || !plain(sub_types)) return refused();
        Py_ssize_t sub_pos = 0;
        PyObject *sub_key, *sub_record;
        while (PyDict_Next(sub_types, &sub_pos, &sub_key, &sub_record)) {
            if (!PyUnicode_CheckExact(sub_key) || !plain(sub_record)) return refused();
            PyObject* sub_type = PyDict_GetItemWithError(sub_record, QX_NAME("type").ptr());
            if (!sub_type || decoder.date_codec(sub_type) < 0) return refused();
        }
        plan.push_back({borrow(key), borrow(record), Planned::Rows});
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return plan;
}

// Decodes the fused route's copy by its plan, in place. Every step is what decode_params does at
// that record, where only the walk to a key's container can fail when no codec applies. False at a
// value that the decoder would not see as it sees it in a plain copy (anything but a text or None),
// so that the caller can take the library's route instead.
bool decode_dates(const std::vector<Planned>& plan, py::handle copy, Decoder& decoder) {
    PrefixWalk prefixes;
    for (const Planned& entry : plan) {
        if (entry.kind == Planned::Kept) {
            prefixes.walk_to(copy, entry.key);
            continue;
        }
        py::object value = prefixes.find(copy, entry.key);
        if (!value) continue;
        if (entry.kind == Planned::Rows) {
            prefixes.forget();
            if (!decode_rows(entry.record, value, decoder, true)) return false;
        } else {
            if (!value.is_none() && !PyUnicode_CheckExact(value.ptr())) return false;
            prefixes.write_back(copy, entry.key, decoder.date(value));
        }
    }
    return true;
}

qx::Own own_munchify;  // the module's `munchify`, munch's

// munchify(value) as the module binds it now.
py::object munchify(py::handle value) {
    if (qx::global_keeps(own_munchify)) return TreeWalk(TreeWalk::Munchify).convert(value);
    AppCall app;
    return ns[own_munchify.name()](value);
}

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle entity_id,
                              py::handle api) {
    if (param_types.is_none()) return munchify(params);
    Decoder decoder(workspace_id, entity_id, api);
    std::optional<std::vector<Planned>> plan;
    if (own_key_functions() && qx::global_keeps(own_munchify)) plan = dates_only(param_types, decoder);
    if (plan) {
        TreeWalk fused(TreeWalk::CopyMunchify);
        py::object copy;
        {
            // The walk makes only dictionaries and lists of atoms and runs no Python code.
            qx::GcPause pause;
            copy = fused.convert(params);
        }
        if (!fused.gave_up() && decode_dates(*plan, copy, decoder)) return copy;
    }
    py::object copy = TreeWalk(TreeWalk::Copy).convert(params);
    decode_params(param_types, copy, decoder);
    return munchify(copy);
}

// ---- module functions ----------------------------------------------------------------------

QX_SIGNATURE(GetKeyBodyParams, "(params: Union[dict, Munch], key: str) -> Any");
py::object get_key_body(const GetKeyBodyParams& p) { return get_key_recursive(p.params, p.key); }

QX_SIGNATURE(SetKeyBodyParams, "(params: Union[dict, Munch], key: str, value: Any) -> None");
py::object set_key_body(const SetKeyBodyParams& p) {
    set_key_recursive(p.params, p.key, p.value);
    return py::none();
}

QX_SIGNATURE(AddKeyBodyParams, "(dictionary: dict, keys: Union[str, List[str]], value: Any) -> dict");
py::object add_key_body(const AddKeyBodyParams& p) {
    py::handle dictionary = p.dictionary;
    py::object parts = PyUnicode_Check(p.keys.ptr()) ? split_key(p.keys) : qx::borrow(p.keys);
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
        py::handle stored = i == n - 1 ? p.value : levels[i + 1];
        if (PyObject_SetItem(levels[i].ptr(), keys[i].ptr(), stored.ptr()) < 0) throw py::error_already_set();
    }
    return borrow(dictionary);
}

QX_SIGNATURE(SerializeParamsBodyParams, "(params: Union[dict, Munch]) -> dict");
py::object serialize_params_body(const SerializeParamsBodyParams& p) { return Serializer().items_of(p.params); }

QX_SIGNATURE(DeserializeParamsBodyParams, "(param_types: Optional[dict], params: Union[dict, Munch], *, "
                                          "workspace_id: int = None, entity_id: int = None, "
                                          "api: _API = None) -> Munch");
py::object deserialize_params_body(const DeserializeParamsBodyParams& p) {
    return deserialize_params(p.param_types, p.params, p.workspace_id, p.entity_id, p.api);
}

QX_SIGNATURE(DeserializeSummaryBodyParams, "(summary: dict) -> Munch");
py::object deserialize_summary_body(const DeserializeSummaryBodyParams& p) {
    py::object out = new_munch();
    for_items(p.summary, [&](py::handle name, py::handle record) {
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

py::object find_key_recursive(py::handle params, py::handle key) { return find_key_in(params, key_parts(key), key); }

py::object get_key_recursive(py::handle params, py::handle key) {
    py::object found = find_key_recursive(params, key);
    if (!found) raise_not_found(key);
    return found;
}

void set_key_recursive(py::handle params, py::handle key, py::handle value) {
    set_key_in(params, key_parts(key), key, value);
}

namespace {
qx::Own own_get_key, own_set_key;  // the module's `_get_key_recursive` and `_set_key_recursive`
}  // namespace

py::object read_key(py::handle params, py::handle key) {
    if (qx::global_keeps(own_get_key)) return get_key_recursive(params, key);
    AppCall app;
    return ns[own_get_key.name()](params, key);
}

py::object find_key(py::handle params, py::handle key) {
    if (qx::global_keeps(own_get_key)) return find_key_recursive(params, key);
    try {
        AppCall app;
        return ns[own_get_key.name()](params, key);
    } catch (py::error_already_set& e) {
        if (!e.matches(qx::error_type(qx::errors::_ParamNotFoundError))) throw;
        return py::object();
    }
}

void write_key(py::handle params, py::handle key, py::handle value) {
    if (qx::global_keeps(own_set_key)) return set_key_recursive(params, key, value);
    AppCall app;
    ns[own_set_key.name()](params, key, value);
}

bool own_key_functions() { return qx::global_keeps(own_get_key) && qx::global_keeps(own_set_key); }

void init_key_functions(qx::Module& m) {
    qx::def(m, {"_get_key_recursive", get_key_body,
                "The value at the dotted key `key` of a nested parameter set.\n\n"
                "A top-level entry named by the whole key is used when the nested path is missing;\n"
                "otherwise `_ParamNotFoundError` is raised."});
    qx::def(m, {"_set_key_recursive", set_key_body,
                "Replace the value at the dotted key `key` where its path exists; nothing is created."});
    qx::def(m,
            {"_add_key_recursive", add_key_body,
             "Store `value` at a dotted key (or list of key parts), creating missing levels and keeping\n"
             "everything else; returns `dictionary`."});
    own_get_key = qx::Own::global(ns, QX_NAME("_get_key_recursive"));
    own_set_key = qx::Own::global(ns, QX_NAME("_set_key_recursive"));
}

void init_param_functions(qx::Module& m) {
    own_munchify = qx::Own::global(ns, QX_NAME("munchify"));
    qx::def(m, {"_serialize_params", serialize_params_body,
                "Turn a parameter set holding objects into plain JSON values."});
    qx::def(m, {"_deserialize_params", deserialize_params_body,
                "Turn a received parameter set into objects, guided by the form's type description of\n"
                "each dotted key; `params` itself is not changed."});
    qx::def(m, {"_deserialize_summary", deserialize_summary_body,
                "Map each summary key to its item's value."});
}

}  // namespace parametrization
