// Class rows: a whole class made from one row of a table (bases, constructor, hooks, properties,
// record), every name resolved when the row is built.
#include "declared_grammar.h"

#include <algorithm>

namespace declared {
namespace {

const std::string* find_kept(const std::vector<std::pair<std::string, std::string>>& kept, const std::string& name) {
    for (const auto& k : kept)
        if (k.first == name) return &k.second;
    return nullptr;
}

// Resolves the names of one row's constructor into its plan, step by step: the hooks of the
// stages and the values that they add, the base call, the stores. A name that does not exist fails
// the import.
class ClassInitPlanner {
  public:
    ClassInitPlanner(const Table& table, qx::Module& m, const ClassRow& r, ClassPlan& b)
        : table_(table), row_(r), scope_(Signature(Row(m, r.name), "__init__", r.init.signature), m), b_(b) {}

    const Scope& scope() const { return scope_; }

    // The values that the hooks add, at the slots after the parameters.
    void added_values() {
        p_.self = scope_.signature().at("self", "the constructor");
        const auto& params = scope_.signature().names();
        for (size_t i = 1; i < params.size(); ++i) b_.reach.push_back({params[i], {}, ""});
        bool any = false;
        for (auto [stage, part] : stages())
            for (const auto& name : words(stage)) {
                any = true;
                for (const auto& added : words(hook_of(name, part).adds)) scope_.add(added, "hook '" + name + "'");
            }
        p_.values = any ? scope_.size() : 0;  // without hooks the call's own values serve
        from_.resize(scope_.size());
        for (size_t i = 1; i < params.size(); ++i) from_[i].push_back(i);
    }

    // The hooks of each stage with the places of their names, resolved in the order that the
    // constructor runs them (check, base call, after_base, stores, then): a hook, base argument
    // or store token names the parameters and the values that the hooks before it add.
    void check_hooks() { p_.before = hooks(row_.init.check, "check"); }
    void after_base_hooks() { p_.after_base = hooks(row_.init.after_base, "after_base"); }
    void then_hooks() { p_.after = hooks(row_.init.then, "then"); }

    void base(py::handle base_class, const ClassPlan* base_plan) {
        const char* list = row_.init.base_args ? row_.init.base_args : table_.base_args;
        std::vector<ArgumentSyntax> arguments = parse_arguments(list);
        if (arguments.empty()) return;
        if (!base_class) scope_.row().refuse("__init__", "hands arguments on to no base");
        p_.base_call = true;
        p_.cls = &b_.cls;
        std::vector<std::string> keywords;
        // What a base row's constructor does with each of its parameters; a base that is no row.
        PyCodeObject* code = base_plan ? plain_code(base_class.attr("__init__")) : nullptr;
        std::vector<std::string> base_params = code ? code_parameter_names(code) : std::vector<std::string>();
        std::string handed_to = base_plan ? "" : qx::shown(base_class.attr("__qualname__")) + ".__init__";
        for (const ArgumentSyntax& a : arguments) {
            Value v = scope_.value(a.value, "base argument '" + a.text + "'");
            if (v.kind == Value::Param && !v.orelse) given_.push_back(a.value);
            size_t at = p_.base_args.size() + 1;
            std::string taken = a.keyword.empty() ? at < base_params.size() ? base_params[at] : "" : a.keyword;
            for (size_t param : params_of(v)) hand(param, taken, handed_to, base_plan);
            if (a.keyword.empty()) {
                if (!keywords.empty())
                    scope_.row().refuse("__init__", "base argument '" + a.text + "' follows a keyword");
                p_.base_args.push_back(std::move(v));
            } else {
                keywords.push_back(a.keyword);
                p_.base_keywords.emplace_back(interned(a.keyword), std::move(v));
            }
        }
        check_base(scope_.row(), base_class.attr("__init__"), p_.base_args.size(), keywords);
    }

