// The data part of results and DataResult, and the summaries of an entity: SummaryItem and
// Summary.
#include "data_parts.h"
#include "nesting.h"

namespace views {
namespace {

using namespace items;

// _DataSubResult

QX_SIGNATURE(DataSubResultInitParams, "(self, data: DataGroup) -> None");
// Nothing is checked here: the depth is tested when the result is serialized, and `_validate`
// accepts None as data.
py::object DataSubResult_init(const DataSubResultInitParams& p) {
    p.self.attr(QX_NAME("data")) = p.data;
    return {};
}

QX_SIGNATURE(DataSubResultDepthParams, "(data_group: DataGroup, current_depth: int = 1, max_depth: int = 1) -> int");
// Walks the groups recursively and passes the deepest level found so far along as `max_depth`.
// `current_depth` is the level of `data_group` itself, so a group whose item has a non-empty
// subgroup gives: (group, 1, 1), then (subgroup, 2, 1), where 2 > 1 makes the result 2.
py::object DataSubResult_depth(const DataSubResultDepthParams& p) {
    qx::Nesting level(" while finding the depth of the data");  // a subgroup may hold its group
    py::object max_depth = qx::borrow(p.max_depth);
    // A group's own level counts before its items are looked at, so an empty top group still gives
    // 1. The comparison is Python's, as the arguments are Python objects and may raise.
    if (truthy(qx::steal(PyObject_RichCompare(p.current_depth.ptr(), max_depth.ptr(), Py_GT))))
        max_depth = qx::borrow(p.current_depth);
    for (py::handle item : p.data_group.attr(QX_NAME("values"))()) {
        // the kit's own property of a DataItem reads `_subgroup`
        py::object subgroup;
        // With the PLAIN verdict the entry can be taken from the instance dictionary without
        // running any attribute lookup.
        if (py::object d = item_dict(item)) {
            PyObject* stored = PyDict_GetItemWithError(d.ptr(), QX_NAME("_subgroup").ptr());
            // The lookup returns null both for an absent entry and for a failure; the pending
            // exception tells them apart.
            if (!stored && PyErr_Occurred()) throw py::error_already_set();
            // An absent entry goes through the ordinary read, which gives what the class offers or
            // raises Python's own AttributeError.
            subgroup = stored ? qx::borrow(stored) : read(item, QX_NAME("_subgroup"));
        } else {
            // Without the verdict the same conditions are tested for this one item: the exact
            // class, generic attribute reading and the kit's property still in place. A subclass,
            // which may override `subgroup`, is asked through that public name.
            bool own = Py_IS_TYPE(item.ptr(), reinterpret_cast<PyTypeObject*>(DataItem_cls.ptr())) &&
                       Py_TYPE(item.ptr())->tp_getattro == PyObject_GenericGetAttr &&
                       qx::class_keeps(DataItem_cls, DataItem_subgroup_property);
            subgroup = item.attr(own ? QX_NAME("_subgroup") : QX_NAME("subgroup"));
        }
        // A subgroup without a length, such as None, raises here; DataItem_init stores a new group
        // in place of a falsy one, so items built by it pass.
        Py_ssize_t size = PyObject_Length(subgroup.ptr());
        if (size < 0) throw py::error_already_set();
        // Empty subgroups add no level. The method is looked up by name at each step, so a
        // replacement of it is used at the deeper levels too. Passing `max_depth` on keeps earlier
        // findings: after one branch gave 3, a branch called with (subgroup, 2, 3) leaves 3 in
        // place.
        if (size > 0)
            max_depth = ns[QX_NAME("_DataSubResult")].attr(QX_NAME("_get_maximum_data_depth"))(
                subgroup, p.current_depth + py::int_(1), max_depth);
    }
    return max_depth;
}

py::object DataSubResult_serialize(const qx::Self& p) {
    py::object data = p.self.attr(QX_NAME("data"));
    py::object depth = p.self.attr(QX_NAME("_get_maximum_data_depth"))(data);
    // Tested before the data's own `_serialize` runs, so data that is too deep raises without
    // being serialized. A depth of 3 passes, 4 raises.
    if (truthy(qx::steal(PyObject_RichCompare(depth.ptr(), py::int_(3).ptr(), Py_GT))))
        qx::raise(PyExc_ValueError,
                  "Data is not allowed to have more than 3 levels of depth. Currently: " + qx::shown(depth));
    return data.attr(QX_NAME("_serialize"))();
}

// A result without data has nothing that a summary could point at.
QX_SIGNATURE(DataSubResultValidateParams, "(self, summary: 'Summary', method_name: str) -> None");
// Follows each summary item's dotted path down through the nested groups. For 'output.weight',
// 'output' is looked up in the data, then 'weight' in the subgroup of the item found, and that
// last item validates the summary item.
py::object DataSubResult_validate(const DataSubResultValidateParams& in) {
    py::handle summary = in.summary, method_name = in.method_name;
    py::object data = in.self.attr(QX_NAME("data"));
    if (summary.is_none() || data.is_none()) return {};
    for (py::handle pair : summary.attr(QX_NAME("items"))()) {
        Pair p = pair_of(pair);
        py::object summary_key = p.key, summary_item = p.value;
        // A summary may mix sources; entries that point at another view method or at the
        // parametrization are not this result's to check.
        if (!py::object(summary_item.attr(QX_NAME("_source"))).equal(qx::borrow(method_name))) continue;
        // Each summary item starts again from the top group, as the loop below moves `group`
        // downwards.
        py::object group = data, item = py::none();
        std::string path;
        // Splitting a str gives at least one key, even for an empty path, so `item` has been
        // looked up, and is not None, once the loop ends.
        for (py::handle key : summary_item.attr(QX_NAME("_value_path")).attr(QX_NAME("split"))(".")) {
            // Extended before the lookup so that the error names the path up to and including the
            // key that failed: with 'a.b.c' and no 'b', it says `a.b`.
            path = path.empty() ? qx::str(key) : path + "." + qx::str(key);
            item = group.attr(QX_NAME("get"))(key, py::none());
            if (item.is_none()) qx::raise(PyExc_ValueError, "Missing key `" + path + "` for summary");
            // Read after the last key as well, where the value is no longer used.
            group = item.attr(QX_NAME("subgroup"));
        }
        item.attr(QX_NAME("_validate"))(summary_item, summary_key);
    }
    return {};
}

// DataResult

py::handle DataResult_cls;

QX_SIGNATURE(DataResultInitParams, "(self, data: DataGroup) -> None");
py::object DataResult_init(const DataResultInitParams& p) {
    // DataResult_cls is set when init_data_result has built the class, so it is there before an
    // instance can be made.
    init_version(DataResult_cls, p.self);
    p.self.attr(QX_NAME("data")) = p.data;
    return {};
}

// Each read wraps the current `data` in a new sub-result without copying it, so the depth and path
// checks of `_DataSubResult` work on the very group that was given.
py::object DataResult_sub_results(const qx::Self& p) {
    return one(ns[QX_NAME("_DataSubResult")](p.self.attr(QX_NAME("data"))));
}

// SummaryItem

QX_SIGNATURE(SummaryItemInitParams,
             "(self, label: str, item_type: Union[Type[str], Type[float]], source: str, "
             "value_path: str, *, suffix: str = '', prefix: str = '') -> None");
// `allowed` serves twice: its keys are the accepted types, its values the texts stored for them.
// The type is checked before the first attribute is set, so a refused item keeps none of them.
py::object SummaryItem_init(const SummaryItemInitParams& p) {
    py::dict allowed;
    py::handle str_type = reinterpret_cast<PyObject*>(&PyUnicode_Type),
               float_type = reinterpret_cast<PyObject*>(&PyFloat_Type),
               int_type = reinterpret_cast<PyObject*>(&PyLong_Type);
    // The insertion order is also the order in which the error below lists the types.
    qx::set_item(allowed, str_type, py::str("str"));
    qx::set_item(allowed, float_type, py::str("number"));
    qx::set_item(allowed, int_type, py::str("number"));
    py::handle item_type = p.item_type;
    // int is accepted with a warning and stored as "number", just like float.
    if (item_type.equal(int_type)) {
        qx::warn(PyExc_UserWarning,
                 "SummaryItem type 'int' will be treated as floating type, please use 'float' instead.");
    } else {
        int present = PyDict_Contains(allowed.ptr(), item_type.ptr());
        // An unhashable `item_type`, such as a list, raises Python's TypeError here instead of the
        // SummaryError below. A hashable one that is no key, such as bool, gets the SummaryError.
        if (present < 0) throw py::error_already_set();
        if (!present)
            qx::raise(ns[QX_NAME("SummaryError")],
                      "Invalid summary item type: " + qx::shown(item_type) + ", should be one of: " +
                          qx::shown(py::list(allowed.attr(QX_NAME("keys"))())) + ". E.g. item_type=str.");
    }
    py::handle self = p.self;
    self.attr(QX_NAME("_label")) = p.label;
    // Holds the text, not the type: float becomes "number". Serializing hands it out as it is.
    self.attr(QX_NAME("_item_type")) = allowed[item_type];
    // Source and path are stored unchecked: SummaryItem_validate tests the source against the view
    // methods, DataSubResult_validate follows the path in a result.
    self.attr(QX_NAME("_source")) = p.source;
    self.attr(QX_NAME("_value_path")) = p.value_path;
    self.attr(QX_NAME("_suffix")) = p.suffix;
    self.attr(QX_NAME("_prefix")) = p.prefix;
    return {};
}

QX_SIGNATURE(SummaryItemValidateParams, "(self, key: str, existing_view_methods: OrderedDict) -> None");
py::object SummaryItem_validate(const SummaryItemValidateParams& p) {
    py::object source = p.self.attr(QX_NAME("_source"));
    // The parametrization is no view method, so it would not be found among them.
    if (source.equal(py::str("parametrization"))) return {};
    // Containment in a dictionary tests its keys, so these must be the method names.
    int present = PySequence_Contains(p.existing_view_methods.ptr(), source.ptr());
    if (present < 0) throw py::error_already_set();
    if (!present)
        qx::raise(ns[QX_NAME("SummaryError")], "Source '" + qx::shown(source) + "' of summary item '" +
                                                   qx::shown(p.key) + "' is not defined in controller.");
    return {};
}

// The entries leave out "key", which Summary_serialize adds and refuses to find here.
py::object SummaryItem_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict out;
    out[QX_NAME("label")] = self.attr(QX_NAME("_label"));
    out[QX_NAME("type")] = self.attr(QX_NAME("_item_type"));
    out[QX_NAME("source")] = self.attr(QX_NAME("_source"));
    out[QX_NAME("value_path")] = self.attr(QX_NAME("_value_path"));
    out[QX_NAME("suffix")] = self.attr(QX_NAME("_suffix"));
    out[QX_NAME("prefix")] = self.attr(QX_NAME("_prefix"));
    return out;
}

// Summary

py::handle Summary_cls;

QX_SIGNATURE(SummaryInitParams, "(self, **items: SummaryItem) -> None");
py::object Summary_init(const SummaryInitParams& p) {
    // Counted before the base class stores anything: 6 items pass, 7 raise.
    if (PyDict_GET_SIZE(p.items.ptr()) > 6) qx::raise(ns[QX_NAME("SummaryError")], "Maximum 6 items in a summary");
    // The ordered dictionary keeps the keyword order, which becomes the order of the serialized
    // list.
    qx::super(Summary_cls, p.self).attr(QX_NAME("__init__"))(**py::reinterpret_borrow<py::dict>(p.items));
    return {};
}

QX_SIGNATURE(SummaryValidateParams, "(self, existing_view_methods: OrderedDict) -> None");
// Stops at the first item that raises; the key is passed along for the error message.
py::object Summary_validate(const SummaryValidateParams& in) {
    for (py::handle pair : in.self.attr(QX_NAME("items"))()) {
        Pair p = pair_of(pair);
        p.value.attr(QX_NAME("_validate"))(p.key, in.existing_view_methods);
    }
    return {};
}

py::object Summary_serialize(const qx::Self& in) {
    py::list out;
    for (py::handle pair : in.self.attr(QX_NAME("items"))()) {
        Pair p = pair_of(pair);
        py::object key = p.key, entry = p.value;
        py::object serialized = entry.attr(QX_NAME("_serialize"))();
        // An entry with its own `_serialize` may return such a key, which the copying loop below
        // would write over the summary's key.
        int present = PySequence_Contains(serialized.ptr(), QX_NAME("key").ptr());
        if (present < 0) throw py::error_already_set();
        if (present)
            qx::raise(ns[QX_NAME("SummaryError")],
                      "Not allowed to have a key named \"key\" in serialized SummaryItem.");
        // A new dictionary puts "key" first, followed by the entry's own keys in their order, and
        // leaves what the entry returned unchanged.
        py::dict d;
        qx::set_item(d, QX_NAME("key"), key);
        for (py::handle k : serialized) qx::set_item(d, k, serialized[k]);
        out.append(d);
    }
    return out;
}

}  // namespace

