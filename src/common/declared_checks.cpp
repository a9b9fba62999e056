// Declaration tables checked at import: a row's names and signatures, the hand-over to a base, the
// lists that a builder's document writes, the attributes that rows read, enumerations.
#include "declared_plan.h"

#include <algorithm>

namespace declared {

// Separators go in only once `out` holds text, so an empty list gives "()" and {"self", "x"} gives
// "(self, x)".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return "(" + out + ")";
}

// The result is a bare handle that owns nothing; the new reference made here goes through `steal`
// into `keep`. The text passes as a C string, so it would end at an embedded NUL.
py::handle interned(const std::string& text) { return qx::keep(qx::steal(PyUnicode_InternFromString(text.c_str()))); }

std::string Row::where(const std::string& member) const {
    // `module_` may hold the module's name or the module itself. An empty `member` leaves out the
    // dot, so the place reads "module: Class".
    std::string module = PyUnicode_Check(module_.ptr()) ? qx::str(module_) : qx::str(module_.attr("__name__"));
    return module + ": " + cls_ + (member.empty() ? "" : "." + member);
}

// Gives zero-based positions, with the earliest repeat first: {"a", "b", "b", "a"} gives (1, 2),
// not (0, 3). An empty list or a single name gives nothing.
std::optional<std::pair<size_t, size_t>> twice(const std::vector<std::string>& names) {
    for (size_t j = 1; j < names.size(); ++j)
        for (size_t i = 0; i < j; ++i)
            if (names[i] == names[j]) return std::make_pair(i, j);
    return std::nullopt;
}

// Takes the zero-based pair from `twice` and counts from one in the message, so (1, 2) reads "rows
// 2 and 3".
std::string declared_twice(std::pair<size_t, size_t> rows, const std::string& table) {
    return "is declared twice (rows " + std::to_string(rows.first + 1) + " and " + std::to_string(rows.second + 1) +
           " of " + table + ")";
}

// Must not return: callers such as `Signature::at` have no exit of their own after a refusal and
// would go on with the bad value.
void Row::refuse(const std::string& member, const std::string& detail) const {
    qx::raise(PyExc_ImportError, where(member) + ": " + detail);
}

void Row::refuse_name(const std::string& member, const std::string& part, const std::string& name,
                      const std::string& reason) const {
    refuse(member, (part.empty() ? "" : part + ": ") + "'" + name + "' " + reason);
}

// `what` carries its own article, as in `override`, where "a hook" makes the message "'x' is not a
// hook of Base".
void Row::require(const std::string& member, py::handle owner, const std::string& name, const char* what) const {
    if (!qx::type_lookup(owner, py::str(name)))
        refuse_name(member, "", name, std::string("is not ") + what + " of " + qx::shown(owner.attr("__qualname__")));
}

// `names_` is parsed from the member `text_`, since the argument has been moved from by then.
// Members are initialized in the order of their declaration, so `text_` must be declared before
// `names_`.
Signature::Signature(Row row, std::string member, std::string text)
    : row_(std::move(row)), member_(std::move(member)), text_(std::move(text)), names_(qx::parameter_names(text_)) {}

// Position 0 is a valid result, so callers test for a negative number, not for zero.
Py_ssize_t Signature::find(const std::string& name) const {
    auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? -1 : it - names_.begin();
}

Py_ssize_t Signature::at(const std::string& name, const std::string& what) const {
    Py_ssize_t i = find(name);
    if (i < 0) row_.refuse_name(member_, what, name, "is not a parameter of " + listed(names_));
    return i;
}

// The code object is borrowed from the function and must not be released. Null means that the
// code's own parameter list cannot be relied on: the callable is no Python function, or it carries
// an attribute that gives it another signature.
PyCodeObject* plain_code(py::handle fn) {
    if (!PyFunction_Check(fn.ptr())) return nullptr;
    // This returns a new reference, and creates the dict if the function has none yet, hence the
    // release after both lookups.
    PyObject* attrs = PyObject_GenericGetDict(fn.ptr(), nullptr);
    if (!attrs) throw py::error_already_set();
    bool plain = PyDict_GetItemString(attrs, "__wrapped__") == nullptr &&
                 PyDict_GetItemString(attrs, "__signature__") == nullptr;
    Py_DECREF(attrs);
    return plain ? reinterpret_cast<PyCodeObject*>(PyFunction_GetCode(fn.ptr())) : nullptr;
}

