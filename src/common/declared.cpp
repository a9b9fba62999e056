// Declaration tables checked at import: rows resolved by name, the constructors made from them.
#include "declared.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace declared {
namespace {

// Joins names for messages: "a" and "b" give "(a, b)", and no names give "()".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return "(" + out + ")";
}

// The result is a plain handle that owns nothing, so `keep` takes the reference. Fields and plans
// hold such handles as keys and attribute names without counting them.
py::handle interned(const std::string& text) { return qx::keep(qx::steal(PyUnicode_InternFromString(text.c_str()))); }

}  // namespace

// ---- the constructor plan ----------------------------------------------------------------------
//
// Both front ends (Init and the class rows' Constructor) make one plan: steps before the base
// call, the values handed on to the base's `__init__`, steps after it, the stores and the last
// steps. A value is read from the call's values: the parameters in signature order, then (with
// hooks) the values that hooks add.

// A chain of attribute names, interned, reached from a start object: `Freedom.RIGID`.
struct Path {
    std::vector<py::object> names;
    // Each step replaces `o`, so an intermediate object lives just until the next attribute is
    // read from it. With no names the result is the start object itself. check_member relies on a
    // missing attribute arriving here as a Python error.
    py::object from(py::handle start) const {
        py::object o = qx::borrow(start);
        for (auto& n : names) o = qx::steal(PyObject_GetAttr(o.ptr(), n.ptr()));
        return o;
    }
    std::string text() const {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ".") + qx::str(n);
        return out;
    }
};

// One value that a constructor can hand on or store, worked out anew at each call by made::eval.
// `kind` tells which of the other members count. A Value left as it is made is a Constant without
// an object, and that evaluates to None.
struct Value {
    enum Kind { Param, Computed, Constant, Member, NewList, Spread, New } kind = Constant;
    Py_ssize_t slot = -1;           // of Param and Spread; the tested one when `orelse` is set
    qx::Body body;                  // of Computed: an empty result is None
    Path path;                      // of Member
    py::object constant;            // of Constant; the class of New
    std::vector<Py_ssize_t> items;  // of NewList
    std::shared_ptr<Value> orelse;  // taken when the slot's value is false

    static Value param(Py_ssize_t slot) {
        Value v;
        v.kind = Param;
        v.slot = slot;
        return v;
    }
    // The kind stays at its default, Constant; an empty object passed here reads as None later.
    static Value of(py::object constant) {
        Value v;
        v.constant = std::move(constant);
        return v;
    }
    static Value computed(qx::Body body) {
        Value v;
        v.kind = Computed;
        v.body = body;
        return v;
    }
};

namespace made {

py::object eval(const Value& value, qx::Args values, py::handle self) {
    // The test looks at the call's value in the slot, not at the evaluated result. For a chain
    // such as "a|b|~" the recursion takes a when it is true, else b when that is true, else None.
    // For a Spread with an alternative, an empty list passed by the caller thus selects the
    // alternative instead of a new empty list.
    if (value.orelse && !qx::truthy(values[value.slot])) return eval(*value.orelse, values, self);
    switch (value.kind) {
        case Value::Param:
            return qx::borrow(values[value.slot]);
        case Value::Computed: {
            // An empty result has to become None here: the callers pass the pointer on to
            // PyObject_SetAttr, where null means deleting the attribute, and to a vectorcall
            // stack, which must hold real objects.
            py::object v = value.body(values);
            return v ? v : py::none();
        }
        case Value::Constant:
            return value.constant ? value.constant : py::none();
        case Value::Member:
            return value.path.from(self);
        case Value::NewList: {
            // A new list for each call, so that two instances do not share one.
            py::list l;
            for (Py_ssize_t i : value.items) l.append(values[i]);
            return l;
        }
        case Value::Spread:
            // A copy: later changes to the caller's list do not show in the object, and any
            // iterable will do.
            return qx::steal(PySequence_List(values[value.slot].ptr()));
        case Value::New:
            // The class is called at each construction, so each object gets an instance of its
            // own.
            return value.constant();
    }
    // Reached by none of the kinds above; it gives the function a result on every path.
    return py::none();
}

// A step of a constructor besides handing on and storing: a body over the call's values, or a
// hook of a class row with the names that it reads.
struct Step {
    // Just one of `body` and `hook` is set: `init` fills in bodies, the class rows' Resolver fills
    // in hooks. `run` tells them apart by `hook`.
    qx::Body body;
    void (*hook)(Ctx&) = nullptr;
    std::shared_ptr<const HookNames> names = {};
};

// What run_init needs to know about one constructor, fixed at import and only read during calls.
// It is reached by its address in a capsule, so it must stay where it is for as long as the
// `__init__` can be called.
struct Plan {
    Py_ssize_t self = 0;
    size_t values = 0;  // with hooks: the parameters and the values that hooks add
    std::vector<Step> before, after_base, after;
    bool base_call = false;
    py::handle base;                  // whose `__init__` receives self first, unless `cls` is set
    // A pointer to the handle, since a class row makes its plan before its class exists;
    // ClassBuilder::build fills in the handle later, and the call reads it then. The handle
    // pointed to must outlive the plan.
    const py::handle* cls = nullptr;  // super(*cls, self).__init__ receives the arguments
    std::vector<Value> base_args;
    // In the order in which the keywords are passed. The names are interned handles that the plan
    // does not own.
    std::vector<std::pair<py::handle, Value>> base_keywords;
    Stores stores;
};

// Steps run in table order, and an exception of one ends the construction. A hook finds its values
// through `c.names`, so that is set anew before each hook; a body gets the values directly.
void run(const std::vector<Step>& steps, Ctx& c, qx::Args values) {
    for (const Step& s : steps) {
        if (s.hook) {
            c.names = s.names.get();
            s.hook(c);
        } else {
            s.body(values);
        }
    }
}

// The `__init__` of every plan; the plan is bound, then come the parameters.
py::object run_init(qx::Args a) {
    // The capsule was made with a null name, and PyCapsule_GetPointer must be given the same name,
    // here null, to hand out the pointer.
    Call call(a);
    const Plan& plan = *static_cast<const Plan*>(PyCapsule_GetPointer(call.bound.ptr(), nullptr));
    qx::Args values = call.params;
    py::handle self = values[plan.self];
    Ctx c{self, {}, {}};
    // Hooks may replace values and add new ones, so they work on a copy of the call's array. With
    // 3 parameters and `plan.values` 5, slots 3 and 4 start as None until a hook sets them.
    // Without hooks, `plan.values` is 0 and the caller's array serves without a copy.
    if (plan.values) {
        c.v.assign(values.v, values.v + values.n);
        c.v.resize(plan.values, Py_None);
        // From here on the base arguments and the stores read the copy, and so see what hooks have
        // set. `values` holds the address of the vector's data, so `c.v` must not grow after this.
        values = {c.v.data(), static_cast<Py_ssize_t>(c.v.size())};
    }
    run(plan.before, c, values);
    if (plan.base_call) {
        bool through_super = plan.cls != nullptr;
        py::object init =
            through_super ? qx::super(*plan.cls, self).attr(QX_NAME("__init__")) : plan.base.attr(QX_NAME("__init__"));
        // By vectorcall: the arguments after a free slot, then the keywords' values under `names`.
        size_t first = through_super ? 0 : 1, positional = first + plan.base_args.size();
        // For a base named directly, with 2 positional arguments and 1 keyword: `first` is 1 for
        // self, `positional` 3 and `n` 4. Through super the method is already bound, so self is
        // not counted and `n` is 3.
        size_t n = positional + plan.base_keywords.size();
        // Up to this many arguments stay on the C++ stack; with 17 or more, both arrays move to
        // vectors.
        constexpr size_t kSmall = 16;
        py::object small[kSmall];
        std::vector<py::object> large(n > kSmall ? n : 0);
        // `owned` holds a reference to each argument until the call has returned; the `stack`
        // array below has only bare pointers.
        py::object* owned = n > kSmall ? large.data() : small;
        size_t at = 0;
        // `__init__` taken from the class is an unbound function, which needs self as its first
        // argument.
        if (!through_super) owned[at++] = qx::borrow(self);
        for (const Value& v : plan.base_args) owned[at++] = eval(v, values, self);
        py::object names;
        size_t keywords = plan.base_keywords.size();
        // The vectorcall protocol takes null for "no keywords", so a tuple is made only when there
        // are some.
        if (keywords) names = qx::steal(PyTuple_New(static_cast<Py_ssize_t>(keywords)));
        for (size_t k = 0; k < keywords; ++k) {
            // PyTuple_SET_ITEM takes over a reference, hence the `release`. The name goes in at
            // `k` while its value goes to the same place after the positional ones, which is how
            // vectorcall pairs them.
            PyTuple_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(k),
                             qx::borrow(plan.base_keywords[k].first).release().ptr());
            owned[at++] = eval(plan.base_keywords[k].second, values, self);
        }
        // One slot more than there are arguments: PY_VECTORCALL_ARGUMENTS_OFFSET allows the callee
        // to overwrite the slot before the first argument for a while, for example to put a bound
        // self there without copying the array. The arguments therefore start at index 1, and slot
        // 0 needs no value.
        PyObject* stack_small[kSmall + 1];
        std::vector<PyObject*> stack_large(n > kSmall ? n + 1 : 0);
        PyObject** stack = n > kSmall ? stack_large.data() : stack_small;
        for (size_t i = 0; i < n; ++i) stack[1 + i] = owned[i].ptr();
        // The count passed is that of the positional arguments alone; the number of keywords
        // follows from the length of `names`. What the base's `__init__` returns is dropped.
        qx::steal(PyObject_Vectorcall(init.ptr(), stack + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                      names ? names.ptr() : nullptr));
    }
    // The order matters to hooks and bodies: those of `after_base` can still change values that
    // are about to be stored, while those of `after` find the attributes already set on self.
    run(plan.after_base, c, values);
    plan.stores.apply(values);
    run(plan.after, c, values);
    return py::none();
}

}  // namespace made

