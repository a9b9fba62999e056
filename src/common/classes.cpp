// Classes made by their metaclass from a namespace, as a class statement makes them.
#include "qx.h"

namespace qx {
namespace {

py::handle builtin_type() { return reinterpret_cast<PyObject*>(&PyType_Type); }

// Marks the plain function. It has to be applied before a classmethod or property wraps it,
// because those wrappers report themselves as abstract by looking at the function inside.
py::object abstract(py::object f) {
    py::handle abstractmethod = QX_ONCE(qx::lookup<"abc">("abstractmethod"));
    return abstractmethod(f);
}

}  // namespace

// A null metaclass handle means the builtin type. The bases are not searched for a metaclass here,
// so one whose __prepare__ matters must be passed in.
Class::Class(py::handle module, const char* name, py::tuple bases, py::handle metaclass)
    : module_(module), name_(name), qualname_(name), bases_(std::move(bases)) {
    metaclass_ = py::reinterpret_borrow<py::object>(metaclass ? metaclass : builtin_type());
}

// Takes over the owner's module and extends its qualified name: "Inner" in "Outer" becomes
// "Outer.Inner". The owner is not changed, so the built class still has to be added to it with
// nested().
Class::Class(const Class& owner, const char* name, py::tuple bases, py::handle metaclass)
    : Class(owner.module_, name, std::move(bases), metaclass) {
    qualname_ = owner.qualname_ + "." + name;
    nested_ = true;
}

py::object Class::make(const Fn& fn) const { return function(module_, fn, qualname_ + "." + fn.name); }

Class& Class::doc(const char* text) { return attr("__doc__", py::str(text)); }

Class& Class::def(const Fn& fn) { return attr(fn.name, make(fn)); }

Class& Class::def_static(const Fn& fn) {
    return attr(fn.name,
                py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyStaticMethod_Type))(make(fn)));
}

Class& Class::def_class(const Fn& fn) {
    return attr(fn.name,
                py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyClassMethod_Type))(make(fn)));
}

Class& Class::def_abstract(const Fn& fn) { return attr(fn.name, abstract(make(fn))); }

Class& Class::def_abstract_class(const Fn& fn) {
    return attr(fn.name, py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyClassMethod_Type))(
                             abstract(make(fn))));
}

Class& Class::property(const char* name, Body getter, Body setter, const char* doc, bool is_abstract) {
    return property(Fn{name, "(self)", getter, doc}, setter, is_abstract);
}

Class& Class::property(const Fn& getter, Body setter, bool is_abstract) {
    // A null setter gives a read-only property.
    if (!setter) return typed_property(getter, nullptr, is_abstract);
    // This temporary is passed by pointer, which is enough because typed_property uses it before
    // returning.
    Fn declared{getter.name, "(self, value)", setter};
    return typed_property(getter, &declared, is_abstract);
}

Class& Class::property(const Fn& getter, const Fn& setter) { return typed_property(getter, &setter, false); }

Class& Class::typed_property(const Fn& getter, const Fn* setter, bool is_abstract) {
    py::object fget = make(getter);
    // Marking the getter is enough: a property counts as abstract when one of its accessors is.
    if (is_abstract) fget = abstract(fget);
    py::object fset = setter ? make(*setter) : py::none();
    // The third argument is the deleter, which is None here. With None as the doc, property falls
    // back on the getter's own docstring.
    py::object prop = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(
        fget, fset, py::none(), getter.doc ? py::object(py::str(getter.doc)) : py::none());
    return attr(getter.name, prop);
}

// Only records the pair; nothing reaches a Python class until build(). The order of calls is kept
// and becomes the order of the class namespace.
Class& Class::attr(const char* name, py::object value) {
    items_.append(py::make_tuple(name, std::move(value)));
    return *this;
}

py::object Class::enumeration(const char* name, py::handle kind,
                              const std::vector<std::pair<const char*, py::object>>& members, const char* doc) {
    // The qualified name passed here is never empty, which keeps the free function from also
    // setting the enum on the module.
    py::object e = qx::enumeration(module_, name, kind, members, doc, qualname_ + "." + name);
    attr(name, e);
    return e;
}

Class& Class::nested(const char* name, py::object cls) { return attr(name, std::move(cls)); }

py::object Class::build() {
    py::str name(name_);
    py::object ns;
    // The metaclass may supply its own namespace, as Enum does, and then sees each assignment
    // below in order. Others get a plain dict.
    if (py::hasattr(metaclass_, "__prepare__"))
        ns = metaclass_.attr("__prepare__")(name, bases_);
    else
        ns = py::dict();
    // module_ is either a module object or just its name as a string. With a string there is
    // nothing to set the class on, so the caller has to keep the returned object.
    std::string mod = PyUnicode_Check(module_.ptr()) ? qx::str(module_) : qx::str(module_.attr("__name__"));
    ns["__module__"] = mod;
    ns["__qualname__"] = qualname_;
    // Recorded items come after the two names above, so an item called __module__ or __qualname__
    // would replace them.
    for (auto item : items_) {
        auto pair = item.cast<py::tuple>();
        ns[pair[0]] = pair[1];
    }
    py::object cls = metaclass_(name, bases_, ns);
    if (!nested_ && !PyUnicode_Check(module_.ptr())) module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object enumeration(py::handle module, const char* name, py::handle kind,
                       const std::vector<std::pair<const char*, py::object>>& members, const char* doc,
                       const std::string& qualname) {
    py::list items;
    for (auto& m : members) items.append(py::make_tuple(m.first, m.second));
    std::string mod = PyUnicode_Check(module.ptr()) ? qx::str(module) : qx::str(module.attr("__name__"));
    // The module is passed explicitly because Enum's functional call would otherwise guess it from
    // the calling frame.
    py::object e = kind(name, items, py::arg("module") = mod,
                        py::arg("qualname") = qualname.empty() ? std::string(name) : qualname);
    if (doc) e.attr("__doc__") = py::str(doc);
    // An empty qualname marks a top-level enum, the one case where it is set on the module.
    if (qualname.empty() && !PyUnicode_Check(module.ptr())) module.attr(name) = e;
    return e;
}

void annotate_members(py::handle enumeration) {
    py::str quoted("'" + qx::str(enumeration.attr("__qualname__")) + "'");
    // The keys of __members__ include aliases, which iterating over the enum itself would leave
    // out.
    py::object names = steal(PyMapping_Keys(enumeration.attr("__members__").ptr()));
    py::dict annotations;
    for (py::handle name : py::iter(names)) annotations[name] = quoted;
    enumeration.attr("__annotations__") = annotations;
}

}  // namespace qx
