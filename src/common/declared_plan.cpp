// The constructor plan at call time: the values of a row's tokens, the steps, the hand-over to the
// base's `__init__` and the stores; the fields that a serializer reads back.
#include "declared_plan.h"

#include <algorithm>
#include <cstdlib>

namespace declared {

// Each step replaces `o`, which holds a reference to the object reached so far. An empty path
// returns `start` itself.
py::object Path::from(py::handle start) const {
    py::object o = qx::borrow(start);
    for (auto& n : names) o = qx::steal(PyObject_GetAttr(o.ptr(), n.ptr()));
    return o;
}

std::string Path::text() const {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ".") + qx::str(n);
    return out;
}

Path path_of(const std::string& text) {
    Path p;
    // The names are interned when the path is made, so following the path later builds no new
    // strings.
    for (const std::string& part : words(text, '.')) p.names.push_back(qx::borrow(interned(part)));
    return p;
}

Value Value::param(Py_ssize_t slot) {
    Value v;
    v.kind = Param;
    v.slot = slot;
    return v;
}

Value Value::of(py::object constant) {
    Value v;
    v.constant = std::move(constant);
    return v;
}

Value Value::computed(qx::Body body) {
    Value v;
    v.kind = Computed;
    v.body = body;
    return v;
}

py::object evaluate(const Value& value, qx::Args values, py::handle self) {
    // When the tested value is false, the alternative is evaluated as a value of its own and may
    // have a further alternative: for `a|b|~` with a and b both false, the result is None. When it
    // is true, the switch below builds the result by this value's own kind.
    if (value.orelse && !qx::truthy(values[value.slot])) return evaluate(*value.orelse, values, self);
    switch (value.kind) {
        case Value::Param:
            return qx::borrow(values[value.slot]);
        case Value::Computed: {
            // A body may return an empty object, which counts as None.
            py::object v = value.body(values);
            return v ? v : py::none();
        }
        case Value::Constant:
            return value.constant ? value.constant : py::none();
        case Value::Member:
            return value.path.from(self);
        case Value::NewList: {
            py::list l;
            for (Py_ssize_t i : value.items) l.append(values[i]);
            return l;
        }
        case Value::Spread:
            return qx::steal(PySequence_List(values[value.slot].ptr()));
        case Value::New:
            // Calls the class on each evaluation, so no two constructor calls share the instance.
            return value.constant();
    }
    return py::none();
}

// `v` holds bare pointers, so `kept` must own the object first. Replaced values stay in `kept`
// until the Ctx is gone, which keeps pointers read earlier valid. The slot must lie within `v`,
// which `run_constructor` fills only when the plan has a value count.
void Slot::set(py::object value) const {
    ctx->kept.push_back(std::move(value));
    ctx->v[static_cast<size_t>(place)] = ctx->kept.back().ptr();
}

// The path is parsed again on each call.
py::object Ctx::member(const char* path) const { return path_of(path).from(self); }

bool Ctx::equals(py::handle value, const char* path) const { return qx::equal(value, member(path)); }

// Evaluates the positional values first, then those of the keywords, each in row order. With
// `first`, one argument and two keywords, `positional` is 2 and `n` is 4: the four values fill
// stack[1] to stack[4] and `names` holds the two keywords.
py::object call_with(py::handle callable, py::handle first, const std::vector<Value>& args,
                     const std::vector<std::pair<py::handle, Value>>& keywords, qx::Args values, py::handle self) {
    // By vectorcall: the arguments after a free slot, then the keywords' values under `names`.
    size_t positional = (first ? 1 : 0) + args.size();
    size_t n = positional + keywords.size();
    constexpr size_t kSmall = 16;
    // `owned` keeps a reference to each argument until the call returns, as `stack` holds only
    // bare pointers. Up to 16 arguments fit in the local arrays and need no heap memory.
    py::object small[kSmall];
    std::vector<py::object> large(n > kSmall ? n : 0);
    py::object* owned = n > kSmall ? large.data() : small;
    size_t at = 0;
    if (first) owned[at++] = qx::borrow(first);
    for (const Value& v : args) owned[at++] = evaluate(v, values, self);
    py::object names;
    if (!keywords.empty()) names = qx::steal(PyTuple_New(static_cast<Py_ssize_t>(keywords.size())));
    for (size_t k = 0; k < keywords.size(); ++k) {
        // PyTuple_SET_ITEM takes over a reference, so one is made with `borrow` and given up with
        // `release`. The name at index k must match the k-th value after the positional ones.
        PyTuple_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(k), qx::borrow(keywords[k].first).release().ptr());
        owned[at++] = evaluate(keywords[k].second, values, self);
    }
    PyObject* stack_small[kSmall + 1];
    std::vector<PyObject*> stack_large(n > kSmall ? n + 1 : 0);
    PyObject** stack = n > kSmall ? stack_large.data() : stack_small;
    for (size_t i = 0; i < n; ++i) stack[1 + i] = owned[i].ptr();
    // The offset flag tells the callee that it may overwrite stack[0] for the length of the call,
    // which lets a bound method put its self there without copying the arguments. That is why both
    // stacks have one element more than `n`. The count covers the positional arguments alone.
    return qx::steal(PyObject_Vectorcall(callable.ptr(), stack + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         names ? names.ptr() : nullptr));
}