// `co_varnames` starts with the positional parameters, then the keyword-only ones, then `*args`,
// `**kwargs` and the locals. For `def f(self, a, *args, k)` the loop therefore gives self, a, k. A
// name that has no UTF-8 form becomes "", which keeps the later positions right.
std::vector<std::string> code_parameter_names(PyCodeObject* code) {
    py::tuple names = py::reinterpret_steal<py::tuple>(qx::steal(PyCode_GetVarnames(code)).release());
    std::vector<std::string> out;
    for (int i = 0; i < code->co_argcount + code->co_kwonlyargcount; ++i)
        out.push_back(qx::utf8_if(names[i]).value_or(""));
    return out;
}

namespace {
// True when `fn` is a plain Python function (no `__wrapped__` or `__signature__`, which
// inspect.signature would follow) that binds self, `positional` arguments and `keywords` as
// inspect's bind does; false when it refuses them or the question is inspect's to answer.
bool plainly_binds(py::handle fn, size_t positional, const std::vector<std::string>& keywords) {
    PyCodeObject* code = plain_code(fn);
    if (!code) return false;
    // `co_argcount` already includes the positional-only parameters. `given` counts self too, so
    // two positional arguments fill three places.
    size_t count = static_cast<size_t>(code->co_argcount), kw_only = static_cast<size_t>(code->co_kwonlyargcount),
           pos_only = static_cast<size_t>(code->co_posonlyargcount), given = positional + 1;
    if (given > count && !(code->co_flags & CO_VARARGS)) return false;
    py::tuple names = py::reinterpret_steal<py::tuple>(qx::steal(PyCode_GetVarnames(code)).release());
    // One flag per named parameter, in the order of `co_varnames`: positional ones first,
    // keyword-only ones from `count` on.
    std::vector<bool> taken(count + kw_only, false);
    // Arguments beyond `count` get no flag; they go to `*args`, which the test above has made sure
    // of.
    for (size_t i = 0; i < given && i < count; ++i) taken[i] = true;
    for (const std::string& k : keywords) {
        size_t i = 0;
        while (i < count + kw_only && qx::utf8_if(names[i]) != k) ++i;
        if (i == count + kw_only) {
            // A keyword that matches no parameter is acceptable only where `**kwargs` can collect
            // it.
            if (!(code->co_flags & CO_VARKEYWORDS)) return false;
        } else if (i < pos_only || taken[i]) {
            return false;
        } else {
            taken[i] = true;
        }
    }
    PyObject* defaults = PyFunction_GetDefaults(fn.ptr());
    // Defaults belong to the last positional parameters: with four parameters and one default, the
    // first three must have been taken.
    size_t first_default = count - (defaults ? static_cast<size_t>(PyTuple_GET_SIZE(defaults)) : 0);
    for (size_t i = 0; i < first_default; ++i)
        if (!taken[i]) return false;
    PyObject* kw_defaults = PyFunction_GetKwDefaults(fn.ptr());
    py::object held = qx::borrow(kw_defaults);  // a key's `__eq__` may replace the function's `__kwdefaults__`
    for (size_t i = count; i < count + kw_only; ++i)
        if (!taken[i] && !(kw_defaults && PyDict_GetItemWithError(kw_defaults, names[i].ptr()))) {
            // A null result means either a missing key or a failed lookup; only the missing key is
            // an answer, so a pending error is passed on.
            if (PyErr_Occurred()) throw py::error_already_set();
            return false;
        }
    return true;
}
}  // namespace

