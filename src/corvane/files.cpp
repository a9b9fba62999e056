// Files: the file of a file-type entity, the files of the file manager, and the platform's
// temporary storage.
#include "module.h"

namespace corvane {
namespace {}  // namespace

// Looks up files of entities and of the file manager, and puts new files into temporary storage.
// Lookups return Python objects built from a link or from the JSON answer, not the bytes of the
// file. An upload takes two requests: API_generate_temporary_file_urls obtains an upload link,
// form fields and a download link, then API_upload_temporary_file posts the file to the first and
// returns the last. Requests go through send with the retrying session, and each function checks
// the status before it uses the answer.
py::object API_get_entity_file(const APIGetEntityFileParams& p) {
    py::handle self = p.self, entity_id = p.entity_id, privileged = p.privileged;
    py::object workspace_id = workspace_or_context(p.workspace_id);
    check_privileged(self, privileged);
    // The exact check also refuses subclasses of int, so True is rejected rather than read as
    // entity 1.
    if (!PyLong_CheckExact(entity_id.ptr()))
        qx::raise(PyExc_TypeError, "Incorrect entity id '" + qx::shown(entity_id) + "' (must be integer)");

    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("params"), self.attr(QX_NAME("_privileged_query_params"))(privileged));
    std::string url = workspace_url(self, workspace_id, "entities", entity_id, "download/");
    py::object response = send(self, Session::retrying, QX_NAME("get"), url, std::move(kwargs));
    // Any other status returned by send ends here, a 204 as much as a 404, since only a 200 is
    // taken to carry the link.
    if (status_of(response) != 200)
        qx::raise(PyExc_ValueError, "Entity with id " + qx::shown(entity_id) + " does not have a file.");
    py::object download_url = response.attr(QX_NAME("json"))()[QX_NAME("temporary_download_url")];
    return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(download_url);
}

py::object API_get_file_resource(const APIGetFileResourceParams& p) {
    py::handle self = p.self;
    py::object response = send(self, Session::retrying, QX_NAME("get"),
                               workspace_url(self, p.workspace_id, "files", p.source_id), py::dict());
    if (status_of(response) != 200) qx::raise(PyExc_FileNotFoundError, "Could not retrieve file.");
    return ns[QX_NAME("_FileResource")].attr(QX_NAME("_from_json"))(p.source_id, response.attr(QX_NAME("json"))());
}

// Sends nothing; the File downloads.
py::object API_get_file_by_source_id(const APIGetFileBySourceIdParams& p) {
    py::handle self = p.self;
    py::object client_headers = self.attr(QX_NAME("_headers"));
    // Just these two client headers are copied, because the File makes its own request outside
    // send and still has to authenticate.
    py::dict headers;
    qx::set_item(headers, QX_NAME("User-Agent"), client_headers[QX_NAME("User-Agent")]);
    qx::set_item(headers, QX_NAME("Authorization"), client_headers[QX_NAME("Authorization")]);
    return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(
        workspace_url(self, p.workspace_id, "files", p.source_id, "download/"), py::arg("headers") = headers);
}

py::object API_generate_temporary_file_urls(const APIGenerateTemporaryFileUrlsParams& p) {
    py::handle self = p.self, file_name = p.file_name, view_type = p.view_type;
    // Nothing is inserted between the two parts, so host must already end with a slash.
    std::string url = qx::str(self.attr(QX_NAME("host"))) + "storage/temporary_file/";
    // An empty safe set makes quote escape the slash too: "a/b" is sent as "a%2Fb".
    if (!view_type.is_none())
        url += "?view_type=" + qx::str(qx::lookup<"urllib.parse">("quote")(py::str(view_type), py::arg("safe") = ""));

    py::dict body, kwargs;
    qx::set_item(body, QX_NAME("file_name"), file_name);
    qx::set_item(kwargs, QX_NAME("json"), std::move(body));
    py::object response = send(self, Session::retrying, QX_NAME("post"), url, std::move(kwargs));
    response.attr(QX_NAME("raise_for_status"))();

    py::object answer = response.attr(QX_NAME("json"))();
    py::object upload_url = answer[QX_NAME("temporary_upload_url")];
    // Either key may be absent, in which case the form fields are an empty dict; the two links are
    // required and raise KeyError.
    py::object fields = answer.attr(QX_NAME("get"))(py::handle(QX_NAME("temporary_upload_kwargs")), py::dict())
                            .attr(QX_NAME("get"))(py::handle(QX_NAME("data")), py::dict());
    // The order is a contract: API_upload_temporary_file reads these by index 0, 1 and 2.
    return py::make_tuple(upload_url, fields, answer[QX_NAME("temporary_download_url")]);
}

py::object API_upload_temporary_file(const APIUploadTemporaryFileParams& p) {
    py::handle self = p.self, file = p.file;
    py::object urls = self.attr(QX_NAME("_generate_temporary_file_urls"))(py::arg("file_name") = p.file_name,
                                                                          py::arg("view_type") = p.view_type);
    py::object upload_url = urls[py::int_(0)], fields = urls[py::int_(1)], download_url = urls[py::int_(2)];

    py::object encoder = ns[QX_NAME("_MultipartEncoder")](fields, file);
    py::dict headers;
    // The multipart boundary is part of this value, so it must come from the same encoder that is
    // sent as the body.
    qx::set_item(headers, QX_NAME("Content-Type"), encoder.attr(QX_NAME("content_type")));
    headers.attr(QX_NAME("update"))(ns[QX_NAME("_get_requests_user_agent_header")]());

    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("data"), encoder);
    qx::set_item(kwargs, QX_NAME("headers"), headers);
    // An error status raises here, so the caller never gets a download link for a rejected upload.
    send(self, Session::retrying, QX_NAME("post"), qx::str(upload_url), std::move(kwargs))
        .attr(QX_NAME("raise_for_status"))();
    return download_url;
}

}  // namespace corvane
