// The layer's own parts of the declaration tables (not for modules): the values that a row's
// texts resolve to, the constructor plan that both row kinds make and run, and what a class row
// keeps for its properties and record.
#pragma once

#include "declared.h"

#include <memory>
#include <string>
#include <vector>

namespace declared {

// A capsule of `p`, which outlives it: what a made function is bound to.
inline py::object capsule_of(void* p) { return qx::steal(PyCapsule_New(p, nullptr, nullptr)); }

// "(a, b, c)"
std::string listed(const std::vector<std::string>& names);
// `text` as an interned str, kept for the life of the process.
py::handle interned(const std::string& text);

// A chain of attribute names, interned, reached from a start object: `Freedom.RIGID`.
struct Path {
    std::vector<py::object> names;
    py::object from(py::handle start) const;
    std::string text() const;
};
Path path_of(const std::string& text);

struct Value {
    enum Kind { Param, Computed, Constant, Member, NewList, Spread, New } kind = Constant;
    Py_ssize_t slot = -1;           // of Param and Spread; the tested one when `orelse` is set
    qx::Body body;                  // of Computed: an empty result is None
    Path path;                      // of Member
    py::object constant;            // of Constant; the class of New
    std::vector<Py_ssize_t> items;  // of NewList
    std::shared_ptr<Value> orelse;  // taken when the slot's value is false

    static Value param(Py_ssize_t slot);
    static Value of(py::object constant);
    static Value computed(qx::Body body);
};

// The value of `value` in one call: `values` are the call's (parameters, then what hooks add),
// `self` the object that attribute paths start from.
py::object evaluate(const Value& value, qx::Args values, py::handle self);

// `callable(first, *args, **keywords)` (no `first`: without it), the values evaluated in one call.
py::object call_with(py::handle callable, py::handle first, const std::vector<Value>& args,
                     const std::vector<std::pair<py::handle, Value>>& keywords, qx::Args values, py::handle self);

// A step of a constructor besides handing on and storing: a body over the call's values, or a
// hook of a class row with the places of the names that it reads and sets.
struct PlanStep {
    qx::Body body;
    const Hook* hook = nullptr;
    std::vector<int> places = {};
};

// Runs the steps in order over the call's values.
void run_steps(const std::vector<PlanStep>& steps, Ctx& c, qx::Args values);

// What a made `__init__` does, in order: the steps before the base call, the values handed on to
// the base's `__init__`, the steps after it, the stores and the last steps.
struct ConstructorPlan {
    Py_ssize_t self = 0;
    size_t values = 0;  // with hooks: the parameters and the values that hooks add
    std::vector<PlanStep> before, after_base, after;
    bool base_call = false;
    py::handle base;                  // whose `__init__` receives self first, unless `cls` is set
    const py::handle* cls = nullptr;  // super(*cls, self).__init__ receives the arguments
    std::vector<Value> base_args;
    std::vector<std::pair<py::handle, Value>> base_keywords;
    Stores stores;
};

// The `__init__` of every plan: the plan is bound (a capsule), then come the parameters.
py::object run_constructor(qx::Args a);

// The code of `fn` when it is a plain Python function, whose code tells its parameters (no
// `__wrapped__` or `__signature__`, which inspect.signature would follow); null otherwise.
PyCodeObject* plain_code(py::handle fn);
// The names of the parameters of `code`, in order: the positional ones, then the keyword-only ones.
std::vector<std::string> code_parameter_names(PyCodeObject* code);
// Refuses unless the parameters of `base_init` from position `first` on (self is 0) are named as
// `names`, as far as it takes arguments by position.
void check_positions(const Row& r, py::handle base_init, size_t first, const std::vector<std::string>& names);

// ---- what a class row keeps ---------------------------------------------------------------------

// A record key with its attribute names interned.
struct PlannedKey {
    Key f;
    py::object key, source, test;
    std::vector<py::object> several;
};

// A property with its attribute names interned and its defaults resolved.
struct PlannedProp {
    const Prop* p;
    py::object source;
    std::vector<py::object> sources;
    Value deflt, alt;
};

// Where one parameter of a class row's constructor goes: the attributes that keep it (stored by the
// row, from a value that one of its hooks adds from it, or by a base row's constructor that it is
// handed on to), and the base that no row makes that it is handed on to, if any.
struct Reach {
    std::string param;
    std::vector<std::string> attributes;
    std::string handed_to;  // "Rect.__init__"
};

struct ClassPlan {
    std::string name;
    py::handle cls;
    ConstructorPlan init;  // its base call goes through super(cls, self)
    bool abstract = false;
    std::vector<Reach> reach;         // by parameter, in signature order
    const ClassPlan* base = nullptr;  // the plan of the first base, when a row of the table made it
    Record record = Record::Inherited;
    py::handle record_fn;  // the record that the row made, if it made one
    bool extends = false;
    std::vector<PlannedKey> fields;
    std::vector<PlannedProp*> props;
    std::vector<std::string> attrs;  // what the constructor stores
    // The attribute that keeps each parameter, this class's constructor and its bases' together;
    // the parameters that this one stores, in store order.
    std::vector<std::pair<std::string, std::string>> kept_as, stored_here;
};

// The members that a class row makes, each bound to its plan (or property) as a capsule.
py::object row_record_function(qx::Module& m, ClassPlan* plan, const std::string& qualname, const char* name,
                               const char* ret);
py::object row_property_function(qx::Module& m, PlannedProp* prop, const std::string& qualname);

}  // namespace declared
