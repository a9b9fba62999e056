// The route of `_deserialize_params` for a set of plain containers whose types name no codec but the
// kit's date decoder: one walk copies the set straight into Munch objects, and the dates are decoded
// in the copy, which is returned.
//
// The general route's steps are: (1) copy = a deep copy of `params`; (2) for each key and record of
// `param_types`: value = `_get_key_recursive(copy, key)` (skipped where missing), then for a
// dynamic array or table, per sub-key and row, the row's cell through `_get_key_recursive`, decoded
// by the class of the sub-record's type in `_FIELD_TYPE_MAPPING` and written back with
// `_set_key_recursive`; else the value decoded by its type's class and written back the same way;
// (3) `munchify(copy)`. This route gives the same, and is taken only where it can tell so without
// running Python code:
//   - the module's `_get_key_recursive`, `_set_key_recursive` and `munchify` are the kit's own and
//     munch's (guard.h's `global_keeps`), so the steps' walks are the kit's walks of dotted keys;
//   - `param_types` and its records are exact dictionaries of exact texts whose types are a row type
//     or name, in an exact `_FIELD_TYPE_MAPPING`, no class or a class that takes the kit's own
//     `DateField._deserialize_param` (`own_decoder`, through `class_keeps`); the date decoder turns
//     a text or None into a date or None and reads the module's `_DATE_FORMAT`, which no code of the
//     app can change meanwhile: it is read once;
//   - `params` holds exact dictionaries or Munch objects with atom keys, exact lists and tuples, and
//     atoms (TreeWalk's `CopyMunchify` gives up at anything else before any Python code has run).
//     A deep copy of such a tree is a tree of new containers with the same atoms, shared and
//     cyclic containers kept so (the memo; a container whose only reference is its parent's occurs
//     once, so it needs none); munchify of it makes every dictionary a Munch and keeps lists, tuples
//     and leaves, the decoded dates among them. Making the Munch objects at once therefore gives
//     munchify's result, provided that the decoding reads and writes them as the dictionaries that
//     they stand for: `PrefixWalk` does so, with the errors of the walk over the deep copy;
//   - a cell or value of a date that is not a text or None ends the route (the copy is dropped; no
//     code of the app has run) and the general route starts afresh.
#include "param_sets.h"

#include <optional>
#include <vector>

namespace parametrization {

namespace {

using qx::borrow;
using qx::steal;

// Finds and writes dotted keys in the route's copy, a tree that only the kit's own code reads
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
        if (Py_ssize_t start = tail_after_prefix(k); start >= 0) {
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
        if (!container) return whole_key_entry(root, key);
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
        if (tail_after_prefix(key.ptr()) < 0) find(root, key);
    }

    // After a write elsewhere in the copy.
    void forget() { container_ = py::object(); }

  private:
    py::object prefix_, container_, last_;
    py::object reached_;  // the container that the last key's parts but the last reached

    // Where the last part of `k` starts when `k` is the kept prefix and one part more; -1 otherwise.
    Py_ssize_t tail_after_prefix(PyObject* k) const {
        if (!container_ || !PyUnicode_CheckExact(k) ||
            PyUnicode_Tailmatch(k, prefix_.ptr(), 0, PY_SSIZE_T_MAX, -1) != 1)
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
        return whole_key_entry(root, key);
    }
    // The root's entry under the whole key, as `find_key_recursive` falls back to it.
    py::object whole_key_entry(py::handle root, py::handle key) { return item(root, key.ptr()); }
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

// Decodes the dates in the rows `value` of the route's copy that `record`'s "sub_types" describe,
// in place, as the general route does with codecs that are the kit's date decoder or none. False at
// a cell of a date that is not a text or None.
bool decode_date_rows(py::handle record, py::handle value, Decoder& decoder) {
    bool whole = true;
    // Whether the rows are a list of plain mappings, found when first asked: no code but the kit's
    // own changes them meanwhile.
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
        if (!whole) return;
        py::tuple parts = key_parts(sub_key);
        // Plain rows read at one text key, for a record that names no codec: the general route
        // would read nothing and decode nothing.
        if (single_text(parts) && names_no_codec(sub_record, decoder) && all_plain()) return;
        bool typed = true;
        py::object cls;
        for (py::handle row : value) {
            if (!typed && single_text(parts) && is_plain_mapping(row.ptr())) continue;
            py::object cell = row_cell(row, parts, sub_key, true);
            if (!cell || !typed) continue;
            if (!cls && !(cls = decoder.record_class(sub_record))) {
                typed = false;
                continue;
            }
            if (!cell.is_none() && !PyUnicode_CheckExact(cell.ptr())) {
                whole = false;
                return;
            }
            set_key_in(row, parts, sub_key, decoder.date(cell));
        }
    });
    return whole;
}

