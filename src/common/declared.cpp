// Declaration tables checked at import: rows resolved by name, the constructors made from them.
#include "declared.h"

#include <algorithm>
#include <memory>

namespace declared {
namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return "(" + out + ")";
}

py::handle interned(const std::string& text) { return qx::keep(qx::steal(PyUnicode_InternFromString(text.c_str()))); }

// One argument of a row's `positional` or `keywords`, resolved: the parameter at `position`, or
// `value`'s result, or `constant`.
struct Handed {
    py::handle name;
    Py_ssize_t position = -1;
    qx::Body value;
    py::object constant;
};
// Puts the arguments of `handed` in `args` from index `at` on, in order.
void hand_on(const std::vector<Handed>& handed, const qx::Args& params, py::tuple& args, size_t at);
// Sets the keywords of `handed` in `kwargs`, in order.
void hand_on(const std::vector<Handed>& handed, const qx::Args& params, py::dict& kwargs);

// What a made `__init__` runs, bound to it.
struct Plan {
    qx::Body check, then;
    py::handle base;
    const py::handle* cls = nullptr;
    Py_ssize_t self = 0;
    std::vector<Py_ssize_t> base_args;
    std::vector<std::pair<py::handle, Py_ssize_t>> base_keywords;
    Stores stores;
    std::vector<Handed> keywords;
    qx::Body after_base;
    std::vector<Handed> positional;
};

// The plan is bound, then come the parameters.
py::object run_init(qx::Args a) {
    Call call(a);
    const Plan& plan = *static_cast<const Plan*>(PyCapsule_GetPointer(call.bound.ptr(), nullptr));
    const qx::Args& params = call.params;
    py::handle self = params[plan.self];
    if (plan.check) plan.check(params);
    if (plan.base) {
        bool through_super = plan.cls != nullptr;
        py::object init = through_super ? qx::super(*plan.cls, self).attr("__init__") : plan.base.attr("__init__");
        size_t first = through_super ? 0 : 1;
        py::tuple args(first + plan.base_args.size() + plan.positional.size());
        if (!through_super) args[0] = self;
        for (size_t i = 0; i < plan.base_args.size(); ++i) args[first + i] = params[plan.base_args[i]];
        hand_on(plan.positional, params, args, first + plan.base_args.size());
        py::dict kwargs;
        hand_on(plan.keywords, params, kwargs);
        for (const auto& kw : plan.base_keywords) qx::set_item(kwargs, kw.first, params[kw.second]);
        qx::steal(PyObject_Call(init.ptr(), args.ptr(), kwargs.ptr()));
    }
    if (plan.after_base) plan.after_base(params);
    plan.stores.apply(params);
    if (plan.then) plan.then(params);
    return py::none();
}

// Resolves the arguments `given` of a row, taking the parameters that they hand on; appends their
// names to `names`, refusing one already there.
void resolve_args(const Row& r, const Signature& sig, const std::vector<Arg>& given, std::vector<bool>& taken,
                  std::vector<Handed>& out, std::vector<std::string>& names);
// Refuses unless the parameters of `base_init` from position `first` on (self is 0) are named as
// `names`, as far as it takes arguments by position.
void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names);

}  // namespace

std::vector<std::string> words(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Row::where(const std::string& member) const {
    std::string module = PyUnicode_Check(module_.ptr()) ? qx::str(module_) : qx::str(module_.attr("__name__"));
    return module + ": " + cls_ + "." + member;
}

void Row::refuse(const std::string& member, const std::string& detail) const {
    qx::raise(PyExc_ImportError, where(member) + ": " + detail);
}

void Row::require(const std::string& member, py::handle owner, const std::string& name, const char* what) const {
    if (!qx::type_lookup(owner, py::str(name)))
        refuse(member, "'" + name + "' is not " + what + " of " + qx::shown(owner.attr("__qualname__")));
}

Signature::Signature(Row row, std::string member, std::string text)
    : row_(std::move(row)), member_(std::move(member)), text_(std::move(text)), names_(qx::parameter_names(text_)) {}

Py_ssize_t Signature::find(const std::string& name) const {
    auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? -1 : it - names_.begin();
}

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
        if (f.fallback && value.is_none())
            qx::set_item(d, f.key, f.fallback);
        else
            qx::set_item(d, f.key, f.form ? f.form(value) : value);
    }
}

void Stores::add(const Signature& sig, const std::string& name, const std::string& attribute, qx::Body value) {
    self_ = sig["self"];
    items_.push_back({interned(name), interned(attribute), sig[name], {}, nullptr, value});
}

void Stores::add(const Signature& sig, const StoreToken& token) {
    self_ = sig["self"];
    items_.push_back(
        {interned(token.value), interned(token.attribute), sig.at(token.value, "store token '" + token.text + "'")});
}

std::vector<StoreToken> store_tokens(const std::string& list) {
    std::vector<StoreToken> out;
    for (const std::string& t : words(list)) {
        size_t eq = t.find('=');
        if (eq != std::string::npos)
            out.push_back({t, t.substr(0, eq), t.substr(eq + 1)});
        else
            out.push_back({t, t, t[0] == '_' ? t.substr(1) : t});
    }
    return out;
}

