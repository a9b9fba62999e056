// HexmoorFileVersion: one version of a file in the Hexmoor cloud store, made a data class at load.
#include "module.h"

#include <initializer_list>

namespace hexmoor {

// Null until `init_file_version` has run; `HexmoorFile.get_latest_version` calls it to wrap the
// decoded answer.
py::handle HexmoorFileVersion_cls;

namespace {

// `_data` followed one key at a time; a missing key raises ValueError(message) from its KeyError.
py::object member(py::handle self, std::initializer_list<py::handle> path, const char* message) {
    // Starts at the whole answer and goes one level deeper per key, so the order of the keys in
    // `path` is the nesting order.
    py::object obj = self.attr(QX_NAME("_data"));
    for (py::handle key : path) {
        // The C call returns null with the Python error set, so the kind of error can be tested
        // before it is turned into a C++ exception.
        PyObject* next = PyObject_GetItem(obj.ptr(), key.ptr());
        if (!next) {
            py::error_already_set e;
            // Just a missing key gets the readable message. Other errors, such as a TypeError from
            // indexing None halfway down the path, go on unchanged.
            if (e.matches(PyExc_KeyError)) qx::raise_from(PyExc_ValueError, message, e);
            throw e;
        }
        // PyObject_GetItem returns a new reference, which `obj` takes over while it lets go of the
        // level above.
        obj = py::reinterpret_steal<py::object>(next);
    }
    return obj;
}

py::object urn(const qx::Self& p) {
    return member(p.self, {QX_NAME("data"), QX_NAME("id")}, "Could not obtain URN (id)");
}

py::object attributes(const qx::Self& p) {
    return member(p.self, {QX_NAME("data"), QX_NAME("attributes")}, "Could not obtain attributes");
}

py::object storage_url(const qx::Self& p) {
    return member(p.self,
                  {QX_NAME("data"), QX_NAME("relationships"), QX_NAME("storage"), QX_NAME("meta"), QX_NAME("link"),
                   QX_NAME("href")},
                  "Could not obtain storage URL");
}

// Works in two steps: ask the store for a signed address, then make a File from it. The second
// step is outside the try, so its errors are not turned into the ValueError of the first.
py::object get_file(const qx::Self& p) {
    py::object signed_url;
    try {
        signed_url = p.self.attr(QX_NAME("_request_signed_s3_url"))();
    } catch (py::error_already_set& e) {
        raise_value_error_from(e, "Request for a short-lived download URL from Hexmoor cloud storage failed");
    }
    return qx::lookup<"quenyx.core">("File").attr(QX_NAME("from_url"))(signed_url);
}

// Uses the token given when this version was fetched. A missing storage link raises the ValueError
// of `_storage_url` before a request is sent.
py::object request_signed_s3_url(const qx::Self& p) {
    py::object storage = p.self.attr(QX_NAME("_storage_url"));
    py::object answer = get_json(storage, "/signeds3download", p.self.attr(QX_NAME("_access_token")));
    return answer[py::handle(QX_NAME("url"))];
}

}  // namespace

void init_file_version(qx::Module& m) {
    py::handle dataclasses = qx::import<"dataclasses">();
    // The dataclass decorator makes its fields from these annotations, in this order.
    // `HexmoorFile.get_latest_version` passes token and data by position, so the order must stay.
    py::dict annotations;
    annotations["_access_token"] = "str";
    annotations["_data"] = "dict";

    // The `field` default must be on the class before the decorator runs; with repr off, the token
    // stays out of the object's repr.
    qx::Class c(m, "HexmoorFileVersion");
    c.doc(
         "::version(v14.25.0)\n\n"
         "One version of a file in the Hexmoor cloud store.\n\n"
         "Do not construct it yourself: it is returned by :meth:`HexmoorFile.get_latest_version`.")
        .attr("__annotations__", annotations)
        .attr("_access_token", dataclasses.attr("field")(py::arg("repr") = false))
        .property({"urn", "(self) -> str", urn, "The unique resource name (also called id) of this version."})
        .property(
            {"attributes", "(self) -> dict", attributes, "The attributes of this version, as the store gives them."})
        .def({"get_file", "(self) -> File", get_file,
              "Download the content of this version.\n\n:return: a File holding the content"})
        .property({"_storage_url", "(self) -> str", storage_url})
        .def({"_request_signed_s3_url", "(self) -> str", request_signed_s3_url,
              "Ask the store for a short-lived address from which the content is downloaded."});
    // The decorator needs the finished class, so it comes after `build`. It adds the constructor
    // that `get_latest_version` calls.
    py::object cls = dataclasses.attr("dataclass")(c.build());
    m.attr("HexmoorFileVersion") = cls;
    // The class is kept for the C++ side as well, since the variable is a bare handle that owns no
    // reference.
    HexmoorFileVersion_cls = qx::keep(cls);
}

}  // namespace hexmoor