namespace {

// Resolves the arguments `given` of a row, taking the parameters that they hand on; appends their
// names to `names`, refusing one already there.
void resolve_args(const Row& r, const Signature& sig, const std::vector<Arg>& given, std::vector<bool>& taken,
                  std::vector<Value>& out, std::vector<std::string>& names);
// Refuses unless the parameters of `base_init` from position `first` on (self is 0) are named as
// `names`, as far as it takes arguments by position.
void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names);

}  // namespace

std::vector<std::string> words(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty pieces are dropped, so repeated or trailing separators do no harm: "a  b " split at
    // spaces gives a and b. The `<=` lets an empty text through once, which adds nothing; after
    // the last piece `start` is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Row::where(const std::string& member) const {
    // `module_` may be the module's name or the module itself; messages read the same for both.
    std::string module = PyUnicode_Check(module_.ptr()) ? qx::str(module_) : qx::str(module_.attr("__name__"));
    return module + ": " + cls_ + "." + member;
}

// Callers count on this not returning: Stores::field, for one, has no result to give after it.
void Row::refuse(const std::string& member, const std::string& detail) const {
    qx::raise(PyExc_ImportError, where(member) + ": " + detail);
}

// The look-up goes through the dictionaries of the class and its bases, so it runs no descriptor
// code, and an attribute that only the metaclass has does not count.
void Row::require(const std::string& member, py::handle owner, const std::string& name, const char* what) const {
    if (!qx::type_lookup(owner, py::str(name)))
        refuse(member, "'" + name + "' is not " + what + " of " + qx::shown(owner.attr("__qualname__")));
}

// `names_` is parsed from the member `text_`, since the parameter `text` has been moved from by
// then. Members are initialised in the order of their declaration, so `text_` must be declared
// before `names_`.
Signature::Signature(Row row, std::string member, std::string text)
    : row_(std::move(row)), member_(std::move(member)), text_(std::move(text)), names_(qx::parameter_names(text_)) {}

// The place counts self, so in "(self, a, b)" the name b is at 2; -1 when there is no such
// parameter.
Py_ssize_t Signature::find(const std::string& name) const {
    auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? -1 : it - names_.begin();
}

// Like `find`, but an unknown name fails the import. `what` says which part of the row used the
// name and is put before the message when it is not empty.
Py_ssize_t Signature::at(const std::string& name, const std::string& what) const {
    Py_ssize_t i = find(name);
    if (i < 0)
        row_.refuse(member_,
                    (what.empty() ? "" : what + ": ") + "'" + name + "' is not a parameter of " + listed(names_));
    return i;
}

void Fields::copy(py::handle d, py::handle self) const {
    for (const Field& f : items_) {
        py::object value = qx::steal(PyObject_GetAttr(self.ptr(), f.attribute.ptr()));
        // The fallback is written as it stands, without passing through `form`. Without a
        // fallback, None goes to `form` like any other value, so such a form has to accept it.
        if (f.fallback && value.is_none())
            qx::set_item(d, f.key, f.fallback);
        else
            qx::set_item(d, f.key, f.form ? f.form(value) : value);
    }
}

namespace {
// For the stub generator (scripts/make_stubs.py) only: with QUENYX_STUB_ATTRIBUTES set in the
// environment, a module's `__qx_stores__` maps each class whose constructor a row makes to what it
// stores, "attribute=value" with the value in store-token form.
void record(const Row& row, const std::string& attribute, const std::string& value) {
    // The environment is read once, at the first store of the process; setting the variable later
    // has no effect.
    static const bool wanted = std::getenv("QUENYX_STUB_ATTRIBUTES") != nullptr;
    if (!wanted || !row.module()) return;
    py::object records = py::getattr(row.module(), "__qx_stores__", py::none());
    if (records.is_none()) {
        records = py::dict();
        row.module().attr("__qx_stores__") = records;
    }
    // `setdefault` returns the list already there for a class, so the stores of one class collect
    // in the order in which they were added.
    records.attr("setdefault")(row.cls(), py::list()).attr("append")(attribute + "=" + value);
}

// A stored value in store-token form: the parameter `key` names, a body's result ("%key"), or the
// class rows' forms.
std::string token(const std::string& key, const Value& v) {
    // The alternatives follow the tested value, so a parameter `a` with None as its alternative is
    // written "a|~".
    if (v.orelse) return key + "|" + token(key, *v.orelse);
    switch (v.kind) {
        case Value::Param:
            return key;
        case Value::Computed:
            return "%" + key;
        case Value::Member:
            return "@" + v.path.text();
        case Value::NewList:
            return "[]";
        case Value::Spread:
            return "[*" + key + "]";
        case Value::New:
            return qx::str(v.constant.attr("__qualname__")) + "()";
        case Value::Constant:
            break;
    }
    // Only the kind of a constant is told: None is "~", a string is "''" and anything else is "0",
    // so a stored 5 is also written as "0".
    if (!v.constant || v.constant.is_none()) return "~";
    return PyUnicode_Check(v.constant.ptr()) ? "''" : "0";
}
}  // namespace

// A store of one parameter, or of what `value` computes. The parameter's position is kept even for
// a computed store, because `all` sorts by it. `self_` is set again by each `add`; it is where
// `apply` finds the object.
void Stores::add(const Signature& sig, const std::string& name, const std::string& attribute, qx::Body value) {
    self_ = sig["self"];
    record(row_, attribute, value ? "%" + name : name);
    items_.push_back({interned(name),
                      interned(attribute),
                      sig[name],
                      {},
                      nullptr,
                      value ? std::make_shared<const Value>(Value::computed(value)) : nullptr});
}

void Stores::add(const Signature& sig, const std::string& key, const std::string& attribute, Py_ssize_t position,
                 std::shared_ptr<const Value> value) {
    // An empty key marks a store that comes from no parameter, such as a constant. Its position is
    // -1, which `apply` does not use because `value` is then set, and its null key makes `field`
    // and `all` pass over it.
    self_ = sig["self"];
    record(row_, attribute, value ? token(key, *value) : key);
    items_.push_back(
        {key.empty() ? py::handle() : interned(key), interned(attribute), position, {}, nullptr, std::move(value)});
}

void Stores::add(const Signature& sig, const StoreToken& token) {
    // This form takes a plain parameter only: the token's value has to be a name in the signature,
    // and the refusal quotes the token as it was written.
    self_ = sig["self"];
    record(row_, token.attribute, token.value);
    items_.push_back(
        {interned(token.value), interned(token.attribute), sig.at(token.value, "store token '" + token.text + "'")});
}

std::vector<StoreToken> store_tokens(const std::string& list) {
    std::vector<StoreToken> out;
    for (const std::string& t : words(list)) {
        // Three spellings: "attr=param" names both, "_name" stores the parameter `name` as
        // `_name`, and "name" uses the one name for both. The split is at the first "=", so a
        // value may itself contain one.
        size_t eq = t.find('=');
        if (eq != std::string::npos)
            out.push_back({t, t.substr(0, eq), t.substr(eq + 1)});
        else
            out.push_back({t, t, t[0] == '_' ? t.substr(1) : t});
    }
    return out;
}

void Stores::apply(qx::Args a) const {
    py::handle self = a[self_];
    // Stores happen in list order, and a value that reads a member of self sees the attributes
    // stored before it. PyObject_SetAttr goes through `__setattr__` and property setters as an
    // assignment in Python does.
    for (const Field& f : items_) {
        // Owns a computed value until the attribute is set; a plain parameter is only borrowed
        // from the call.
        py::object computed;
        PyObject* value = f.value ? (computed = made::eval(*f.value, a, self)).ptr() : a[f.position].ptr();
        if (PyObject_SetAttr(self.ptr(), f.attribute.ptr(), value) < 0) throw py::error_already_set();
    }
}