void Stores::apply(qx::Args a) const {
    for (const Field& f : items_) {
        py::object computed;
        PyObject* value = a[f.position].ptr();
        if (f.value) {
            computed = f.value(a);
            value = computed ? computed.ptr() : Py_None;
        }
        if (PyObject_SetAttr(a[self_].ptr(), f.attribute.ptr(), value) < 0) throw py::error_already_set();
    }
}

const Field& Stores::field(const std::string& member, const std::string& name) const {
    for (const Field& f : items_)
        if (qx::str(f.key) == name) return f;
    row_.refuse(member, "reads '" + name + "', which " + row_.cls() + ".__init__ does not store");
}

namespace {
Field read_as(Field f, const Read& r) {
    if (r.key) f.key = interned(r.key);
    if (r.fallback) f.fallback = qx::keep(r.fallback);
    f.form = r.form;
    return f;
}
}  // namespace

Fields Stores::pick(const std::string& member, std::initializer_list<Read> reads) const {
    Fields out;
    for (const Read& r : reads) out.items_.push_back(read_as(field(member, r.name), r));
    return out;
}

Fields Stores::all(const std::string& member, std::initializer_list<const char*> skipped,
                   std::initializer_list<Read> reads) const {
    for (const char* name : skipped) field(member, name);
    for (const Read& r : reads) field(member, r.name);
    std::vector<Field> in_signature_order = items_;
    std::stable_sort(in_signature_order.begin(), in_signature_order.end(),
                     [](const Field& x, const Field& y) { return x.position < y.position; });
    Fields out;
    for (const Field& f : in_signature_order) {
        std::string name = qx::str(f.key);
        auto named = [&](const char* n) { return name == n; };
        if (std::find_if(skipped.begin(), skipped.end(), named) != skipped.end()) continue;
        auto read = std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return name == r.name; });
        out.items_.push_back(read == reads.end() ? f : read_as(f, *read));
    }
    return out;
}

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
    taken[0] = true;  // self
    auto take = [&](const char* name) {
        Py_ssize_t i = sig[name];
        if (taken[i]) r.refuse(member, "names '" + std::string(name) + "' twice");
        taken[i] = true;
        return i;
    };
    auto plan = std::make_unique<Plan>();
    plan->check = row.check;
    plan->then = row.then;
    plan->base = row.base;
    plan->cls = row.cls;
    plan->self = sig["self"];
    plan->after_base = row.after_base;
    for (const char* name : row.base_args) plan->base_args.push_back(take(name));
    std::vector<std::string> positional, keywords;
    resolve_args(r, sig, row.positional, taken, plan->positional, positional);
    resolve_args(r, sig, row.keywords, taken, plan->keywords, keywords);
    for (const std::string& name : positional)
        if (std::find(keywords.begin(), keywords.end(), name) != keywords.end())
            r.refuse(member, "names '" + name + "' twice");
    for (const char* name : row.own) take(name);
    for (const char* name : row.bare) sig[name];

    // The parameters not taken, those of `first` first.
    auto stored_here = [&](const char* name, const char* what) {
        if (taken[sig[name]] || row.base_keywords)
            r.refuse(member, std::string(what) + " '" + name + "', which it hands on or leaves to its hooks");
    };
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
        if (row.base_keywords) {
            plan->base_keywords.emplace_back(interned(names[i]), static_cast<Py_ssize_t>(i));
            keywords.push_back(names[i]);
            continue;
        }
        bool bare = std::find_if(row.bare.begin(), row.bare.end(), [&](const char* b) { return names[i] == b; }) !=
                    row.bare.end();
        auto computed = std::find_if(row.computed.begin(), row.computed.end(),
                                     [&](const Computed& x) { return names[i] == x.name; });
        stores.add(sig, names[i], bare ? names[i] : row.prefix + names[i],
                   computed == row.computed.end() ? qx::Body() : computed->value);
    }
    for (const char* name : row.bare)
        if (taken[sig[name]] || row.base_keywords)
            r.refuse(member, "stores '" + std::string(name) + "', which it hands on");
    if (row.base) {
        check_positions(r, row.base.attr("__init__"), 1 + row.base_args.size(), positional);
        check_base(r, row.base.attr("__init__"), row.base_args.size() + positional.size(), keywords);
    } else if (!row.base_args.empty() || row.base_keywords || !row.keywords.empty() || !row.positional.empty()) {
        r.refuse(member, "hands arguments on to no base");
    }
    plan->stores = stores;

    py::object bound = qx::steal(PyCapsule_New(plan.get(), nullptr, [](PyObject* capsule) {
        delete static_cast<Plan*>(PyCapsule_GetPointer(capsule, nullptr));
    }));
    plan.release();
    py::object init =
        qx::closure(c.module(), qx::Fn{"__init__", row.signature, run_init, row.doc, row.defaults}, bound, qualname);
    if (row.decorate) init = row.decorate(std::move(init));
    c.attr("__init__", row.abstract ? qx::lookup("abc", "abstractmethod")(init) : init);
    return stores;
}

