// The builder of the declaration rows: a constructor that passes its leading arguments to the
// base constructor and keeps the others, and a `_serialize` that writes attributes under keys.
#include "module.h"

#include "declared.h"

#include <string>

namespace olvinder_objects {

namespace {

py::handle radians() {
    py::handle f = QX_ONCE(qx::lookup("math", "radians"));
    return f;
}

py::handle abstractmethod() {
    py::handle f = QX_ONCE(qx::lookup("abc", "abstractmethod"));
    return f;
}

py::handle abc_meta() {
    py::handle meta = QX_ONCE(qx::lookup("abc", "ABCMeta"));
    return meta;
}

// Constructor spec, bound: [class, base argument positions, base keyword names or None,
//                    ((position or -1, attribute, keep, fallback), ...), check capsule or None,
//                    position of self]; the positions in the signature, found by name when the
// row is built.
py::object init_body(qx::Args a) {
    declared::Call call(a);
    const qx::Args& params = call.params;
    PyObject* spec = call.bound.ptr();
    py::handle self = params[PyLong_AsSsize_t(PyList_GET_ITEM(spec, 5))];
    py::handle cls = PyList_GET_ITEM(spec, 0);
    PyObject* base = PyList_GET_ITEM(spec, 1);
    Py_ssize_t nbase = PyTuple_GET_SIZE(base);
    if (nbase) {
        py::object init = qx::super(cls, self).attr(QX_NAME("__init__"));
        PyObject* names = PyList_GET_ITEM(spec, 2);
        if (names == Py_None) {
            py::tuple args(nbase);
            for (Py_ssize_t i = 0; i < nbase; ++i) args[i] = params[PyLong_AsSsize_t(PyTuple_GET_ITEM(base, i))];
            qx::steal(PyObject_Call(init.ptr(), args.ptr(), nullptr));
        } else {
            py::dict kwargs;
            for (Py_ssize_t i = 0; i < nbase; ++i)
                qx::set_item(kwargs, PyTuple_GET_ITEM(names, i), params[PyLong_AsSsize_t(PyTuple_GET_ITEM(base, i))]);
            py::tuple none;
            qx::steal(PyObject_Call(init.ptr(), none.ptr(), kwargs.ptr()));
        }
    }
    PyObject* check = PyList_GET_ITEM(spec, 4);
    if (check != Py_None) (*static_cast<const qx::Body*>(PyCapsule_GetPointer(check, nullptr)))(params);
    PyObject* stores = PyList_GET_ITEM(spec, 3);
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(stores); i < n; ++i) {
        PyObject* s = PyTuple_GET_ITEM(stores, i);
        Py_ssize_t pos = PyLong_AsSsize_t(PyTuple_GET_ITEM(s, 0));
        auto how = static_cast<Keep>(PyLong_AsLong(PyTuple_GET_ITEM(s, 2)));
        py::object value;
        switch (how) {
            case Keep::Value:
                value = qx::borrow(params[pos]);
                break;
            case Keep::List:
                value = qx::steal(PySequence_List(params[pos].ptr()));
                break;
            case Keep::ListOrEmpty:
                value = qx::truthy(params[pos]) ? qx::steal(PySequence_List(params[pos].ptr())) : py::list();
                break;
            case Keep::OrNew:
                value = qx::truthy(params[pos]) ? qx::borrow(params[pos]) : qx::borrow(PyTuple_GET_ITEM(s, 3))();
                break;
            case Keep::NewList:
                value = py::list();
                break;
        }
        if (PyObject_SetAttr(self.ptr(), PyTuple_GET_ITEM(s, 1), value.ptr()) < 0) throw py::error_already_set();
    }
    return py::none();
}

// Serializer spec: [class, extends, ((key, attribute, write), ...)]
QX_PARAMS(SpecSelf, spec, self);
py::object serialize_body(const SpecSelf& p) {
    PyObject* spec = p.spec.ptr();
    py::handle self = p.self;
    py::object d = PyList_GET_ITEM(spec, 1) == Py_True ? base_dictionary(PyList_GET_ITEM(spec, 0), self) : py::dict();
    PyObject* keys = PyList_GET_ITEM(spec, 2);
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(keys); i < n; ++i) {
        PyObject* k = PyTuple_GET_ITEM(keys, i);
        py::object value = qx::steal(PyObject_GetAttr(self.ptr(), PyTuple_GET_ITEM(k, 1)));
        switch (static_cast<Write>(PyLong_AsLong(PyTuple_GET_ITEM(k, 2)))) {
            case Write::Always:
                break;
            case Write::NotNone:
                if (value.is_none()) continue;
                break;
            case Write::Truthy:
                if (!qx::truthy(value)) continue;
                break;
            case Write::DateText:
                if (value.is_none()) continue;
                value = value.attr(QX_NAME("strftime"))("%Y-%m-%d");
                break;
            case Write::Radians:
                if (value.is_none()) continue;
                value = radians()(value);
                break;
        }
        qx::set_item(d, PyTuple_GET_ITEM(k, 0), value);
    }
    return d;
}

// The attributes that the constructors of the module's rows store, by class.
declared::Attributes& stored_attributes() {
    static auto* attributes = new declared::Attributes();
    return *attributes;
}

}  // namespace

py::handle module_handle;