// The base class must already be in `ns`. The other functions find `_DataSubResult` there when
// they run, so no handle to it is kept.
void init_data_sub_result(qx::Module& m) {
    qx::Class c(m, "_DataSubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("data"))
        .def({"__init__", DataSubResult_init})
        .def({"_serialize", "(self) -> list", DataSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, unchanged})
        .def_static({"_get_maximum_data_depth", DataSubResult_depth})
        .def({"_validate", DataSubResult_validate});
    c.build();
}

void init_data_result(qx::Module& m) {
    qx::Class c(m, "DataResult", py::make_tuple(ns[QX_NAME("_ViewResult")]));
    c.doc(
         "Container with the data that should be shown in a DataView. The data can be nested up to three levels deep.\n\n"
         "Example::\n\n"
         "    @DataView('Results')\n"
         "    def data_view(self, params, **kwargs):\n"
         "        return DataResult(DataGroup(DataItem('Length', 12.5, suffix='m', number_of_decimals=1)))\n")
        .attr("_view_type_name", py::str("data"))
        .def({"__init__", DataResult_init, ":param data: the result data.\n"})
        .property({"_sub_results", "(self) -> List[_SubResult]", DataResult_sub_results});
    // Kept because DataResult_init passes the class to init_version.
    DataResult_cls = qx::keep(c.build());
}

void init_summaries(qx::Module& m) {
    qx::Class item(m, "SummaryItem");
    item.doc(
            "An item of the summary of an entity: a value of the parameter set or of the data of a view.\n\n"
            "Example::\n\n"
            "    length = SummaryItem('Length', float, 'parametrization', 'geometry.input.length', suffix='m')\n"
            "    weight = SummaryItem('Weight', float, 'data_view', 'output.weight', suffix='N')\n")
        .def({"__init__", SummaryItem_init,
              ":param label: label shown with the value.\n"
              ":param item_type: str or float.\n"
              ":param source: 'parametrization', or the name of the view method whose data holds the value.\n"
              ":param value_path: dotted path to the value.\n"
              ":param suffix: text shown behind the value, such as a unit.\n"
              ":param prefix: text shown in front of the value, such as a currency sign.\n"})
        .def({"_validate", SummaryItem_validate})
        .def({"_serialize", "(self) -> dict", SummaryItem_serialize});
    item.build();

    qx::Class summary(m, "Summary", py::make_tuple(ns[QX_NAME("OrderedDict")]));
    summary
        .doc(
            "The summary of an entity: at most 6 summary items, given by keyword.\n\n"
            "Example::\n\n"
            "    class Controller(...):\n"
            "        summary = Summary(length=SummaryItem('Length', float, 'parametrization', 'length'))\n")
        .def({"__init__", Summary_init})
        .def({"_validate", Summary_validate})
        .def({"_serialize", "(self) -> List[dict]", Summary_serialize});
    // Kept for Summary_init, whose super call must start from this class even when the instance is
    // of a subclass.
    Summary_cls = qx::keep(summary.build());
}

}  // namespace views
