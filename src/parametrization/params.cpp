// The module functions of parameter sets: the dotted-key functions and the codecs of whole sets, and
// the calls of the dotted-key functions as the module binds them.
#include "param_sets.h"

#include "lookup.h"

#include <vector>
#include "qx_signatures.h"

namespace parametrization {

namespace {

using qx::borrow;
using qx::steal;

// ---- the module functions --------------------------------------------------------------------

QX_SIGNATURE(GetKeyBodyParams, "(params: Union[dict, Munch], key: str) -> Any");
// Calls the kit's walk directly, not `read_key`: if an app rebinds the name to a wrapper that
// calls this function, `read_key` would find the wrapper again and recurse without end.
py::object get_key_body(const GetKeyBodyParams& p) { return get_key_recursive(p.params, p.key); }

QX_SIGNATURE(SetKeyBodyParams, "(params: Union[dict, Munch], key: str, value: Any) -> None");
// Gives None whether or not the path existed, so a caller cannot tell from the result that nothing
// was written.
py::object set_key_body(const SetKeyBodyParams& p) {
    set_key_recursive(p.params, p.key, p.value);
    return py::none();
}

QX_SIGNATURE(AddKeyBodyParams, "(dictionary: dict, keys: Union[str, List[str]], value: Any) -> dict");
py::object add_key_body(const AddKeyBodyParams& p) {
    py::handle dictionary = p.dictionary;
    // Only a text is split; other `keys` are used as the parts themselves, so "a.b" names two
    // levels but ["a.b"] names one level whose key contains a dot.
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
    // The last part is not looked up, so there is one level per part: "a.b.c" on an empty
    // dictionary gives `dictionary` and two new ones, which stay unattached until the next loop
    // links them.
    for (Py_ssize_t i = 0; i + 1 < n; ++i) levels.push_back(levels.back().attr(QX_NAME("get"))(keys[i], py::dict()));
    // With value 1 at "a.b" of {"a": {"c": 2}}, the first pass puts 1 at "b" of the inner
    // dictionary and the second puts that dictionary back at "a", giving {"a": {"c": 2, "b": 1}}.
    for (Py_ssize_t i = n - 1; i >= 0; --i) {
        py::handle stored = i == n - 1 ? p.value : levels[i + 1];
        if (PyObject_SetItem(levels[i].ptr(), keys[i].ptr(), stored.ptr()) < 0) throw py::error_already_set();
    }
    return borrow(dictionary);
}

QX_SIGNATURE(SerializeParamsBodyParams, "(params: Union[dict, Munch]) -> dict");
py::object serialize_params_body(const SerializeParamsBodyParams& p) { return serialize_params(p.params); }

QX_SIGNATURE(DeserializeParamsBodyParams,
             "(param_types: Optional[dict], params: Union[dict, Munch], *, "
             "workspace_id: int = None, entity_id: int = None, "
             "api: _API = None) -> Munch");
py::object deserialize_params_body(const DeserializeParamsBodyParams& p) {
    return deserialize_params(p.param_types, p.params, p.workspace_id, p.entity_id, p.api);
}

QX_SIGNATURE(DeserializeSummaryBodyParams, "(summary: dict) -> Munch");
py::object deserialize_summary_body(const DeserializeSummaryBodyParams& p) {
    // Only the outer level is a Munch; each item below is a plain dictionary.
    py::object out = new_munch();
    for_items(p.summary, [&](py::handle name, py::handle record) {
        py::dict item;
        for_items(record, [&](py::handle k, py::handle v) {
            // Keeps the "value" entry under its key: {"label": "x", "value": 3} becomes {"value":
            // 3}, and a record without one becomes an empty dictionary. The comparison can run a
            // key's own `__eq__`, hence the check for a negative result.
            int supported = PyObject_RichCompareBool(k.ptr(), QX_NAME("value").ptr(), Py_EQ);
            if (supported < 0) throw py::error_already_set();
            if (supported && PyDict_SetItem(item.ptr(), k.ptr(), v.ptr()) < 0) throw py::error_already_set();
        });
        if (PyDict_SetItem(out.ptr(), name.ptr(), item.ptr()) < 0) throw py::error_already_set();
    });
    return out;
}

// Set by `init_key_functions`; the functions below compare the module's current bindings with
// these on each call, so a rebinding takes effect at the next call.
qx::Own own_get_key, own_set_key;  // the module's `_get_key_recursive` and `_set_key_recursive`

}  // namespace

// ---- the module's functions as it binds them -------------------------------------------------

py::object read_key(py::handle params, py::handle key) {
    if (qx::global_keeps(own_get_key)) return get_key_recursive(params, key);
    AppCall app;
    return ns[own_get_key.name()](params, key);
}

py::object find_key(py::handle params, py::handle key) {
    // The kit's walk reports a missing key without raising, so only a rebound function needs the
    // translation of the exception below.
    if (qx::global_keeps(own_get_key)) return find_key_recursive(params, key);
    try {
        AppCall app;
        return ns[own_get_key.name()](params, key);
    } catch (py::error_already_set& e) {
        // Any other error from the rebound function reaches the caller, so a failure there is not
        // mistaken for a missing key.
        if (!e.matches(qx::error_type(qx::errors::_ParamNotFoundError))) throw;
        // An empty object, distinct from a None stored at the key; callers test for it before
        // using the value.
        return py::object();
    }
}

void write_key(py::handle params, py::handle key, py::handle value) {
    if (qx::global_keeps(own_set_key)) return set_key_recursive(params, key, value);
    AppCall app;
    ns[own_set_key.name()](params, key, value);
}

// One rebound function is enough to make this false, which keeps `deserialize_plain_set` from
// taking its route.
bool own_key_functions() { return qx::global_keeps(own_get_key) && qx::global_keeps(own_set_key); }

void init_key_functions(qx::Module& m) {
    qx::def(m, {"_get_key_recursive", get_key_body,
                "The value at the dotted key `key` of a nested parameter set.\n\n"
                "A top-level entry named by the whole key is used when the nested path is missing;\n"
                "otherwise `_ParamNotFoundError` is raised."});
    qx::def(m, {"_set_key_recursive", set_key_body,
                "Replace the value at the dotted key `key` where its path exists; nothing is created."});
    qx::def(m, {"_add_key_recursive", add_key_body,
                "Store `value` at a dotted key (or list of key parts), creating missing levels and keeping\n"
                "everything else; returns `dictionary`."});
    // Has to follow the definitions above, since it is their bindings that later calls are
    // compared with.
    own_get_key = qx::Own::global(ns, QX_NAME("_get_key_recursive"));
    own_set_key = qx::Own::global(ns, QX_NAME("_set_key_recursive"));
}

void init_param_functions(qx::Module& m) {
    // The module must have imported `munchify` by now: `own_munchify` compares with what is kept
    // here.
    keep_munchify();
    qx::def(m, {"_serialize_params", serialize_params_body,
                "Turn a parameter set holding objects into plain JSON values."});
    qx::def(m, {"_deserialize_params", deserialize_params_body,
                "Turn a received parameter set into objects, guided by the form's type description of\n"
                "each dotted key; `params` itself is not changed."});
    qx::def(m, {"_deserialize_summary", deserialize_summary_body, "Map each summary key to its item's value."});
}

}  // namespace parametrization
