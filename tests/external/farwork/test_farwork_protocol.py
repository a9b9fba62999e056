"""The worker job protocol of Farwork.execute against a loopback platform."""

import json
import logging
import re

import pytest

from quenyx.core import _Context
from quenyx.errors import ExecutionError, LicenseError
from quenyx.external.farwork import Farwork, _JobContent, _StreamedDict


class Analysis(Farwork):
    def __init__(self, queue="generic"):
        super().__init__(queue, 1)
        self.built = 0

    def _generate_job_content(self):
        self.built += 1
        return _JobContent(a="\u00e9")


class StreamedAnalysis(Analysis):
    _multipart_job_content = True

    def _write_job_content(self, w):
        w.write('"a": 1')


class ExplainingAnalysis(Analysis):
    def _handle_execution_error(self, message):
        if message == "no licence":
            raise LicenseError("mine")


def test_a_job_runs_through_create_upload_start_poll_and_result(worker, no_sleep, caplog):
    job = worker("generic", job_id=42)
    job.polls = [404, 404, ("SUCCESS", None)]
    job.result = {"value": [1, 2]}
    job.install()
    analysis = Analysis()
    with caplog.at_level(logging.INFO, logger="quenyx.external.farwork"):
        assert analysis.execute(timeout=60) is None
    assert analysis._result_content == {"value": [1, 2]}
    assert job.requests() == [
        ("POST", "/api/jobs/generic/"), ("POST", "/upload/"), ("POST", "/api/jobs/generic/42/start/"),
        ("GET", "/api/jobs/generic/42"), ("GET", "/api/jobs/generic/42"), ("GET", "/api/jobs/generic/42"),
        ("GET", "/result/doc.json")]
    for request, _ in job.server.log:
        with_token = request.path.startswith("/api/")
        assert (request.headers.get("Authorization") == "Bearer job-token-123") == with_token
        assert request.headers["User-Agent"].startswith("quenyx-python/")
    assert json.loads(job.request_to("/api/jobs/generic/").get_data()) == {}
    upload = job.request_to("/upload/")
    assert upload.form.to_dict() == {"key": "abc", "policy": "xyz"}
    assert upload.files["file"].read() == b'{"a": "\\u00e9", "version": 1, "execution_timeout": 60}'
    assert no_sleep == [0.5, 1, 1]
    assert [r.getMessage() for r in caplog.records if r.name == "quenyx.external.farwork"] == [
        "External analysis not yet finished, waiting 1 seconds to retry...",
        "External analysis not yet finished, waiting 1 seconds to retry...",
        "External analysis completed successfully, returning results"]


def test_every_request_has_a_timeout_of_ten_seconds_on_its_session(worker, session_calls):
    worker("generic").install()
    Analysis().execute()
    assert session_calls == [("plain", "POST", 10), ("retrying", "POST", 10), ("retrying", "POST", 10),
                     ("retrying", "GET", 10), ("retrying", "GET", 10)]


def test_streamed_content_is_uploaded_as_its_bytes(worker):
    job = worker("generic").install()
    StreamedAnalysis().execute(timeout=25)
    upload = job.request_to("/upload/")
    assert upload.headers["Content-Type"].startswith("multipart/form-data; boundary=")
    assert upload.form.to_dict() == {"key": "abc", "policy": "xyz"}
    assert upload.files["file"].read() == b'{"a": 1, "version": 1, "execution_timeout": 25}'


@pytest.mark.parametrize("job_id, segment", [
    ("a/b?c", "a%2Fb%3Fc"), ("#f", "%23f"), ("%2e%2e", "%252e%252e"), ("../x", "..%2Fx"), ("1.5", "1.5"),
])
def test_the_job_id_is_one_path_segment(worker, job_id, segment):
    job = worker("generic", job_id=job_id)
    job.install()
    job.server.expect_request(re.compile("/api/jobs/generic/.+/start/"), method="POST").respond_with_data("")
    job.server.expect_request(re.compile("/api/jobs/generic/.+"), method="GET").respond_with_json(
        {"status": "SUCCESS", "message": None, "result_url": job.result_url})
    Analysis().execute()
    raw = [r.environ["REQUEST_URI"] for r, _ in job.server.log]
    assert raw[2:4] == [f"/api/jobs/generic/{segment}/start/", f"/api/jobs/generic/{segment}"]


@pytest.mark.parametrize("job_id", ["..", ".", "...", ""])
def test_a_job_id_that_would_step_out_of_the_job_path_is_refused(worker, job_id):
    job = worker("generic", job_id=job_id).install()
    analysis = Analysis()
    with pytest.raises(ValueError, match="^'.*' cannot be sent as a segment of a URL path"):
        analysis.execute()
    assert job.requests() == [("POST", "/api/jobs/generic/")]
    assert analysis.built == 0


@pytest.mark.parametrize("queue, segment", [("a/b", "a%2Fb"), ("q?x=1", "q%3Fx%3D1"), ("..", None), ("", None)])
def test_the_queue_name_is_one_path_segment(worker, queue, segment):
    job = worker(queue).install()
    if segment is None:
        with pytest.raises(ValueError, match="^'.*' cannot be sent as a segment of a URL path"):
            Analysis(queue).execute()
        assert job.requests() == []
        return
    Analysis(queue).execute()
    raw = [r.environ["REQUEST_URI"] for r, _ in job.server.log]
    assert [raw[0], *raw[2:4]] == [f"/api/jobs/{segment}/", f"/api/jobs/{segment}/7/start/", f"/api/jobs/{segment}/7"]


def test_without_job_token_nothing_is_sent(worker):
    job = worker("generic").install()
    _Context.job_token = None
    analysis = Analysis()
    with pytest.raises(EnvironmentError, match="^Job token is not initialized$"):
        analysis.execute()
    assert job.requests() == [] and analysis.built == 0


