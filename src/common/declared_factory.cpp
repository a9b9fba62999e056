// Factory rows: the methods of a builder class, each made from one row whose names (parameters,
// the builder's lists, the module's classes) are resolved when the row is built; the factories
// that the classes of a module name, and their parameters.
#include "declared_grammar.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace declared {
namespace {

// The arguments that a made factory hands to its class; by default `number name` and every other
// parameter by position.
std::string arguments(const Factory& row) {
    // Args given by the row replace the default whole; nothing is added to them.
    if (row.args) return row.args;
    // For a signature with the parameters self, name, width and depth this gives `number name
    // width depth`: `name` is skipped in the loop because it already stands second.
    std::string args = "number name";
    for (const auto& p : qx::parameter_names(row.signature))
        if (p != "self" && p != "name") args += " " + p;
    return args;
}

// One check of a factory, resolved.
struct PlannedCheck {
    // Index into the values of one call; it stays -1 for a check with a named body, which gets the
    // whole value array instead.
    Py_ssize_t slot = -1;
    // `when_true` lets a falsy value pass unchecked, `each` tests the items of the value instead
    // of the value itself, and `mapping` says that the builder's attribute is searched through its
    // `values()`.
    bool when_true = false, each = false, mapping = false;
    py::object list;  // interned attribute name
    std::string message;
    // When this is set, run_checks looks at no other field of the check.
    qx::Body body;  // in place of the membership
};

// What run_factory needs from a row, resolved once by FactoryPlanner and then only read. A capsule
// bound to the function owns it, so it lives as long as that capsule.
struct FactoryPlan {
    Py_ssize_t self = 0;
    // The caller's parameters take the first slots and the added values follow, so run_factory can
    // copy the parameters and pad the rest.
    size_t values = 0;  // the parameters, `number` and (without a parameter of that name) `name`
    // -1 means no slot. `number` gets one for every made factory; `name` keeps a negative index
    // when the signature has no such parameter and the naming does not start with '='.
    Py_ssize_t number = -1, name = -1;
    std::vector<PlannedCheck> checks;
    py::object list;  // interned attribute name
    std::string prefix;
    bool always_prefix = false;
    qx::Namespace ns;
    std::unique_ptr<qx::Name> makes;  // looked up in the module at the call
    std::vector<Value> args;
    // The keyword is a bare handle that holds no reference, so the interned string has to outlive
    // the plan.
    std::vector<std::pair<py::handle, Value>> keywords;
};

// Reads the attribute from the builder at the time of the check, so a list that was replaced or
// has grown since the factory was defined is seen as it is now.
py::object list_of(py::handle self, const PlannedCheck& k) {
    py::object list = qx::steal(PyObject_GetAttr(self.ptr(), k.list.ptr()));
    return k.mapping ? list.attr(QX_NAME("values"))() : list;
}

void require_member(py::handle item, py::handle list, const std::string& message) {
    if (!qx::contains(list, item)) qx::raise(PyExc_ValueError, message);
}

// Checks run in row order and the first failure raises, before run_factory has numbered, made or
// appended anything.
void run_checks(const FactoryPlan& plan, qx::Args values, py::handle self) {
    for (const PlannedCheck& k : plan.checks) {
        if (k.body) {
            k.body(values);
            continue;
        }
        py::handle value = values[k.slot];
        // With `when_true`, None, an empty string or 0 skips the membership test.
        if (k.when_true && !qx::truthy(value)) continue;
        if (!k.each) {
            require_member(value, list_of(self, k), k.message);
            continue;
        }
        // An empty value passes, as there is no item to test. The builder's attribute is read
        // again for each item.
        for (py::handle item : value) require_member(item, list_of(self, k), k.message);
    }
}

// The body of every made factory; the plan is bound, then come the parameters.
py::object run_factory(qx::Args a) {
    Call call(a);
    // The capsule is made with a null name, and PyCapsule_GetPointer succeeds only if it is asked
    // with the same name.
    const FactoryPlan& plan = *static_cast<const FactoryPlan*>(PyCapsule_GetPointer(call.bound.ptr(), nullptr));
    // A copy, because `number` and `name` are written into it below. Its pointers are borrowed.
    std::vector<PyObject*> v(call.params.v, call.params.v + call.params.n);
    v.resize(plan.values, Py_None);
    // `values` points into the storage of `v`: later writes to `v` show through it, but resizing
    // `v` after this line would leave it dangling.
    qx::Args values{v.data(), static_cast<Py_ssize_t>(v.size())};
    py::handle self = values[plan.self];
    // The `number` slot still holds None here, and a name that the caller left out is not yet
    // filled in.
    run_checks(plan, values, self);
    py::object list = qx::steal(PyObject_GetAttr(self.ptr(), plan.list.ptr()));
    Py_ssize_t length = py::len(list);
    // Numbers count from 1: with three entries in the list the new object gets 4. Both objects are
    // declared at this level because `v` only borrows them, and they must live until the class has
    // been called.
    py::object number = py::int_(length + 1), name;
    v[static_cast<size_t>(plan.number)] = number.ptr();
    if (plan.name >= 0) {
        py::handle given = values[plan.name];
        // With the prefix `Pile ` and two entries, a falsy name becomes `Pile 3` and a given one
        // is kept; with always_prefix the given name is replaced as well. Without a prefix a falsy
        // name goes on unchanged.
        if (plan.always_prefix || (!plan.prefix.empty() && !qx::truthy(given))) {
            name = py::str(plan.prefix + std::to_string(length + 1));
            v[static_cast<size_t>(plan.name)] = name.ptr();
        }
    }
    // The class is looked up by name now, so rebinding that name in the module affects later
    // calls. If the constructor raises, the list is left without a new entry.
    py::object obj = call_with(plan.ns[*plan.makes], py::handle(), plan.args, plan.keywords, values, self);
    list.attr(QX_NAME("append"))(obj);
    return obj;
}

// The module's class `makes` that a row names: a name of the module, which the factory reads as a
// global at the call, not a path.
py::object made_class(const Scope& scope, const char* makes) {
    // Both callers drop the returned object and call this for its refusals, so that a bad name
    // shows when the row is built and not at the first call.
    if (std::string(makes).find('.') != std::string::npos)
        scope.refuse("makes", makes, "is an attribute path, not the name of a class of the module");
    return scope.bound(makes, "makes");
}

// Resolves one factory row into its plan, step by step: the factory's own values, the checks,
// the list and naming, the class and its arguments.
class FactoryPlanner {
  public:
    // Keeps a reference to the row, which must outlive the planner. The steps run in the order
    // values, checks, makes, plan.
    FactoryPlanner(qx::Class& c, qx::Module& m, Lists lists, const Factory& row)
        : m_(m), lists_(lists), row_(row), scope_(Signature(Row(c), row.name, row.signature), m) {}