    void stores(const ClassPlan* base) {
        if (base) b_.kept_as = base->kept_as;
        p_.stores = Stores(scope_.row());
        for (const auto& t : store_tokens(store_list())) {
            Value v = scope_.value(t.value, "store token '" + t.text + "'");
            std::string param = scope_.name_of(v.slot);
            if (v.slot >= 0) keep(param, t.attribute);
            b_.attrs.push_back(t.attribute);
            for (size_t from : params_of(v)) b_.reach[from - 1].attributes.push_back(t.attribute);
            if (v.kind == Value::Param && !v.orelse)
                p_.stores.add(scope_.signature(), param, t.attribute, v.slot, nullptr);
            else
                p_.stores.add(scope_.signature(), param, t.attribute, v.slot,
                              std::make_shared<const Value>(std::move(v)));
        }
    }

  private:
    std::vector<std::pair<const char*, const char*>> stages() const {
        const Constructor& init = row_.init;
        return {{init.check, "check"}, {init.after_base, "after_base"}, {init.then, "then"}};
    }

    const Hook& hook_of(const std::string& name, const char* part) const {
        static const qx::Forever<std::vector<Hook>> none;
        return hook(scope_.row(), "__init__", table_.hooks ? *table_.hooks : *none, name, part);
    }

    std::vector<PlanStep> hooks(const char* stage, const char* part) {
        std::vector<PlanStep> out;
        for (const auto& name : words(stage)) {
            const Hook& h = hook_of(name, part);
            for (const auto& added : words(h.adds)) scope_.make_available(added);
            PlanStep step{{}, &h, {}};
            for (const std::string& n : name_list(h.names))
                step.places.push_back(static_cast<int>(scope_.slot(n, "hook '" + name + "'")));
            // A value that the hook adds comes from the values that it reads.
            std::vector<size_t> read;
            for (int place : step.places) {
                const std::vector<size_t>& from = from_[static_cast<size_t>(place)];
                read.insert(read.end(), from.begin(), from.end());
            }
            for (const auto& added : words(h.adds)) {
                std::vector<size_t>& into = from_[static_cast<size_t>(scope_.find(added))];
                into.insert(into.end(), read.begin(), read.end());
            }
            out.push_back(std::move(step));
        }
        return out;
    }

    // "*" and "_*": every parameter that the base call does not take, under its name or "_" + it.
    std::string store_list() const {
        std::string store = row_.init.store;
        if (store != "*" && store != "_*") return store;
        std::string all;
        const auto& names = scope_.signature().names();
        for (size_t i = 1; i < names.size(); ++i)
            if (std::find(given_.begin(), given_.end(), names[i]) == given_.end())
                all += (store == "*" ? " " : " _") + names[i];
        return all;
    }

    // Notes that `attribute` keeps the parameter `param`, here and for the subclasses.
    void keep(const std::string& param, const std::string& attribute) {
        auto it = std::find_if(b_.kept_as.begin(), b_.kept_as.end(), [&](const auto& k) { return k.first == param; });
        if (it == b_.kept_as.end())
            b_.kept_as.emplace_back(param, attribute);
        else
            it->second = attribute;
        b_.stored_here.emplace_back(param, attribute);
    }

    // The parameters (their slots) that value `v` comes from.
    std::vector<size_t> params_of(const Value& v) const {
        std::vector<size_t> out;
        if (v.orelse) out = params_of(*v.orelse);
        std::vector<Py_ssize_t> slots = v.items;
        if (v.slot >= 0) slots.push_back(v.slot);
        for (Py_ssize_t slot : slots)
            for (size_t param : from_[static_cast<size_t>(slot)]) out.push_back(param);
        return out;
    }

    // Notes that the parameter at `param` is handed on to the base's parameter `taken`: it reaches
    // what a base row's constructor does with it, else the base that is no row, `handed_to`.
    void hand(size_t param, const std::string& taken, const std::string& handed_to, const ClassPlan* base_plan) {
        Reach& r = b_.reach[param - 1];
        if (!base_plan) {
            r.handed_to = handed_to;
            return;
        }
        for (const Reach& there : base_plan->reach)
            if (there.param == taken) {
                r.attributes.insert(r.attributes.end(), there.attributes.begin(), there.attributes.end());
                if (!there.handed_to.empty()) r.handed_to = there.handed_to;
            }
    }