// A step has either a hook, which gets the context and its slot places and so can set values, or a
// body, which gets the values only.
void run_steps(const std::vector<PlanStep>& steps, Ctx& c, qx::Args values) {
    for (const PlanStep& s : steps) {
        if (s.hook)
            (*s.hook)(c, s.places.data());
        else
            s.body(values);
    }
}

// The order is fixed: steps before the base, the base's `__init__`, steps after it, the stores,
// the last steps. A body in `before` can thus refuse bad arguments before the base runs, and one
// in `after` finds the attributes stored.
py::object run_constructor(qx::Args a) {
    Call call(a);
    const ConstructorPlan& plan = *static_cast<const ConstructorPlan*>(PyCapsule_GetPointer(call.bound.ptr(), nullptr));
    qx::Args values = call.params;
    py::handle self = values[plan.self];
    Ctx c{self, {}, {}};
    if (plan.values) {
        c.v.assign(values.v, values.v + values.n);
        // The slots of added values start as None until a step sets them: with three parameters
        // and `plan.values` of 5, slots 3 and 4 are None.
        c.v.resize(plan.values, Py_None);
        // Taken after the resize, which may move the storage. `values` then points into `c.v`, so
        // what a hook sets is seen by later steps, the base call and the stores; `c.v` must not
        // change size from here on.
        values = {c.v.data(), static_cast<Py_ssize_t>(c.v.size())};
    }
    run_steps(plan.before, c, values);
    if (plan.base_call) {
        // Through super(cls, self), or the base's `__init__` with self first.
        if (plan.cls)
            call_with(qx::super(*plan.cls, self).attr(QX_NAME("__init__")), py::handle(), plan.base_args,
                      plan.base_keywords, values, self);
        else
            call_with(plan.base.attr(QX_NAME("__init__")), self, plan.base_args, plan.base_keywords, values, self);
    }
    run_steps(plan.after_base, c, values);
    // Runs after the base's `__init__`, so a stored attribute replaces one of the same name that
    // the base has set.
    plan.stores.apply(values);
    run_steps(plan.after, c, values);
    return py::none();
}

void Fields::copy(py::handle d, py::handle self) const {
    for (const Field& f : items_) {
        py::object value = qx::steal(PyObject_GetAttr(self.ptr(), f.attribute.ptr()));
        // The fallback replaces None alone and is written without passing through the form.
        // Without a fallback, the form is given None too.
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
    // Read once, at the first call; setting the variable later in the process has no effect.
    static const bool wanted = std::getenv("QUENYX_STUB_ATTRIBUTES") != nullptr;
    if (!wanted || !row.module()) return;
    py::object records = py::getattr(row.module(), "__qx_stores__", py::none());
    if (records.is_none()) {
        records = py::dict();
        row.module().attr("__qx_stores__") = records;
    }
    // `setdefault` keeps one list per class, so the entries gather in the order of the `add`
    // calls.
    records.attr("setdefault")(row.cls(), py::list()).attr("append")(attribute + "=" + value);
}

// A stored value in store-token form: the parameter `key` names, a body's result ("%key"), or the
// class rows' forms.
std::string token(const std::string& key, const Value& v) {
    // The alternative is written after a bar under the same key: a parameter x with None as its
    // alternative gives `x|~`.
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
    // A constant is recorded by its sort, not its content: None gives `~`, a text gives `''`, and
    // any other constant gives `0`.
    if (!v.constant || v.constant.is_none()) return "~";
    return PyUnicode_Check(v.constant.ptr()) ? "''" : "0";
}
}  // namespace