std::vector<Key> keys_of(const std::vector<Store>& stores, Write when) {
    std::vector<Key> keys;
    for (const Store& s : stores) {
        if (!s.param) continue;
        std::string key = s.param;
        if (key.back() == '_') key.pop_back();
        keys.push_back({key, s.attr, when});
    }
    return keys;
}

Builder::Builder(qx::Module& m, const Row& row)
    : m_(m),
      row_(row),
      cls_(
          m, row.name,
          [&] {
              py::tuple bases(row.bases.size());
              for (size_t i = 0; i < row.bases.size(); ++i) bases[i] = m.attr(row.bases[i]);
              return bases;
          }(),
          row.bases.empty() ? py::handle() : abc_meta()) {
    if (row.doc) cls_.doc(row.doc);
}

Builder& Builder::init() {
    if (!row_.init) return *this;
    qx::Defaults defaults;
    for (const Default& d : row_.defaults) {
        std::string path = d.member;
        size_t dot = path.find('.');
        defaults.emplace_back(d.name, m_.attr(path.substr(0, dot).c_str()).attr(path.substr(dot + 1).c_str()));
    }
    py::list spec;
    py::object f = qx::closure(m_, qx::Fn{"__init__", row_.init, init_body, row_.init_doc, defaults}, spec,
                               cls_.qualname() + ".__init__");
    declared::Row where(cls_);
    declared::Signature sig(where, "__init__", row_.init);
    qx::check_body(m_, cls_.qualname() + ".__init__", row_.check, row_.init, true);
    py::list base;
    py::list names;
    std::vector<std::string> keywords;
    if (static_cast<size_t>(row_.base_args) >= sig.names().size())
        where.refuse("__init__", "hands " + std::to_string(row_.base_args) +
                                     " parameters on to the base, which the signature lacks");
    for (int i = 0; i < row_.base_args; ++i) {
        base.append(i + 1);  // after self
        names.append(py::str(sig.names().at(i + 1)));
        keywords.push_back(sig.names().at(i + 1));
    }
    if (row_.base_args > 0) {
        py::handle first = m_.attr(row_.bases.at(0));
        if (row_.base_by_keyword)
            declared::check_base(where, first.attr("__init__"), 0, keywords);
        else
            declared::check_base(where, first.attr("__init__"), row_.base_args);
    }
    py::list stores;
    for (const Store& s : row_.stores) {
        Py_ssize_t pos = s.param ? sig.at(s.param, std::string("the store of '") + s.attr + "'") : -1;
        stored_.push_back(s.attr);
        py::object fallback = s.fallback ? py::object(m_.attr(s.fallback)) : py::none();
        stores.append(py::make_tuple(pos, py::reinterpret_steal<py::str>(PyUnicode_InternFromString(s.attr)),
                                     static_cast<int>(s.how), fallback));
    }
    spec.append(py::none());
    spec.append(py::tuple(base));
    spec.append(row_.base_by_keyword ? py::object(py::tuple(names)) : py::none());
    spec.append(py::tuple(stores));
    spec.append(row_.check ? qx::steal(PyCapsule_New(
                                 new qx::Body(row_.check), nullptr,
                                 [](PyObject* c) { delete static_cast<qx::Body*>(PyCapsule_GetPointer(c, nullptr)); }))
                           : py::none());
    spec.append(py::int_(sig["self"]));
    specs_.push_back(spec);
    cls_.attr("__init__", row_.abstract_init ? abstractmethod()(f) : f);
    return *this;
}

Builder& Builder::serialize() {
    if (!row_.serialize) return *this;
    py::list keys;
    for (const Key& k : row_.keys)
        keys.append(py::make_tuple(py::str(k.key), py::reinterpret_steal<py::str>(PyUnicode_InternFromString(k.attr)),
                                   static_cast<int>(k.when)));
    py::list spec;
    spec.append(py::none());
    spec.append(py::bool_(row_.extends));
    spec.append(py::tuple(keys));
    specs_.push_back(spec);
    cls_.attr("_serialize", qx::closure(m_, qx::Fn{"_serialize", "(self) -> dict", serialize_body}, spec,
                                        cls_.qualname() + "._serialize"));
    return *this;
}

py::handle Builder::build() {
    py::object cls = cls_.build();
    for (py::list& spec : specs_) spec[0] = cls;
    // What `_serialize` reads is stored by this constructor or a base's, or is an attribute.
    declared::Attributes& attributes = stored_attributes();
    attributes.add(cls, stored_);
    if (row_.serialize)
        for (const Key& k : row_.keys)
            attributes.require(declared::Row(cls_), "_serialize", cls, k.attr, "key '" + k.key + "'");
    return qx::keep(cls);
}

py::handle make(qx::Module& m, const Row& row) { return Builder(m, row).init().serialize().build(); }

py::object base_dictionary(py::handle cls, py::handle self) {
    py::object base = qx::super(cls, self).attr(QX_NAME("_serialize"))();
    return PyDict_Check(base.ptr()) ? qx::steal(PyDict_Copy(base.ptr())) : py::object(py::dict(base));
}

py::object reference_to(py::handle obj, const char* type_name) {
    return qx::borrow(ReferenceElement_cls)(obj.attr(QX_NAME("id")), type_name);
}

}  // namespace olvinder_objects