@pytest.mark.parametrize(
    "status, body, message",
    [(404, {"detail": "No worker for queue"}, "No worker for queue"),
     (500, {"detail": "x"}, "External program is not accessible"),
     (201, {}, "External program is not accessible")],
)
def test_create_failures(worker, status, body, message):
    job = worker("generic")
    job.create_status, job.create_body = status, body
    job.install()
    analysis = Analysis()
    with pytest.raises(ConnectionError) as info:
        analysis.execute()
    assert str(info.value) == message
    assert job.requests() == [("POST", "/api/jobs/generic/")] and analysis.built == 0


def test_upload_failure_starts_nothing(worker):
    job = worker("generic")
    job.upload_status = 200
    job.install()
    with pytest.raises(ValueError, match=r"^Sending job to external program has failed\.$"):
        Analysis().execute()
    assert job.requests() == [("POST", "/api/jobs/generic/"), ("POST", "/upload/")]


@pytest.mark.parametrize("code", [500, 401])
def test_unexpected_poll_answer(worker, code):
    job = worker("generic")
    job.polls = [404, code, ("SUCCESS", None)]
    job.install()
    with pytest.raises(ValueError, match="^Unexpected error$"):
        Analysis().execute()
    assert job.requests().count(("GET", "/api/jobs/generic/7")) == 2


@pytest.mark.parametrize("timeout, message", [(0, "0"), (-1.5, "-1.5")])
def test_timeout_before_the_first_poll(worker, no_sleep, timeout, message):
    job = worker("generic").install()
    with pytest.raises(TimeoutError) as info:
        Analysis().execute(timeout=timeout)
    assert str(info.value) == f"Timeout: external analysis has taken longer than {message} seconds"
    assert no_sleep == [0.5]
    assert ("GET", "/api/jobs/generic/7") not in job.requests()


def test_timeout_after_waits(worker, no_sleep):
    job = worker("generic")
    job.polls = [404] * 10
    job.install()
    with pytest.raises(TimeoutError, match="longer than 4 seconds$"):
        Analysis().execute(timeout=4)
    assert no_sleep == [0.5, 1, 1, 1, 2]


@pytest.mark.parametrize(
    "cls, status, message, error, text",
    [
        (Analysis, "FAILURE", "Remove files error 2", ExecutionError, "Error removing files, please check worker permissions"),
        (Analysis, "CONTENT_VERSION_NOT_SUPPORTED_ERROR", "Error creating directory", ExecutionError,
         "Error creating directory, please check worker permissions"),
        (ExplainingAnalysis, "CONTENT_VERSION_NOT_SUPPORTED_ERROR", "no licence", ExecutionError,
         "Current worker version does not support the feature you are requesting on 'ExplainingAnalysis'. "
         "Please contact QUENYX to receive the latest worker."),
        (ExplainingAnalysis, "FAILURE", "no licence", LicenseError, "mine"),
        (ExplainingAnalysis, "success", "other", ExecutionError, "Something went wrong during the execution."),
        (Analysis, "FAILURE", None, ExecutionError, "Something went wrong during the execution."),
    ],
)
def test_failed_jobs_keep_the_former_result(worker, cls, status, message, error, text):
    job = worker("generic")
    job.polls = [(status, message)]
    job.install()
    analysis = cls()
    analysis._result_content = {"former": True}
    with pytest.raises(error) as info:
        analysis.execute()
    assert type(info.value) is error and str(info.value) == text
    assert analysis._result_content == {"former": True}
    assert ("GET", "/result/doc.json") not in job.requests()


def test_result_download_failure(worker):
    job = worker("generic")
    job.result_status = 403
    job.install()
    with pytest.raises(ValueError, match="^Result can not be obtained$"):
        Analysis().execute()


def test_upload_is_replaceable_through_the_instance(worker):
    job = worker("generic").install()
    seen = []

    class Recording(Analysis):
        def _upload_job_content(self, **kwargs):
            seen.append(kwargs)

    Recording().execute()
    assert seen == [{"upload_url": job.upload_url, "upload_data": {"key": "abc", "policy": "xyz"},
                     "job_content": {"a": "\u00e9", "version": 1, "execution_timeout": 25}}]
    assert ("POST", "/upload/") not in job.requests()


def test_documentation():
    assert Farwork.execute.__doc__.startswith("Run method to start an external analysis using a QUENYX worker.\n")
    assert "- ExecutionError if the external program cannot execute with the provided inputs" in Farwork.execute.__doc__
    assert Farwork._handle_generic_error.__doc__ == "Error mapping applicable for all workers."


@pytest.mark.parametrize("queue", ["korvath", "olvinder"])
def test_large_result_queues_keep_a_streamed_dictionary(worker, queue):
    job = worker(queue)
    job.result = {"name": "run", "out": "aGVsbG8="}
    job.install()
    analysis = Analysis(queue)
    analysis.execute()
    result = analysis._result_content
    assert isinstance(result, _StreamedDict)
    assert job.requests().count(("GET", "/result/doc.json")) == 1
    assert "Authorization" not in job.request_to("/result/doc.json").headers
    assert result["name"] == "run"
    assert analysis._get_result("out", as_file=True).getvalue_binary() == b"hello"
    assert analysis._get_result("out", as_file=False, base64_decode=False).read() == b"hello"
    assert analysis._get_result("missing", as_file=True) is None
    with pytest.raises(KeyError):
        analysis._get_result("missing", as_file=False)
    assert analysis._get_result("out", as_file=True, base64_decode=False).getvalue_binary() == b"aGVsbG8="
