// `_deserialize_params`: a received parameter set copied, its values decoded by the codecs that the
// form's type description names, and the copy munchified. The tree walks that stand for
// `copy.deepcopy` and `munchify`, the decoder, and the general route over the records.
#include "param_sets.h"

#include "lookup.h"
#include "nesting.h"

namespace parametrization {

using qx::borrow;
using qx::steal;

// ---- the tree walks ----------------------------------------------------------------------------

py::object TreeWalk::convert(py::handle obj, bool sole_reference) {
    PyObject* o = obj.ptr();
    if (is_atom(o)) return borrow(o);
    // munchify gives every other object back as it is.
    if (mode_ == Munchify && munchify_leaf(o)) return borrow(o);
    py::object id;
    if (!sole_reference) {
        id = steal(PyLong_FromVoidPtr(o));
        if (PyObject* seen = PyDict_GetItemWithError(memo_.ptr(), id.ptr())) return borrow(seen);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    qx::Nesting level(nesting_, " while converting a parameter set");

    if (is_plain_mapping(o)) return convert_mapping(obj, id);
    if (PyList_CheckExact(o)) return convert_list(o, id);
    if (PyTuple_CheckExact(o)) return convert_tuple(o, id);
    if (mode_ == CopyMunchify) {
        gave_up_ = true;
        return borrow(o);
    }
    if (!id) id = steal(PyLong_FromVoidPtr(o));
    py::object out = mode_ == Copy ? deepcopy(obj) : munchify_other(obj);
    remember(id, out);
    return out;
}

py::object TreeWalk::convert_mapping(py::handle obj, py::handle id) {
    PyObject* o = obj.ptr();
    if (py::object out = atoms_only_copy(o)) {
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

py::object TreeWalk::convert_list(PyObject* o, py::handle id) {
    py::list out;
    if (id) remember(id, out);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
        py::object item = borrow(PyList_GET_ITEM(o, i));
        // `item` holds a reference beside the list's own.
        if (PyList_Append(out.ptr(), convert(item, Py_REFCNT(item.ptr()) == 2).ptr()) < 0)
            throw py::error_already_set();
        if (gave_up_) break;
    }
    return out;
}

py::object TreeWalk::convert_tuple(PyObject* o, py::handle id) {
    Py_ssize_t n = PyTuple_GET_SIZE(o);
    py::tuple out(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(o, i);
        PyTuple_SET_ITEM(out.ptr(), i, convert(item, Py_REFCNT(item) == 1).release().ptr());
        if (gave_up_) break;
    }
    // A tuple cannot hold itself but through a mutable container, which the memo holds already.
    if (id) remember(id, out);
    return out;
}

void TreeWalk::remember(py::handle id, py::handle converted) {
    if (PyDict_SetItem(memo_.ptr(), id.ptr(), converted.ptr()) < 0) throw py::error_already_set();
}

// True when munchify gives `o` back as it is: neither a list, a tuple nor a mapping. The verdict of
// the mapping test is kept per type for types whose instances cannot lie about their class.
bool TreeWalk::munchify_leaf(PyObject* o) {
    if (PyList_Check(o) || PyTuple_Check(o) || PyDict_Check(o)) return false;
    if (known_leaf_type(Py_TYPE(o))) return true;
    py::handle mapping = QX_ONCE(qx::lookup<"collections.abc">("Mapping"));
    if (py::isinstance(o, mapping)) return false;
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    if (qx::instances_report_type(type)) leaf_types_.push_back(borrow(type));
    return true;
}

bool TreeWalk::known_leaf_type(PyTypeObject* type) const {
    for (const py::object& t : leaf_types_)
        if (t.ptr() == reinterpret_cast<PyObject*>(type)) return true;
    return false;
}

// The converted mapping in one step when no entry needs a walk of its own: keys and values atoms
// (in Munchify mode values of leaf types too, keys stay as they are). Empty otherwise. Nothing
// here runs Python code, so the entries may be read in place.
py::object TreeWalk::atoms_only_copy(PyObject* o) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(o, &pos, &k, &v)) {
        bool same = mode_ == Munchify ? is_atom(v) || known_leaf_type(Py_TYPE(v)) : is_atom(k) && is_atom(v);
        if (!same) return py::object();
    }
    if (mode_ == Copy && PyDict_CheckExact(o)) return steal(PyDict_Copy(o));
    py::object out = new_munch();
    if (PyDict_Update(out.ptr(), o) < 0) throw py::error_already_set();
    return out;
}

py::object TreeWalk::deepcopy(py::handle obj) {
    py::handle fn = QX_ONCE(qx::lookup<"copy">("deepcopy"));
    return fn(obj, memo_);
}

// munchify of anything but a plain container: other mappings, lists and tuples go to munch itself,
// every other object (an entity, a date, a colour) stays as it is.
py::object TreeWalk::munchify_other(py::handle obj) {
    py::handle munchify = QX_ONCE(qx::lookup<"munch">("munchify"));
    return munchify(obj);
}

namespace {
qx::Own own_munchify_global;  // the module's `munchify`, munch's
}  // namespace

bool own_munchify() { return qx::global_keeps(own_munchify_global); }

py::object munchify(py::handle value) {
    if (own_munchify()) return TreeWalk(TreeWalk::Munchify).convert(value);
    AppCall app;
    return ns[own_munchify_global.name()](value);
}

// ---- the decoder -----------------------------------------------------------------------------

Decoder::Decoder(py::handle workspace_id, py::handle entity_id, py::handle api)
    : mapping_(ns[QX_NAME("_FIELD_TYPE_MAPPING")]),
      kwnames_(py::make_tuple("workspace_id", "entity_id", "api")),
      keywords_{workspace_id, entity_id, api} {
    args_[1] = nullptr;
    args_[2] = workspace_id.ptr();
    args_[3] = entity_id.ptr();
    args_[4] = api.ptr();
}

py::object Decoder::field_class(py::handle type) {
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
    return steal(cls);
}

py::object Decoder::record_class(py::handle record) {
    PyObject* type = PyObject_GetItem(record.ptr(), QX_NAME("type").ptr());
    if (!type) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
        return py::object();
    }
    return field_class(steal(type));
}