// The code object answers the common case without importing `inspect`. A false answer from it is
// not yet a refusal: `inspect` then decides, and supplies the text of the error.
void check_base(const Row& row, py::handle base_init, size_t positional, const std::vector<std::string>& keywords) {
    if (plainly_binds(base_init, positional, keywords)) return;
    // One more place than `positional`, for self. None stands in for the values throughout, as
    // `bind` matches arguments to parameters and does not look at what they hold.
    py::tuple args(positional + 1);
    for (size_t i = 0; i <= positional; ++i) args[i] = py::none();
    py::dict kwargs;
    for (const std::string& k : keywords) qx::set_item(kwargs, py::str(k), py::none());
    py::object bind = qx::lookup<"inspect">("signature")(base_init).attr("bind");
    PyObject* bound = PyObject_Call(bind.ptr(), args.ptr(), kwargs.ptr());
    if (bound) {
        Py_DECREF(bound);
        return;
    }
    // Only a TypeError from `bind` says that the arguments do not fit. Other errors go out
    // unchanged rather than being reported as a mismatch.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    // Takes the pending error out of the interpreter, so that its text can be quoted while a new
    // one is raised.
    py::error_already_set e;
    std::string given = std::to_string(positional) + " arguments";
    if (!keywords.empty()) given += " and the keywords " + listed(keywords);
    row.refuse("__init__", "hands " + given + " to " + qx::shown(base_init.attr("__qualname__")) +
                               ", which refuses them: " + qx::shown(e.value()));
}

namespace {
// Compares the text, because equal literals need not share an address.
bool listed_in(const std::vector<const char*>& names, const char* name) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return std::string(n) == name; });
}
}  // namespace

// Checks both directions: a list named by a key or by `inside` must be in `lists`, and each entry
// of `lists` must be read by one of them. With lists {a, b}, a single key that reads a and nothing
// in `inside`, b is refused.
void check_document(const Row& row, const std::string& member, const std::vector<const char*>& lists,
                    const std::vector<DocumentKey>& keys, const std::vector<const char*>& inside) {
    // Sized in advance, because `transform` writes through `begin()` and does not grow the vector.
    std::vector<std::string> key_names(keys.size()), list_names(lists.begin(), lists.end());
    std::transform(keys.begin(), keys.end(), key_names.begin(), [](const DocumentKey& k) { return k.key; });
    if (auto rows = twice(key_names))
        row.refuse_name(member, "key", key_names[rows->second], declared_twice(*rows, "the document"));
    if (auto rows = twice(list_names))
        row.refuse_name("__init__", "list", list_names[rows->second], declared_twice(*rows, "the lists"));
    std::string not_a_list = "is not a list of " + row.cls();
    // A key with a null `list` reads no list and is passed over here and in the search below.
    for (const DocumentKey& k : keys)
        if (k.list && !listed_in(lists, k.list))
            row.refuse_name(member, std::string("key '") + k.key + "'", k.list, not_a_list);
    for (const char* list : inside)
        if (!listed_in(lists, list)) row.refuse_name(member, "written inside its holders", list, not_a_list);
    for (const char* list : lists) {
        bool read = listed_in(inside, list) || std::any_of(keys.begin(), keys.end(), [&](const DocumentKey& k) {
                        return k.list && std::string(k.list) == list;
                    });
        if (!read) row.refuse_name(member, "list", list, "is read by no key of the document");
    }
}

void Attributes::add(py::handle cls, const std::vector<std::string>& names) {
    stored_.emplace_back(qx::borrow(cls), names);
}

// Walks the method resolution order, so what a base's constructor was noted to store counts for
// its subclasses too. Classes are matched by identity. The lookup on the type then covers methods,
// properties and other class attributes.
bool Attributes::has(py::handle cls, const std::string& name) const {
    py::tuple mro = qx::steal(PySequence_Tuple(cls.attr("__mro__").ptr()));
    for (py::handle base : mro)
        for (const auto& entry : stored_)
            if (entry.first.ptr() == base.ptr() &&
                std::find(entry.second.begin(), entry.second.end(), name) != entry.second.end())
                return true;
    return bool(qx::type_lookup(cls, py::str(name)));
}

void Attributes::require(const Row& row, const std::string& member, py::handle cls, const std::string& name,
                         const std::string& what) const {
    if (!has(cls, name))
        row.refuse_name(member, what, name, "is neither stored by " + row.cls() + " nor an attribute of it");
}