const Field& Stores::field(const std::string& member, const std::string& name) const {
    // The first store of the name wins when a parameter is stored under several attributes. Stores
    // without a key are passed over.
    for (const Field& f : items_)
        if (f.key && qx::str(f.key) == name) return f;
    row_.refuse(member, "reads '" + name + "', which " + row_.cls() + ".__init__ does not store");
}

namespace {
// `f` is a copy, so what a record asks for does not change the constructor's own stores. The key
// and the fallback are replaced only when given; the form is replaced in any case.
Field read_as(Field f, const Read& r) {
    if (r.key) f.key = interned(r.key);
    if (r.fallback) f.fallback = qx::keep(r.fallback);
    f.form = r.form;
    return f;
}
}  // namespace

// The result follows the order of `reads`, whereas `all` follows the signature.
Fields Stores::pick(const std::string& member, std::initializer_list<Read> reads) const {
    Fields out;
    for (const Read& r : reads) out.items_.push_back(read_as(field(member, r.name), r));
    return out;
}

Fields Stores::all(const std::string& member, std::initializer_list<const char*> skipped,
                   std::initializer_list<Read> reads) const {
    // These look-ups are made only for their refusal: a misspelt name would otherwise match
    // nothing below and go unnoticed.
    for (const char* name : skipped) field(member, name);
    for (const Read& r : reads) field(member, r.name);
    std::vector<Field> in_signature_order = items_;
    // Stores may have been made in another order (`first` in an Init row). The sort is stable, so
    // a parameter stored under two attributes keeps their order.
    std::stable_sort(in_signature_order.begin(), in_signature_order.end(),
                     [](const Field& x, const Field& y) { return x.position < y.position; });
    Fields out;
    for (const Field& f : in_signature_order) {
        if (!f.key) continue;
        std::string name = qx::str(f.key);
        auto named = [&](const char* n) { return name == n; };
        if (std::find_if(skipped.begin(), skipped.end(), named) != skipped.end()) continue;
        auto read = std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return name == r.name; });
        out.items_.push_back(read == reads.end() ? f : read_as(f, *read));
    }
    return out;
}

namespace {
// The code of `fn` when it is a plain Python function, whose code tells its parameters (no
// `__wrapped__` or `__signature__`, which inspect.signature would follow); null otherwise.
PyCodeObject* plain_code(py::handle fn) {
    if (!PyFunction_Check(fn.ptr())) return nullptr;
    // PyObject_GenericGetDict returns a new reference, released below once both names have been
    // looked up.
    PyObject* attrs = PyObject_GenericGetDict(fn.ptr(), nullptr);
    if (!attrs) throw py::error_already_set();
    bool plain = PyDict_GetItemString(attrs, "__wrapped__") == nullptr &&
                 PyDict_GetItemString(attrs, "__signature__") == nullptr;
    Py_DECREF(attrs);
    // The code object is borrowed from the function, so it may be used only while the function
    // lives.
    return plain ? reinterpret_cast<PyCodeObject*>(PyFunction_GetCode(fn.ptr())) : nullptr;
}

// The names of the parameters of `code`, in order: the positional ones, then the keyword-only ones.
std::vector<std::string> parameter_names(PyCodeObject* code) {
    // `co_varnames` starts with the positional parameters, then the keyword-only ones; after them
    // come *args, **kwargs and the locals, which the loop's bound leaves out. For "def f(self, a,
    // *, b, **kw)" the counts are 2 and 1, and the result is self, a, b.
    py::tuple names = py::reinterpret_steal<py::tuple>(qx::steal(PyCode_GetVarnames(code)).release());
    std::vector<std::string> out;
    for (int i = 0; i < code->co_argcount + code->co_kwonlyargcount; ++i)
        out.push_back(qx::utf8_if(names[i]).value_or(""));
    return out;
}
}  // namespace

