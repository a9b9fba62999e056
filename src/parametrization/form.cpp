// The form tree: `_AttrGroup` (the ordered attribute store of containers, dynamic arrays and
// tables), the form root `Parametrization` and the containers `_Group`, `Tab` and `Section`, and the
// services that read a container's store and settings. The descriptions and evaluated states of
// groups are in group_states.cpp, Page and Step in pages.cpp.
#include "constraints.h"
#include "form_tree.h"
#include "params.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "qx_signatures.h"

namespace parametrization {

// Keeps a container's settings and members together in one ordered `_attrs` mapping, where a
// leading underscore marks a setting, and walks the form built from such containers. Attribute
// writes on a container land in that mapping, and reads that ordinary lookup cannot answer come
// from it, so its order is the order of the members. The form root goes over its `__fields__`
// instead and collects one description or one evaluated state per member. init_attr_group has to
// run before init_form, which uses the class bound here as a base.
py::handle AttrGroup_cls;

namespace tree {

// check_nesting tests children against the page, tab and section classes, so validation needs them
// bound. init_form fills Group_cls, Tab_cls and Section_cls only after each class is built, which
// is why declared::init is given their addresses and not their values.
py::handle Group_cls, Page_cls, Step_cls, Tab_cls, Section_cls;
// Recorded by init_attr_group from the finished class; `setting` compares a container's type with
// it before reading `_attrs` directly.
qx::Own own_getattr;
qx::Own own_group_describe, own_section_describe;

using qx::borrow;
using qx::steal;

// ---- small services --------------------------------------------------------------------------

bool is_private(py::handle key) {
    // The length test comes first because index 0 does not exist in an empty text. An empty text
    // and a key that is not text therefore count as public: "_width" is private, while "length",
    // "" and 3 are not.
    return PyUnicode_Check(key.ptr()) && PyUnicode_GetLength(key.ptr()) > 0 && PyUnicode_ReadChar(key.ptr(), 0) == '_';
}

void del_key(py::handle mapping, const qx::Name& key) {
    if (PyObject_DelItem(mapping.ptr(), key.ptr()) < 0) throw py::error_already_set();
}

// An absent key raises here, where get_or_none gives None.
py::object get_key(py::handle mapping, const qx::Name& key) {
    return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

// mapping.get(key): None when the key is absent.
py::object get_or_none(py::handle mapping, const qx::Name& key) {
    if (PyDict_Check(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        // A null result means either an absent key or a failed hash or comparison; only the
        // pending exception tells the two apart.
        if (!v && PyErr_Occurred()) throw py::error_already_set();
        return v ? borrow(v) : py::none();
    }
    return mapping.attr(QX_NAME("get"))(key);
}

// Goes past `__getattr__` on purpose: AttrGroup_getattr itself calls this, so with `_attrs` not
// yet set a full lookup would call it again without end. The generic lookup raises AttributeError
// instead.
py::object attrs_of(py::handle self) { return steal(PyObject_GenericGetAttr(self.ptr(), QX_NAME("_attrs").ptr())); }

// A container's own setting, self.<name>: its `_attrs` entry where the ordinary lookup finds
// nothing (no class member of that name, nothing in the instance's dictionary) and `__getattr__`
// is the kit's, else whatever attribute lookup finds.
py::object setting(py::handle self, const qx::Name& name) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    // Python asks `__getattr__` last, so the direct read is equivalent only when nothing earlier
    // in the lookup could answer. Dropping one of these tests would let an `_attrs` entry hide a
    // subclass's own attribute.
    if (generic_getattribute(type) && qx::class_keeps(type, own_getattr) && !class_member(type, name) &&
        !qx::shadowed(self, {&name})) {
        py::object attrs = attrs_of(self);
        if (PyDict_Check(attrs.ptr())) {
            PyObject* v = PyDict_GetItemWithError(attrs.ptr(), name.ptr());
            if (v) return borrow(v);
            if (PyErr_Occurred()) throw py::error_already_set();
        }
    }
    // Also reached when `_attrs` lacks the name; with the kit's `__getattr__` the full lookup then
    // ends in its AttributeError.
    AppCall app;
    return get_attr(self, name);
}

// On a group this passes through `__setattr__` and becomes an `_attrs` entry; on the form root,
// which defines no `__setattr__` here, it is an ordinary instance attribute.
void store(py::handle self, const qx::Name& name, py::handle value) {
    if (PyObject_SetAttr(self.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

namespace {

// The entries of a dictionary or an OrderedDict whose keys are all exact texts, in order, read
// without running Python code (no key's hash or comparison is Python's); false for other stores.
bool text_entries(py::handle attrs, std::vector<std::pair<py::object, py::object>>& out) {
    PyObject* d = attrs.ptr();
    // Exact types only: a subclass may define its own iteration or lookup, which reading the table
    // directly would ignore.
    bool ordered = PyODict_CheckExact(d);
    if (!ordered && !PyDict_CheckExact(d)) return false;
    out.reserve(static_cast<size_t>(PyDict_GET_SIZE(d)));
    if (!ordered) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(d, &pos, &k, &v)) {
            // One key of another type drops what was collected so far, so the caller's general
            // path starts from an empty list and no member appears twice.
            if (!PyUnicode_CheckExact(k)) return out.clear(), false;
            // PyDict_Next lends its references; the pairs take their own, so they outlive later
            // changes to the store.
            if (!is_private(k)) out.emplace_back(borrow(k), borrow(v));
        }
        return true;
    }
    // An OrderedDict keeps its order apart from the underlying table, so PyDict_Next could give
    // the wrong one. After move_to_end("a") on the keys a, b, the iterator gives b, a while the
    // table still holds a, b.
    py::object keys = steal(PyObject_GetIter(d));
    while (PyObject* k = PyIter_Next(keys.ptr())) {
        py::object key = steal(k);
        if (!PyUnicode_CheckExact(k)) return out.clear(), false;
        PyObject* v = PyDict_GetItemWithError(d, k);
        // A key that was listed but is no longer found leaves no exception pending, so a KeyError
        // is set before throwing.
        if (!v) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, k);
            throw py::error_already_set();
        }
        if (!is_private(k)) out.emplace_back(std::move(key), borrow(v));
    }
    // PyIter_Next returns null both at the end and on failure; without this test a failed
    // iteration would pass for a shorter list of members.
    if (PyErr_Occurred()) throw py::error_already_set();
    return true;
}

}  // namespace

// Returns pairs that hold their own references, so a caller may run code that changes the
// container while it walks them. Public keys that are not text are kept: a store with "_title", 3
// and "a" gives 3 and "a", by way of the general path.
std::vector<std::pair<py::object, py::object>> children_in(py::handle attrs) {
    std::vector<std::pair<py::object, py::object>> out;
    if (text_entries(attrs, out)) return out;
    py::object items = steal(PyMapping_Items(attrs.ptr()));  // a snapshot
    for (py::handle item : items) {
        // A mapping's own `items` may return anything, and the unchecked tuple reads below need
        // exactly this shape.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
            qx::raise(PyExc_TypeError, "the items of '_attrs' must be (name, member) pairs");
        py::handle key = PyTuple_GET_ITEM(item.ptr(), 0), value = PyTuple_GET_ITEM(item.ptr(), 1);
        if (!is_private(key)) out.emplace_back(borrow(key), borrow(value));
    }
    return out;
}

std::vector<std::pair<py::object, py::object>> children_of(py::handle self) { return children_in(attrs_of(self)); }

// "<name>.<key>", made in one piece.
py::object child_name(py::handle name, py::handle key) {
    PyObject *n = name.ptr(), *k = key.ptr();
    // The length and data macros below do not check their argument, so anything that is not text
    // goes to PyUnicode_Concat, which raises a TypeError.
    if (!PyUnicode_Check(n) || !PyUnicode_Check(k)) {
        py::handle dot = QX_ONCE(py::str("."));
        py::object head = steal(PyUnicode_Concat(n, dot.ptr()));
        return steal(PyUnicode_Concat(head.ptr(), k));
    }
    Py_ssize_t a = PyUnicode_GET_LENGTH(n), b = PyUnicode_GET_LENGTH(k);
    // For "tab_1" and "length", a is 5 and b is 6: the result has 12 characters, the dot sits at
    // index 5 and the key starts at index 6. PyUnicode_New adds the terminator itself.
    if (PyUnicode_IS_ASCII(n) && PyUnicode_IS_ASCII(k)) {
        // The common case: three ASCII pieces copied as bytes.
        py::object out = steal(PyUnicode_New(a + 1 + b, 127));
        Py_UCS1* data = PyUnicode_1BYTE_DATA(out.ptr());
        std::memcpy(data, PyUnicode_1BYTE_DATA(n), static_cast<size_t>(a));
        data[a] = '.';
        std::memcpy(data + a + 1, PyUnicode_1BYTE_DATA(k), static_cast<size_t>(b));
        return out;
    }
    // The new text must be wide enough for its widest character. An ASCII name (127) with a
    // Latin-1 key (255) gives 255, so one byte per character is enough; a wider key raises the
    // storage of the whole text.
    Py_UCS4 widest = std::max<Py_UCS4>(PyUnicode_MAX_CHAR_VALUE(n), PyUnicode_MAX_CHAR_VALUE(k));
    py::object out = steal(PyUnicode_New(a + 1 + b, std::max<Py_UCS4>(widest, '.')));
    // Writing in place is allowed because the text is new: no one else holds it and its hash has
    // not been taken.
    if (PyUnicode_CopyCharacters(out.ptr(), 0, n, 0, a) < 0 || PyUnicode_WriteChar(out.ptr(), a, '.') < 0 ||
        PyUnicode_CopyCharacters(out.ptr(), a + 1, k, 0, b) < 0)
        throw py::error_already_set();
    return out;
}

// member._generate_entity_type(name, view_methods=..., settings=...)
py::object describe(py::handle member, py::handle name, py::handle view_methods, py::handle settings, WalkState& w) {
    return describe_with(member, member, name, view_methods, settings, w);
}

// super(cls, self)._generate_entity_type(name, view_methods=..., settings=...) for the bodies
// "(self, name, *, view_methods, settings)" that extend their base's description.
py::object base_description(py::handle cls, const DescribeGroupParams& p) {
    // `cls` must be the class that defines the calling body, not the type of `self`. For a
    // subclass of Section the latter would find Section's body again and recurse without end.
    return describe_base(cls, p.self, p.name, p.view_methods, p.settings);
}

// The width of the input side: None, or an int (not a bool) from 20 to 80.
void check_width(py::handle width, const char* owner) {
    if (width.is_none()) return;
    // The exact test refuses True and False, which Python counts as ints, along with other
    // subclasses of int.
    if (!PyLong_CheckExact(width.ptr()))
        qx::raise(PyExc_TypeError, std::string(owner) + " input argument 'width' should be of type 'int'.");
    int overflow = 0;
    // A number too large for long long sets `overflow` and raises nothing, so 10**30 gets the same
    // range message as 81. Both 20 and 80 are accepted.
    long long value = PyLong_AsLongLongAndOverflow(width.ptr(), &overflow);
    if (overflow || value < 20 || value > 80)
        qx::raise(PyExc_ValueError, std::string(owner) + " input argument 'width' should be between 20 and 80.");
}

// The length limit of a text setting; the container's `_type` names it in the message.
void check_length(py::handle self, py::handle text, const char* argument, py::handle title, Py_ssize_t limit) {
    // The limit is inclusive, and `_type` is read only once the text is known to be too long.
    if (text.is_none() || Py_ssize_t(py::len(text)) <= limit) return;
    std::string kind = qx::str(self.attr(QX_NAME("_type")));
    check_text_length(text, argument, kind.c_str(), title, limit);
}

}  // namespace tree

namespace {

using namespace tree;
using qx::borrow;
using qx::steal;

qx::Own own_validate_field_name;  // Parametrization._validate_field_name

bool is_name(py::handle name, const qx::Name& expected) {
    // Identity settles the usual case of interned names cheaply. The type test guards
    // PyUnicode_Compare, which raises an error for anything that is not text.
    return name.ptr() == expected.ptr() ||
           (PyUnicode_Check(name.ptr()) && PyUnicode_Compare(name.ptr(), expected.ptr()) == 0);
}

// ---- _AttrGroup --------------------------------------------------------------------------------

py::object AttrGroup_init(const qx::Self& p) {
    // Has to happen before any other attribute is set on the container, since every other write
    // looks up `_attrs` to store into.
    store(p.self, QX_NAME("_attrs"), ns[QX_NAME("OrderedDict")]());
    return py::none();
}

QX_SIGNATURE(AttrGroupGetattrParams, "(self, name: str) -> Any");
// Python calls this only after ordinary lookup has failed, so class members and methods win over
// entries of the same name.
py::object AttrGroup_getattr(const AttrGroupGetattrParams& p) {
    py::handle self = p.self, name = p.name;
    // Asking for `_attrs` itself must not reach the store. Repeating the generic lookup gives the
    // plain AttributeError when it has not been set.
    if (is_name(name, QX_NAME("_attrs"))) return steal(PyObject_GenericGetAttr(self.ptr(), name.ptr()));
    py::object attrs = attrs_of(self);
    PyObject* value;
    // The dictionary read lends its reference and the general one hands over a new one, hence
    // `borrow` here and `steal` below. Reading a dictionary directly also ignores a `__missing__`
    // that a subclass may define.
    if (PyDict_Check(attrs.ptr())) {
        value = PyDict_GetItemWithError(attrs.ptr(), name.ptr());
        if (value) return borrow(value);
        if (PyErr_Occurred()) throw py::error_already_set();
    } else {
        value = PyObject_GetItem(attrs.ptr(), name.ptr());
        if (value) return steal(value);
        // Only a KeyError means that the name is absent; other failures of the mapping reach the
        // caller unchanged.
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    // AttributeError, not KeyError, is what lets hasattr and getattr with a default work on a
    // container.
    PyErr_SetObject(PyExc_AttributeError, name.ptr());
    throw py::error_already_set();
}

QX_SIGNATURE(AttrGroupSetattrParams, "(self, name: str, value: Any) -> None");
// `tab_1.length = field` becomes the entry "length" of `_attrs`. Assigning an existing name again
// replaces the member but keeps its place in the OrderedDict, and so in the form.
py::object AttrGroup_setattr(const AttrGroupSetattrParams& p) {
    py::handle self = p.self, name = p.name, value = p.value;
    // The store cannot be an entry of itself, so it goes to the base's `__setattr__` as an
    // ordinary instance attribute.
    if (is_name(name, QX_NAME("_attrs"))) {
        qx::super(AttrGroup_cls, self).attr(QX_NAME("__setattr__"))(name, value);
    } else if (PyObject_SetItem(attrs_of(self).ptr(), name.ptr(), value.ptr()) < 0) {
        throw py::error_already_set();
    }
    return py::none();
}

// ---- _Group ------------------------------------------------------------------------------------

const char* const GROUP_INIT_SIG =
    "(self, title: str, description: str = None, "
    "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) -> None";

QX_PARAMS(GroupChecks, self, title, description, visible);
// A description of 200 characters passes and one of 201 raises. A `visible` that is callable must
// accept **kwargs; a bool or a lookup that is not callable passes the signature check.
py::object Group_check(const GroupChecks& p) {
    check_length(p.self, p.description, "description", p.title, 200);
    check_callback_signature(p.visible, p.title);
    return py::none();
}

// Tab and Section replace this abstract property with a plain text as class attribute.
py::object Group_type(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

QX_SIGNATURE(GroupValidateParams, "(self, name: str, *, view_methods: OrderedDict) -> None");
py::object Group_validate(const GroupValidateParams&) { qx::raise(PyExc_NotImplementedError); }
// ---- Tab and Section ---------------------------------------------------------------------------

// The first direct child of a kind that `container` may not hold raises the TypeError.
void check_nesting(py::handle self, py::handle name, const char* container, bool tabs_refused, bool sections_refused) {
    // Looks at direct public children only, so a deeper level is covered when its own container is
    // validated. A Tab refuses pages and tabs but may hold sections; a Section refuses all three.
    // A tab "inner" inside "tab_1" is reported as 'tab_1.inner'.
    for (auto& [key, child] : children_of(self)) {
        const char* refused = nullptr;
        if (py::isinstance(child, Page_cls))
            refused = "a Page/Step";
        else if (tabs_refused && py::isinstance(child, Tab_cls))
            refused = "a Tab";
        else if (sections_refused && py::isinstance(child, Section_cls))
            refused = "a Section";
        if (refused)
            qx::raise(PyExc_TypeError, std::string("Not allowed to add ") + refused + " as attribute of " + container +
                                           " ('" + qx::shown(name) + "." + qx::shown(key) + "')");
    }
}

QX_SIGNATURE(TabValidateParams, "(self, name: str, **__: Any) -> None");
py::object Tab_validate(const TabValidateParams& p) {
    check_nesting(p.self, p.name, "a Tab", true, false);
    return py::none();
}

QX_SIGNATURE(SectionValidateParams, "(self, name: str, **__: Any) -> None");
py::object Section_validate(const SectionValidateParams& p) {
    check_nesting(p.self, p.name, "a Section", true, true);
    return py::none();
}

py::object Section_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self, settings = p.settings;
    py::object d = base_description(Section_cls, p);
    py::object expanded = setting(self, QX_NAME("_initially_expanded"));
    // Written even when None, so the key is present in every section's description.
    qx::set_item(d, QX_NAME("initially_expanded"), expanded);
    // False counts as a choice just as True does; only None leaves the setting alone. The form
    // root hands the same `settings` object to each member, so one such section sets it for the
    // whole form.
    if (qx::truthy(settings) && !expanded.is_none())
        settings.attr(QX_NAME("section_expansion_setting")) = "local-per-section";
    return d;
}

// ---- Parametrization ---------------------------------------------------------------------------

QX_SIGNATURE(ParametrizationInitParams, "(self, *, width: int = None) -> None");
py::object Parametrization_init(const ParametrizationInitParams& p) {
    // Checked before it is stored, so a refused width leaves no `_width` behind.
    check_width(p.width, "Parametrization");
    store(p.self, QX_NAME("_width"), p.width);
    return py::none();
}

// Calls f(name, member) for the form's public members in declaration order, each read when its
// turn comes.
template <class F>
void for_each_member(py::handle self, F&& f) {
    py::object names = get_attr(self, QX_NAME("__fields__"));
    for_each_item(names, [&](py::handle name) {
        // Tested before the attribute is read, so a private name never triggers a property or
        // `__getattr__`.
        if (is_private(name)) return;
        py::object member;
        {
            // The block ends this guard before `f` runs, so it covers the attribute read alone.
            AppCall app;  // a property or `__getattr__` may answer
            member = steal(PyObject_GetAttr(self.ptr(), name.ptr()));
        }
        f(name, member);
    });
}

QX_SIGNATURE(ParametrizationValidateFieldNameParams, "(self, parametrization: list) -> None");
py::object Parametrization_validate_field_name(const ParametrizationValidateFieldNameParams& p) {
    py::object blacklist = ns[QX_NAME("_PARAMS_BLACKLIST")];
    // Depth first, in list order; an explicit stack keeps deep or cyclic input off the C stack.
    std::vector<py::object> stack;
    // Each stack entry is a half-used iterator over one list, the innermost on top; a parent
    // resumes where it stopped once its child list is used up. A tab holding "a", followed by "b",
    // is checked as tab, a, b.
    stack.push_back(steal(PyObject_GetIter(p.parametrization.ptr())));
    // Bounds the nesting depth, so a description whose content leads back to itself ends in an
    // error instead of growing the stack forever.
    size_t limit = static_cast<size_t>(Py_GetRecursionLimit());
    while (!stack.empty()) {
        PyObject* next = PyIter_Next(stack.back().ptr());
        if (!next) {
            // Null also ends a list normally; popping without this test would swallow an error
            // raised by the iterator.
            if (PyErr_Occurred()) throw py::error_already_set();
            stack.pop_back();
            continue;
        }
        py::object description = steal(next);
        py::object name = get_or_none(description, QX_NAME("name"));
        // A description without a name is looked up as None. The result is -1 on failure, which
        // must be tested before it is read as true.
        int forbidden = PySequence_Contains(blacklist.ptr(), name.ptr());
        if (forbidden < 0) throw py::error_already_set();
        if (forbidden) qx::raise(PyExc_ValueError, "Not allowed to use '" + qx::shown(name) + "' as field name.");
        py::object content = get_or_none(description, QX_NAME("content"));
        // A missing or None content marks a leaf; an empty list is pushed and popped again on the
        // next round.
        if (content.is_none()) continue;
        // Tested before the push, so the stack never holds more than `limit` iterators.
        if (stack.size() >= limit)
            qx::raise(PyExc_RecursionError, "maximum recursion depth exceeded while checking the field names");
        stack.push_back(steal(PyObject_GetIter(content.ptr())));
    }
    return py::none();
}

QX_SIGNATURE(ParametrizationGenerateEntityTypeParams,
             "(self, *, view_methods: Optional[OrderedDict] = None, "
             "settings: Optional[_EntityTypeSettings] = None) -> list");
py::object Parametrization_generate_entity_type(const ParametrizationGenerateEntityTypeParams& p) {
    py::handle self = p.self, view_methods = p.view_methods, settings = p.settings;
    LookupScope scope;
    qx::GcPause pause;  // a dictionary or more per field
    // One state serves the whole walk: each member's description receives the same object.
    WalkState w;
    py::list descriptions;
    for_each_member(self, [&](py::handle name, py::handle member) {
        descriptions.append(describe(member, name, view_methods, settings, w));
    });
    // The name check needs the finished list because it descends into nested content. The kit's
    // own method is called directly; an override in a subclass or on the instance is called
    // through Python instead.
    if (qx::object_keeps(self, own_validate_field_name)) {
        Parametrization_validate_field_name({self, descriptions});
    } else {
        AppCall app;
        get_attr(self, QX_NAME("_validate_field_name"))(descriptions);
    }
    return descriptions;
}

QX_SIGNATURE(ParametrizationGenerateParams,
             "(self, params: Munch, entity_id: int, entity_name: str, "
             "workspace_id: int) -> tuple[list, list]");
py::object Parametrization_generate(const ParametrizationGenerateParams& p) {
    py::handle self = p.self, params = p.params;
    CallbackContext ctx = context(p);
    LookupScope scope;
    qx::GcPause pause;  // a dictionary or more per field
    WalkState w;
    py::handle origin = QX_ONCE(py::str("parametrization"));
    py::list states, entries;
    for_each_member(self, [&](py::handle name, py::handle member) {
        // A fresh list per member keeps the new entries apart, so each is tagged once before it
        // joins `entries`.
        py::list member_entries;
        states.append(generate_into(member, name, params, ctx, member_entries, w));
        for (py::handle entry : member_entries) {
            py::dict tagged;
            // Set before the merge so that "source" is the first key, while the override flag lets
            // an entry's own "source" win. {"message": "x"} becomes {"source": "parametrization",
            // "message": "x"}, and the original entry is not changed.
            qx::set_item(tagged, QX_NAME("source"), origin);
            if (PyDict_Merge(tagged.ptr(), entry.ptr(), 1) < 0) throw py::error_already_set();
            entries.append(tagged);
        }
    });
    // States follow the order of the members; the entries form one flat list in that same order.
    return py::make_tuple(states, entries);
}
// ---- documentation -----------------------------------------------------------------------------

const char* const PARAMETRIZATION_DOC = R"(The basis of the parametrization of an entity.

Every class attribute of a subclass is treated as a tab, section or field of the form. A value that
the form only uses, such as a list of options, must be defined outside the class or bound under a
name that begins with an underscore::

    _MATERIALS = ["concrete", "steel"]

    class MyParametrization(Parametrization):
        tab_1 = Tab("Geometry")
        tab_1.section_1 = Section("Dimensions")
        tab_1.section_1.length = NumberField("Length", suffix="m")
        tab_2 = Tab("Material")
        tab_2.material = OptionField("Material", options=_MATERIALS)
)";

// The range restates what check_width enforces, and the 200 characters in the texts below restate
// the limit in Group_check; change them together.
const char* const PARAMETRIZATION_INIT_DOC =
    R"(:param width: Width of the input side as a percentage of the whole editor (input + output), an
    integer from 20 to 80 (default in the interface: 40). A width set on a Page or Step takes precedence.)";

const char* const GENERATE_DOC =
    R"(Generates the entity's parametrization: returns the serialized parametrization together with the
callback exceptions, if any.)";