    const Scope& scope() const { return scope_; }

    // Lays out the value slots of a call. It has to come before makes(), whose arguments may read
    // `number` and `name`.
    void values() {
        p_->self = scope_.signature().at("self", "the factory");
        p_->number = scope_.add("number", "the factory");
        std::string naming = row_.naming;
        // A leading '=' asks for a generated name on every call: `=Pile ` gives always_prefix and
        // the prefix `Pile `, while `Pile ` gives the same prefix for falsy names only.
        p_->always_prefix = !naming.empty() && naming[0] == '=';
        p_->prefix = p_->always_prefix ? naming.substr(1) : naming;
        p_->name = scope_.signature().find("name");
        // A name that is generated on every call needs no parameter, so it gets a slot of its own
        // behind the parameters.
        if (p_->name < 0 && p_->always_prefix) p_->name = scope_.add("name", "the factory");
        // A plain prefix stands in for a falsy name from the caller; without a `name` parameter
        // there is no slot to test or fill.
        if (p_->name < 0 && !p_->prefix.empty())
            scope_.refuse("naming '" + naming + "'", "name", scope_.not_a_parameter());
        scope_.make_available("number");
        scope_.make_available("name");
        // Taken after the additions above, since run_factory pads its array to this size and
        // writes to the added slots.
        p_->values = scope_.size();
    }