// Gives each parameter after self one destination: the base by position, the base by keyword,
// `own` (neither handed on nor stored here) or an attribute. `taken` marks those already placed,
// so that a second mention is refused. All of this happens at import; the finished plan is bound
// to a closure over run_init, and the stores are returned for the records to pick from.
Stores init(qx::Class& c, Init row) {
    Row r(c);
    const std::string member = "__init__", qualname = c.qualname() + ".__init__";
    Signature sig(r, member, row.signature);
    qx::check_body(c.module(), qualname, row.check, row.signature, true);
    qx::check_body(c.module(), qualname, row.then, row.signature, true);
    qx::check_body(c.module(), qualname, row.after_base, row.signature, true);
    for (const auto* given : {&row.positional, &row.keywords})
        for (const Arg& k : *given) qx::check_body(c.module(), qualname, k.value, row.signature, true);

    const auto& names = sig.names();
    std::vector<bool> taken(names.size(), false);
    // The loops below start at 1 for the same reason: self is taken to be the first parameter and
    // is neither stored nor handed on as a keyword.
    taken[0] = true;  // self
    auto take = [&](const char* name) {
        Py_ssize_t i = sig[name];
        if (taken[i]) r.refuse(member, "names '" + std::string(name) + "' twice");
        taken[i] = true;
        return i;
    };
    // The base's parameters, for `in_base_order`.
    std::vector<std::string> base_order;
    // The order can be read only from a plain Python function; a wrapped one is refused, since its
    // code need not show its real parameters.
    if (row.in_base_order) {
        PyCodeObject* code = row.base ? plain_code(row.base.attr("__init__")) : nullptr;
        if (!code) r.refuse(member, "hands on in the order of a base whose __init__ is no plain function");
        base_order = parameter_names(code);
    }
    // With `in_base_order`, a parameter that the base also names is handed on without being listed
    // in the row. Otherwise `base_order` is empty and this is false for each name.
    auto base_names = [&](const std::string& name) {
        return std::find(base_order.begin(), base_order.end(), name) != base_order.end();
    };
    // Held by a unique_ptr because a refusal can throw at many points before the capsule takes the
    // plan over.
    auto plan = std::make_unique<made::Plan>();
    if (row.check) plan->before.push_back({row.check});
    if (row.after_base) plan->after_base.push_back({row.after_base});
    if (row.then) plan->after.push_back({row.then});
    // A base is called even when the row hands nothing on to it; it then receives self alone.
    plan->base_call = bool(row.base);
    plan->base = row.base;
    plan->cls = row.cls;
    plan->self = sig["self"];
    for (const char* name : row.base_args) plan->base_args.push_back(Value::param(take(name)));
    std::vector<std::string> positional, keywords;
    resolve_args(r, sig, row.positional, taken, plan->base_args, positional);
    // `keywords` and `plan->base_keywords` are parallel lists: entry k of one names entry k of the
    // other. Each later addition has to go to both, or the sort by the base's order would mix them
    // up.
    std::vector<Value> by_keyword;
    resolve_args(r, sig, row.keywords, taken, by_keyword, keywords);
    for (size_t k = 0; k < by_keyword.size(); ++k)
        plan->base_keywords.emplace_back(interned(keywords[k]), std::move(by_keyword[k]));
    for (const std::string& name : positional)
        if (std::find(keywords.begin(), keywords.end(), name) != keywords.end())
            r.refuse(member, "names '" + name + "' twice");
    // Marking them as taken is all that `own` does: these parameters are then left out of the
    // stores and of the keywords for the base.
    for (const char* name : row.own) take(name);
    for (const char* name : row.bare) sig[name];

    // The parameters not taken, those of `first` first.
    auto stored_here = [&](const char* name, const char* what) {
        if (taken[sig[name]] || row.base_keywords || base_names(name))
            r.refuse(member, std::string(what) + " '" + name + "', which it hands on or leaves to its hooks");
    };
    // For parameters self, a, b, c with `first` naming c, the order becomes 3, 1, 2. Taken ones
    // are still in it and are skipped when the stores are made.
    std::vector<size_t> order;
    for (const char* name : row.first) {
        stored_here(name, "stores first");
        size_t i = static_cast<size_t>(sig[name]);
        if (std::find(order.begin(), order.end(), i) != order.end())
            r.refuse(member, "names '" + std::string(name) + "' twice");
        order.push_back(i);
    }
    for (size_t i = 1; i < names.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    for (const Computed& computed : row.computed) {
        stored_here(computed.name, "computes");
        qx::check_body(c.module(), qualname, computed.value, row.signature, true);
    }

    Stores stores(r);
    for (size_t i : order) {
        if (taken[i]) continue;
        // What is left goes to the base when the row hands on all the rest (`base_keywords`) or
        // the base names it; only the remainder is stored.
        if (row.base_keywords || base_names(names[i])) {
            plan->base_keywords.emplace_back(interned(names[i]), Value::param(static_cast<Py_ssize_t>(i)));
            keywords.push_back(names[i]);
            continue;
        }
        // A bare parameter keeps its name as the attribute, others get the prefix: with the prefix
        // "_", x is stored as `_x`, or as `x` when it is bare.
        bool bare = std::find_if(row.bare.begin(), row.bare.end(), [&](const char* b) { return names[i] == b; }) !=
                    row.bare.end();
        auto computed = std::find_if(row.computed.begin(), row.computed.end(),
                                     [&](const Computed& x) { return names[i] == x.name; });
        stores.add(sig, names[i], bare ? names[i] : row.prefix + names[i],
                   computed == row.computed.end() ? qx::Body() : computed->value);
    }
    for (const char* name : row.bare)
        if (taken[sig[name]] || row.base_keywords || base_names(name))
            r.refuse(member, "stores '" + std::string(name) + "', which it hands on");
    if (row.in_base_order) {
        // The keywords in the base's order, those it does not name (for its **kwargs) after them.
        auto place = [&](const std::string& name) {
            return std::find(base_order.begin(), base_order.end(), name) - base_order.begin();
        };
        // Sorts indices rather than the lists, so that names and values move together. For a base
        // with self, a, b and **kw and the keywords z, b, a, the places are 3, 2 and 1 (z is not
        // found, which gives the length 3), and the result is a, b, z.
        std::vector<size_t> by_base(keywords.size());
        for (size_t k = 0; k < by_base.size(); ++k) by_base[k] = k;
        std::stable_sort(by_base.begin(), by_base.end(),
                         [&](size_t x, size_t y) { return place(keywords[x]) < place(keywords[y]); });
        std::vector<std::string> sorted_names;
        std::vector<std::pair<py::handle, Value>> sorted_values;
        for (size_t k : by_base) {
            sorted_names.push_back(keywords[k]);
            sorted_values.push_back(std::move(plan->base_keywords[k]));
        }
        keywords = std::move(sorted_names);
        plan->base_keywords = std::move(sorted_values);
    }
    if (row.base) {
        // Position 0 is self and those of `base_args` follow, so the first of `positional` stands
        // at 1 plus their number.
        check_positions(r, row.base.attr("__init__"), 1 + row.base_args.size(), positional);
        check_base(r, row.base.attr("__init__"), row.base_args.size() + positional.size(), keywords);
    } else if (!row.base_args.empty() || row.base_keywords || !row.keywords.empty() || !row.positional.empty()) {
        r.refuse(member, "hands arguments on to no base");
    }
    plan->stores = stores;

    // From here the capsule's destructor deletes the plan, and the closure holds the capsule. The
    // unique_ptr gives the plan up only after the capsule exists: a failure before that still
    // frees it, and it is not deleted twice.
    py::object bound = qx::steal(PyCapsule_New(plan.get(), nullptr, [](PyObject* capsule) {
        delete static_cast<made::Plan*>(PyCapsule_GetPointer(capsule, nullptr));
    }));
    plan.release();
    py::object init = qx::closure(c.module(), qx::Fn{"__init__", row.signature, made::run_init, row.doc, row.defaults},
                                  bound, qualname);
    // The decorator is applied first because it may return another object; the mark that
    // abstractmethod sets has to be on the object that the class finally holds, as ABCMeta looks
    // for it there.
    if (row.decorate) init = row.decorate(std::move(init));
    c.attr("__init__", row.abstract ? qx::lookup("abc", "abstractmethod")(init) : init);
    return stores;
}

namespace {
// True when `fn` is a plain Python function (no `__wrapped__` or `__signature__`, which
// inspect.signature would follow) that binds self, `positional` arguments and `keywords` as
// inspect's bind does; false when it refuses them or the question is inspect's to answer.
bool plainly_binds(py::handle fn, size_t positional, const std::vector<std::string>& keywords) {
    // A quick answer without importing inspect. Only true is final: after false, check_base asks
    // inspect, which decides and words the refusal. For "f(self, a, b=1, *, c)" with 1 argument
    // and the keyword c, self, a and c are taken, b has a default, and the answer is true.
    PyCodeObject* code = plain_code(fn);
    if (!code) return false;
    size_t count = static_cast<size_t>(code->co_argcount), kw_only = static_cast<size_t>(code->co_kwonlyargcount),
           pos_only = static_cast<size_t>(code->co_posonlyargcount), given = positional + 1;
    // `given` includes self. More arguments than positional parameters fit only when there is a
    // *args.
    if (given > count && !(code->co_flags & CO_VARARGS)) return false;
    py::tuple names = py::reinterpret_steal<py::tuple>(qx::steal(PyCode_GetVarnames(code)).release());
    std::vector<bool> taken(count + kw_only, false);
    for (size_t i = 0; i < given && i < count; ++i) taken[i] = true;
    for (const std::string& k : keywords) {
        size_t i = 0;
        while (i < count + kw_only && qx::utf8_if(names[i]) != k) ++i;
        // A name that is no parameter can go only into **kwargs. One that is already filled, by
        // position or by an earlier keyword, or that is positional-only, gives false.
        if (i == count + kw_only) {
            if (!(code->co_flags & CO_VARKEYWORDS)) return false;
        } else if (i < pos_only || taken[i]) {
            return false;
        } else {
            taken[i] = true;
        }
    }
    PyObject* defaults = PyFunction_GetDefaults(fn.ptr());
    // Defaults belong to the last positional parameters: with 3 of them and 1 default, those at 0
    // and 1 must have been given.
    size_t first_default = count - (defaults ? static_cast<size_t>(PyTuple_GET_SIZE(defaults)) : 0);
    for (size_t i = 0; i < first_default; ++i)
        if (!taken[i]) return false;
    PyObject* kw_defaults = PyFunction_GetKwDefaults(fn.ptr());
    for (size_t i = count; i < count + kw_only; ++i)
        if (!taken[i] && !(kw_defaults && PyDict_GetItemWithError(kw_defaults, names[i].ptr()))) {
            // A null from the look-up means either "no default" or an error in looking; only the
            // first is an answer.
            if (PyErr_Occurred()) throw py::error_already_set();
            return false;
        }
    return true;
}
}  // namespace

void check_base(const Row& row, py::handle base_init, size_t positional, const std::vector<std::string>& keywords) {
    if (plainly_binds(base_init, positional, keywords)) return;
    // Binding checks the number and names of the arguments, not their values, so None stands in
    // for each. The one extra is self.
    py::tuple args(positional + 1);
    for (size_t i = 0; i <= positional; ++i) args[i] = py::none();
    py::dict kwargs;
    for (const std::string& k : keywords) qx::set_item(kwargs, py::str(k), py::none());
    py::object bind = qx::lookup("inspect", "signature")(base_init).attr("bind");
    PyObject* bound = PyObject_Call(bind.ptr(), args.ptr(), kwargs.ptr());
    if (bound) {
        Py_DECREF(bound);
        return;
    }
    // Only a TypeError is the base's refusal of the arguments; other errors pass on unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    // Takes the pending error over from the interpreter, so that the ImportError raised below does
    // not meet one still set.
    py::error_already_set e;
    std::string given = std::to_string(positional) + " arguments";
    if (!keywords.empty()) given += " and the keywords " + listed(keywords);
    row.refuse("__init__", "hands " + given + " to " + qx::shown(base_init.attr("__qualname__")) +
                               ", which refuses them: " + qx::shown(e.value()));
}

// The names were resolved to slots at import; a hook that asks for another name is found out only
// when it runs, hence a RuntimeError and not an ImportError.
int HookNames::place(const char* name) const {
    for (const auto& n : names_)
        if (n.first == name) return n.second;
    qx::raise(PyExc_RuntimeError,
              row_.where(member_) + ": hook '" + hook_ + "' reads '" + name + "', which its table entry does not name");
}

void check_factories(const Row& row, py::handle builder, py::handle classes, const std::string& reference) {
    for (py::handle cls : qx::snapshot(classes)) {
        py::object doc = qx::steal(PyObject_GetAttr(cls.attr("__init__").ptr(), QX_NAME("__doc__").ptr()));
        // A constructor without a docstring gives None here and names no factory.
        if (!PyUnicode_Check(doc.ptr())) continue;
        std::string text = qx::str(doc);
        size_t at = text.find(reference);
        if (at == std::string::npos) continue;
        // The factory's name runs from the end of `reference` to the next backquote, or to the end
        // of the text if there is none. With the reference "`Kit." the text "see `Kit.make`" gives
        // "make". Only the first mention in a docstring is looked at.
        at += reference.size();
        std::string factory = text.substr(at, text.find('`', at) - at);
        if (!qx::type_lookup(builder, py::str(factory)))
            row.refuse(factory, qx::shown(cls.attr("__qualname__")) + ".__init__ names it as its factory, which " +
                                    row.cls() + " does not define");
    }
}

void Attributes::add(py::handle cls, const std::vector<std::string>& names) {
    // Keeps a reference to the class: `has` compares addresses, and the address of a freed class
    // could be reused for another.
    stored_.emplace_back(qx::borrow(cls), names);
}

// Attributes set in a constructor do not show on the class, so the names recorded by `add` are
// searched first, for each class of the method resolution order; then come properties, methods and
// other class attributes.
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
        row.refuse(member,
                   what + " reads '" + name + "', which " + row.cls() + " neither stores nor has as an attribute");
}