const char* const GROUP_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the container; may depend on other input fields.)";

const char* const TAB_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the tab; may depend on other input fields.

    ::version(v14.7.0))";

const char* const SECTION_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param description: Show a tooltip on hover (max. 200 characters).
:param initially_expanded: Whether the section is expanded when the user enters the editor.

    ::version(v14.21.0)

:param visible: Visibility of the section; may depend on other input fields.

    ::version(v14.7.0))";
}  // namespace

std::vector<std::pair<py::object, py::object>> group_members(py::handle group) { return children_of(group); }

void init_attr_group(qx::Module& m) {
    qx::Class c(m, "_AttrGroup");
    c.def({"__init__", "(self) -> None", AttrGroup_init})
        .def({"__getattr__", AttrGroup_getattr})
        .def({"__setattr__", AttrGroup_setattr});
    AttrGroup_cls = qx::keep(c.build());
    own_getattr = qx::Own::member(AttrGroup_cls, QX_NAME("__getattr__"));
}

void init_form(qx::Module& m) {
    // `_OrderedClass` is read from the module, so it has to be defined there before this function
    // runs.
    qx::Class form(m, "Parametrization", py::tuple(), m.attr("_OrderedClass"));
    form.doc(PARAMETRIZATION_DOC)
        .def({"__init__", Parametrization_init, PARAMETRIZATION_INIT_DOC})
        .def({"_validate_field_name", Parametrization_validate_field_name})
        .def({"_generate_entity_type", Parametrization_generate_entity_type})
        .def({"_generate", Parametrization_generate, GENERATE_DOC});
    py::object form_cls = form.build();
    // A second name for the same class object, so isinstance and subclassing behave alike through
    // either.
    m.attr("QuenyxParametrization") = form_cls;
    // Taken from the built class; Parametrization_generate_entity_type compares against it to
    // detect an override.
    own_validate_field_name = qx::Own::member(form_cls, QX_NAME("_validate_field_name"));

    qx::Class group(m, "_Group", py::make_tuple(AttrGroup_cls));
    declared::init(group, {.signature = GROUP_INIT_SIG,
                           .doc = GROUP_INIT_DOC,
                           .base = AttrGroup_cls,
                           .cls = &Group_cls,
                           .after_base = Group_check});
    def_abstract_type(group, Group_type, nullptr);
    group.def_abstract({"_validate", Group_validate})
        .def({"_generate_entity_type", Group_generate_entity_type})
        .def({"_generate", Group_generate});
    Group_cls = qx::keep(group.build());
    own_group_describe = qx::Own::member(Group_cls, QX_NAME("_generate_entity_type"));
    // The hooks name the same bodies as the methods above, so a changed method body has to be
    // changed in both places.
    register_hook(Group_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Group_generate_entity_type);
    register_hook(Group_cls, QX_NAME("_generate"), Hook::GenerateGroup, Group_generate, group_state);

    // What a group's constructor takes, handed on by position.
    const std::vector<declared::Arg> group_args = {{"title"}, {"description"}, {"visible"}};
    // Runs with Group_cls bound and Tab_cls and Section_cls still empty.
    init_pages(m, group_args);

    qx::Class tab(m, "Tab", py::make_tuple(Group_cls));
    // `description` and `visible` are keyword-only here but are handed to the group's constructor
    // by position: Tab("A", visible=False) passes on "A", None, False.
    declared::init(tab, {.signature = "(self, title: str, *, description: str = None, "
                                      "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) "
                                      "-> None",
                         .doc = TAB_INIT_DOC,
                         .base = Group_cls,
                         .cls = &Tab_cls,
                         .positional = group_args});
    // Supplies the two members that `_Group` leaves abstract. The description and evaluation
    // bodies are inherited, so no hook is registered for Tab.
    tab.attr("_type", py::str("tab")).def({"_validate", Tab_validate});
    Tab_cls = qx::keep(tab.build());

    qx::Class section(m, "Section", py::make_tuple(Group_cls));
    // `initially_expanded` is not in group_args, so it does not reach the group's constructor;
    // Section_generate_entity_type reads it back as `_initially_expanded`.
    declared::init(section,
                   {.signature = "(self, title: str, *, description: str = None, "
                                 "initially_expanded: Optional[bool] = None, "
                                 "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True) -> None",
                    .doc = SECTION_INIT_DOC,
                    .base = Group_cls,
                    .cls = &Section_cls,
                    .positional = group_args});
    section.attr("_type", py::str("section"))
        .def({"_validate", Section_validate})
        .def({"_generate_entity_type", Section_generate_entity_type});
    Section_cls = qx::keep(section.build());
    own_section_describe = qx::Own::member(Section_cls, QX_NAME("_generate_entity_type"));
    // Section extends the group's description and so needs a hook of its own; its `_generate`
    // stays the group's.
    register_hook(Section_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Section_generate_entity_type);
    keep_kit_classes();  // the last class statements of the module have run
}

}  // namespace parametrization