    // Turns each check of the row into a PlannedCheck, refusing one that mixes the two forms or
    // leaves one incomplete.
    void checks() {
        for (size_t i = 0; i < row_.checks.size(); ++i) {
            const Belongs& b = row_.checks[i];
            PlannedCheck k;
            // The label for error messages: the value text if there is one, otherwise the position
            // counted from 1, so the second check without a value is `check 2`.
            std::string part = b.value ? "check '" + std::string(b.value) + "'" : "check " + std::to_string(i + 1);
            bool membership = b.value || b.list || b.message;
            if (b.check && membership)
                scope_.row().refuse(row_.name, part + ": a check is a membership or a named body, not both");
            if (!b.check) {
                // Reports the first gap in the order value, list, message; a wholly empty check is
                // reported as lacking its value.
                const char* missing = !b.value ? "value" : !b.list ? "list" : !b.message ? "message" : nullptr;
                if (missing)
                    scope_.row().refuse(row_.name, part + ": the row gives no " + missing +
                                                       " (a check is a value, a list and a message, or a named body)");
            }
            if (b.check) {
                qx::check_body(m_, scope_.row().cls() + "." + row_.name, b.check, row_.signature, true);
                k.body = b.check;
            } else {
                CheckSyntax syntax = parse_check(b.value);
                k.slot = scope_.signature().at(syntax.name, part);
                k.when_true = syntax.when_true;
                k.each = syntax.each;
                // list() also sets k.mapping, which tells list_of whether to go through
                // `values()`.
                k.list = list(b.list, part, k.mapping);
                k.message = b.message;
            }
            p_->checks.push_back(std::move(k));
        }
    }

    // Resolves the target list, the class and the arguments of the call. The class is verified
    // here, but only its name goes into the plan.
    void makes() {
        bool mapping = false;
        p_->list = list(row_.list, "list", mapping);
        if (!row_.makes) scope_.row().refuse(row_.name, "makes: a row without a body names the class that it makes");
        made_class(scope_, row_.makes);
        p_->ns.bind(m_);
        p_->makes = std::make_unique<qx::Name>(row_.makes);
        for (const ArgumentSyntax& a : parse_arguments(arguments(row_))) {
            Value v = scope_.value(a.value, "argument '" + a.text + "'");
            if (a.keyword.empty()) {
                // Same rule as in a Python call: once one argument has a keyword, a later one
                // without is refused. This also lets the plan keep the two kinds apart without
                // losing their order.
                if (!p_->keywords.empty())
                    scope_.row().refuse(row_.name, "argument '" + a.text + "' follows a keyword");
                p_->args.push_back(std::move(v));
            } else {
                p_->keywords.emplace_back(interned(a.keyword), std::move(v));
            }
        }
    }

    // Gives up ownership; the planner's pointer is null afterwards, so no other step may follow.
    std::unique_ptr<FactoryPlan> plan() { return std::move(p_); }

  private:
    // The builder's list `name`, interned; refuses a name that the builder does not keep.
    py::object list(const char* name, const std::string& part, bool& mapping) const {
        ListKind kind = name ? lists_(name) : ListKind::None;
        // A null name counts as an unknown list and is refused here, which keeps it from reaching
        // interned() below.
        if (kind == ListKind::None) scope_.refuse(part, name ? name : "", "is not a list of " + scope_.row().cls());
        mapping = kind == ListKind::Mapping;
        return qx::borrow(interned(name));
    }

    qx::Module& m_;
    Lists lists_;
    const Factory& row_;
    Scope scope_;
    std::unique_ptr<FactoryPlan> p_ = std::make_unique<FactoryPlan>();
};

py::object made_factory(qx::Class& c, qx::Module& m, FactoryPlanner& planner, const Factory& row,
                        const qx::Defaults& defaults) {
    planner.values();
    planner.checks();
    planner.makes();
    // The unique_ptr keeps the plan until the capsule exists, so a failure to make the capsule
    // still frees it. From release() on, the capsule's destructor is the one owner; releasing
    // earlier could leak, and not releasing would delete twice.
    std::unique_ptr<FactoryPlan> plan = planner.plan();
    py::object bound = qx::steal(PyCapsule_New(plan.get(), nullptr, [](PyObject* capsule) {
        delete static_cast<FactoryPlan*>(PyCapsule_GetPointer(capsule, nullptr));
    }));
    plan.release();
    // The capsule is bound to the function and reaches run_factory as `call.bound`, in front of
    // the caller's parameters.
    return qx::closure(m, qx::Fn{row.name, row.signature, run_factory, row.doc, defaults}, bound,
                       c.qualname() + "." + row.name);
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The parameters and values that a value token reads.
void value_names(const ValueSyntax& v, std::vector<std::string>& out) {
    if (v.kind == ValueSyntax::Name || v.kind == ValueSyntax::Spread) out.push_back(v.name);
    if (v.kind == ValueSyntax::List) out.insert(out.end(), v.items.begin(), v.items.end());
    if (v.test) value_names(*v.test, out);
    if (v.orelse) value_names(*v.orelse, out);
}

// The names of a QX_HANDED list: "(a, b)" or "c, d".
std::vector<std::string> handed_names(const char* list) {
    std::string text = list;
    text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '(' || ch == ')'; }), text.end());
    return name_list(text);
}

