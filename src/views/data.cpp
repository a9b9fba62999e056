// Data view content: DataStatus, DataItem and DataGroup, with the verdicts on the kit's classes
// that let their reads and serializations go straight to the instance dictionaries. The
// construction of data items is in data_item.cpp, the results and summaries in data_results.cpp.
#include "data_parts.h"
#include "nesting.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace views {
namespace items {

// The classes and the kit's own members that the fast paths below compare with, as built.
py::handle DataItem_cls, DataItem_display_fn;
qx::Own DataItem_init_fn, DataItem_display_static, DataItem_serialize_fn, DataItem_subgroup_property;
py::handle DataGroup_cls;
qx::Own DataGroup_init_fn, DataGroup_serialize_fn, Dict_items, Dict_len;
py::handle DataStatus_cls;

namespace {

const int MAX_DATA_ITEMS_IN_GROUP = 100;
const char* const TOO_MANY = "Too many DataItems in DataGroup, maximum is 100";

bool is_number(py::handle v) { return PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()); }

}  // namespace

// The flags of `test(cls)` that hold now; `kept` is the class's own record.
unsigned int verdict(py::handle cls, ClassVerdict& kept, unsigned int (*test)(py::handle)) {
    uint64_t now = qx::class_changes();
    if (kept.taken && kept.changes == now) return kept.holds;
    if (!qx::watch_class(cls)) return 0;
    unsigned int holds = test(cls);
    if (qx::class_changes() != now) return 0;  // changed while it was looked at
    kept = {now, true, holds};
    return holds;
}

namespace {

// The flags of a verdict on one of the kit's classes (see CONSTRUCTION and PLAIN).
unsigned int class_test(py::handle cls, newfunc made_by, const qx::Own& init, bool plain) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    unsigned int holds = 0;
    if (type->tp_new == made_by && !(type->tp_flags & Py_TPFLAGS_IS_ABSTRACT) && qx::class_keeps(cls, init))
        holds |= CONSTRUCTION;
    if (type->tp_getattro == PyObject_GenericGetAttr && plain) holds |= PLAIN;
    return holds;
}

// DataItem: its construction is the kit's (object's __new__, its own __init__), its stores and
// reads are the generic ones with no class attribute of a stored name, so that `item.<name>` is
// the instance dictionary's entry and `item.<name> = v` sets it; its own methods are the kit's.
const char* const ITEM_STORED[] = {"label",          "value",  "_subgroup",      "prefix",           "suffix",
                                   "_display_value", "status", "status_message", "explanation_label"};
enum : size_t {
    ITEM_LABEL,
    ITEM_VALUE,
    ITEM_SUBGROUP,
    ITEM_PREFIX,
    ITEM_SUFFIX,
    ITEM_DISPLAY,
    ITEM_STATUS,
    ITEM_MESSAGE,
    ITEM_EXPLANATION,
    ITEM_STORED_COUNT
};
using ItemNames = std::array<PyObject*, ITEM_STORED_COUNT>;
const ItemNames& item_names() {
    static constinit qx::Once<ItemNames> names;
    return names.get([] { return interned(ITEM_STORED); });
}

}  // namespace

ClassVerdict DataItem_verdict;
unsigned int item_test(py::handle cls) {
    bool plain = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_setattro == PyObject_GenericSetAttr &&
                 qx::class_keeps(cls, DataItem_serialize_fn) && qx::class_keeps(cls, DataItem_subgroup_property) &&
                 qx::class_keeps(cls, DataItem_display_static);
    for (PyObject* name : item_names()) plain = plain && qx::class_lacks(cls, name);
    return class_test(cls, PyBaseObject_Type.tp_new, DataItem_init_fn, plain);
}