void check_base(const Row& row, py::handle base_init, size_t positional, const std::vector<std::string>& keywords) {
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
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    py::error_already_set e;
    std::string given = std::to_string(positional) + " arguments";
    if (!keywords.empty()) given += " and the keywords " + listed(keywords);
    row.refuse("__init__", "hands " + given + " to " + qx::shown(base_init.attr("__qualname__")) +
                               ", which refuses them: " + qx::shown(e.value()));
}

int HookNames::place(const char* name) const {
    for (const auto& n : names_)
        if (n.first == name) return n.second;
    qx::raise(PyExc_RuntimeError, row_.where(member_) + ": hook '" + hook_ + "' reads '" + name +
                                      "', which its table entry does not name");
}

void check_factories(const Row& row, py::handle builder, py::handle classes, const std::string& reference) {
    for (py::handle cls : qx::snapshot(classes)) {
        py::object doc = qx::steal(PyObject_GetAttr(cls.attr("__init__").ptr(), QX_NAME("__doc__").ptr()));
        if (!PyUnicode_Check(doc.ptr())) continue;
        std::string text = qx::str(doc);
        size_t at = text.find(reference);
        if (at == std::string::npos) continue;
        at += reference.size();
        std::string factory = text.substr(at, text.find('`', at) - at);
        if (!qx::type_lookup(builder, py::str(factory)))
            row.refuse(factory, qx::shown(cls.attr("__qualname__")) + ".__init__ names it as its factory, which " +
                                    row.cls() + " does not define");
    }
}

void Attributes::add(py::handle cls, const std::vector<std::string>& names) {
    stored_.emplace_back(qx::borrow(cls), names);
}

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
    Row(c).require(fn.name, base, fn.name, "a hook");
    return c.def(fn);
}

py::object member_value(py::handle member) { return member.attr(QX_NAME("value")); }

namespace {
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
        if (!row.owner || c.qualname() != row.owner) continue;
        py::object e = c.enumeration(row.name, kind, enum_members(row), row.doc);
        if (annotated) qx::annotate_members(e);
        made[row.name] = e;
    }
    return made;
}

// ---- keywords handed on by name ---------------------------------------------------------------

namespace {

py::object handed_value(const Handed& k, const qx::Args& params) {
    if (k.value) {
        py::object v = k.value(params);
        return v ? v : py::none();
    }
    return qx::borrow(k.constant ? py::handle(k.constant) : params[k.position]);
}

void hand_on(const std::vector<Handed>& handed, const qx::Args& params, py::tuple& args, size_t at) {
    for (const Handed& k : handed) args[at++] = handed_value(k, params);
}

void hand_on(const std::vector<Handed>& handed, const qx::Args& params, py::dict& kwargs) {
    for (const Handed& k : handed) qx::set_item(kwargs, k.name, handed_value(k, params));
}

void resolve_args(const Row& r, const Signature& sig, const std::vector<Arg>& given, std::vector<bool>& taken,
                  std::vector<Handed>& out, std::vector<std::string>& names) {
    const std::string member = "__init__";
    for (const Arg& k : given) {
        std::string name = k.name;
        if (std::find(names.begin(), names.end(), name) != names.end()) r.refuse(member, "names '" + name + "' twice");
        if (k.value && k.constant) r.refuse(member, "gives '" + name + "' both a value and a constant");
        Py_ssize_t i = sig.find(name);
        if (i < 0 && !k.value && !k.constant)
            r.refuse(member, "hands on '" + name + "', which is not a parameter of " + listed(sig.names()) +
                                 " and has no value of its own");
        if (i >= 0) {
            if (taken[i]) r.refuse(member, "names '" + name + "' twice");
            taken[i] = true;
        }
        out.push_back({interned(name), k.value || k.constant ? -1 : i, k.value, k.constant});
        names.push_back(name);
    }
}

void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names) {
    if (names.empty()) return;
    py::handle parameter = QX_ONCE(qx::lookup("inspect", "Parameter"));
    py::object by_position = py::make_tuple(parameter.attr("POSITIONAL_ONLY"), parameter.attr("POSITIONAL_OR_KEYWORD"));
    py::tuple params = qx::snapshot(qx::lookup("inspect", "signature")(base_init).attr("parameters").attr("values")());
    for (size_t k = 0; k < names.size(); ++k) {
        size_t at = first + k;
        if (at >= py::len(params)) return;  // check_base refuses what the base cannot take
        py::handle p = params[at];
        if (!qx::contains(by_position, p.attr("kind"))) return;
        std::string taken = qx::str(p.attr("name"));
        if (taken != names[k])
            r.refuse("__init__", "hands '" + names[k] + "' by position " + std::to_string(at) + ", where " +
                                     qx::shown(base_init.attr("__qualname__")) + " takes '" + taken + "'");
    }
}

}  // namespace

}  // namespace declared