qx::Class& override(qx::Class& c, py::handle base, const qx::Fn& fn) {
    // Refuses a method whose name the base does not have: a misspelt hook would otherwise be
    // defined and never be called by the base.
    Row(c).require(fn.name, base, fn.name, "a hook");
    return c.def(fn);
}

py::object member_value(py::handle member) { return member.attr(QX_NAME("value")); }

namespace {
// The names are passed on as the row's own pointers, so the row has to stay alive while the result
// is in use.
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

py::dict nest_enumerations(qx::Class& c, const std::vector<EnumRow>& rows, py::handle kind, bool annotated) {
    py::dict made;
    for (const EnumRow& row : rows) {
        // One table serves several classes: a row is made only for the class whose qualified name
        // is its owner. The returned dictionary lets signature defaults use an enumeration before
        // the class around it exists.
        if (!row.owner || c.qualname() != row.owner) continue;
        py::object e = c.enumeration(row.name, kind, enum_members(row), row.doc);
        if (annotated) qx::annotate_members(e);
        made[row.name] = e;
    }
    return made;
}

// ---- arguments handed on by name ----------------------------------------------------------------

namespace {

void resolve_args(const Row& r, const Signature& sig, const std::vector<Arg>& given, std::vector<bool>& taken,
                  std::vector<Value>& out, std::vector<std::string>& names) {
    const std::string member = "__init__";
    for (const Arg& k : given) {
        std::string name = k.name;
        if (std::find(names.begin(), names.end(), name) != names.end()) r.refuse(member, "names '" + name + "' twice");
        // An argument has one source: its own value, a constant or the parameter of that name.
        if (k.value && k.constant) r.refuse(member, "gives '" + name + "' both a value and a constant");
        Py_ssize_t i = sig.find(name);
        if (i < 0 && !k.value && !k.constant)
            r.refuse(member, "hands on '" + name + "', which is not a parameter of " + listed(sig.names()) +
                                 " and has no value of its own");
        // A parameter of the same name counts as taken even if the row gives a value of its own,
        // so it is not stored or handed on a second time.
        if (i >= 0) {
            if (taken[i]) r.refuse(member, "names '" + name + "' twice");
            taken[i] = true;
        }
        // By now `i` is valid whenever the last case is chosen: an argument with neither value nor
        // constant and no parameter was refused above.
        out.push_back(k.value ? Value::computed(k.value) : k.constant ? Value::of(k.constant) : Value::param(i));
        names.push_back(name);
    }
}

// Guards against values that land in the wrong place although their number fits. For a base
// "(self, a, b)" with one entry in `base_args`, `first` is 2: handing on b passes, handing on a is
// refused, because position 2 takes b.
void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names) {
    if (names.empty()) return;
    py::handle parameter = QX_ONCE(qx::lookup("inspect", "Parameter"));
    py::object by_position = py::make_tuple(parameter.attr("POSITIONAL_ONLY"), parameter.attr("POSITIONAL_OR_KEYWORD"));
    py::tuple params = qx::snapshot(qx::lookup("inspect", "signature")(base_init).attr("parameters").attr("values")());
    for (size_t k = 0; k < names.size(); ++k) {
        size_t at = first + k;
        if (at >= py::len(params)) return;  // check_base refuses what the base cannot take
        py::handle p = params[at];
        // A parameter that is not filled by position ends the named ones: what follows goes into
        // *args, which has no names to compare.
        if (!qx::contains(by_position, p.attr("kind"))) return;
        std::string taken = qx::str(p.attr("name"));
        if (taken != names[k])
            r.refuse("__init__", "hands '" + names[k] + "' by position " + std::to_string(at) + ", where " +
                                     qx::shown(base_init.attr("__qualname__")) + " takes '" + taken + "'");
    }
}

}  // namespace

}  // namespace declared

// ---- class rows ------------------------------------------------------------------------------

namespace declared {
// The parts of a class plan (named: the plan, declared in the header, holds them).
namespace class_rows {

// One key of a record with its names interned. Either `source` is set, or `several` when the value
// is a list of several attributes; `test` is empty unless the key names another attribute to
// decide on.
struct RField {
    Key f;
    py::object key, source, test;
    std::vector<py::object> several;
};

struct RProp {
    // Points into the row's table, so the rows must stay in place for as long as the property can
    // be read.
    const Prop* p;
    py::object source;
    std::vector<py::object> sources;
    Value deflt, alt;
};

}  // namespace class_rows
using namespace class_rows;

namespace {
Path path_of(const std::string& text) {
    Path p;
    for (const std::string& part : words(text, '.')) p.names.push_back(qx::borrow(interned(part)));
    return p;
}
}  // namespace

// Capsules hold the addresses of this object and of its `init`, and `init.cls` points to its
// `cls`. It must therefore not be moved, copied in place of the original, or freed while the
// class's functions can run.
struct ClassPlan {
    std::string name;
    py::handle cls;
    made::Plan init;  // its base call goes through super(cls, self)
    bool extends = false;
    std::vector<RField> fields;
    std::vector<RProp*> props;
    std::vector<std::string> attrs;  // what the constructor stores
    // The attribute that keeps each parameter, this class's constructor and its bases' together;
    // the parameters that this one stores, in store order.
    std::vector<std::pair<std::string, std::string>> kept, own;
};

// ---- the call context ----------------------------------------------------------------------

py::handle Ctx::arg(const char* name) const { return v[names->place(name)]; }

void Ctx::set(const char* name, py::object value) {
    // `v` holds bare pointers, so the new value needs an owner until the constructor ends. A value
    // set twice leaves both objects here, and whoever still reads the first one is not left with a
    // dead pointer.
    kept.push_back(std::move(value));
    v[names->place(name)] = kept.back().ptr();
}

// Reads the object as it is at that moment, so the result depends on the stage: attributes stored
// by this constructor are there for its last hooks only.
py::object Ctx::member(const char* path) const { return path_of(path).from(self); }

bool Ctx::equals(const char* name, const char* path) const { return qx::equal(arg(name), member(path)); }

py::object object_id(py::handle value) { return value.attr(QX_NAME("object_id")); }

namespace {
py::object each(py::handle items, const qx::Name& attribute) {
    py::list out;
    for (auto item : py::iter(items)) out.append(qx::steal(PyObject_GetAttr(item.ptr(), attribute.ptr())));
    return out;
}
}  // namespace

py::object object_ids(py::handle items) { return each(items, QX_NAME("object_id")); }
py::object member_values(py::handle items) { return each(items, QX_NAME("value")); }
py::object new_list(py::handle items) { return qx::steal(PySequence_List(items.ptr())); }

namespace {

// The null name matches the one that `capsule` gives.
ClassPlan* plan_of(py::handle capsule) { return static_cast<ClassPlan*>(PyCapsule_GetPointer(capsule.ptr(), nullptr)); }

// Without a destructor: the pointer stays owned by nobody, which suits the plans and property
// records, as they live as long as the functions that use them.
py::object capsule(void* p) { return qx::steal(PyCapsule_New(p, nullptr, nullptr)); }

py::object get(py::handle obj, const py::object& name) { return qx::steal(PyObject_GetAttr(obj.ptr(), name.ptr())); }

// There are no call values here, so only kinds that read no slot may be passed; `literal` makes
// just constants and member paths.
py::object eval_on(const Value& v, py::handle self) { return made::eval(v, {}, self); }

// A literal default of a property or an attribute path reached through the object.
Value literal(const char* text) {
    // No text leaves an empty constant, which evaluates to None. A text that starts with a digit
    // or "-" becomes a float, so "0" gives 0.0, and other text apart from True and False is a path
    // read from the object at each call.
    Value v;
    if (!text) return v;
    std::string t(text);
    if (t == "False" || t == "True") {
        v.constant = py::bool_(t == "True");
    } else if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) {
        v.constant = qx::steal(PyFloat_FromString(py::str(t).ptr()));
    } else {
        v.kind = Value::Member;
        v.path = path_of(t);
    }
    return v;
}

// The bodies of the records and properties receive their plan first.
QX_PARAMS(PlanSelf, plan, self);

py::object write(const RField& rf, py::handle value) { return rf.f.form ? rf.f.form(value) : qx::borrow(value); }

py::object row_record(const PlanSelf& p) {
    const ClassPlan& b = *plan_of(p.plan);
    py::handle self = p.self;
    // `base_record` gives a dictionary of its own, so the keys set below do not reach the one the
    // base returned; a key that the base also wrote is replaced.
    py::object d = b.extends ? base_record(b.cls, self) : py::dict();
    for (const RField& rf : b.fields) {
        When when = rf.f.when;
        // Several attributes give one list. A None in it stays None without going through the
        // form, so the places keep their meaning; with When::Any the key is left out only if all
        // of them are None.
        if (!rf.several.empty()) {
            py::list l;
            bool any = false;
            for (const auto& src : rf.several) {
                py::object v = get(self, src);
                any = any || !v.is_none();
                l.append(v.is_none() ? v : write(rf, v));
            }
            if (when == When::Any && !any) continue;
            qx::set_item(d, rf.key, l);
            continue;
        }
        py::object v = get(self, rf.source);
        if (when == When::NotNone || when == When::Truthy) {
            // The test attribute decides in place of the value when there is one: a key may be
            // left out because of another attribute, or be written though its own value is None.
            py::object t = rf.test ? get(self, rf.test) : v;
            if (when == When::NotNone && t.is_none()) continue;
            if (when == When::Truthy && !qx::truthy(t)) continue;
        }
        // With AlwaysNull a None is written as it is; in the other cases that get here the form
        // receives it.
        qx::set_item(d, rf.key, v.is_none() && when == When::AlwaysNull ? v : write(rf, v));
    }
    return d;
}

py::object row_property(const PlanSelf& p) {
    const RProp& rp = *static_cast<RProp*>(PyCapsule_GetPointer(p.plan.ptr(), nullptr));
    py::handle self = p.self;
    switch (rp.p->kind) {
        case PropKind::Attr: {
            // The form, when there is one, is given None as well.
            py::object v = get(self, rp.source);
            return rp.p->form ? rp.p->form(v) : v;
        }
        case PropKind::ListCopy:
            return new_list(get(self, rp.source));
        case PropKind::DictCopy:
            return qx::steal(
                PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), get(self, rp.source).ptr()));
        case PropKind::ListOrEmpty: {
            py::object v = get(self, rp.source);
            // None and empty values both give a new empty list, so the caller can change the
            // result without touching the object.
            if (v.is_none() || !qx::truthy(v)) return py::list();
            return new_list(v);
        }
        case PropKind::Tuple:
        case PropKind::TupleNoneOr: {
            py::tuple t(rp.sources.size());
            for (size_t i = 0; i < rp.sources.size(); ++i) {
                py::object v = get(self, rp.sources[i]);
                // Each None is replaced on its own, and the default is evaluated for each: with
                // the sources x and y, of which only y is None, the result is x's value and the
                // default.
                if (rp.p->kind == PropKind::TupleNoneOr && v.is_none()) v = eval_on(rp.deflt, self);
                t[i] = v;
            }
            return t;
        }
        case PropKind::TupleOf:
            return qx::steal(PySequence_Tuple(get(self, rp.source).ptr()));
        case PropKind::TruthyOr: {
            py::object v = get(self, rp.source);
            // Replaces 0, "" and empty containers too, whereas NoneOr replaces None alone.
            return qx::truthy(v) ? v : eval_on(rp.deflt, self);
        }
        case PropKind::NoneOr: {
            py::object v = get(self, rp.source);
            return v.is_none() ? eval_on(rp.deflt, self) : v;
        }
        case PropKind::NoneSwitch:
            // The source is only tested and its value is not returned: None selects the first
            // default, anything else the second.
            return get(self, rp.source).is_none() ? eval_on(rp.deflt, self) : eval_on(rp.alt, self);
        case PropKind::Const:
            return eval_on(rp.deflt, self);
        case PropKind::AlwaysNone:
            return py::none();
    }
    return py::none();
}

