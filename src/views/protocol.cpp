// The result protocol: _SubResult and _ViewResult, and what the result classes share.
#include "module.h"

namespace views {
namespace {

// Getter shared by _view_type_name and _sub_results of the base class, so a subclass that leaves
// one out fails when it is read. The Python error has to be set first, because the
// error_already_set constructor picks up the pending one.
py::object not_implemented_property(const qx::Self&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

QX_SIGNATURE(ViewResultInitParams, "(self, version: int) -> None");
py::object ViewResult_init(const ViewResultInitParams& p) {
    p.self.attr(QX_NAME("_version")) = p.version;
    return {};
}

QX_SIGNATURE(ViewResultValidateParams, "(self, summary: 'Summary', method_name: str) -> None");
py::object ViewResult_validate(const ViewResultValidateParams& p) {
    // Sub-results are checked in list order, and the first one that raises ends the loop, so later
    // ones are not reached.
    for (py::handle sub : p.self.attr(QX_NAME("_sub_results")))
        sub.attr(QX_NAME("_validate"))(p.summary, p.method_name);
    return {};
}

py::object ViewResult_serialize(const qx::Self& p) {
    py::dict out;
    for (py::handle sub : p.self.attr(QX_NAME("_sub_results"))) {
        py::object key = sub.attr(QX_NAME("_type"));
        // The sub-result's _type is the key, so of two sub-results with equal _type only the later
        // one's content stays in the dict.
        qx::set_item(out, key, sub.attr(QX_NAME("_serialize"))());
    }
    return out;
}

QX_SIGNATURE(SubResultValidateParams, "(self, summary: 'Summary', method_name: str) -> None");
// Does nothing, so that ViewResult_validate can call _validate on a sub-result that has no checks
// of its own.
py::object SubResult_validate(const SubResultValidateParams&) { return {}; }

}  // namespace

void init_protocol(qx::Module& m) {
    py::object abc = ns[QX_NAME("ABC")];
    // release() gives up ownership without dropping the reference, so the bare handle stays valid
    // for both class definitions below.
    py::handle abc_meta = qx::lookup<"abc">("ABCMeta").release();

    qx::Class sub(m, "_SubResult", py::make_tuple(ns[QX_NAME("_Result")], abc), abc_meta);
    sub.doc(
           "Each view result consists of a combination of sub-results, which allows different kinds of views to be\n"
           "put together from the same parts.")
        .def({"_validate", SubResult_validate, "Hook that enables validating the sub-result."});
    sub.build();

    qx::Class result(m, "_ViewResult", py::make_tuple(abc), abc_meta);
    result.doc("Base class of a view result; its subclasses consist of the visualization data results.")
        .def({"__init__", ViewResult_init})
        .property({"_view_type_name", "(self) -> str", not_implemented_property}, nullptr, true)
        .property({"_sub_results", "(self) -> List[_SubResult]", not_implemented_property}, nullptr, true)
        .def({"_validate", ViewResult_validate, "Calls the sub-result validation methods, when implemented."})
        .def({"_serialize", "(self) -> dict", ViewResult_serialize});
    result.build();
}

// Runs the __init__ that follows `cls` in the method resolution order of `self`. `cls` must be the
// class whose initializer is running, not the type of `self`: with a subclass instance the latter
// would find the same initializer again and recurse.
void init_version(py::handle cls, py::handle self) {
    py::object init = qx::super(cls, self).attr(QX_NAME("__init__"));
    py::handle names = QX_ONCE(py::make_tuple(QX_NAME("version")));
    py::int_ version(1);
    // The positional count passed below is 0, so this one entry is the value of the single name in
    // `names`.
    PyObject* args[] = {version.ptr()};
    qx::steal(PyObject_Vectorcall(init.ptr(), args, 0, names.ptr()));  // __init__(version=1)
}

// Follows Python's `with` statement around `body`: the result is the body's value, or None when
// __exit__ swallows the error.
py::object with_open(py::handle file, const std::function<py::object(py::handle)>& body) {
    py::object manager = file.attr(QX_NAME("open_binary"))();
    // `with` looks its special methods up on the type, not the instance, hence the manager is
    // passed explicitly as first argument. __exit__ is fetched before __enter__ runs, so a manager
    // lacking it fails before anything is opened.
    py::object type = qx::borrow(py::type::handle_of(manager));
    py::object exit = type.attr(QX_NAME("__exit__"));
    py::object reader = type.attr(QX_NAME("__enter__"))(manager);
    py::object value;
    auto leave = [&](py::error_already_set& e) {
        py::object tb = e.trace() ? qx::borrow(e.trace()) : py::none();
        return truthy(exit(manager, e.type(), e.value(), tb));
    };
    try {
        value = body(reader);
    } catch (py::error_already_set& e) {
        if (leave(e)) return py::none();
        throw;
    } catch (py::builtin_exception& b) {
        // pybind11's own exceptions, such as py::value_error, carry no Python error yet. It is set
        // here and picked up at once, so that __exit__ receives a real type and value.
        b.set_error();
        py::error_already_set e;
        if (leave(e)) return py::none();
        throw e;
    }
    // Stands outside the try block, so an error raised by this call is not handed to __exit__ a
    // second time.
    exit(manager, py::none(), py::none(), py::none());
    return value;
}

py::object upload(py::handle file, const char* file_name, const char* view_type) {
    return with_open(file, [&](py::handle reader) {
        py::object api = ns[QX_NAME("API")]();
        // A null view_type leaves the argument out of the call instead of passing None.
        if (view_type) return api.attr(QX_NAME("_upload_temporary_file"))(reader, file_name, view_type);
        return api.attr(QX_NAME("_upload_temporary_file"))(reader, file_name);
    });
}

py::list one(py::object part) {
    py::list out;
    out.append(std::move(part));
    return out;
}

py::list with_data(py::object part, py::handle self) {
    py::list out = one(std::move(part));
    out.append(ns[QX_NAME("_DataSubResult")](self.attr(QX_NAME("data"))));
    return out;
}

py::object unchanged(const UnchangedParams& p) { return qx::borrow(p.data); }

const char* const DESERIALIZE_SIGNATURE = "(data: dict, *, api: '_API', workspace_id: int) -> Any";

}  // namespace views