void Decoder::decode_into(py::handle cls, py::handle value, py::handle target, py::handle key, py::handle parts) {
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

py::object Decoder::date(py::handle value) {
    if (!date_format_ && !value.is_none()) date_format_ = ns[QX_NAME("_DATE_FORMAT")];
    return decode_date_as(value, date_format_);
}

int Decoder::date_codec(py::handle type) {
    if (!PyDict_CheckExact(mapping_.ptr()) || !PyUnicode_CheckExact(type.ptr())) return -1;
    py::object cls = field_class(type);
    if (!cls) return 0;
    return own_decoder(cls) == &codec_row(Codec::Date) ? 1 : -1;
}

// ---- the general route -----------------------------------------------------------------------

py::object row_cell(py::handle row, py::handle parts, py::handle sub_key, bool own_keys) {
    PyObject* part = single_text(parts);
    if (!part || !own_keys || !is_plain_mapping(row.ptr()))
        return own_keys ? find_key_in(row, parts, sub_key) : find_key(row, sub_key);
    // A plain dictionary read at one text key gives its value or nothing.
    PyObject* found = PyDict_GetItemWithError(row.ptr(), part);
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found ? borrow(found) : py::object();
}

namespace {

// Decodes the cells of the rows `value` (a dynamic array's or a table's) that `record`'s
// "sub_types" describe, in place: per sub-key, each row's cell through the codec of its type.
void decode_rows(py::handle record, py::handle value, Decoder& decoder) {
    bool own_keys = own_key_functions();
    for_items(record[QX_NAME("sub_types")], [&](py::handle sub_key, py::handle sub_record) {
        // The key's parts and the cell's codec are the same for every row: found once.
        py::tuple parts = key_parts(sub_key);
        bool typed = true;
        py::object cls;
        for (py::handle row : value) {
            // A plain row read at one text key runs no code: where no codec applies, it is not read.
            if (!typed && own_keys && single_text(parts) && is_plain_mapping(row.ptr())) continue;
            py::object cell = row_cell(row, parts, sub_key, own_keys);
            if (!cell || !typed) continue;
            if (!cls && !(cls = decoder.record_class(sub_record))) {
                typed = false;
                continue;
            }
            decoder.decode_into(cls, cell, row, sub_key, parts);
        }
    });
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
            decode_rows(record, value, decoder);
        else if (py::object cls = decoder.field_class(type))
            decoder.decode_into(cls, value, copy, key);
    });
}

}  // namespace

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle entity_id,
                              py::handle api) {
    if (param_types.is_none()) return munchify(params);
    Decoder decoder(workspace_id, entity_id, api);
    if (py::object plain = deserialize_plain_set(param_types, params, decoder)) return plain;
    py::object copy = TreeWalk(TreeWalk::Copy).convert(params);
    decode_params(param_types, copy, decoder);
    return munchify(copy);
}

void keep_munchify() { own_munchify_global = qx::Own::global(ns, QX_NAME("munchify")); }

}  // namespace parametrization