// The names that default expressions of a signature start with (`Freedom` in `= Freedom.FREE`),
// found at bracket depth 1 outside quotes.
std::vector<std::string> default_names(const std::string& sig) {
    // For "(self, a=Freedom.FREE, b=None, c=2)" the result is just Freedom: the name ends at the
    // dot, None is excluded and 2 starts with a digit. A default that starts with a quote or
    // bracket gives an empty name and is passed over. Each name is listed once.
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < sig.size(); ++i) {
        char ch = sig[i];
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"')
            quote = ch;
        else if (ch == '(' || ch == '[')
            ++depth;
        else if (ch == ')' || ch == ']')
            --depth;
        else if (ch == '=' && depth == 1) {
            // Only looks ahead; the scan itself goes on from the "=", so quotes and brackets
            // inside the default are still counted.
            size_t s = sig.find_first_not_of(' ', i + 1);
            size_t e = s;
            while (e < sig.size() && (std::isalnum(static_cast<unsigned char>(sig[e])) || sig[e] == '_')) ++e;
            std::string name = sig.substr(s, e - s);
            if (!name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && name != "None" &&
                name != "True" && name != "False" && std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(name);
        }
    }
    return out;
}

// The result points into `kept` and is valid only until that list changes.
const std::string* find_kept(const std::vector<std::pair<std::string, std::string>>& kept, const std::string& name) {
    for (const auto& k : kept)
        if (k.first == name) return &k.second;
    return nullptr;
}

// Resolves the names of one row's constructor; a name that does not exist fails the import.
class Resolver {
  public:
    // Members are initialised in the order of their declaration, which this relies on: `where_`
    // comes before `params_`, which takes a copy for its messages, and `b_` before `p_`, which
    // refers into it.
    Resolver(const Table& table, qx::Module& m, const ClassRow& r, ClassPlan& b)
        : table_(table), m_(m), row_(r), where_(m, r.name), params_(where_, "__init__", r.init.signature), b_(b) {}

    // The parameters after self at their places in the signature, then the values that the hooks
    // add, each a slot of the call's values; the hooks with the places of the names they use.
    void slots() {
        const auto& names = params_.names();
        p_.self = params_.at("self", "the constructor");
        for (size_t i = 1; i < names.size(); ++i) {
            slot_.emplace_back(names[i], static_cast<Py_ssize_t>(i));
            available_.push_back(names[i]);
        }
        const Constructor& init = row_.init;
        // For "(self, a, b)" and hooks that add c and d, the parameters have slots 1 and 2, the
        // added values 3 and 4, and `p_.values` becomes 5. All stages are numbered before any hook
        // is resolved, so each can find the names that another adds.
        Py_ssize_t next = static_cast<Py_ssize_t>(names.size());
        bool any = false;
        for (auto* stage : {init.check, init.after_base, init.then})
            for (const auto& name : words(stage)) {
                any = true;
                for (const auto& added : words(hook_of(name).adds)) slot_.emplace_back(added, next++);
            }
        p_.values = any ? static_cast<size_t>(next) : 0;  // without hooks the call's own values serve
        p_.before = hooks(init.check);
        add_available(init.check);  // for the base arguments and the stores
        p_.after_base = hooks(init.after_base);
        // What these hooks add is not made available to tokens: they run after the base call and
        // the stores.
        p_.after = hooks(init.then);
    }

    void base(py::handle base_class) {
        // The row's list replaces the table's, even when it is empty: a row can thus do without
        // the base call that its table prescribes.
        const char* list = row_.init.base_args ? row_.init.base_args : table_.base_args;
        std::vector<std::string> tokens = words(list);
        if (tokens.empty()) return;
        if (!base_class) where_.refuse("__init__", "hands arguments on to no base");
        p_.base_call = true;
        // The handle is still null at this point; `build` sets it once the class exists.
        p_.cls = &b_.cls;
        std::vector<std::string> keywords;
        for (const auto& t : tokens) {
            size_t eq = t.find('=');
            std::string text = eq == std::string::npos ? t : t.substr(eq + 1);
            Value v = value(text, "base argument '" + t + "'");
            // Only a parameter handed on as it is counts as given and is then left out of a "*"
            // store. One with an alternative, such as "x|~", is still stored.
            if (v.kind == Value::Param && !v.orelse) given_.push_back(text);
            if (eq == std::string::npos) {
                // The positional arguments come first in the call, so a later one after a keyword
                // could not keep its place.
                if (!keywords.empty()) where_.refuse("__init__", "base argument '" + t + "' follows a keyword");
                p_.base_args.push_back(std::move(v));
            } else {
                keywords.push_back(t.substr(0, eq));
                p_.base_keywords.emplace_back(interned(keywords.back()), std::move(v));
            }
        }
        check_base(where_, base_class.attr("__init__"), p_.base_args.size(), keywords);
    }