// The parameters of `cls`'s `__init__` (`where` names it), and how many it takes by position, self
// included.
struct ClassParameters {
    std::string where;
    // Index 0 is self, which is why the loops over these names start at 1.
    std::vector<std::string> names;
    size_t positional = 0;
};
ClassParameters class_parameters(const Row& row, const std::string& member, py::handle cls) {
    // Ordinary attribute lookup, so a class without its own `__init__` is judged by the inherited
    // one, and `where` then names the class that defines it.
    py::object init = cls.attr("__init__");
    ClassParameters out;
    out.where = qx::shown(init.attr("__qualname__"));
    PyCodeObject* code = plain_code(init);
    // A class that inherits the `__init__` of `object` ends here, for instance, as that is no
    // Python function with a code object.
    if (!code) row.refuse(member, "the parameters of " + out.where + " are not known: it is no plain function");
    out.names = code_parameter_names(code);
    // co_argcount includes self and parameters with defaults but not keyword-only ones: `(self, a,
    // b, *, c)` gives 3, though there are four names.
    out.positional = static_cast<size_t>(code->co_argcount);
    return out;
}

// Refuses unless the QX_HANDED struct `hands` has a field for each parameter of the class's
// `__init__` and no other, those that it takes by position in their order.
void check_fields(const Row& row, const std::string& member, const Hands& hands, const ClassParameters& theirs) {
    const std::string& where = theirs.where;
    // `fields` starts with the positional names and then takes the keyword ones, while
    // `by_position` keeps the positional part for the order test at the end.
    std::vector<std::string> by_position = handed_names(hands.positional), fields = by_position;
    for (const std::string& k : handed_names(hands.keywords)) fields.push_back(k);
    std::string struct_fields = std::string(hands.name) + " " + listed(fields);
    for (size_t i = 1; i < theirs.names.size(); ++i)
        if (!has(fields, theirs.names[i]))
            row.refuse_name(member, "hands", theirs.names[i],
                            "is a parameter of " + where + ", not of " + struct_fields);
    for (const std::string& field : fields)
        if (!has(theirs.names, field))
            row.refuse_name(member, "hands", field, "is not a parameter of " + where + " " + listed(theirs.names));
    // Drops self and the keyword-only names: with the names self, a, b, c and positional 3 this
    // leaves a and b. It relies on `__init__` taking at least self by position.
    std::vector<std::string> theirs_by_position(theirs.names.begin() + 1,
                                                theirs.names.begin() + static_cast<long>(theirs.positional));
    // Both sets of names agree by now, but values handed by position would still land in the wrong
    // parameters if the order or the split from the keywords differed.
    if (by_position != theirs_by_position)
        row.refuse(member, "hands: " + std::string(hands.name) + " hands " + listed(by_position) +
                               " by position, where " + where + " takes " + listed(theirs_by_position));
}

