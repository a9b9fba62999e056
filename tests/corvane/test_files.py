"""Stored files, file-manager handles and the platform's temporary storage."""

import io

import pytest
import requests

from quenyx.core import _Context, File
from quenyx.corvane import API, FileResource, _FileResource

from .wire import JOB_HEADERS, headers_of, query, raw_path

NO_WORKSPACE = "^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"
PRIVILEGED_REFUSED = "^Can only use `privileged=True` within the context of the app\\.$"
FILE_ANSWER = {"scope": "entity", "entity_id": 7, "filename": "beam.ifc", "size": 12}


# ---- the file of an entity ---------------------------------------------------------------------


def test_entity_file_on_the_wire(api, platform, sent_requests, session_calls):
    download = platform.url_for("/storage/beam.ifc")
    platform.expect_request("/api/workspaces/1/entities/7/download/", method="GET").respond_with_json(
        {"temporary_download_url": download}
    )
    platform.expect_request("/storage/beam.ifc").respond_with_data(b"IFC content")
    file = api.get_entity_file(7)
    assert (file.source_type, file.source) == (File.SourceType.URL, download)
    (request,) = sent_requests()
    assert query(request) == {"privileged": ["false"]}
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]
    assert file.getvalue_binary() == b"IFC content"
    assert sent_requests()[1].headers.get("Authorization") is None  # the download carries no credentials


def test_entity_file_is_not_cached(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/7/download/").respond_with_json(
        {"temporary_download_url": "https://storage.test/f"}
    )
    api.get_entity_file(7, privileged=True)
    api.get_entity_file(7, privileged=True)
    assert [query(r) for r in sent_requests()] == [{"privileged": ["true"]}] * 2


@pytest.mark.parametrize("status", [204, 403, 404, 500])
def test_entity_without_file(api, platform, status):
    platform.expect_request("/api/workspaces/1/entities/7/download/").respond_with_json({}, status=status)
    with pytest.raises(ValueError, match=r"^Entity with id 7 does not have a file\.$"):
        api.get_entity_file(7)


def test_entity_file_answer_without_url(api, platform):
    platform.expect_request("/api/workspaces/1/entities/7/download/").respond_with_json({})
    with pytest.raises(KeyError, match="temporary_download_url"):
        api.get_entity_file(7)


@pytest.mark.parametrize(
    "in_job, token, args, error, message",
    [
        (False, "qnx_personal", {"entity_id": "x", "privileged": True}, ValueError, NO_WORKSPACE),
        (True, "qnx_personal", {"entity_id": "12", "privileged": True}, ValueError, PRIVILEGED_REFUSED),
        (True, None, {"entity_id": True}, TypeError, r"^Incorrect entity id 'True' \(must be integer\)$"),
        (True, None, {"entity_id": "12"}, TypeError, r"^Incorrect entity id '12' \(must be integer\)$"),
    ],
)
def test_entity_file_checks_in_order_before_sending(platform, in_job, token, args, error, message):
    if not in_job:
        _Context.workspace_id = None
    with pytest.raises(error, match=message):
        API(token=token).get_entity_file(**args)
    assert platform.log == []


# ---- file-manager files ------------------------------------------------------------------------


def test_file_resource_record(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/3/files/42/", method="GET").respond_with_json(FILE_ANSWER)
    record = api._get_file_resource(workspace_id=3, source_id=42)
    assert vars(record) == {"source_id": 42, "scope": "entity", "entity_id": 7, "filename": "beam.ifc"}
    (request,) = sent_requests()
    assert request.query_string == b"" and headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]


@pytest.mark.parametrize("status", [403, 404, 500])
def test_file_resource_failure(api, platform, status):
    platform.expect_request("/api/workspaces/3/files/42/").respond_with_json(FILE_ANSWER, status=status)
    with pytest.raises(FileNotFoundError, match=r"^Could not retrieve file\.$"):
        api._get_file_resource(workspace_id=3, source_id=42)


@pytest.mark.parametrize("missing", ["scope", "entity_id", "filename"])
def test_file_resource_record_needs_its_keys(missing):
    answer = dict(FILE_ANSWER)
    del answer[missing]
    with pytest.raises(KeyError, match=missing):
        _FileResource._from_json(42, answer)


def test_file_by_source_id_sends_nothing_and_carries_the_credentials(api, platform, sent_requests):
    file = api._get_file_by_source_id(workspace_id=3, source_id=999)
    assert platform.log == []
    assert file.source == platform.url_for("/api/workspaces/3/files/999/download/")
    platform.expect_request("/api/workspaces/3/files/999/download/").respond_with_data(b"data")
    assert file.getvalue_binary() == b"data"
    assert headers_of(sent_requests()[0], *JOB_HEADERS) == JOB_HEADERS


def test_file_by_source_id_needs_both_headers(api):
    del api._headers["User-Agent"]
    with pytest.raises(KeyError, match="User-Agent"):
        api._get_file_by_source_id(workspace_id=3, source_id=1)