// With a body the field carries a computed value and `apply` runs the body; without one, `apply`
// reads the parameter at its position.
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
    self_ = sig["self"];
    record(row_, attribute, value ? token(key, *value) : key);
    // An empty key leaves the field without one: it is still stored, but `field` can't find it and
    // `all` passes over it.
    items_.push_back(
        {key.empty() ? py::handle() : interned(key), interned(attribute), position, {}, nullptr, std::move(value)});
}

void Stores::add(const Signature& sig, const StoreToken& token) {
    self_ = sig["self"];
    record(row_, token.attribute, token.value);
    // No value is set, so `apply` reads straight from the position that the token's value names.
    items_.push_back(
        {interned(token.value), interned(token.attribute), sig.at(token.value, "store token '" + token.text + "'")});
}

// Stores in the order of the `add` calls, so a value that reads an attribute of the object can see
// those stored before it. The first failure ends the loop, and the attributes set by then remain.
void Stores::apply(qx::Args a) const {
    py::handle self = a[self_];
    for (const Field& f : items_) {
        // Declared outside the expression so that a computed result stays alive while `value`, a
        // bare pointer, is in use.
        py::object computed;
        PyObject* value = f.value ? (computed = evaluate(*f.value, a, self)).ptr() : a[f.position].ptr();
        // Goes through the ordinary attribute protocol, so a property setter or a `__setattr__` of
        // the class takes part.
        if (PyObject_SetAttr(self.ptr(), f.attribute.ptr(), value) < 0) throw py::error_already_set();
    }
}

const Field& Stores::field(const std::string& member, const std::string& name) const {
    // Compares with the key, not the attribute name: a parameter x stored as `_x` is found as "x".
    // If two fields share a key, the first one added is returned.
    for (const Field& f : items_)
        if (f.key && qx::str(f.key) == name) return f;
    row_.refuse_name(member, "field", name, "is not stored by " + row_.cls() + ".__init__");
}

namespace {
// Works on its own copy, so the stores keep their field unchanged. `key` renames only the key that
// is written; the attribute read stays the same.
Field read_as(Field f, const Read& r) {
    if (r.key) f.key = interned(r.key);
    if (r.fallback) f.fallback = qx::keep(r.fallback);
    f.form = r.form;
    return f;
}
}  // namespace

// The fields come out in the order of `reads`, which is then the key order that `copy` writes.
Fields Stores::pick(const std::string& member, std::initializer_list<Read> reads) const {
    Fields out;
    for (const Read& r : reads) out.items_.push_back(read_as(field(member, r.name), r));
    return out;
}

Fields Stores::all(const std::string& member, std::initializer_list<const char*> skipped,
                   std::initializer_list<Read> reads) const {
    // These two loops only check the names: one that isn't stored is refused here instead of being
    // silently without effect below.
    for (const char* name : skipped) field(member, name);
    for (const Read& r : reads) field(member, r.name);
    std::vector<Field> in_signature_order = items_;
    // Stores may have been added in another order than the signature's, so a copy is sorted by
    // position. The sort is stable: fields at the same position keep their store order.
    std::stable_sort(in_signature_order.begin(), in_signature_order.end(),
                     [](const Field& x, const Field& y) { return x.position < y.position; });
    Fields out;
    for (const Field& f : in_signature_order) {
        if (!f.key) continue;
        std::string name = qx::str(f.key);
        auto named = [&](const char* n) { return name == n; };
        // Skipping comes first, so a name given in both lists is left out and its read is not
        // used.
        if (std::find_if(skipped.begin(), skipped.end(), named) != skipped.end()) continue;
        auto read = std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return name == r.name; });
        out.items_.push_back(read == reads.end() ? f : read_as(f, *read));
    }
    return out;
}

}  // namespace declared