    void stores(const ClassPlan* base) {
        add_available(row_.init.after_base);  // for the stores
        std::string store = row_.init.store;
        // "*" stores the parameters not given to the base. With a, b, c and a given, it becomes "
        // b c", and "_*" becomes " _b _c", which store_tokens reads as the attributes `_b` and
        // `_c` of b and c.
        if (store == "*" || store == "_*") {
            std::string all;
            const auto& names = params_.names();
            for (size_t i = 1; i < names.size(); ++i)
                if (std::find(given_.begin(), given_.end(), names[i]) == given_.end())
                    all += (store == "*" ? " " : " _") + names[i];
            store = all;
        }
        // Starts from what the base's constructor keeps; a parameter that this one stores too then
        // points to the new attribute.
        if (base) b_.kept = base->kept;
        p_.stores = Stores(where_);
        for (const auto& t : store_tokens(store)) {
            Value v = value(t.value, "store token '" + t.text + "'");
            std::string param;
            // Constants, members and new lists or objects have no slot: they are stored, but no
            // parameter is recorded as kept by them.
            if (v.slot >= 0) {
                param = name_of(v.slot);
                auto it = std::find_if(b_.kept.begin(), b_.kept.end(), [&](const auto& k) { return k.first == param; });
                if (it == b_.kept.end())
                    b_.kept.emplace_back(param, t.attribute);
                else
                    it->second = t.attribute;
                b_.own.emplace_back(param, t.attribute);
            }
            b_.attrs.push_back(t.attribute);
            // A plain parameter is stored without a Value, so that `apply` takes it straight from
            // the call's values.
            if (v.kind == Value::Param && !v.orelse)
                p_.stores.add(params_, param, t.attribute, v.slot, nullptr);
            else
                p_.stores.add(params_, param, t.attribute, v.slot, std::make_shared<const Value>(std::move(v)));
        }
    }

  private:
    const Hook& hook_of(const std::string& name) const {
        static const std::vector<Hook> none;
        return hook(where_, "__init__", table_.hooks ? *table_.hooks : none, name);
    }

    std::vector<made::Step> hooks(const char* stage) {
        std::vector<made::Step> out;
        for (const auto& name : words(stage)) {
            const Hook& h = hook_of(name);
            auto names = std::make_shared<HookNames>(where_, "__init__", name);
            // A hook may reach the values that it lists as used and those that it adds; the names
            // are turned into slots here, so that a wrong one fails the import.
            for (const char* list : {h.uses, h.adds})
                for (const auto& n : words(list)) {
                    Py_ssize_t s = find_slot(n);
                    if (s < 0)
                        where_.refuse("__init__",
                                      "hook '" + name + "' uses '" + n + "', which is no parameter of the signature");
                    names->add(n, static_cast<int>(s));
                }
            out.push_back({{}, h.run, std::move(names)});
        }
        return out;
    }

    void add_available(const char* stage) {
        // Called stage by stage, since a value added by a hook can be read only after that hook
        // has run.
        for (const auto& name : words(stage))
            for (const auto& added : words(hook_of(name).adds)) available_.push_back(added);
    }

    Py_ssize_t find_slot(const std::string& name) const {
        for (const auto& s : slot_)
            if (s.first == name) return s.second;
        return -1;
    }

    Py_ssize_t slot(const std::string& name, const std::string& what) const {
        Py_ssize_t s = find_slot(name);
        // A name can have a slot and still be refused: it belongs to a hook that runs later than
        // the place where the token is used.
        if (s < 0 || std::find(available_.begin(), available_.end(), name) == available_.end())
            where_.refuse("__init__", what + " names no parameter '" + name + "' of the signature");
        return s;
    }

    std::string name_of(Py_ssize_t slot) const {
        for (const auto& kv : slot_)
            if (kv.second == slot) return kv.first;
        return std::string();
    }

    Value value(const std::string& t, const std::string& what) const {
        Value v;
        // Splits at the first bar, so "a|b|~" is a with the alternative "b|~". The part before it
        // must read a slot, a parameter or "[*x]", as that slot is what gets tested.
        size_t bar = t.find('|');
        if (bar != std::string::npos) {
            v = value(t.substr(0, bar), what);
            if (v.slot < 0) where_.refuse("__init__", what + " tests no parameter");
            v.orelse = std::make_shared<Value>(value(t.substr(bar + 1), what));
        } else if (t == "~") {
            v.constant = py::none();
        } else if (t == "''") {
            v.constant = py::str("");
        } else if (t[0] == '@') {
            v.kind = Value::Member;
            v.path = path_of(t.substr(1));
        } else if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            v.constant = py::int_(std::stol(t));
        } else if (t.size() > 2 && t[0] == '[' && t[1] == '*') {
            v.kind = Value::Spread;
            // For "[*xs]" the size is 5, and substr(2, 2) gives xs. This case has to come before
            // the plain "[", which would take "*xs" for a name.
            v.slot = slot(t.substr(2, t.size() - 3), what);
        } else if (t[0] == '[') {
            v.kind = Value::NewList;
            // "[a,b]" gives the slots of a and b, and "[]" a new empty list. The items are
            // separated by commas without spaces, since the list of tokens has already been split
            // at spaces.
            for (auto& item : words(t.substr(1, t.size() - 2), ',')) v.items.push_back(slot(item, what));
        } else if (t.size() > 2 && t.compare(t.size() - 2, 2, "()") == 0) {
            std::string name = t.substr(0, t.size() - 2);
            v.kind = Value::New;
            // The class is looked up now, so it must be bound in the module before this row is
            // built; the call keeps using this one even if the name is bound anew later.
            PyObject* cls = PyObject_GetAttrString(m_.ptr(), name.c_str());
            if (!cls) {
                PyErr_Clear();
                where_.refuse("__init__", what + " names '" + name + "', which the module does not bind");
            }
            v.constant = qx::steal(cls);
        } else {
            v = Value::param(slot(t, what));
        }
        return v;
    }

    const Table& table_;
    qx::Module& m_;
    const ClassRow& row_;
    Row where_;
    Signature params_;
    ClassPlan& b_;
    made::Plan& p_ = b_.init;
    std::vector<std::pair<std::string, Py_ssize_t>> slot_;
    std::vector<std::string> available_, given_;
};

// An attribute path of a value resolves on the class, as on its instances.
void check_member(const Row& where, const Value& v, py::handle cls, const std::string& at, const std::string& what) {
    if (v.orelse) check_member(where, *v.orelse, cls, at, what);
    if (v.kind != Value::Member) return;
    try {
        // The result is dropped; only whether the path resolves counts. An attribute that exists
        // on instances alone is therefore refused.
        v.path.from(cls);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
        where.refuse(at, what + " names '" + v.path.text() + "', which the class does not have");
    }
}

const char* record_name(Record r) { return r == Record::Properties ? "_serialize_properties" : "_serialize"; }

}  // namespace

namespace {
// The bases that a row names, bound in the module.
py::tuple bases_of(const Table& table, qx::Module& m, const ClassRow& row) {
    // A row's own list replaces the table's as a whole. The bases are looked up in the module, so
    // a class of the same table can be a base only if its row comes earlier.
    std::vector<std::string> names = words(row.bases ? row.bases : table.bases);
    py::tuple bases(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        PyObject* base = PyObject_GetAttrString(m.ptr(), names[i].c_str());
        if (!base) {
            PyErr_Clear();
            Row(m, row.name).refuse("__bases__", "'" + names[i] + "' is not bound in the module");
        }
        bases[i] = qx::steal(base);
    }
    return bases;
}

// The most derived metaclass of `bases`, as a class statement finds it (none: type).
py::handle metaclass_of(const py::tuple& bases) {
    // Of `type` and a metaclass derived from it, the derived one is chosen whichever comes first.
    // Without bases the result is a null handle.
    PyTypeObject* meta = nullptr;
    for (py::handle base : bases)
        if (!meta || PyType_IsSubtype(Py_TYPE(base.ptr()), meta)) meta = Py_TYPE(base.ptr());
    return reinterpret_cast<PyObject*>(meta);
}
}  // namespace

ClassBuilder::ClassBuilder(Table& table, qx::Module& m, const ClassRow& row)
    : table_(table),
      m_(m),
      row_(row),
      bases_(bases_of(table, m, row)),
      cls_(m, row.name, bases_, metaclass_of(bases_)),
      plan_(new ClassPlan()) {  // lives as long as the module's functions
    plan_->name = row.name;
    if (row.doc) cls_.doc(row.doc);
}

namespace {
const ClassPlan* built_plan(const Table& table, const std::string& name) {
    // Finds classes of this table only. For a base from elsewhere the result is null, and its kept
    // parameters are unknown here.
    for (const ClassPlan* p : table.built)
        if (p->name == name) return p;
    return nullptr;
}
}  // namespace

