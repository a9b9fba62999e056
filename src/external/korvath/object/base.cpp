// KorvathObject: the abstract base of every model object, its identity and its record.
#include "module.h"
#include "qx_signatures.h"

namespace korvath {
namespace {

QX_SIGNATURE(InitParams, "(self, object_id: int, name: str)");
// Stores the two values under underscored names; the getters and serialize() read them back from
// there.
py::object init(const InitParams& p) {
    p.self.attr(QX_NAME("_object_id")) = p.object_id;
    p.self.attr(QX_NAME("_name")) = p.name;
    return py::none();
}

py::object object_id(const qx::Self& p) { return p.self.attr(QX_NAME("_object_id")); }
py::object name(const qx::Self& p) { return p.self.attr(QX_NAME("_name")); }

// Raises NotImplementedError without a message, so serialize() fails for a class that does not
// override it.
py::object serialize_properties(const qx::Self&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// {class name: {"object_id": ..., "name": ..., **self._serialize_properties()}}
py::object serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict inner;
    qx::set_item(inner, QX_NAME("object_id"), self.attr(QX_NAME("_object_id")));
    qx::set_item(inner, QX_NAME("name"), self.attr(QX_NAME("_name")));
    // The method is looked up on the instance, so a subclass's override supplies the fields.
    py::object own = self.attr(QX_NAME("_serialize_properties"))();
    // As with ** in Python, a repeated key takes the later value. An object without keys() gives
    // an AttributeError, which is turned into a TypeError: a returned 5 reports "'int' object is
    // not a mapping". Other errors pass through unchanged.
    if (PyDict_Update(inner.ptr(), own.ptr()) < 0) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        qx::raise(PyExc_TypeError,
                  "'" + qx::shown(py::type::handle_of(own).attr(QX_NAME("__name__"))) + "' object is not a mapping");
    }
    py::dict record;
    // The key is the name of the object's actual class, not of this base.
    record[self.attr(QX_NAME("__class__")).attr(QX_NAME("__name__"))] = inner;
    return record;
}

py::object property(qx::Module& m, const qx::Fn& getter) {
    static py::handle type = reinterpret_cast<PyObject*>(&PyProperty_Type);
    return type(qx::function(m, getter, std::string("KorvathObject.") + getter.name));
}

}  // namespace

void init_base(qx::Module& m) {
    py::object abc = m.attr("ABC");
    // The metaclass is taken from ABC itself, so Python refuses to instantiate a class whose
    // abstract method is not overridden.
    qx::Class c(m, "KorvathObject", py::make_tuple(abc), py::type::handle_of(abc));
    c.def({"__init__", init})
        .attr("object_id", property(m, {"object_id", "(self) -> int", object_id, "ID of the object in KORVATH."}))
        .attr("name", property(m, {"name", "(self) -> str", name, "Name of the object in KORVATH."}))
        .def_abstract({"_serialize_properties", "(self) -> dict", serialize_properties})
        .def({"_serialize", "(self) -> dict", serialize});
    declarations().attributes.add(c.build(), {"_object_id", "_name"});
    add_public("KorvathObject");
}

}  // namespace korvath
