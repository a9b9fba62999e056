// `declared::init`: the constructor plan of an Init row, each name resolved in the signature and
// the hand-over checked against the base's `__init__`.
#include "declared_plan.h"

#include <algorithm>

namespace declared {
namespace {

// Resolves the arguments `given` of a row, taking the parameters that they hand on; appends their
// names to `names`, refusing one already there.
void resolve_args(const Row& r, const Signature& sig, const std::vector<Arg>& given, const char* part,
                  std::vector<bool>& taken, std::vector<Value>& out, std::vector<std::string>& names) {
    const std::string member = "__init__";
    for (const Arg& k : given) {
        std::string name = k.name;
        if (std::find(names.begin(), names.end(), name) != names.end()) r.refuse(member, "names '" + name + "' twice");
        if (k.value && k.constant) r.refuse(member, "gives '" + name + "' both a value and a constant");
        Py_ssize_t i = sig.find(name);
        if (i < 0 && !k.value && !k.constant)
            r.refuse_name(member, part, name,
                          "is not a parameter of " + listed(sig.names()) + " and has no value of its own");
        if (i >= 0) {
            if (taken[i]) r.refuse(member, "names '" + name + "' twice");
            taken[i] = true;
        }
        out.push_back(k.value ? Value::computed(k.value) : k.constant ? Value::of(k.constant) : Value::param(i));
        names.push_back(name);
    }
}

bool names_one_of(const std::vector<const char*>& names, const std::string& name) {
    return std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }) != names.end();
}

// Makes the plan of one Init row, step by step: the bodies checked, the arguments handed on by
// name, the order of the stores, the stores and the keywords of the base, the base's check.
class InitPlanner {
  public:
    InitPlanner(qx::Class& c, const Init& row)
        : c_(c),
          row_(row),
          r_(c),
          qualname_(c.qualname() + ".__init__"),
          sig_(r_, member_, row.signature),
          taken_(sig_.names().size(), false),
          unstored_(row.unstored),
          unprefixed_(row.unprefixed),
          stored_first_(row.stored_first),
          plan_(std::make_unique<ConstructorPlan>()) {
        taken_[0] = true;  // self
    }

    void check_bodies() {
        for (qx::Body body : {row_.check, row_.then, row_.after_base})
            qx::check_body(c_.module(), qualname_, body, row_.signature, true);
        for (const auto* given : {&row_.positional, &row_.keywords})
            for (const Arg& k : *given) qx::check_body(c_.module(), qualname_, k.value, row_.signature, true);
        for (const Computed& computed : row_.computed)
            qx::check_body(c_.module(), qualname_, computed.value, row_.signature, true);
    }

    // The base's parameters, for `in_base_order`.
    void read_base_order() {
        if (!row_.in_base_order) return;
        PyCodeObject* code = row_.base ? plain_code(row_.base.attr("__init__")) : nullptr;
        if (!code) r_.refuse(member_, "hands on in the order of a base whose __init__ is no plain function");
        base_order_ = code_parameter_names(code);
    }

    void plan_steps() {
        if (row_.check) plan_->before.push_back({row_.check});
        if (row_.after_base) plan_->after_base.push_back({row_.after_base});
        if (row_.then) plan_->after.push_back({row_.then});
        plan_->base_call = bool(row_.base);
        plan_->base = row_.base;
        plan_->cls = row_.cls;
        plan_->self = sig_["self"];
    }

    // `base_args`, `positional` and `keywords`; the parameters left to the bodies.
    void hand_on_named() {
        for (const char* name : row_.base_args) plan_->base_args.push_back(Value::param(take(name)));
        resolve_args(r_, sig_, row_.positional, "positional argument", taken_, plan_->base_args, positional_);
        std::vector<Value> by_keyword;
        resolve_args(r_, sig_, row_.keywords, "keyword", taken_, by_keyword, keywords_);
        for (size_t k = 0; k < by_keyword.size(); ++k)
            plan_->base_keywords.emplace_back(interned(keywords_[k]), std::move(by_keyword[k]));
        for (const std::string& name : positional_)
            if (std::find(keywords_.begin(), keywords_.end(), name) != keywords_.end())
                r_.refuse(member_, "names '" + name + "' twice");
        for (const char* name : unstored_) take(name);
        for (const char* name : unprefixed_) sig_[name];
    }

    // The positions of the parameters in store order: those of `stored_first` first, then the
    // others in signature order.
    std::vector<size_t> store_order() const {
        std::vector<size_t> order;
        for (const char* name : stored_first_) {
            stored_here(name, "stores first");
            size_t i = static_cast<size_t>(sig_[name]);
            if (std::find(order.begin(), order.end(), i) != order.end())
                r_.refuse(member_, "names '" + std::string(name) + "' twice");
            order.push_back(i);
        }
        for (size_t i = 1; i < sig_.names().size(); ++i)
            if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
        for (const Computed& computed : row_.computed) stored_here(computed.name, "computes");
        return order;
    }

