// HexmoorFile: a reference to a file in the Hexmoor cloud store, by its URL.
#include "module.h"
#include "qx_signatures.h"

namespace hexmoor {
namespace {

QX_SIGNATURE(InitParams, "(self, url: str) -> None");
// Sends nothing. None in `_latest_version` means that the version has not been fetched yet.
py::object init(const InitParams& p) {
    p.self.attr(QX_NAME("_url")) = p.url;
    p.self.attr(QX_NAME("_latest_version")) = py::none();
    return py::none();
}

py::object url(const qx::Self& p) { return p.self.attr(QX_NAME("_url")); }

QX_SIGNATURE(GetLatestVersionParams, "(self, access_token: str) -> HexmoorFileVersion");
// Once a version is kept it is returned without a look at `access_token`, so a later call with
// another token still gets the version object that holds the first one.
py::object get_latest_version(const GetLatestVersionParams& p) {
    py::handle self = p.self;
    py::object cached = self.attr(QX_NAME("_latest_version"));
    if (!cached.is_none()) return cached;
    py::object data;
    try {
        // Called through the object, so an override in a subclass is used. An ordinary exception
        // becomes a ValueError that names the URL, with the first exception as its cause.
        data = self.attr(QX_NAME("_request_latest_version"))(p.access_token);
    } catch (py::error_already_set& e) {
        std::string message =
            "Request to Hexmoor cloud storage on URL " + qx::str(self.attr(QX_NAME("_url"))) + " failed";
        raise_value_error_from(e, message.c_str());
    }
    py::object version = HexmoorFileVersion_cls(p.access_token, data);
    // Stored only after the request and the constructor have succeeded, so a failed call leaves
    // None and the next one asks again.
    self.attr(QX_NAME("_latest_version")) = version;
    return version;
}

QX_SIGNATURE(RequestLatestVersionParams, "(self, access_token: str) -> dict");
py::object request_latest_version(const RequestLatestVersionParams& p) {
    return get_json(p.self.attr(QX_NAME("_url")), "/tip", p.access_token);
}

}  // namespace

void init_file(qx::Module& m) {
    qx::Class c(m, "HexmoorFile");
    c.doc(
         "::version(v14.25.0)\n\n"
         "A file in the Hexmoor cloud store, given by its URL.\n\n"
         "Its latest version is asked for once and then kept by this object.")
        .def({"__init__", init, ":param url: the URL of the file on the cloud store"})
        .property({"url", "(self) -> str", url, "The URL of the file on the cloud store."})
        .def({"get_latest_version", get_latest_version,
              "The latest version of the file; asked for on the first call only.\n\n"
              ":param access_token: the cloud store token that gives access to the file"})
        .def({"_request_latest_version", request_latest_version,
              "Send the latest-version request and return the decoded answer."});
    c.build();
}

}  // namespace hexmoor
