// Class rows: a whole class made from one row of a table (bases, constructor, hooks, properties,
// record), every name resolved when the row is built.
#include "declared_plan.h"

#include <algorithm>
#include <cctype>

namespace declared {

py::handle Ctx::arg(const char* name) const { return v[names->place(name)]; }

void Ctx::set(const char* name, py::object value) {
    kept.push_back(std::move(value));
    v[names->place(name)] = kept.back().ptr();
}

py::object Ctx::member(const char* path) const { return path_of(path).from(self); }

bool Ctx::equals(const char* name, const char* path) const { return qx::equal(arg(name), member(path)); }

namespace {

py::object capsule_of(void* p) { return qx::steal(PyCapsule_New(p, nullptr, nullptr)); }

// The names that default expressions of a signature start with (`Freedom` in `= Freedom.FREE`),
// found at bracket depth 1 outside quotes.
std::vector<std::string> default_names(const std::string& sig) {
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

const std::string* find_kept(const std::vector<std::pair<std::string, std::string>>& kept, const std::string& name) {
    for (const auto& k : kept)
        if (k.first == name) return &k.second;
    return nullptr;
}

// Resolves the names of one row's constructor; a name that does not exist fails the import.
class Resolver {
  public:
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
        p_.after = hooks(init.then);
    }

    void base(py::handle base_class) {
        const char* list = row_.init.base_args ? row_.init.base_args : table_.base_args;
        std::vector<std::string> tokens = words(list);
        if (tokens.empty()) return;
        if (!base_class) where_.refuse("__init__", "hands arguments on to no base");
        p_.base_call = true;
        p_.cls = &b_.cls;
        std::vector<std::string> keywords;
        for (const auto& t : tokens) {
            size_t eq = t.find('=');
            std::string text = eq == std::string::npos ? t : t.substr(eq + 1);
            Value v = value(text, "base argument '" + t + "'");
            if (v.kind == Value::Param && !v.orelse) given_.push_back(text);
            if (eq == std::string::npos) {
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
        if (store == "*" || store == "_*") {
            std::string all;
            const auto& names = params_.names();
            for (size_t i = 1; i < names.size(); ++i)
                if (std::find(given_.begin(), given_.end(), names[i]) == given_.end())
                    all += (store == "*" ? " " : " _") + names[i];
            store = all;
        }
        if (base) b_.kept_as = base->kept_as;
        p_.stores = Stores(where_);
        for (const auto& t : store_tokens(store)) {
            Value v = value(t.value, "store token '" + t.text + "'");
            std::string param;
            if (v.slot >= 0) {
                param = name_of(v.slot);
                auto it =
                    std::find_if(b_.kept_as.begin(), b_.kept_as.end(), [&](const auto& k) { return k.first == param; });
                if (it == b_.kept_as.end())
                    b_.kept_as.emplace_back(param, t.attribute);
                else
                    it->second = t.attribute;
                b_.stored_here.emplace_back(param, t.attribute);
            }
            b_.attrs.push_back(t.attribute);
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

    std::vector<PlanStep> hooks(const char* stage) {
        std::vector<PlanStep> out;
        for (const auto& name : words(stage)) {
            const Hook& h = hook_of(name);
            auto names = std::make_shared<HookNames>(where_, "__init__", name);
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
            v.slot = slot(t.substr(2, t.size() - 3), what);
        } else if (t[0] == '[') {
            v.kind = Value::NewList;
            for (auto& item : words(t.substr(1, t.size() - 2), ',')) v.items.push_back(slot(item, what));
        } else if (t.size() > 2 && t.compare(t.size() - 2, 2, "()") == 0) {
            std::string name = t.substr(0, t.size() - 2);
            v.kind = Value::New;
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
    ConstructorPlan& p_ = b_.init;
    std::vector<std::pair<std::string, Py_ssize_t>> slot_;
    std::vector<std::string> available_, given_;
};

// An attribute path of a value resolves on the class, as on its instances.
void check_member(const Row& where, const Value& v, py::handle cls, const std::string& at, const std::string& what) {
    if (v.orelse) check_member(where, *v.orelse, cls, at, what);
    if (v.kind != Value::Member) return;
    try {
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
    if (table_.enums) enums = nest_enumerations(cls_, *table_.enums, QX_ONCE(qx::lookup("enum", "Enum")), true);
    const Constructor& init = row_.init;
    std::vector<std::string> bases = words(row_.bases ? row_.bases : table_.bases);
    const ClassPlan* base_plan = bases.empty() ? nullptr : built_plan(table_, bases[0]);
    if (!init.signature) {
        if (base_plan) plan_->kept_as = base_plan->kept_as;
        return *this;
    }
    std::string doc = init.doc ? init.doc : "";
    if (init.factory) doc = qx::cat({table_.factory_doc, table_.factory_reference, init.factory, "`"});
    qx::Defaults defaults;
    for (const Default& d : init.defaults) {
        std::vector<std::string> path = words(d.path, '.');
        py::object value = m_.attr(path.at(0).c_str());
        for (size_t i = 1; i < path.size(); ++i) value = value.attr(path[i].c_str());
        defaults.push_back({d.name, value});
    }
    for (auto& name : default_names(init.signature)) {
        if (std::any_of(init.defaults.begin(), init.defaults.end(), [&](const Default& d) { return name == d.name; }))
            continue;
        py::str key(name);
        defaults.push_back({name, enums.contains(key) ? py::object(enums[key]) : py::object(m_.attr(name.c_str()))});
    }
    std::string qual = cls_.qualname() + ".__init__";
    py::object f = qx::closure(
        m_, qx::Fn{"__init__", init.signature, run_constructor, doc.empty() ? nullptr : doc.c_str(), defaults},
        capsule_of(&plan_->init), qual);
    Resolver resolve(table_, m_, row_, *plan_);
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
        PlannedProp* rp = new PlannedProp();  // lives as long as the property
        rp->p = &p;
        bool reads = p.kind != PropKind::Const && p.kind != PropKind::AlwaysNone;
        const std::string* kept = find_kept(plan_->kept_as, p.name);
        std::string source = p.source ? p.source : reads && kept ? *kept : "";
        if (reads && source.empty())
            where.refuse(p.name,
                         "the property reads no attribute: the class keeps no parameter '" + std::string(p.name) + "'");
        if (!source.empty()) {
            rp->source = qx::borrow(interned(source));
            for (auto& s : words(source, ',')) rp->sources.push_back(qx::borrow(interned(s)));
        }
        rp->deflt = literal(p.deflt);
        rp->alt = literal(p.alt);
        plan_->props.push_back(rp);
        py::object fget = row_property_function(m_, rp, cls_.qualname() + "." + p.name);
        if (p.abstract) fget = QX_ONCE(qx::lookup("abc", "abstractmethod"))(fget);
        cls_.attr(p.name, property(fget));
    }
    return *this;
}

ClassBuilder& ClassBuilder::record() {
    Record record = row_.record == Record::Table ? table_.record : row_.record;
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
    cls_.attr(name, row_record_function(m_, plan_, cls_.qualname() + "." + name, name, row_.record_ret));
    return *this;
}

py::handle ClassBuilder::build() {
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
    return cls;
}

void build(Table& table, qx::Module& m, const std::vector<ClassRow>& rows) {
    for (const ClassRow& row : rows) ClassBuilder(table, m, row).init().props().record().build();
}

}  // namespace declared