// Refuses unless factory `f` takes the parameters of `cls`'s constructor (but `numbered`, which its
// number fills unless it takes it) and no others, and unless a made factory hands each parameter
// (and its number) by position to the class's parameter of that name; a hand-written one hands the
// class its parameters through the struct of its body's `Made` in any case.
void check_parameters(const Row& row, const Factory& f, py::handle cls, const std::string& numbered) {
    // A row with its own parameters and no body is exempt from all of this; with a body, the name
    // comparisons are skipped but the struct is still checked.
    if (f.own_parameters && !f.body) return;
    ClassParameters class_params = class_parameters(row, f.name, cls);
    const std::vector<std::string>& theirs = class_params.names;
    const std::string& where = class_params.where;
    std::vector<std::string> ours = qx::parameter_names(f.signature);
    // If the factory has no parameter called `numbered`, the computed number fills that parameter
    // of the class, so its absence from the signature is no error.
    bool numbers = !has(ours, numbered);
    for (size_t i = 1; !f.own_parameters && i < theirs.size(); ++i)
        if (!(numbers && theirs[i] == numbered) && !has(ours, theirs[i]))
            row.refuse_name(f.name, "parameter", theirs[i], "is a parameter of " + where + ", not of " + listed(ours));
    for (size_t i = 1; !f.own_parameters && i < ours.size(); ++i)
        if (!has(theirs, ours[i]))
            row.refuse_name(f.name, "parameter", ours[i], "is not a parameter of " + where + " " + listed(theirs));
    if (f.body) {
        if (!f.body.hands.name)
            row.refuse(f.name, std::string("body: a body that makes ") + f.makes +
                                   " makes it with declared::make and returns the Made of its QX_HANDED struct");
        return check_fields(row, f.name, f.body.hands, class_params);
    }
    // `at` indexes the class's names, where 0 is self, and `positional` counts self too. With
    // positional 3, a third argument arrives at index 3 and is refused as one more than the 2 that
    // the class takes.
    size_t at = 1, positional = class_params.positional;
    std::vector<ArgumentSyntax> args = parse_arguments(arguments(f));
    for (const ArgumentSyntax& a : args) {
        if (!a.keyword.empty()) break;
        std::string hands = "hands '" + a.value + "' by position " + std::to_string(at) + ", where " + where;
        if (at >= positional)
            row.refuse(f.name, hands + " takes " + std::to_string(positional - 1) + " arguments by position");
        // The class parameter that this argument has to meet: `number` stands for `numbered`, and
        // a factory parameter for its own name. Other values, such as a list, give an empty string
        // and may stand at any position.
        std::string meant = a.value == "number" ? numbered : has(ours, a.value) ? a.value : "";
        if (!meant.empty() && theirs[at] != meant) row.refuse(f.name, hands + " takes '" + theirs[at] + "'");
        ++at;
    }
    // Keyword arguments count here too, so a parameter passes if some argument reads it, even
    // inside a list or a condition.
    std::vector<std::string> handed;
    for (const ArgumentSyntax& a : args) value_names(parse_value(a.value), handed);
    for (size_t i = 1; i < ours.size(); ++i)
        if (!has(handed, ours[i]))
            row.refuse_name(f.name, "args", ours[i], "is handed on by no argument, and " + where + " takes it");
}

// The class of the module that the signature of `f` returns (its return annotation, a name bound in
// the module to a class), or "".
std::string returned_class(const Row& row, const Factory& f) {
    std::string text = f.signature;
    // The last arrow is the one of the return annotation, even if a parameter's annotation or
    // default contains another.
    size_t arrow = text.rfind("->");
    if (arrow == std::string::npos) return "";
    std::string name = text.substr(arrow + 2);
    name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '\'' || ch == '"'; }),
               name.end());
    // Something like `list[Pile]` or `shapes.Pile` is no single name and counts as returning no
    // class of the module.
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }))
        return "";
    // Returns a borrowed reference, or null both for a missing key and for an error, so the error
    // state has to be asked separately.
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(row.module().ptr()), py::str(name).ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found && PyType_Check(found) ? name : "";
}

}  // namespace

// First holds the classes' docstrings against the builder, then each row against the class it
// makes. The builder's methods must already be defined, since a factory that type_lookup does not
// find is refused.
void check_factories(const Row& row, py::handle builder, py::handle classes, const std::string& reference,
                     const std::vector<Factory>& rows, const std::string& numbered) {
    for (py::handle cls : qx::snapshot(classes)) {
        py::object doc = qx::steal(PyObject_GetAttr(cls.attr("__init__").ptr(), QX_NAME("__doc__").ptr()));
        if (!PyUnicode_Check(doc.ptr())) continue;
        std::string text = qx::str(doc),
                    names = qx::shown(cls.attr("__qualname__")) + ".__init__ names it as its factory";
        // One docstring may name several factories. The search moves on by the length of
        // `reference`, which must therefore not be empty.
        for (size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at)) {
            at += reference.size();
            // The name runs up to the next backquote; without one, it takes the rest of the text.
            std::string factory = text.substr(at, text.find('`', at) - at);
            if (!qx::type_lookup(builder, py::str(factory)))
                row.refuse(factory, names + ", which " + row.cls() + " does not define");
            // A factory that the builder defines without a row here has passed once it is found;
            // one with a row must also make this class or a subclass of it.
            for (const Factory& f : rows) {
                if (factory != f.name) continue;
                if (!f.makes) row.refuse(factory, names + ", and its row names no class that it makes");
                py::object made = row.module().attr(f.makes);
                if (!PyType_Check(made.ptr()) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(made.ptr()),
                                                                   reinterpret_cast<PyTypeObject*>(cls.ptr())))
                    row.refuse(factory, names + ", which makes " + f.makes);
            }
        }
    }
    for (const Factory& f : rows) {
        if (f.makes) {
            check_parameters(row, f, row.module().attr(f.makes), numbered);
            continue;
        }
        if (f.body.hands.name)
            row.refuse(f.name, std::string("makes: its body returns what declared::make made of ") + f.body.hands.name +
                                   ", and the row names no class that it makes");
        // A returned class without `makes` would slip past check_parameters, so the row has to
        // name it.
        std::string returned = returned_class(row, f);
        if (!returned.empty())
            row.refuse(f.name, "makes: the row returns " + returned +
                                   ", a class of the module, and names no class that it makes");
    }
}