// What the route does with one record of `param_types`, in their order: walk to its key only (no
// codec applies), decode a date there, or decode the dates of the rows there.
struct RecordPlan {
    enum Kind { WalkOnly, Date, Rows };
    py::object key, record;
    Kind kind;
};

// The plan of the route when `param_types`, read without running Python code, names no codec but
// the kit's date decoder; none otherwise.
std::optional<std::vector<RecordPlan>> plan_date_decoding(py::handle param_types, Decoder& decoder) {
    auto plain = [](PyObject* o) { return PyDict_CheckExact(o); };
    if (!plain(param_types.ptr())) return std::nullopt;
    std::vector<RecordPlan> plan;
    plan.reserve(static_cast<size_t>(PyDict_GET_SIZE(param_types.ptr())));
    Py_ssize_t pos = 0;
    PyObject *key, *record;
    auto refused = [&]() -> std::optional<std::vector<RecordPlan>> {
        if (PyErr_Occurred()) throw py::error_already_set();
        return std::nullopt;
    };
    while (PyDict_Next(param_types.ptr(), &pos, &key, &record)) {
        if (!PyUnicode_CheckExact(key) || !plain(record)) return refused();
        // Held: the codecs' look-up may run the `__eq__` of a key that is no exact text, which may
        // drop the entry.
        py::object held_key = borrow(key), held_record = borrow(record);
        PyObject* type = PyDict_GetItemWithError(record, QX_NAME("type").ptr());
        if (!type || !PyUnicode_CheckExact(type)) return refused();
        if (PyUnicode_CompareWithASCIIString(type, "DynamicArray") != 0 &&
            PyUnicode_CompareWithASCIIString(type, "table") != 0) {
            int codec = decoder.date_codec(borrow(type));
            if (codec < 0) return refused();
            plan.push_back({held_key, held_record, codec ? RecordPlan::Date : RecordPlan::WalkOnly});
            continue;
        }
        PyObject* sub_types = PyDict_GetItemWithError(record, QX_NAME("sub_types").ptr());
        if (!sub_types || !plain(sub_types)) return refused();
        py::object held_sub_types = borrow(sub_types);
        Py_ssize_t sub_pos = 0;
        PyObject *sub_key, *sub_record;
        while (PyDict_Next(sub_types, &sub_pos, &sub_key, &sub_record)) {
            if (!PyUnicode_CheckExact(sub_key) || !plain(sub_record)) return refused();
            // Held: the look-up may run the `__eq__` of a key of the record, which may drop it.
            py::object held_sub_record = borrow(sub_record);
            PyObject* sub_type = PyDict_GetItemWithError(sub_record, QX_NAME("type").ptr());
            if (!sub_type || decoder.date_codec(borrow(sub_type)) < 0) return refused();
        }
        plan.push_back({held_key, held_record, RecordPlan::Rows});
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return plan;
}

// Decodes the route's copy by its plan, in place. Every step is what decode_params does at
// that record, where only the walk to a key's container can fail when no codec applies. False at a
// value that the decoder would not see as it sees it in a plain copy (anything but a text or None),
// so that the caller can take the library's route instead.
bool decode_dates(const std::vector<RecordPlan>& plan, py::handle copy, Decoder& decoder) {
    PrefixWalk prefixes;
    for (const RecordPlan& entry : plan) {
        if (entry.kind == RecordPlan::WalkOnly) {
            prefixes.walk_to(copy, entry.key);
            continue;
        }
        py::object value = prefixes.find(copy, entry.key);
        if (!value) continue;
        if (entry.kind == RecordPlan::Rows) {
            prefixes.forget();
            if (!decode_date_rows(entry.record, value, decoder)) return false;
        } else {
            if (!value.is_none() && !PyUnicode_CheckExact(value.ptr())) return false;
            prefixes.write_back(copy, entry.key, decoder.date(value));
        }
    }
    return true;
}

}  // namespace

py::object deserialize_plain_set(py::handle param_types, py::handle params, Decoder& decoder) {
    if (!own_key_functions() || !own_munchify()) return py::object();
    std::optional<std::vector<RecordPlan>> plan = plan_date_decoding(param_types, decoder);
    if (!plan) return py::object();
    TreeWalk to_munch(TreeWalk::CopyMunchify);
    py::object copy;
    {
        // The walk makes only dictionaries and lists of atoms and runs no Python code.
        qx::GcPause pause;
        copy = to_munch.convert(params);
    }
    if (to_munch.gave_up() || !decode_dates(*plan, copy, decoder)) return py::object();
    return copy;
}

}  // namespace parametrization
