// What the files of the parameter codecs share: the plain mappings of a parameter set, the walks of
// dotted keys (keys.cpp), the tree walks and the decoder of `_deserialize_params` (deserialize.cpp),
// its route for sets of plain containers (plain_route.cpp) and the serializer (serialize.cpp).
#pragma once

#include "codecs.h"
#include "guard.h"
#include "nesting.h"
#include "params.h"

#include <vector>

namespace parametrization {

// ---- plain mappings (keys.cpp) ----------------------------------------------------------------

py::handle munch_type();

// A plain dictionary or a Munch: read directly, never a kit object.
inline bool is_plain_mapping(PyObject* m) {
    return PyDict_CheckExact(m) || Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(munch_type().ptr());
}

// A new empty Munch: its constructor only fills in its arguments, so dict's own allocation serves.
py::object new_munch();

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
            py::object key = qx::borrow(k), value = qx::borrow(v);
            f(key, value);
        }
        return;
    }
    for (py::handle item : mapping.attr(QX_NAME("items"))()) {
        py::object pair = qx::borrow(item);
        f(py::object(pair[py::int_(0)]), py::object(pair[py::int_(1)]));
    }
}

// ---- dotted keys (keys.cpp) -------------------------------------------------------------------

// key.split("."): the text's own split, or whatever an object's `split` gives.
py::object split_key(py::handle key);
// The parts of a dotted key as a tuple: the walks keep pointers to them while `__getitem__` runs,
// which may change a list that an app's `split` returned.
py::tuple key_parts(py::handle key);
// `container[part]`, or an empty object at a key error.
py::object subscript(py::handle container, PyObject* part);
// find_key_recursive / set_key_recursive with the key's parts already split (`key_parts`).
py::object find_key_in(py::handle params, py::handle parts, py::handle key);
void set_key_in(py::handle params, py::handle parts, py::handle key, py::handle value);
// The one part of a dotted key of one exact text; null otherwise.
PyObject* single_text(py::handle parts);

// ---- the tree walks (deserialize.cpp) -----------------------------------------------------------

// The two walks of a received parameter set over its dictionaries, lists and tuples:
// `Copy` is `copy.deepcopy` (containers keep their types), `Munchify` is munch's `munchify` (every
// mapping becomes a Munch, leaves stay the same objects). Shared and cyclic containers stay shared
// and cyclic; objects of other types take the library routes themselves. `CopyMunchify` is the
// two at once, for sets of plain containers and atoms only: it gives up (`gave_up()`) at anything
// else, before any Python code has run.
class TreeWalk {
  public:
    enum Mode { Copy, Munchify, CopyMunchify };
    explicit TreeWalk(Mode mode) : mode_(mode) {}
    bool gave_up() const { return gave_up_; }

    // A container that only its parent refers to occurs once in the tree, so it needs no memo
    // entry: `sole_reference` tells so, from the reference count less the references that the walk
    // itself holds.
    py::object convert(py::handle obj, bool sole_reference = false);

  private:
    Mode mode_;
    bool gave_up_ = false;
    qx::NestingState& nesting_ = qx::thread_nesting();
    py::dict memo_;  // id(original) -> converted; in Copy mode also the memo of copy.deepcopy
    // Types whose instances munchify gives back as they are, found during this walk.
    std::vector<py::object> leaf_types_;

    py::object convert_mapping(py::handle obj, py::handle id);
    py::object convert_list(PyObject* o, py::handle id);
    py::object convert_tuple(PyObject* o, py::handle id);
    void remember(py::handle id, py::handle converted);
    bool munchify_leaf(PyObject* o);
    bool known_leaf_type(PyTypeObject* type) const;
    py::object atoms_only_copy(PyObject* o);
    py::object deepcopy(py::handle obj);
    static py::object munchify_other(py::handle obj);
};

// munchify(value), `munchify` as the module binds it now.
py::object munchify(py::handle value);
// True while the module's `munchify` is munch's, as the module imported it.
bool own_munchify();
// Keeps the module's `munchify` for `own_munchify`, once the module has imported it.
void keep_munchify();

// ---- the decoder (deserialize.cpp) ------------------------------------------------------------

// Decodes values with the codecs of `_FIELD_TYPE_MAPPING`, called with the three keywords.
class Decoder {
  public:
    Decoder(py::handle workspace_id, py::handle entity_id, py::handle api);

    // The field class registered for `type`; empty when there is none (key error).
    py::object field_class(py::handle type);
    // The field class of record["type"]; empty where the record has no "type" or it has no class.
    py::object record_class(py::handle record);
    // Writes cls._deserialize_param(value, ...) at `key` of `target` (its parts, where given, split
    // already); an attribute error of the codec or the write leaves the value as it is.
    void decode_into(py::handle cls, py::handle value, py::handle target, py::handle key,
                     py::handle parts = py::handle());
    // The kit's date decoder on `value`. Where only the kit's own code runs between two calls, the
    // module's `_DATE_FORMAT`, read at the first value, is the one that each call would read.
    py::object date(py::handle value);
    // What codec `type` (a record's "type") names, found without running Python code (the mapping
    // and `type` exact) but the `__eq__` of a key of the mapping that is no exact text: 1 the kit's
    // own date decoder, which reads a text and runs none either, 0 none; -1 another one, or not
    // known without running Python code.
    int date_codec(py::handle type);

  private:
    py::object mapping_;
    py::tuple kwnames_;
    DecodeKeywords keywords_;
    py::object date_format_;
    PyObject* args_[5];
};

// A row's cell at the dotted key `sub_key` (split into `parts`): the kit's walk while `own_keys`
// (the module's key functions are the kit's), else the module's `_get_key_recursive`; empty where
// the key is missing.
py::object row_cell(py::handle row, py::handle parts, py::handle sub_key, bool own_keys);

// ---- the routes --------------------------------------------------------------------------------

// `_serialize_params(params)` (serialize.cpp).
py::object serialize_params(py::handle params);
// `_deserialize_params(param_types, params, ...)` (deserialize.cpp).
py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle entity_id,
                              py::handle api);
// What `deserialize_params` gives, by the route for plain sets whose types name no codec but the
// kit's date decoder (plain_route.cpp); empty where that route does not apply.
py::object deserialize_plain_set(py::handle param_types, py::handle params, Decoder& decoder);

}  // namespace parametrization