    const Table& table_;
    const ClassRow& row_;
    Scope scope_;
    ClassPlan& b_;
    ConstructorPlan& p_ = b_.init;
    std::vector<std::string> given_;
    std::vector<std::vector<size_t>> from_;  // by slot: the parameters that its value comes from
};

// An attribute path of a value resolves on the class, as on its instances.
void check_member(const Row& where, const Value& v, py::handle cls, const std::string& at, const std::string& what) {
    if (v.orelse) check_member(where, *v.orelse, cls, at, what);
    if (v.kind != Value::Member) return;
    try {
        v.path.from(cls);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
        where.refuse_name(at, what, v.path.text(), "is not an attribute of " + where.cls());
    }
}

const char* record_name(Record r) { return r == Record::Properties ? "_serialize_properties" : "_serialize"; }

}  // namespace

namespace {
// The bases that a row names, bound in the module.
py::tuple bases_of(const Table& table, qx::Module& m, const ClassRow& row) {
    std::vector<std::string> names = words(row.bases ? row.bases : table.bases);
    py::tuple bases(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        PyObject* base = PyObject_GetAttrString(m.ptr(), names[i].c_str());
        if (!base) {
            PyErr_Clear();
            Row(m, row.name).refuse_name("__bases__", "", names[i], "is not bound in the module");
        }
        bases[i] = qx::steal(base);
    }
    return bases;
}

// The most derived metaclass of `bases`, as a class statement finds it (none: type).
py::handle metaclass_of(const py::tuple& bases) {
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
    for (const ClassPlan* p : table.built)
        if (p->name == name) return p;
    return nullptr;
}
}  // namespace

ClassBuilder& ClassBuilder::init() {
    py::dict enums;
    if (table_.enums) enums = nest_enumerations(cls_, *table_.enums, QX_ONCE(qx::lookup<"enum">("Enum")), true);
    const Constructor& init = row_.init;
    std::vector<std::string> bases = words(row_.bases ? row_.bases : table_.bases);
    const ClassPlan* base_plan = bases.empty() ? nullptr : built_plan(table_, bases[0]);
    plan_->base = base_plan;
    if (!init.signature) {
        if (base_plan) {
            plan_->kept_as = base_plan->kept_as;
            plan_->reach = base_plan->reach;
            plan_->abstract = base_plan->abstract;
        }
        return *this;
    }
    plan_->abstract = init.abstract;
    std::string doc = init.doc ? init.doc : "";
    if (init.factory) doc = qx::cat({table_.factory_doc, table_.factory_reference, init.factory, "`"});
    ClassInitPlanner planner(table_, m_, row_, *plan_);
    py::object f = qx::closure(m_,
                               qx::Fn{"__init__", init.signature, run_constructor, doc.empty() ? nullptr : doc.c_str(),
                                      planner.scope().defaults(init.defaults, enums)},
                               capsule_of(&plan_->init), cls_.qualname() + ".__init__");
    planner.added_values();
    planner.check_hooks();
    planner.base(bases.empty() ? py::handle() : py::handle(m_.attr(bases[0].c_str())), base_plan);
    planner.after_base_hooks();
    planner.stores(base_plan);
    planner.then_hooks();
    if (init.abstract) f = QX_ONCE(qx::lookup<"abc">("abstractmethod"))(f);
    cls_.attr("__init__", f);
    return *this;
}

ClassBuilder& ClassBuilder::props() {
    static py::handle property = reinterpret_cast<PyObject*>(&PyProperty_Type);
    Row where(cls_);
    for (const Prop& p : row_.props) {
        PlannedProp* rp = new PlannedProp();  // lives as long as the property
        rp->p = &p;
        bool reads = p.kind != PropKind::Const && p.kind != PropKind::AlwaysNone;
        const std::string* kept = find_kept(plan_->kept_as, p.name);
        std::string source = p.source ? p.source : reads && kept ? *kept : "";
        if (reads && source.empty())
            where.refuse_name(p.name, "the property", p.name, "is not a parameter that " + where.cls() + " keeps");
        if (!source.empty()) {
            rp->source = qx::borrow(interned(source));
            for (auto& s : words(source, ',')) rp->sources.push_back(qx::borrow(interned(s)));
        }
        rp->deflt = literal(p.deflt);
        rp->alt = literal(p.alt);
        plan_->props.push_back(rp);
        py::object fget = row_property_function(m_, rp, cls_.qualname() + "." + p.name);
        if (p.abstract) fget = QX_ONCE(qx::lookup<"abc">("abstractmethod"))(fget);
        cls_.attr(p.name, property(fget));
    }
    return *this;
}

ClassBuilder& ClassBuilder::record() {
    Record record = row_.record == Record::Table ? table_.record : row_.record;
    plan_->record = record;
    auto add = [&](Key k, const std::string& key, const std::string& source) {
        PlannedKey rf{k, qx::borrow(interned(key)), py::object(), py::object(), {}};
        if (source.find(',') != std::string::npos)
            for (auto& s : words(source, ',')) rf.several.push_back(qx::borrow(interned(s)));
        else
            rf.source = qx::borrow(interned(source));
        if (k.test) rf.test = qx::borrow(interned(k.test));
        plan_->fields.push_back(std::move(rf));
    };
    for (const Key& k : row_.fields) {
        if (std::string(k.key) == "*") {
            if (plan_->stored_here.empty())
                Row(cls_).refuse(record_name(record), "key '*' writes the parameters that " + cls_.qualname() +
                                                          ".__init__ stores, and it stores none");
            for (const auto& stored : plan_->stored_here) {
                std::string key = stored.first;
                if (key.back() == '_') key.pop_back();
                add(k, key, stored.second);
            }
            continue;
        }
        const std::string* kept = find_kept(plan_->kept_as, k.key);
        if (!kept) kept = find_kept(plan_->kept_as, std::string(k.key) + "_");
        add(k, k.key, k.source ? k.source : kept ? *kept : k.key);
    }
    if (record == Record::Inherited) return *this;
    plan_->extends = record == Record::Extends;
    const char* name = record_name(record);
    py::object fn = row_record_function(m_, plan_, cls_.qualname() + "." + name, name, row_.record_ret);
    plan_->record_fn = fn;  // the class keeps it
    cls_.attr(name, fn);
    return *this;
}

namespace {
const PlannedProp* prop_of(const ClassPlan* plan, const std::string& name) {
    for (; plan; plan = plan->base)
        for (const PlannedProp* rp : plan->props)
            if (name == rp->p->name) return rp;
    return nullptr;
}

// The attributes that the record of the class of `plan` reads: its keys' sources (and a property's,
// where a key reads a property of the row or of a base row), and with Extends or Inherited those
// of the base row's record.
std::vector<std::string> written_by(const ClassPlan* plan) {
    std::vector<std::string> out;
    for (const ClassPlan* at = plan; at; at = at->base) {
        if (at->record != Record::Inherited)
            for (const PlannedKey& rf : at->fields) {
                std::vector<py::object> sources = rf.several;
                if (rf.source) sources.push_back(rf.source);
                for (const py::object& source : sources) {
                    out.push_back(qx::str(source));
                    if (const PlannedProp* rp = prop_of(plan, out.back()))
                        for (const py::object& s : rp->sources) out.push_back(qx::str(s));
                }
            }
        if (at->record == Record::Own || at->record == Record::Properties) break;
    }
    return out;
}

const Unwritten* reason_for(const std::vector<Unwritten>& reasons, const std::string& param) {
    for (const Unwritten& u : reasons)
        for (const std::string& name : words(u.names))
            if (name == param) return &u;
    return nullptr;
}

// Why reason `u` does not hold for `r` ("" when it holds): `member` is the class's record.
std::string refuted(const Table& table, const Unwritten& u, const Reach& r, py::handle cls, const std::string& member) {
    if (u.why == Unwritten::Base) return r.handed_to.empty() ? "is not handed on to a base that no row makes" : "";
    py::object record = qx::type_lookup(cls, py::str(member));
    if (!record) return "is left to a record written by hand, and " + qx::shown(cls.attr("__qualname__")) + " has none";
    for (const ClassPlan* plan : table.built)
        if (plan->record_fn.ptr() == record.ptr())
            return "is left to a record written by hand, and " + plan->name + "." + member + " is a row's";
    return "";
}

// Refuses a parameter of the row's constructor that its record does not write, unless a reason of
// the row (or of the table) holds for it, and a reason of the row that does not hold.
void check_written(const Row& where, const Table& table, const ClassRow& row, const ClassPlan& plan, py::handle cls,
                   const std::string& member) {
    for (const Unwritten& u : row.unwritten)
        for (const std::string& name : words(u.names))
            if (!std::any_of(plan.reach.begin(), plan.reach.end(), [&](const Reach& r) { return r.param == name; })) {
                std::vector<std::string> params{"self"};
                for (const Reach& r : plan.reach) params.push_back(r.param);
                where.refuse_name(member, "unwritten", name, "is not a parameter of " + listed(params));
            }
    if (plan.abstract) return;
    std::vector<std::string> written = written_by(&plan);
    for (const Reach& r : plan.reach) {
        bool is_written = std::any_of(r.attributes.begin(), r.attributes.end(), [&](const std::string& a) {
            return std::find(written.begin(), written.end(), a) != written.end();
        });
        const Unwritten* own = reason_for(row.unwritten, r.param);
        if (is_written) {
            if (own) where.refuse_name(member, "unwritten", r.param, "is written by a key of the record");
            continue;
        }
        if (own) {
            std::string no = refuted(table, *own, r, cls, member);
            if (!no.empty()) where.refuse_name(member, "unwritten", r.param, no);
            continue;
        }
        const Unwritten* given = reason_for(table.unwritten, r.param);
        if (given && refuted(table, *given, r, cls, member).empty()) continue;
        std::string kept;
        for (const std::string& a : r.attributes) kept += (kept.empty() ? "'" : ", '") + a + "'";
        where.refuse_name(member, "parameter", r.param,
                          !kept.empty()          ? "is kept in " + kept + ", which no key of the record reads"
                          : !r.handed_to.empty() ? "is handed on to " + r.handed_to +
                                                       ", which no row makes, and the row gives no reason to leave "
                                                       "it out"
                                                 : "is neither kept nor handed on, and the row gives no reason");
    }
}
}  // namespace

py::handle ClassBuilder::build() {
    for (size_t i = 0; i < table_.built.size(); ++i)
        if (table_.built[i]->name == plan_->name)
            Row(m_, plan_->name)
                .refuse_name("", "class", plan_->name,
                             declared_twice({i, table_.built.size()}, "the module's class rows"));
    py::handle cls = qx::keep(cls_.build());
    plan_->cls = cls;
    table_.built.push_back(plan_);
    // What the constructor stores, and every attribute and member that the row reads, exists.
    Row where(cls_);
    table_.attributes.add(cls, plan_->attrs);
    const ConstructorPlan& init = plan_->init;
    for (size_t i = 0; i < init.base_args.size(); ++i)
        check_member(where, init.base_args[i], cls, "__init__", "base argument " + std::to_string(i + 1));
    for (const auto& kw : init.base_keywords)
        check_member(where, kw.second, cls, "__init__", "base argument '" + qx::str(kw.first) + "'");
    for (const Field& f : init.stores.items())
        if (f.value) check_member(where, *f.value, cls, "__init__", "store of '" + qx::str(f.attribute) + "'");
    for (const PlannedProp* rp : plan_->props) {
        const char* name = rp->p->name;
        for (const auto& src : rp->sources) table_.attributes.require(where, name, cls, qx::str(src), "the property");
        check_member(where, rp->deflt, cls, name, "the default");
        check_member(where, rp->alt, cls, name, "the other default");
    }
    Record record = row_.record == Record::Table ? table_.record : row_.record;
    std::string member = record_name(record);
    for (const PlannedKey& rf : plan_->fields) {
        std::string what = "field '" + qx::str(rf.key) + "'";
        if (rf.source) table_.attributes.require(where, member, cls, qx::str(rf.source), what);
        for (const auto& src : rf.several) table_.attributes.require(where, member, cls, qx::str(src), what);
        if (rf.test) table_.attributes.require(where, member, cls, qx::str(rf.test), what);
    }
    check_written(where, table_, row_, *plan_, cls, member);
    return cls;
}

void build(Table& table, qx::Module& m, const std::vector<ClassRow>& rows) {
    for (const ClassRow& row : rows) ClassBuilder(table, m, row).init().props().record().build();
}

}  // namespace declared