    // Every parameter not taken is handed on by keyword (`base_keywords`, or one that the base
    // names with `in_base_order`) or stored.
    void store_or_hand_on(const std::vector<size_t>& order) {
        const auto& names = sig_.names();
        for (size_t i : order) {
            if (taken_[i]) continue;
            if (row_.base_keywords || base_names(names[i])) {
                plan_->base_keywords.emplace_back(interned(names[i]), Value::param(static_cast<Py_ssize_t>(i)));
                keywords_.push_back(names[i]);
                continue;
            }
            bool unprefixed = names_one_of(unprefixed_, names[i]);
            auto computed = std::find_if(row_.computed.begin(), row_.computed.end(),
                                         [&](const Computed& x) { return names[i] == x.name; });
            stores_.add(sig_, names[i], unprefixed ? names[i] : row_.prefix + names[i],
                        computed == row_.computed.end() ? qx::Body() : computed->value);
        }
        for (const char* name : unprefixed_)
            if (taken_[sig_[name]] || row_.base_keywords || base_names(name))
                r_.refuse(member_, "stores '" + std::string(name) + "', which it hands on");
    }

    // With `in_base_order`: the keywords in the base's order, those it does not name (for its
    // **kwargs) after them.
    void sort_in_base_order() {
        if (!row_.in_base_order) return;
        auto place = [&](const std::string& name) {
            return std::find(base_order_.begin(), base_order_.end(), name) - base_order_.begin();
        };
        std::vector<size_t> by_base(keywords_.size());
        for (size_t k = 0; k < by_base.size(); ++k) by_base[k] = k;
        std::stable_sort(by_base.begin(), by_base.end(),
                         [&](size_t x, size_t y) { return place(keywords_[x]) < place(keywords_[y]); });
        std::vector<std::string> sorted_names;
        std::vector<std::pair<py::handle, Value>> sorted_values;
        for (size_t k : by_base) {
            sorted_names.push_back(keywords_[k]);
            sorted_values.push_back(std::move(plan_->base_keywords[k]));
        }
        keywords_ = std::move(sorted_names);
        plan_->base_keywords = std::move(sorted_values);
    }

    void check_base_call() const {
        if (row_.base) {
            check_positions(r_, row_.base.attr("__init__"), 1 + row_.base_args.size(), positional_);
            check_base(r_, row_.base.attr("__init__"), row_.base_args.size() + positional_.size(), keywords_);
        } else if (!row_.base_args.empty() || row_.base_keywords || !row_.keywords.empty() ||
                   !row_.positional.empty()) {
            r_.refuse(member_, "hands arguments on to no base");
        }
    }

    // The `__init__` of the class, bound to the plan.
    Stores define() {
        plan_->stores = stores_;
        py::object bound = qx::steal(PyCapsule_New(plan_.get(), nullptr, [](PyObject* capsule) {
            delete static_cast<ConstructorPlan*>(PyCapsule_GetPointer(capsule, nullptr));
        }));
        plan_.release();
        py::object init =
            qx::closure(c_.module(), qx::Fn{"__init__", row_.signature, run_constructor, row_.doc, row_.defaults},
                        bound, qualname_);
        if (row_.decorate) init = row_.decorate(std::move(init));
        c_.attr("__init__", row_.abstract ? qx::lookup<"abc">("abstractmethod")(init) : init);
        return stores_;
    }

  private:
    Py_ssize_t take(const char* name) {
        Py_ssize_t i = sig_[name];
        if (taken_[i]) r_.refuse(member_, "names '" + std::string(name) + "' twice");
        taken_[i] = true;
        return i;
    }

    bool base_names(const std::string& name) const {
        return std::find(base_order_.begin(), base_order_.end(), name) != base_order_.end();
    }

    // Refuses a parameter that the row says it stores but hands on or leaves to its bodies.
    void stored_here(const char* name, const char* what) const {
        if (taken_[sig_[name]] || row_.base_keywords || base_names(name))
            r_.refuse(member_, std::string(what) + " '" + name + "', which it hands on or leaves to its hooks");
    }

    qx::Class& c_;
    const Init& row_;
    Row r_;
    const std::string member_ = "__init__", qualname_;
    Signature sig_;
    std::vector<bool> taken_;
    std::vector<const char*> unstored_, unprefixed_, stored_first_;
    std::vector<std::string> base_order_, positional_, keywords_;
    std::unique_ptr<ConstructorPlan> plan_;
    Stores stores_{r_};
};

}  // namespace

Stores init(qx::Class& c, Init row) {
    InitPlanner planner(c, row);
    planner.check_bodies();
    planner.read_base_order();
    planner.plan_steps();
    planner.hand_on_named();
    planner.store_or_hand_on(planner.store_order());
    planner.sort_in_base_order();
    planner.check_base_call();
    return planner.define();
}

}  // namespace declared