namespace {

// DataGroup: made by dict's __new__ and its own __init__; its `_serialize` the kit's and its
// `items` and length dict's.
ClassVerdict DataGroup_verdict;
unsigned int group_test(py::handle cls) {
    return class_test(cls, PyDict_Type.tp_new, DataGroup_init_fn,
                      qx::class_keeps(cls, DataGroup_serialize_fn) && qx::class_keeps(cls, Dict_items) &&
                          qx::class_keeps(cls, Dict_len));
}

// DataStatus: `member.value` is Enum's own, which reads `_value_`, and no class holds `_value_`.
ClassVerdict DataStatus_verdict;
unsigned int status_test(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    bool plain = type->tp_getattro == PyObject_GenericGetAttr && qx::class_keeps(cls, Enum_value) &&
                 qx::class_lacks(cls, QX_NAME("_value_"));
    return plain ? static_cast<unsigned int>(PLAIN) : 0u;
}

// The instance dictionary of `obj` where its class is `cls` and that class's verdict has `flag`:
// then reading a name that the class does not hold is reading this dictionary. Otherwise empty.
py::object plain_dict(py::handle obj, py::handle cls, ClassVerdict& kept, unsigned int (*test)(py::handle),
                      unsigned int flag) {
    if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(cls.ptr()) || !(verdict(cls, kept, test) & flag))
        return {};
    PyObject* d = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!d) throw py::error_already_set();
    if (!PyDict_Check(d)) {
        Py_DECREF(d);
        return {};
    }
    return qx::steal(d);
}

}  // namespace

py::object item_dict(py::handle item) { return plain_dict(item, DataItem_cls, DataItem_verdict, item_test, PLAIN); }
namespace {

py::object group_dict(py::handle group) {
    return plain_dict(group, DataGroup_cls, DataGroup_verdict, group_test, PLAIN);
}

// Whether the plain dictionary `d` of an object holds `name` (then it shadows the class's member).
bool holds(py::handle d, py::handle name) {
    int present = PyDict_Contains(d.ptr(), name.ptr());
    if (present < 0) throw py::error_already_set();
    return present;
}

// The entries of `d` under `names`, borrowed, in one walk: true when every key of `d` is an exact
// text and each name is one of them. A look-up of a name would then run no app code (texts compare
// in C) and find the entry whose key equals it. False otherwise: look up each name then.
template <size_t N>
bool entries(py::handle d, const std::array<PyObject*, N>& names, std::array<PyObject*, N>& found) {
    if (PyDict_GET_SIZE(d.ptr()) < static_cast<Py_ssize_t>(N)) return false;
    found.fill(nullptr);
    size_t seen = 0, at = 0;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d.ptr(), &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
        size_t i = at;  // the keys are mostly the names themselves, in order: the next one first
        if (i == N || names[i] != key) {
            for (i = 0; i < N && names[i] != key;) ++i;
            if (i == N) {  // an equal text: of the same hash (texts keep theirs)
                Py_hash_t hash = PyObject_Hash(key);
                for (i = 0; i < N && (PyObject_Hash(names[i]) != hash || PyUnicode_Compare(names[i], key) != 0);) ++i;
            }
        }
        if (i < N && !found[i]) {  // the keys differ: a name matches one at most
            found[i] = value;
            ++seen;
            at = i + 1;
        }
    }
    return seen == N;
}

}  // namespace

// `ns.DataGroup()`. The module's own class, with its own constructor made by `type`, gives an
// empty group that its __init__ leaves as it is: made directly then.
py::object new_group() {
    py::object cls = ns[QX_NAME("DataGroup")];
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (cls.is(DataGroup_cls) && Py_IS_TYPE(cls.ptr(), &PyType_Type) &&
        ((verdict(cls, DataGroup_verdict, group_test) & CONSTRUCTION) ||
         (type->tp_new == PyDict_Type.tp_new && qx::class_keeps(cls, DataGroup_init_fn)))) {
        py::handle empty = QX_ONCE(py::tuple());
        return qx::steal(type->tp_new(type, empty.ptr(), nullptr));
    }
    return cls();
}

void store(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
}
py::object read(py::handle obj, py::handle name) { return qx::steal(PyObject_GetAttr(obj.ptr(), name.ptr())); }