ClassBuilder& ClassBuilder::init() {
    py::dict enums;
    // Made before the defaults are resolved, because a signature may name one of these
    // enumerations while the class cannot be reached yet.
    if (table_.enums) enums = nest_enumerations(cls_, *table_.enums, QX_ONCE(qx::lookup("enum", "Enum")), true);
    const Constructor& init = row_.init;
    std::vector<std::string> bases = words(row_.bases ? row_.bases : table_.bases);
    const ClassPlan* base_plan = bases.empty() ? nullptr : built_plan(table_, bases[0]);
    // The class uses its base's `__init__`, so its parameters are kept where the base keeps them;
    // properties and fields can still find them by name.
    if (!init.signature) {
        if (base_plan) plan_->kept = base_plan->kept;
        return *this;
    }
    std::string doc = init.doc ? init.doc : "";
    // Takes the place of `doc`. The text ends in the reference, the factory's name and a
    // backquote, the form that check_factories looks for.
    if (init.factory) doc = qx::cat({table_.factory_doc, table_.factory_reference, init.factory, "`"});
    qx::Defaults defaults;
    for (const Default& d : init.defaults) {
        // A dotted path starts at the module: the first name is read from it, the others each from
        // the object before.
        std::vector<std::string> path = words(d.path, '.');
        py::object value = m_.attr(path.at(0).c_str());
        for (size_t i = 1; i < path.size(); ++i) value = value.attr(path[i].c_str());
        defaults.push_back({d.name, value});
    }
    // Names used as defaults without an entry of their own: a nested enumeration comes before an
    // object of the same name in the module.
    for (auto& name : default_names(init.signature)) {
        if (std::any_of(init.defaults.begin(), init.defaults.end(), [&](const Default& d) { return name == d.name; }))
            continue;
        py::str key(name);
        defaults.push_back({name, enums.contains(key) ? py::object(enums[key]) : py::object(m_.attr(name.c_str()))});
    }
    std::string qual = cls_.qualname() + ".__init__";
    // The closure gets the address of a plan that is still empty; the Resolver fills it in below.
    // That is in time, as run_init reads the plan only when an object is made.
    py::object f = qx::closure(
        m_, qx::Fn{"__init__", init.signature, made::run_init, doc.empty() ? nullptr : doc.c_str(), defaults},
        capsule(&plan_->init), qual);
    Resolver resolve(table_, m_, row_, *plan_);
    // The three calls depend on this order: `slots` places the names that the tokens refer to, and
    // `base` notes the parameters handed on, which a "*" in `stores` leaves out.
    resolve.slots();
    resolve.base(bases.empty() ? py::handle() : py::handle(m_.attr(bases[0].c_str())));
    resolve.stores(base_plan);
    if (init.abstract) f = QX_ONCE(qx::lookup("abc", "abstractmethod"))(f);
    cls_.attr("__init__", f);
    return *this;
}

ClassBuilder& ClassBuilder::props() {
    static py::handle property = reinterpret_cast<PyObject*>(&PyProperty_Type);
    Row where(cls_);
    for (const Prop& p : row_.props) {
        RProp* rp = new RProp();  // lives as long as the property
        rp->p = &p;
        bool reads = p.kind != PropKind::Const && p.kind != PropKind::AlwaysNone;
        const std::string* kept = find_kept(plan_->kept, p.name);
        // An explicit source comes first, then the attribute that keeps the parameter of the
        // property's name: if the constructor stores `radius` as `_radius`, the property `radius`
        // reads `_radius`. Const and AlwaysNone read nothing and need no source.
        std::string source = p.source ? p.source : reads && kept ? *kept : "";
        if (reads && source.empty())
            where.refuse(p.name,
                         "the property reads no attribute: the class keeps no parameter '" + std::string(p.name) + "'");
        if (!source.empty()) {
            // For "x,y" `source` holds the whole text, which is of use only to kinds that read one
            // attribute; the tuple kinds read `sources`, here x and y.
            rp->source = qx::borrow(interned(source));
            for (auto& s : words(source, ',')) rp->sources.push_back(qx::borrow(interned(s)));
        }
        rp->deflt = literal(p.deflt);
        rp->alt = literal(p.alt);
        plan_->props.push_back(rp);
        std::string sig = p.ret ? std::string("(self) -> ") + p.ret : "(self)";
        py::object fget = qx::closure(m_, qx::Fn{p.name, sig.c_str(), row_property, p.doc}, capsule(rp),
                                      cls_.qualname() + "." + p.name);
        // The getter is marked, not the property: a property reports itself as abstract when its
        // getter is.
        if (p.abstract) fget = QX_ONCE(qx::lookup("abc", "abstractmethod"))(fget);
        cls_.attr(p.name, property(fget));
    }
    return *this;
}

ClassBuilder& ClassBuilder::record() {
    Record record = row_.record == Record::Table ? table_.record : row_.record;
    auto add = [&](Key k, const std::string& key, const std::string& source) {
        RField rf{k, qx::borrow(interned(key)), py::object(), py::object(), {}};
        if (source.find(',') != std::string::npos)
            for (auto& s : words(source, ',')) rf.several.push_back(qx::borrow(interned(s)));
        else
            rf.source = qx::borrow(interned(source));
        if (k.test) rf.test = qx::borrow(interned(k.test));
        plan_->fields.push_back(std::move(rf));
    };
    for (const Key& k : row_.fields) {
        if (std::string(k.key) == "*") {
            // `own` is filled by `init`, so that has to come before `record`.
            if (plan_->own.empty())
                Row(cls_).refuse(record_name(record), "key '*' writes the parameters that " + cls_.qualname() +
                                                          ".__init__ stores, and it stores none");
            for (const auto& own : plan_->own) {
                std::string key = own.first;
                // A trailing underscore, as in `type_`, is dropped from the key, so the record
                // says "type".
                if (key.back() == '_') key.pop_back();
                add(k, key, own.second);
            }
            continue;
        }
        // Without an explicit source, the key "type" looks for a kept parameter `type`, then
        // `type_`, and last takes "type" itself as the attribute.
        const std::string* kept = find_kept(plan_->kept, k.key);
        if (!kept) kept = find_kept(plan_->kept, std::string(k.key) + "_");
        add(k, k.key, k.source ? k.source : kept ? *kept : k.key);
    }
    // No method is added, but the fields above stay in the plan, and `build` still checks that
    // their attributes exist.
    if (record == Record::Inherited) return *this;
    plan_->extends = record == Record::Extends;
    const char* name = record_name(record);
    std::string sig = std::string("(self) -> ") + row_.record_ret;
    cls_.attr(name,
              qx::closure(m_, qx::Fn{name, sig.c_str(), row_record}, capsule(plan_), cls_.qualname() + "." + name));
    return *this;
}

py::handle ClassBuilder::build() {
    py::handle cls = qx::keep(cls_.build());
    // The constructor's super call and row_record both read this handle, so it must be set before
    // the first object is made.
    plan_->cls = cls;
    // Lets later rows that have this class as their base take over its kept parameters.
    table_.built.push_back(plan_);
    // What the constructor stores, and every attribute and member that the row reads, exists.
    Row where(cls_);
    // Has to come before the checks below: the attributes that the constructor stores are not on
    // the class, and `require` knows them only from here.
    table_.attributes.add(cls, plan_->attrs);
    const made::Plan& init = plan_->init;
    // These checks need the finished class, as a path may lead to an inherited attribute. A
    // failure raises ImportError, so a wrong name shows up at import and not at the first use.
    for (size_t i = 0; i < init.base_args.size(); ++i)
        check_member(where, init.base_args[i], cls, "__init__", "base argument " + std::to_string(i + 1));
    for (const auto& kw : init.base_keywords)
        check_member(where, kw.second, cls, "__init__", "base argument '" + qx::str(kw.first) + "'");
    for (const Field& f : init.stores.items())
        if (f.value) check_member(where, *f.value, cls, "__init__", "store of '" + qx::str(f.attribute) + "'");
    for (const RProp* rp : plan_->props) {
        const char* name = rp->p->name;
        // Goes through `sources`, which also has the single attribute of a property that reads
        // only one.
        for (const auto& src : rp->sources) table_.attributes.require(where, name, cls, qx::str(src), "the property");
        check_member(where, rp->deflt, cls, name, "the default");
        check_member(where, rp->alt, cls, name, "the other default");
    }
    Record record = row_.record == Record::Table ? table_.record : row_.record;
    std::string member = record_name(record);
    for (const RField& rf : plan_->fields) {
        std::string what = "field '" + qx::str(rf.key) + "'";
        if (rf.source) table_.attributes.require(where, member, cls, qx::str(rf.source), what);
        for (const auto& src : rf.several) table_.attributes.require(where, member, cls, qx::str(src), what);
        if (rf.test) table_.attributes.require(where, member, cls, qx::str(rf.test), what);
    }
    return cls;
}

py::object base_record(py::handle cls, py::handle self) {
    // super starts after `cls`, not after the type of self, so a record that extends another does
    // not call itself on a subclass's object.
    py::object base = qx::super(cls, self).attr(QX_NAME("_serialize"))();
    // A copy in both cases, which the caller may add keys to. PyDict_Copy gives a plain dictionary
    // also for a subclass of dict; other mappings are converted.
    return PyDict_Check(base.ptr()) ? qx::steal(PyDict_Copy(base.ptr())) : py::object(py::dict(base));
}

void build(Table& table, qx::Module& m, const std::vector<ClassRow>& rows) {
    // Each row is finished before the next one starts, so a row may name classes of earlier rows
    // as bases or in its values. Within a row, `init` comes first because `props` and `record`
    // look up the parameters that it keeps.
    for (const ClassRow& row : rows) ClassBuilder(table, m, row).init().props().record().build();
}

}  // namespace declared