void check_hands(const Row& row, const std::string& member, py::handle cls, const Hands& hands) {
    check_fields(row, member, hands, class_parameters(row, member, cls));
}

// Checks that a view's list exists and, if the view says what it holds, that the made factories
// filling that list make objects of that kind.
void check_views(const Row& row, Lists lists, const std::vector<ListView>& views, const std::vector<Factory>& rows) {
    for (const ListView& v : views) {
        if (lists(v.list) == ListKind::None) row.refuse_name(v.name, "view", v.list, "is not a list of " + row.cls());
        if (v.holds.empty()) continue;
        PyObject* found = PyObject_GetAttrString(row.module().ptr(), v.holds.c_str());
        if (!found) {
            // Only a missing attribute becomes a refusal; another error, such as one raised by a
            // module's own `__getattr__`, is passed on.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            row.refuse_name(v.name, "view", v.holds, "is not bound in the module");
        }
        py::object holds = qx::steal(found);
        for (const Factory& f : rows) {
            if (f.body || !f.list || v.list != f.list) continue;
            // Gives 1, 0 or, with an exception set, -1, so failure is told apart from a plain no.
            int kind = PyObject_IsSubclass(row.module().attr(f.makes).ptr(), holds.ptr());
            if (kind < 0) throw py::error_already_set();
            if (!kind)
                row.refuse_name(f.name, "list", f.list,
                                "holds the " + v.holds + " objects of " + row.cls() + "." + v.name + ", and " +
                                    f.makes + " is no kind of " + v.holds);
        }
    }
}

// Builds the keyword tuple that call_handed takes as `names`; None stands for no keywords.
py::object keyword_names(const char* keywords) {
    std::vector<std::string> names = name_list(keywords);
    if (names.empty()) return py::none();
    py::tuple out(names.size());
    for (size_t i = 0; i < names.size(); ++i) out[i] = qx::steal(PyUnicode_InternFromString(names[i].c_str()));
    return out;
}

// `values` has n + 1 slots: the arguments start at index 1, positional ones first and then the
// keyword values in the order of `names`. With n = 3 and one keyword, two go by position. The
// offset flag lets the callee overwrite slot 0 for the duration of the call, so that slot must
// exist and be writable.
py::object call_handed(py::handle cls, PyObject** values, size_t n, py::handle names) {
    size_t keywords = names.is_none() ? 0 : static_cast<size_t>(PyTuple_GET_SIZE(names.ptr()));
    return qx::steal(PyObject_Vectorcall(cls.ptr(), values + 1, (n - keywords) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         keywords ? names.ptr() : nullptr));
}

void factories(qx::Class& c, qx::Module& m, Lists lists, const std::vector<Factory>& rows) {
    std::vector<std::string> names;
    for (const Factory& row : rows) names.push_back(row.name);
    // Tested before a row is defined, because a second attribute of the same name would replace
    // the first.
    if (auto rows_twice = twice(names))
        Row(c).refuse_name(names[rows_twice->second], "factory", names[rows_twice->second],
                           declared_twice(*rows_twice, "the factory rows"));
    for (const Factory& row : rows) {
        // Rows with a body need the planner too, for its scope, which resolves the defaults; their
        // plan is not filled in.
        FactoryPlanner planner(c, m, lists, row);
        qx::Defaults defaults = planner.scope().defaults(row.defaults);
        if (row.body) {
            if (row.makes) made_class(planner.scope(), row.makes);
            qx::Fn fn{row.name, row.signature, row.body.body, row.doc, defaults};
            c.def(row.flag.name ? fn.overloaded(row.flag) : fn);
        } else {
            if (row.flag.name)
                planner.scope().row().refuse(
                    row.name, std::string("flag '") + row.flag.name + "': only a row with a body has typed variants");
            // The finished function is set as a class attribute, so Python binds the builder as
            // self when it is called on an instance.
            c.attr(row.name, made_factory(c, m, planner, row, defaults));
        }
    }
}

}  // namespace declared