namespace {

py::object group_items(py::handle self, qx::NestingState& nesting);
py::object DataItem_serialize(const qx::Self& p);

// `item.name` for a data item: its instance dictionary's entry where its class says that is what
// it is (see `item_dict`).
py::object item_read(py::handle item, py::handle name) {
    if (py::object d = item_dict(item)) {
        if (PyObject* value = PyDict_GetItemWithError(d.ptr(), name.ptr())) return qx::borrow(value);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return read(item, name);  // and its AttributeError
}

// `member.value` of a status: its `_value_` entry where DataStatus's verdict says so. `quiet` tells
// whether no app code ran.
py::object status_value(py::handle member, bool& quiet) {
    quiet = false;
    if (py::object d = plain_dict(member, DataStatus_cls, DataStatus_verdict, status_test, PLAIN)) {
        static constinit qx::Once<std::array<PyObject*, 1>> name;
        const auto& names = name.get([] { return std::array<PyObject*, 1>{QX_NAME("_value_").ptr()}; });
        std::array<PyObject*, 1> found;
        if (entries(d, names, found)) {
            quiet = true;
            return qx::borrow(found[0]);
        }
        if (PyObject* value = PyDict_GetItemWithError(d.ptr(), names[0])) return qx::borrow(value);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return enum_value(member);
}

// The kit's own `group._serialize()`, under the recursion check that the call through Python
// makes: a group may hold itself. `nesting` is the walk's, read where the walk began.
py::object serialize_own_group(py::handle group, qx::NestingState& nesting) {
    qx::Nesting level(nesting, " while calling a Python object");
    return group_items(group, nesting);
}

// `group._serialize()`; the kit's own method of a group runs directly. `quiet` tells whether no app
// code ran: the kit's own method of an empty group, with no instance attributes.
py::object serialize_group(py::handle group, bool& quiet, qx::NestingState& nesting) {
    quiet = false;
    if (py::object d = group_dict(group)) {
        if (PyDict_GET_SIZE(d.ptr()) == 0 && PyDict_GET_SIZE(group.ptr()) == 0) {
            quiet = true;
            return py::list();
        }
        if (!holds(d, QX_NAME("_serialize"))) return serialize_own_group(group, nesting);
    }
    py::object serialize = read(group, QX_NAME("_serialize"));
    if (qx::bound_is_own(serialize, group, DataGroup_serialize_fn)) return serialize_own_group(group, nesting);
    qx::Nesting level(nesting, " while calling a Python object");  // an app's method may call the kit's again
    return qx::steal(PyObject_CallNoArgs(serialize.ptr()));
}

// The stored attributes of a data item, read at once from its instance dictionary `d` where that
// is what reading them one by one gives (see `entries`); `only` tells whether the dictionary holds
// nothing else (so no instance attribute shadows a method). Empty where they cannot be read so.
struct Stored {
    std::array<py::object, ITEM_STORED_COUNT> value;
    bool taken = false, only = false;
};
Stored stored(py::handle d) {
    Stored out;
    std::array<PyObject*, ITEM_STORED_COUNT> found;
    if (d && entries(d, item_names(), found)) {
        for (size_t i = 0; i < found.size(); ++i) out.value[i] = qx::borrow(found[i]);
        out.taken = true;
        out.only = PyDict_GET_SIZE(d.ptr()) == ITEM_STORED_COUNT;
    }
    return out;
}

// The item's wire form, from `taken` while no app code has run since it was read.
py::object serialize_item(py::handle self, Stored& taken, qx::NestingState& nesting) {
    // a copy of the keys in their order, each then set (no resizing on the way)
    py::handle keys = QX_ONCE([] {
        py::dict d;
        for (const char* key : {"label", "value", "display_value", "prefix", "suffix", "children", "status",
                                "status_message", "explanation_label"})
            qx::set_item(d, qx::steal(PyUnicode_InternFromString(key)), py::none());  // the QX_NAME texts
        return d;
    }());
    py::object out = qx::steal(PyDict_Copy(keys.ptr()));
    auto put = [&](py::handle key, py::handle value) {
        if (PyDict_SetItem(out.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
    };
    // The subgroup's and the status's own ways run no app code: then each later read would find
    // the entry already taken.
    const ItemNames& names = item_names();
    bool have = taken.taken;
    auto get = [&](size_t i) { return have ? taken.value[i] : item_read(self, names[i]); };
    put(QX_NAME("label"), get(ITEM_LABEL));
    put(QX_NAME("value"), get(ITEM_VALUE));
    put(QX_NAME("display_value"), get(ITEM_DISPLAY));
    put(QX_NAME("prefix"), get(ITEM_PREFIX));
    put(QX_NAME("suffix"), get(ITEM_SUFFIX));
    bool quiet = false;
    put(QX_NAME("children"), serialize_group(get(ITEM_SUBGROUP), quiet, nesting));
    have = have && quiet;
    put(QX_NAME("status"), status_value(get(ITEM_STATUS), quiet));
    have = have && quiet;
    put(QX_NAME("status_message"), get(ITEM_MESSAGE));
    put(QX_NAME("explanation_label"), get(ITEM_EXPLANATION));
    return out;
}

py::object DataItem_serialize(const qx::Self& p) {
    Stored taken = stored(item_dict(p.self));
    return serialize_item(p.self, taken, qx::thread_nesting());
}

py::object DataItem_subgroup(const qx::Self& p) { return item_read(p.self, QX_NAME("_subgroup")); }

}  // namespace

py::object DataItem_construct_display_value(const DataItemConstructDisplayValueParams& p) {
    if (p.value.is_none()) return py::str("");
    if (p.number_of_decimals.is_none()) return py::str(p.value);
    if (!is_number(p.value)) qx::raise(PyExc_TypeError, "number_of_decimals can only be used on numeric values");
    // "{:.<n>f}".format(value) hands the text between ':' and '}' to format(value, spec); for a plain
    // integer n that spec is ".<n>f" (a negative one included: format refuses it alike).
    if (PyLong_CheckExact(p.number_of_decimals.ptr())) {
        long n = PyLong_AsLong(p.number_of_decimals.ptr());
        if (n >= 0 && n < 16) {
            static constinit qx::Once<std::array<py::object, 16>> specs;
            const auto& spec = specs.get([] {
                std::array<py::object, 16> made;
                for (size_t i = 0; i < made.size(); ++i) made[i] = qx::steal(PyUnicode_FromFormat(".%zuf", i));
                return made;
            });
            return qx::steal(PyObject_Format(p.value.ptr(), spec[n].ptr()));
        }
        if (!(n == -1 && PyErr_Occurred())) {
            char buffer[32] = ".";
            char* end = std::to_chars(buffer + 1, buffer + sizeof buffer - 1, n).ptr;
            *end++ = 'f';
            py::object spec = qx::steal(PyUnicode_FromStringAndSize(buffer, end - buffer));
            return qx::steal(PyObject_Format(p.value.ptr(), spec.ptr()));
        }
        PyErr_Clear();  // too large for a long: the format text's own error below
    }
    py::object decimals = qx::steal(PyObject_Str(p.number_of_decimals.ptr()));
    py::object text = qx::steal(PyUnicode_FromFormat("{:.%Uf}", decimals.ptr()));
    return qx::steal(PyObject_CallMethodOneArg(text.ptr(), QX_NAME("format").ptr(), p.value.ptr()));
}

namespace {

QX_SIGNATURE(DataItemValidateParams, "(self, summary_item: 'SummaryItem', summary_item_key: str) -> None");
py::object DataItem_validate(const DataItemValidateParams& p) {
    py::handle self = p.self, summary_item = p.summary_item;
    std::string key = qx::str(p.summary_item_key);
    std::string path = qx::str(summary_item.attr(QX_NAME("_value_path")));
    py::object prefix = self.attr(QX_NAME("prefix")), summary_prefix = summary_item.attr(QX_NAME("_prefix"));
    bool has = truthy(prefix), summary_has = truthy(summary_prefix);
    if (!has && summary_has) {
        qx::warn(PyExc_UserWarning, "DataItem '" + path + "' has no prefix, but the corresponding summary defines '" +
                                        qx::shown(summary_prefix) + "'. This is probably confusing for the user.");
    } else if (has && !summary_has) {
        qx::raise(PyExc_ValueError, "SummaryItem '" + key +
                                        "' should define prefix, since corresponding DataItem defines '" +
                                        qx::shown(prefix) + "'.");
    } else if (has && summary_has && !prefix.equal(summary_prefix)) {
        qx::raise(PyExc_ValueError, "DataItem prefix does not match prefix on SummaryItem. DataItem path: " + path);
    }
    py::object suffix = self.attr(QX_NAME("suffix")), summary_suffix = summary_item.attr(QX_NAME("_suffix"));
    has = truthy(suffix), summary_has = truthy(summary_suffix);
    if (!has && summary_has) {
        qx::warn(PyExc_UserWarning, "DataItem '" + path +
                                        "' has no suffix, but the corresponding SummaryItem defines '" +
                                        qx::shown(summary_suffix) + "'. This is probably confusing for the user.");
    } else if (has && !summary_has) {
        qx::raise(PyExc_ValueError, "SummaryItem '" + key +
                                        "' should define suffix, since corresponding DataItem defines '" +
                                        qx::shown(suffix) + "'.");
    } else if (has && summary_has && !suffix.equal(summary_suffix)) {
        qx::raise(PyExc_ValueError, "DataItem suffix does not match SummaryItem. DataItem path: " + path);
    }
    py::object item_type = summary_item.attr(QX_NAME("_item_type"));
    py::object value = self.attr(QX_NAME("value"));
    bool wrong = false;
    if (item_type.equal(py::str("str")))
        wrong = !PyUnicode_Check(value.ptr());
    else if (item_type.equal(py::str("number")))
        wrong = !(value.is_none() || is_number(value));
    if (wrong)
        qx::raise(PyExc_ValueError,
                  "DataItem '" + path +
                      "' has a different type than the the corresponding SummaryItem. DataItem type: " +
                      qx::shown(py::type::handle_of(value)) + ", SummaryItem type: " + qx::shown(item_type));
    return {};
}

// DataGroup

// "pos<i>": made once for the positions that a group can hold.
using PosKeys = std::array<py::object, MAX_DATA_ITEMS_IN_GROUP>;
const PosKeys& pos_keys() {
    static constinit qx::Once<PosKeys> keys;
    return keys.get([] {
        PosKeys out;
        for (size_t n = 0; n < out.size(); ++n) out[n] = qx::steal(PyUnicode_FromFormat("pos%zu", n));
        return out;
    });
}
py::object pos_key(Py_ssize_t i) {
    if (i < MAX_DATA_ITEMS_IN_GROUP) return qx::borrow(pos_keys()[i]);
    return qx::steal(PyUnicode_FromFormat("pos%zd", i));
}

bool starts_with_pos(py::handle key) { return truthy(key.attr(QX_NAME("startswith"))(QX_NAME("pos"))); }

QX_SIGNATURE(DataGroupInitParams, "(self, *args: DataItem, **kwargs: DataItem) -> None");
py::object DataGroup_init(const DataGroupInitParams& p) {
    py::handle self = p.self;
    PyObject* args = p.args.ptr();
    PyObject* kwargs = p.kwargs.ptr();
    if (PyDict_GET_SIZE(kwargs) > MAX_DATA_ITEMS_IN_GROUP || PyTuple_GET_SIZE(args) > MAX_DATA_ITEMS_IN_GROUP)
        qx::raise(PyExc_AttributeError, TOO_MANY);
    if (PyDict_GET_SIZE(kwargs) > 0) {
        py::handle keyword = QX_ONCE(qx::lookup<"re">("compile")("^pos\\d+$"));
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (truthy(keyword.attr(QX_NAME("match"))(py::handle(key))))
                qx::raise(PyExc_ValueError,
                          "DataGroup cannot contain keyworded DataItem entries that start with 'pos'");
    }
    const PosKeys& keys = pos_keys();  // at most 100 positional items, as checked above
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) qx::set_item(self, keys[i], PyTuple_GET_ITEM(args, i));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) qx::set_item(self, key, value);
    return {};
}

// Each item gets a positional key that no entry has; the count of the keys that begin with "pos"
// is where the search starts.
QX_SIGNATURE(DataGroupAddParams, "(self, *items: DataItem) -> None");
py::object DataGroup_add(const DataGroupAddParams& p) {
    py::handle self = p.self;
    Py_ssize_t count = 0;
    for (py::handle key : py::reinterpret_borrow<py::object>(self))
        if (starts_with_pos(key)) ++count;
    for (py::handle item : p.items) {
        py::object key;
        while (true) {
            key = pos_key(count);
            int present = PySequence_Contains(self.ptr(), key.ptr());
            if (present < 0) throw py::error_already_set();
            if (!present) break;
            ++count;
        }
        if (PyObject_SetItem(self.ptr(), key.ptr(), item.ptr()) < 0) throw py::error_already_set();
        ++count;
    }
    return {};
}

QX_SIGNATURE(DataGroupFromDataGroupsParams, "(cls, groups: List['DataGroup']) -> 'DataGroup'");
py::object DataGroup_from_data_groups(const DataGroupFromDataGroupsParams& in) {
    py::list positional;
    py::dict keyword;
    for (py::handle group : in.groups) {
        for (py::handle pair : group.attr(QX_NAME("items"))()) {
            Pair p = pair_of(pair);
            py::object key = p.key, item = p.value;
            if (starts_with_pos(key)) {
                positional.append(item);
            } else if (keyword.contains(key)) {
                qx::raise(PyExc_KeyError, "Key '" + qx::shown(key) + "' is already present in another DataGroup.");
            } else {
                qx::set_item(keyword, key, item);
            }
        }
    }
    return in.cls(*py::tuple(positional), **keyword);
}

// The wire form of the group's items.
py::object group_items(py::handle self, qx::NestingState& nesting) {
    Py_ssize_t size = PyObject_Size(self.ptr());
    if (size < 0) throw py::error_already_set();
    if (size > MAX_DATA_ITEMS_IN_GROUP) qx::raise(PyExc_ValueError, TOO_MANY);
    py::list out;
    py::object view;
    if (py::object d = group_dict(self); d && !holds(d, QX_NAME("items"))) {  // dict's own items()
        if (PyDict_GET_SIZE(self.ptr()) == 0) return out;                     // nothing to serialize
        view = qx::steal(PyObject_CallOneArg(Dict_items.object().ptr(), self.ptr()));
    } else {
        py::object items = read(self, QX_NAME("items"));
        PyCFunction dict_items = PyCFunction_GET_FUNCTION(QX_ONCE(py::dict().attr("items")).ptr());
        if (PyCFunction_Check(items.ptr()) && PyCFunction_GET_SELF(items.ptr()) == self.ptr() &&
            PyCFunction_GET_FUNCTION(items.ptr()) == dict_items && PyDict_GET_SIZE(self.ptr()) == 0)
            return out;
        view = qx::steal(PyObject_CallNoArgs(items.ptr()));
    }
    py::object pairs = qx::steal(PyObject_GetIter(view.ptr()));
    while (PyObject* next = PyIter_Next(pairs.ptr())) {
        Pair p = pair_of(qx::steal(next));
        py::object d = item_dict(p.value);
        Stored taken = stored(d);
        bool own = d && (taken.only || !holds(d, QX_NAME("_serialize")));  // the kit's method, not shadowed
        if (!taken.only) taken = {};                                       // app code may run on the way: read afresh
        d = {};
        py::object serialize = own ? py::object() : read(p.value, QX_NAME("_serialize"));
        if (own || qx::bound_is_own(serialize, p.value, DataItem_serialize_fn)) {
            if (!taken.taken) taken = stored(item_dict(p.value));
            d = serialize_item(p.value, taken, nesting);  // a dict of its own keys, "key" not among them
        } else {
            d = qx::steal(PyObject_CallNoArgs(serialize.ptr()));
            if (qx::contains(d, QX_NAME("key")))
                qx::raise(PyExc_KeyError, "Not allowed to have a key named \"key\" in the serialized DataItem");
        }
        qx::set_item(d, QX_NAME("key"), p.key);
        if (PyList_Append(out.ptr(), d.ptr()) < 0) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

py::object DataGroup_serialize(const qx::Self& in) { return group_items(in.self, qx::thread_nesting()); }

}  // namespace

}  // namespace items

using namespace items;

void init_data(qx::Module& m) {
    py::object status = qx::enumeration(m, "DataStatus", ns[QX_NAME("Enum")],
                                        {{"INFO", py::str("info")},
                                         {"SUCCESS", py::str("success")},
                                         {"WARNING", py::str("warning")},
                                         {"ERROR", py::str("error")}},
                                        "The status of a data item, which colours its status message.");
    Enum_value = qx::Own::found(status, QX_NAME("value"));
    DataStatus_cls = qx::keep(status);

    qx::Class item(m, "DataItem");
    item.doc("A labelled value of a data view, with an optional group of items underneath.")
        .def({"__init__",
              DataItem_init,
              ":param label: description of the value.\n"
              ":param value: the value (text or number).\n"
              ":param subgroup: a DataGroup of items shown underneath this one.\n"
              ":param prefix: text shown before the value, e.g. a currency sign; should equal the prefix of the\n"
              "    summary item that refers to this item.\n"
              ":param suffix: text shown after the value, e.g. a unit; should equal the suffix of the summary\n"
              "    item that refers to this item.\n"
              ":param number_of_decimals: the number of decimals shown.\n"
              ":param status: colours the status message.\n"
              ":param status_message: text shown underneath the value.\n"
              ":param explanation_label: text shown between the label and the value (e.g. a calculation).\n",
              {{"INFO", status.attr("INFO")}}})
        .def({"_serialize", "(self) -> dict", DataItem_serialize})
        .property("subgroup", DataItem_subgroup)
        .def_static({"_construct_display_value", DataItem_construct_display_value})
        .def({"_validate", DataItem_validate});
    DataItem_cls = qx::keep(item.build());
    DataItem_init_fn = qx::Own::found(DataItem_cls, QX_NAME("__init__"));
    DataItem_display_static = qx::Own::found(DataItem_cls, QX_NAME("_construct_display_value"));
    DataItem_display_fn = qx::keep(DataItem_display_static.object().attr("__func__"));
    DataItem_serialize_fn = qx::Own::found(DataItem_cls, QX_NAME("_serialize"));
    DataItem_subgroup_property = qx::Own::found(DataItem_cls, QX_NAME("subgroup"));
    call_data_item_directly();

    qx::Class group(m, "DataGroup", py::make_tuple(qx::borrow(reinterpret_cast<PyObject*>(&PyDict_Type))));
    group.doc("A group of at most 100 data items; items given without a keyword get the keys pos0, pos1, ...")
        .def({"__init__", DataGroup_init})
        .def({"add", DataGroup_add, "::version(v14.22.0)\n\nAdds the items under new positional keys.\n"})
        .def_class({"from_data_groups", DataGroup_from_data_groups,
                    "Combines several groups into one; positional items are numbered afresh.\n"})
        .def({"_serialize", "(self) -> List[dict]", DataGroup_serialize});
    DataGroup_cls = qx::keep(group.build());
    DataGroup_init_fn = qx::Own::found(DataGroup_cls, QX_NAME("__init__"));
    DataGroup_serialize_fn = qx::Own::found(DataGroup_cls, QX_NAME("_serialize"));
    Dict_items = qx::Own::found(reinterpret_cast<PyObject*>(&PyDict_Type), QX_NAME("items"));
    Dict_len = qx::Own::found(reinterpret_cast<PyObject*>(&PyDict_Type), QX_NAME("__len__"));
}

}  // namespace views