def test_file_handle_reads_through_its_client(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/3/files/42/").respond_with_json(FILE_ANSWER)
    handle = FileResource(3, 42, api)
    assert platform.log == []
    first, second = handle.file, handle.file
    assert first is not second and first.source == second.source
    assert platform.log == []
    assert handle.filename == "beam.ifc" and handle.filename == "beam.ifc"
    assert len(sent_requests()) == 1  # the second read came from the answer cache


def test_file_handle_without_client_builds_a_default_one(platform, sent_requests):
    platform.expect_request("/api/workspaces/3/files/42/").respond_with_json(FILE_ANSWER)
    assert FileResource(3, 42).filename == "beam.ifc"
    assert headers_of(sent_requests()[0], *JOB_HEADERS) == JOB_HEADERS


def test_file_handle_outside_an_app_reports_the_client_error():
    with pytest.raises(EnvironmentError, match="Environment is not set"):
        FileResource(3, 42).file


def test_text_source_id_is_one_path_segment(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/3/files/1/download/").respond_with_json(FILE_ANSWER)
    FileResource(3, "1/download", api).filename
    assert raw_path(sent_requests()[0]) == "/api/workspaces/3/files/1%2Fdownload/"
    assert api._get_file_by_source_id(workspace_id="3?", source_id="../2").source.endswith(
        "/api/workspaces/3%3F/files/..%2F2/download/"
    )


# ---- temporary files ---------------------------------------------------------------------------


def temporary_answer(platform, **answer):
    return {
        "temporary_upload_url": platform.url_for("/upload/slot-1"),
        "temporary_download_url": "https://storage.test/slot-1",
        **answer,
    }


@pytest.mark.parametrize(
    "args, query_string, body",
    [
        ((), b"", {"file_name": ""}),
        (("page.html", "web"), b"view_type=web", {"file_name": "page.html"}),
        (("a.pdf", ""), b"view_type=", {"file_name": "a.pdf"}),
    ],
)
def test_temporary_file_urls(api, platform, sent_requests, sent_json, session_calls, args, query_string, body):
    fields = {"key": "k-1", "policy": "p"}
    platform.expect_request("/api/storage/temporary_file/", method="POST").respond_with_json(
        temporary_answer(platform, temporary_upload_kwargs={"data": fields})
    )
    urls = api._generate_temporary_file_urls(*args)
    assert urls == (platform.url_for("/upload/slot-1"), fields, "https://storage.test/slot-1")
    (request,) = sent_requests()
    assert request.query_string == query_string
    assert sent_json() == [body]
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "POST", 10)]


@pytest.mark.parametrize("answer", [{}, {"temporary_upload_kwargs": {}}])
def test_temporary_file_urls_without_form_fields(api, platform, answer):
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(temporary_answer(platform, **answer))
    assert api._generate_temporary_file_urls("a")[1] == {}


def test_view_type_stays_in_its_query_value(api, platform, sent_requests):
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(temporary_answer(platform))
    api._generate_temporary_file_urls("a", "web&x=1")
    assert query(sent_requests()[0]) == {"view_type": ["web&x=1"]}


@pytest.mark.parametrize("missing", ["temporary_upload_url", "temporary_download_url"])
def test_temporary_file_answer_needs_both_urls(api, platform, missing):
    answer = temporary_answer(platform)
    del answer[missing]
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(answer)
    with pytest.raises(KeyError, match=missing):
        api._generate_temporary_file_urls()


def test_upload(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(
        temporary_answer(platform, temporary_upload_kwargs={"data": {"key": "k-1"}})
    )
    platform.expect_request("/upload/slot-1", method="POST").respond_with_data("", status=204)
    url = api._upload_temporary_file(io.BytesIO(b"<html></html>"), "webview.html", "web")
    assert url == "https://storage.test/slot-1"
    generate, upload = sent_requests()
    assert generate.query_string == b"view_type=web"
    assert upload.headers.get("Authorization") is None
    assert upload.headers["User-Agent"] == "quenyx-python/0.1.0"
    assert upload.mimetype == "multipart/form-data"
    assert upload.form.to_dict() == {"key": "k-1"}
    assert upload.files["file"].read() == b"<html></html>"
    assert session_calls == [("retrying", "POST", 10), ("retrying", "POST", 10)]


def test_upload_of_a_runtime_file(api, platform, sent_requests):
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(temporary_answer(platform))
    platform.expect_request("/upload/slot-1").respond_with_data("")
    with File.from_data(b"pdf bytes").open_binary() as stream:
        api._upload_temporary_file(stream, "pdfview.pdf", "pdf")
    assert sent_requests()[1].files["file"].read() == b"pdf bytes"


@pytest.mark.parametrize("failing", ["generate", "upload"])
def test_upload_failures_raise_the_session_error(api, platform, sent_requests, failing):
    platform.expect_request("/api/storage/temporary_file/").respond_with_json(
        temporary_answer(platform), status=500 if failing == "generate" else 200
    )
    platform.expect_request("/upload/slot-1").respond_with_data("denied", status=403)
    with pytest.raises(requests.HTTPError):
        api._upload_temporary_file(io.BytesIO(b"x"))
    assert len(sent_requests()) == (1 if failing == "generate" else 2)
