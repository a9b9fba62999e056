// Classes made by their metaclass from a namespace, as a class statement makes them.
#include "qx.h"

#include <cctype>
#include <unordered_map>

namespace qx {
namespace {

py::handle builtin_type() { return reinterpret_cast<PyObject*>(&PyType_Type); }

py::object abstract(py::object f) {
    static py::handle abstractmethod = keep(qx::import_module("abc").attr("abstractmethod"));
    return abstractmethod(f);
}

// Annotation texts of a class's functions in which a bare name stands for a class nested in it
// (`strip_type: Type` in AveragingStrip) take the qualified name (`AveragingStrip.Type`): with
// postponed annotations a function's annotations resolve in its module's namespace, where a nested
// class is reached only through its owner. A name that the module or the builtins bind keeps its
// meaning, and a name after a dot is an attribute.
class NestedNames {
  public:
    NestedNames(py::handle cls, const std::string& qualname, py::handle globals)
        : cls_(cls), qualname_(qualname), globals_(globals) {}

    void apply() {
        py::tuple items = steal(PySequence_Tuple(steal(PyDict_Items(type_dict(cls_).ptr())).ptr()));
        for (py::handle item : items) {
            py::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
            if (PyObject_TypeCheck(value.ptr(), &PyStaticMethod_Type) ||
                PyObject_TypeCheck(value.ptr(), &PyClassMethod_Type)) {
                function(steal(PyObject_GetAttr(value.ptr(), QX_NAME("__func__").ptr())));
            } else if (PyObject_TypeCheck(value.ptr(), &PyProperty_Type)) {
                for (const char* accessor : {"fget", "fset", "fdel"}) function(value.attr(accessor));
            } else {
                function(value);
            }
        }
    }

  private:
    // Only the class's own functions: one taken over from elsewhere keeps its annotations.
    void function(py::handle f) {
        if (!PyFunction_Check(f.ptr())) return;
        std::string q = qx::str(f.attr("__qualname__"));
        if (q.compare(0, qualname_.size() + 1, qualname_ + ".") != 0) return;
        py::object annotations = steal(PyObject_GetAttr(f.ptr(), QX_NAME("__annotations__").ptr()));
        if (!PyDict_Check(annotations.ptr())) return;
        py::tuple items = steal(PySequence_Tuple(steal(PyDict_Items(annotations.ptr())).ptr()));
        for (py::handle item : items) {
            py::handle text = PyTuple_GET_ITEM(item.ptr(), 1);
            if (!PyUnicode_Check(text.ptr())) continue;
            std::string before = qx::utf8(text), after = rewrite(before);
            if (after != before) set_item(annotations, PyTuple_GET_ITEM(item.ptr(), 0), py::str(after));
        }
    }

    std::string rewrite(const std::string& text) {
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            unsigned char ch = static_cast<unsigned char>(text[i]);
            if (!(std::isalpha(ch) || ch == '_')) {
                out += text[i++];
                continue;
            }
            size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            std::string name = text.substr(i, end - i);
            bool attribute = i > 0 && text[i - 1] == '.';
            out += attribute ? name : qualified(name);
            i = end;
        }
        return out;
    }

    const std::string& qualified(const std::string& name) {
        auto it = known_.find(name);
        if (it != known_.end()) return it->second;
        std::string result = name;
        py::str key(name);
        if (!bound(globals_, key) && !bound(PyEval_GetBuiltins(), key)) {
            py::object nested = type_lookup(cls_, key);
            if (nested && PyType_Check(nested.ptr())) {
                std::string q = qx::str(nested.attr("__qualname__"));
                if (q.size() > name.size() && q.compare(q.size() - name.size() - 1, std::string::npos, "." + name) == 0)
                    result = qualname_ + "." + name;
            }
        }
        return known_.emplace(name, result).first->second;
    }

    static bool bound(py::handle dict, py::handle key) {
        if (PyDict_GetItemWithError(dict.ptr(), key.ptr())) return true;
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }

    py::handle cls_;
    const std::string& qualname_;
    py::handle globals_;
    std::unordered_map<std::string, std::string> known_;
};

}  // namespace

Class::Class(py::handle module, const char* name, py::tuple bases, py::handle metaclass)
    : module_(module), name_(name), qualname_(name), bases_(std::move(bases)) {
    metaclass_ = py::reinterpret_borrow<py::object>(metaclass ? metaclass : builtin_type());
}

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
    if (!setter) return typed_property(getter, nullptr, is_abstract);
    Fn declared{getter.name, "(self, value)", setter};
    return typed_property(getter, &declared, is_abstract);
}

Class& Class::property(const Fn& getter, const Fn& setter) { return typed_property(getter, &setter, false); }

Class& Class::typed_property(const Fn& getter, const Fn* setter, bool is_abstract) {
    py::object fget = make(getter);
    if (is_abstract) fget = abstract(fget);
    py::object fset = setter ? make(*setter) : py::none();
    py::object prop = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(
        fget, fset, py::none(), getter.doc ? py::object(py::str(getter.doc)) : py::none());
    return attr(getter.name, prop);
}

Class& Class::attr(const char* name, py::object value) {
    items_.append(py::make_tuple(name, std::move(value)));
    return *this;
}

py::object Class::enumeration(const char* name, py::handle kind,
                              const std::vector<std::pair<const char*, py::object>>& members, const char* doc) {
    py::object e = qx::enumeration(module_, name, kind, members, doc, qualname_ + "." + name);
    attr(name, e);
    return e;
}

Class& Class::nested(const char* name, py::object cls) { return attr(name, std::move(cls)); }

py::object Class::build() {
    py::str name(name_);
    py::object ns;
    if (py::hasattr(metaclass_, "__prepare__"))
        ns = metaclass_.attr("__prepare__")(name, bases_);
    else
        ns = py::dict();
    std::string mod = PyUnicode_Check(module_.ptr()) ? qx::str(module_) : qx::str(module_.attr("__name__"));
    ns["__module__"] = mod;
    ns["__qualname__"] = qualname_;
    for (auto item : items_) {
        auto pair = item.cast<py::tuple>();
        ns[pair[0]] = pair[1];
    }
    py::object cls = metaclass_(name, bases_, ns);
    NestedNames(cls, qualname_, module_namespace(module_)).apply();
    if (!nested_ && !PyUnicode_Check(module_.ptr())) module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object enumeration(py::handle module, const char* name, py::handle kind,
                       const std::vector<std::pair<const char*, py::object>>& members, const char* doc,
                       const std::string& qualname) {
    py::list items;
    for (auto& m : members) items.append(py::make_tuple(m.first, m.second));
    std::string mod = PyUnicode_Check(module.ptr()) ? qx::str(module) : qx::str(module.attr("__name__"));
    py::object e = kind(name, items, py::arg("module") = mod,
                        py::arg("qualname") = qualname.empty() ? std::string(name) : qualname);
    if (doc) e.attr("__doc__") = py::str(doc);
    if (qualname.empty() && !PyUnicode_Check(module.ptr())) module.attr(name) = e;
    return e;
}

void annotate_members(py::handle enumeration) {
    py::str quoted("'" + qx::str(enumeration.attr("__qualname__")) + "'");
    py::object names = steal(PyMapping_Keys(enumeration.attr("__members__").ptr()));
    py::dict annotations;
    for (py::handle name : py::iter(names)) annotations[name] = quoted;
    enumeration.attr("__annotations__") = annotations;
}

}  // namespace qx