// The check comes before the definition, so a misspelt hook name fails the import instead of
// adding a method under a name that the base does not know.
qx::Class& override(qx::Class& c, py::handle base, const qx::Fn& fn) {
    Row(c).require(fn.name, base, fn.name, "a hook");
    return c.def(fn);
}

py::object member_value(py::handle member) { return member.attr(QX_NAME("value")); }

namespace {
// The pairs keep the row's own name pointers, so the row must outlive the result.
std::vector<std::pair<const char*, py::object>> enum_members(const EnumRow& row) {
    std::vector<std::pair<const char*, py::object>> members;
    members.reserve(row.members.size());
    for (const EnumMember& member : row.members) members.emplace_back(member.name, py::int_(member.value));
    return members;
}
}  // namespace

py::object enumeration(qx::Module& m, const EnumRow& row, py::handle kind, bool annotated) {
    py::object e = qx::enumeration(m, row.name, kind, enum_members(row), row.doc);
    if (annotated) qx::annotate_members(e);
    return e;
}

// Returns the enumerations by their short names; `ClassBuilder::init` needs them before it
// resolves the constructor's defaults. Rows of other owners are skipped without a message, and
// `check_owners` finds those that no class took up.
py::dict nest_enumerations(qx::Class& c, const std::vector<EnumRow>& rows, py::handle kind, bool annotated) {
    py::dict made;
    for (const EnumRow& row : rows) {
        // The null test must come first, as a string cannot be compared with a null pointer.
        if (!row.owner || c.qualname() != row.owner) continue;
        py::object e = c.enumeration(row.name, kind, enum_members(row), row.doc);
        if (annotated) qx::annotate_members(e);
        made[row.name] = e;
    }
    return made;
}

// ---- arguments handed on by name ----------------------------------------------------------------

void check_owners(qx::Module& m, const std::vector<EnumRow>& rows) {
    // The classes must be built and bound by now, since owners are looked up in the module's
    // namespace.
    py::dict bound = qx::module_namespace(m);
    for (const EnumRow& row : rows) {
        if (!row.owner) continue;
        Row owner(m, row.owner);
        // A borrowed reference, found by the whole owner text as one key.
        PyObject* cls = PyDict_GetItemString(bound.ptr(), row.owner);
        if (!cls || !PyType_Check(cls))
            owner.refuse_name(row.name, "the enumeration's owner", row.owner, "is not a class of the module");
        // Looks in the class's own dict, so an enumeration that is merely inherited does not count
        // as nested.
        if (!qx::type_dict(cls).contains(row.name))
            owner.refuse_name(row.name, "", row.name, "is not nested in " + std::string(row.owner));
    }
}

// `names[k]` is handed at position `first + k`, where the base's self is position 0. With `first`
// 1 and names {a, b} against `(self, x, b)`, a lands on x and is refused, although the number of
// arguments fits.
void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names) {
    if (names.empty()) return;
    py::handle parameter = QX_ONCE(qx::lookup<"inspect">("Parameter"));
    py::object by_position = py::make_tuple(parameter.attr("POSITIONAL_ONLY"), parameter.attr("POSITIONAL_OR_KEYWORD"));
    // `parameters` is a mapping by name; its values are copied to a tuple in the order of
    // declaration, to be indexed by position.
    py::tuple params = qx::snapshot(qx::lookup<"inspect">("signature")(base_init).attr("parameters").attr("values")());
    for (size_t k = 0; k < names.size(); ++k) {
        size_t at = first + k;
        if (at >= py::len(params)) return;  // check_base refuses what the base cannot take
        py::handle p = params[at];
        // The first parameter of another kind, such as `*args`, ends the positions that have a
        // name to compare.
        if (!qx::contains(by_position, p.attr("kind"))) return;
        std::string taken = qx::str(p.attr("name"));
        if (taken != names[k])
            r.refuse("__init__", "hands '" + names[k] + "' by position " + std::to_string(at) + ", where " +
                                     qx::shown(base_init.attr("__qualname__")) + " takes '" + taken + "'");
    }
}

}  // namespace declared
