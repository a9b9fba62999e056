// Files: the file of a file-type entity, the files of the file manager, and the platform's
// temporary storage.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N_get("get"), N_post("post"), N_json("json"), N_params("params"), N_data("data"),
    N_host("host"), N__headers("_headers"), N_file_name("file_name"), N_content_type("content_type"),
    N_raise_for_status("raise_for_status"), N_temporary_download_url("temporary_download_url"),
    N_temporary_upload_url("temporary_upload_url"), N_temporary_upload_kwargs("temporary_upload_kwargs"),
    N_User_Agent("User-Agent"), N_Authorization("Authorization"), N__MultipartEncoder("_MultipartEncoder"),
    N__get_requests_user_agent_header("_get_requests_user_agent_header"),
    N__privileged_query_params("_privileged_query_params"),
    N__generate_temporary_file_urls("_generate_temporary_file_urls");

}  // namespace

// get_entity_file(self, entity_id, *, privileged=False, workspace_id=None)
py::object API_get_entity_file(qx::Args a) {
    py::handle self = a[0], entity_id = a[1], privileged = a[2];
    py::object workspace_id = workspace_or_context(a[3]);
    check_privileged(self, privileged);
    if (!PyLong_CheckExact(entity_id.ptr()))
        throw py::type_error("Incorrect entity id '" + qx::str(entity_id) + "' (must be integer)");

    py::dict kwargs;
    qx::set_item(kwargs, N_params, self.attr(N__privileged_query_params)(privileged));
    std::string url = workspace_url(self, workspace_id, "entities", entity_id, "download/");
    py::object response = send(self, Session::retrying, N_get, url, std::move(kwargs));
    if (status_of(response) != 200)
        throw py::value_error("Entity with id " + qx::str(entity_id) + " does not have a file.");
    py::object download_url = response.attr(N_json)()[N_temporary_download_url];
    return global(N_File).attr(N_from_url)(download_url);
}

// _get_file_resource(self, *, workspace_id, source_id)
py::object API_get_file_resource(qx::Args a) {
    py::handle self = a[0];
    py::object response = send(self, Session::retrying, N_get, workspace_url(self, a[1], "files", a[2]), py::dict());
    if (status_of(response) != 200) qx::raise(PyExc_FileNotFoundError, "Could not retrieve file.");
    return global(N__FileResource).attr("_from_json")(a[2], response.attr(N_json)());
}

// _get_file_by_source_id(self, *, workspace_id, source_id): sends nothing; the File downloads.
py::object API_get_file_by_source_id(qx::Args a) {
    py::handle self = a[0];
    py::object client_headers = self.attr(N__headers);
    py::dict headers;
    qx::set_item(headers, N_User_Agent, client_headers[N_User_Agent]);
    qx::set_item(headers, N_Authorization, client_headers[N_Authorization]);
    return global(N_File).attr(N_from_url)(workspace_url(self, a[1], "files", a[2], "download/"),
                                           py::arg("headers") = headers);
}

// _generate_temporary_file_urls(self, file_name="", view_type=None)
py::object API_generate_temporary_file_urls(qx::Args a) {
    py::handle self = a[0], file_name = a[1], view_type = a[2];
    std::string url = qx::str(self.attr(N_host)) + "storage/temporary_file/";
    if (!view_type.is_none()) url += "?view_type=" + segment(py::str(view_type));

    py::dict body, kwargs;
    qx::set_item(body, N_file_name, file_name);
    qx::set_item(kwargs, N_json, std::move(body));
    py::object response = send(self, Session::retrying, N_post, url, std::move(kwargs));
    response.attr(N_raise_for_status)();

    py::object answer = response.attr(N_json)();
    py::object upload_url = answer[N_temporary_upload_url];
    py::object fields = answer.attr(N_get)(py::handle(N_temporary_upload_kwargs), py::dict())
                            .attr(N_get)(py::handle(N_data), py::dict());
    return py::make_tuple(upload_url, fields, answer[N_temporary_download_url]);
}

// _upload_temporary_file(self, file, file_name="", view_type=None)
py::object API_upload_temporary_file(qx::Args a) {
    py::handle self = a[0], file = a[1];
    py::object urls =
        self.attr(N__generate_temporary_file_urls)(py::arg("file_name") = a[2], py::arg("view_type") = a[3]);
    py::object upload_url = urls[py::int_(0)], fields = urls[py::int_(1)], download_url = urls[py::int_(2)];

    py::object encoder = global(N__MultipartEncoder)(fields, file);
    py::dict headers;
    qx::set_item(headers, qx::Name("Content-Type"), encoder.attr(N_content_type));
    headers.attr("update")(global(N__get_requests_user_agent_header)());

    py::dict kwargs;
    qx::set_item(kwargs, N_data, encoder);
    qx::set_item(kwargs, N_headers, headers);
    send(self, Session::retrying, N_post, qx::str(upload_url), std::move(kwargs)).attr(N_raise_for_status)();
    return download_url;
}

}  // namespace corvane
