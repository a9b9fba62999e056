// The members that class rows make: the record that writes a row's keys, the read-only
// properties, and the common forms of a written value.
#include "declared_plan.h"

namespace declared {

py::object object_id(py::handle value) { return value.attr(QX_NAME("object_id")); }

namespace {
// Accepts whatever can be iterated and returns a new list holding the given attribute of each
// item, in the items' order.
py::object each(py::handle items, const qx::Name& attribute) {
    py::list out;
    for (auto item : py::iter(items)) out.append(qx::steal(PyObject_GetAttr(item.ptr(), attribute.ptr())));
    return out;
}
}  // namespace

py::object object_ids(py::handle items) { return each(items, QX_NAME("object_id")); }
py::object member_values(py::handle items) { return each(items, QX_NAME("value")); }
// The list is new even when `items` is a list already, so a caller that changes the result leaves
// the stored list as it was. The items themselves are shared.
py::object new_list(py::handle items) { return qx::steal(PySequence_List(items.ptr())); }

namespace {

py::object get(py::handle obj, const py::object& name) { return qx::steal(PyObject_GetAttr(obj.ptr(), name.ptr())); }

// Evaluates with no call values, so `v` must not read a slot: constants and attribute paths, the
// two forms that `literal` makes, work here.
py::object eval_on(const Value& v, py::handle self) { return evaluate(v, {}, self); }

// The bodies of the records and properties receive their plan first.
QX_PARAMS(PlanSelf, plan, self);

// Without a form the value is written as it is, not copied.
py::object write(const PlannedKey& rf, py::handle value) { return rf.f.form ? rf.f.form(value) : qx::borrow(value); }

py::object row_record(const PlanSelf& p) {
    const ClassPlan& b = *static_cast<const ClassPlan*>(PyCapsule_GetPointer(p.plan.ptr(), nullptr));
    py::handle self = p.self;
    // The base's keys come first, and a field of this class with the same key replaces the base's
    // value.
    py::object d = b.extends ? base_record(b.cls, self) : py::dict();
    for (const PlannedKey& rf : b.fields) {
        When when = rf.f.when;
        // A key with several sources is written as a list in source order. None keeps its place
        // and skips the form: sources 1, None, 3 give [form(1), None, form(3)].
        if (!rf.several.empty()) {
            py::list l;
            bool any = false;
            for (const auto& src : rf.several) {
                py::object v = get(self, src);
                any = any || !v.is_none();
                l.append(v.is_none() ? v : write(rf, v));
            }
            // Any leaves the key out just when all sources are None; for other settings of `when`
            // the list is written regardless.
            if (when == When::Any && !any) continue;
            qx::set_item(d, rf.key, l);
            continue;
        }
        py::object v = get(self, rf.source);
        if (when == When::NotNone || when == When::Truthy) {
            // A `test` attribute decides in place of the value whether the key is written; the
            // value written still comes from `source`.
            py::object t = rf.test ? get(self, rf.test) : v;
            if (when == When::NotNone && t.is_none()) continue;
            if (when == When::Truthy && !qx::truthy(t)) continue;
        }
        // With AlwaysNull a None is written as None without calling the form. In the other cases
        // that reach this line the form is given the value even if it is None.
        qx::set_item(d, rf.key, v.is_none() && when == When::AlwaysNull ? v : write(rf, v));
    }
    return d;
}

// The plan arrives in the capsule bound to the function, so this one body serves each property
// row; the kind selects how the attribute is read.
py::object row_property(const PlanSelf& p) {
    const PlannedProp& rp = *static_cast<PlannedProp*>(PyCapsule_GetPointer(p.plan.ptr(), nullptr));
    py::handle self = p.self;
    switch (rp.p->kind) {
        case PropKind::Attr: {
            py::object v = get(self, rp.source);
            return rp.p->form ? rp.p->form(v) : v;
        }
        case PropKind::ListCopy:
            return new_list(get(self, rp.source));
        case PropKind::DictCopy:
            // Calls `dict` on the value, which gives a new, shallow copy: changes to its keys
            // don't reach the stored mapping, changes inside its values do.
            return qx::steal(
                PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), get(self, rp.source).ptr()));
        case PropKind::ListOrEmpty: {
            py::object v = get(self, rp.source);
            // None and an empty value both give a new empty list, so the caller gets a list in
            // either case.
            if (v.is_none() || !qx::truthy(v)) return py::list();
            return new_list(v);
        }
        case PropKind::Tuple:
        case PropKind::TupleNoneOr: {
            py::tuple t(rp.sources.size());
            for (size_t i = 0; i < rp.sources.size(); ++i) {
                py::object v = get(self, rp.sources[i]);
                // The default replaces each None on its own: with default 0.0, the values 1, None,
                // 3 give (1, 0.0, 3). The kind Tuple keeps the None.
                if (rp.p->kind == PropKind::TupleNoneOr && v.is_none()) v = eval_on(rp.deflt, self);
                t[i] = v;
            }
            return t;
        }
        case PropKind::TupleOf:
            return qx::steal(PySequence_Tuple(get(self, rp.source).ptr()));
        case PropKind::TruthyOr: {
            py::object v = get(self, rp.source);
            // Replaces whatever is false, such as 0 or an empty text, where NoneOr below replaces
            // None alone.
            return qx::truthy(v) ? v : eval_on(rp.deflt, self);
        }
        case PropKind::NoneOr: {
            py::object v = get(self, rp.source);
            return v.is_none() ? eval_on(rp.deflt, self) : v;
        }
        case PropKind::NoneSwitch:
            // The attribute is only tested here, never returned: None selects `deflt`, anything
            // else selects `alt`.
            return get(self, rp.source).is_none() ? eval_on(rp.deflt, self) : eval_on(rp.alt, self);
        case PropKind::Const:
            return eval_on(rp.deflt, self);
        case PropKind::AlwaysNone:
            return py::none();
    }
    return py::none();
}

}  // namespace

py::object row_record_function(qx::Module& m, ClassPlan* plan, const std::string& qualname, const char* name,
                               const char* ret) {
    std::string sig = std::string("(self) -> ") + ret;
    return qx::closure(m, qx::Fn{name, sig.c_str(), row_record}, capsule_of(plan), qualname);
}

py::object row_property_function(qx::Module& m, PlannedProp* prop, const std::string& qualname) {
    const Prop& p = *prop->p;
    std::string sig = p.ret ? std::string("(self) -> ") + p.ret : "(self)";
    return qx::closure(m, qx::Fn{p.name, sig.c_str(), row_property, p.doc}, capsule_of(prop), qualname);
}

py::object base_record(py::handle cls, py::handle self) {
    // The method is looked up past `cls`, so an inherited `_serialize` runs. Its dict is copied
    // before `row_record` adds keys, so that a dict the base may hold on to isn't changed.
    py::object base = qx::super(cls, self).attr(QX_NAME("_serialize"))();
    return PyDict_Check(base.ptr()) ? qx::steal(PyDict_Copy(base.ptr())) : py::object(py::dict(base));
}

}  // namespace declared
