"""Add-on jobs: posting, polling, results, errors and the time limit."""

import re

import pytest

from quenyx import errors
from quenyx.core import _Context, _get_requests_headers, _post_on_addon_endpoint

JOBS = "/api/addons/parsecptfile/v2/jobs/"
BODY = {"file_content": "#GEFID= 1, 1, 0", "options": [1, 2]}


def test_polls_until_success(platform, sent_requests, sent_json, no_sleep):
    platform.expect_ordered_request(JOBS, method="POST").respond_with_json({"id": 42, "status": "pending"}, status=201)
    platform.expect_ordered_request(JOBS + "42/", method="GET").respond_with_json({"id": 42, "status": "running"})
    platform.expect_ordered_request(JOBS + "42/", method="GET").respond_with_json(
        {"id": 42, "status": "success", "result": {"headers": {"name": "CPT 1"}, "columns": []}}
    )

    result = _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY, timeout=60)

    assert result == {"headers": {"name": "CPT 1"}, "columns": []}
    assert [(r.method, r.path) for r in sent_requests()] == [("POST", JOBS), ("GET", JOBS + "42/"), ("GET", JOBS + "42/")]
    assert sent_json() == [BODY, None, None]
    for request in sent_requests():
        for name, value in _get_requests_headers("job-token-123").items():
            assert request.headers[name] == value
    assert no_sleep == [1, 1]


def test_a_job_finished_at_once_is_not_polled(platform, sent_requests, no_sleep):
    platform.expect_request(JOBS, method="POST").respond_with_json({"id": 1, "status": "success", "result": {"a": 1}})
    assert _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY) == {"a": 1}
    assert len(sent_requests()) == 1
    assert no_sleep == []


def test_job_id_is_percent_encoded_in_the_poll_path(platform, sent_requests, no_sleep):
    platform.expect_request(JOBS, method="POST").respond_with_json({"id": "a/b?c", "status": "pending"})
    platform.expect_request(re.compile("^" + JOBS + ".+"), method="GET").respond_with_json(
        {"status": "success", "result": {}}
    )
    assert _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY) == {}
    assert sent_requests()[1].environ["RAW_URI"] == JOBS + "a%2Fb%3Fc/"


@pytest.mark.core_standin
@pytest.mark.parametrize("job_id", ["..", ".", ""])
def test_a_job_id_that_would_step_out_of_the_jobs_path_is_not_polled(platform, sent_requests, no_sleep, job_id):
    platform.expect_request(JOBS, method="POST").respond_with_json({"id": job_id, "status": "pending"})
    platform.expect_request(re.compile("/api/.*"), method="GET").respond_with_json({"status": "success", "result": {}})
    with pytest.raises(errors.InternalError, match="^The add-on service gave a job id that cannot be sent in a URL path$"):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY)
    assert [r.method for r in sent_requests()] == ["POST"]


MAPPING = {"ParsingError": errors.GEFParsingError, "NotImplementedError": NotImplementedError}


@pytest.mark.parametrize(
    "error, mapping, raised, message",
    [
        ({"type": "ParsingError", "message": "No data block"}, MAPPING, errors.GEFParsingError, "No data block"),
        ({"type": "NotImplementedError", "message": "Version 3"}, MAPPING, NotImplementedError, "Version 3"),
        ({"type": "ParsingError"}, MAPPING, errors.GEFParsingError, ""),
        ({"type": "KeyError", "message": "x"}, MAPPING, errors.InternalError, "The add-on job failed (KeyError): x"),
        ({"type": "ParsingError", "message": "x"}, None, errors.InternalError, "The add-on job failed (ParsingError): x"),
        (None, MAPPING, errors.InternalError, "The add-on job failed (None): "),
    ],
)
def test_job_errors(platform, no_sleep, error, mapping, raised, message):
    platform.expect_request(JOBS, method="POST").respond_with_json({"id": 5, "status": "pending"})
    platform.expect_request(JOBS + "5/", method="GET").respond_with_json({"status": "error", "error": error})
    with pytest.raises(raised) as caught:
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY, timeout=60, error_mapping=mapping)
    assert type(caught.value) is raised
    assert caught.value.args == (message,)


@pytest.mark.parametrize(
    "post_answer, poll_answer",
    [
        (("boom", 500), None),
        (("not found", 404), None),
        (("not json", 200), None),
        (([1, 2], 200), None),
        (({"id": 5}, 200), None),
        (({"status": "pending"}, 200), None),
        (({"id": 5, "status": "cancelled"}, 200), None),
        (({"id": 5, "status": "success"}, 200), None),
        (({"id": 5, "status": "success", "result": [1]}, 200), None),
        (({"id": 5, "status": "pending"}, 200), ("gone", 404)),
        (({"id": 5, "status": "pending"}, 200), ({"status": 3}, 200)),
    ],
)
def test_unexpected_answers_raise_internal_error(platform, no_sleep, post_answer, poll_answer):
    def respond(handler, answer):
        body, status = answer
        if isinstance(body, str):
            handler.respond_with_data(body, status=status)
        else:
            handler.respond_with_json(body, status=status)

    respond(platform.expect_request(JOBS, method="POST"), post_answer)
    if poll_answer:
        respond(platform.expect_request(JOBS + "5/", method="GET"), poll_answer)
    with pytest.raises(errors.InternalError):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY)


def test_time_out(platform, sent_requests, no_sleep):
    platform.expect_request(JOBS, method="POST").respond_with_json({"id": 9, "status": "pending"})
    platform.expect_request(JOBS + "9/", method="GET").respond_with_json({"id": 9, "status": "running"})
    with pytest.raises(TimeoutError, match="did not finish within 9.5 seconds"):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY, timeout=9.5)
    # The schedule 1, 1, 1, 2, 2, 3 is cut at the deadline; a poll follows every wait.
    assert no_sleep == [1, 1, 1, 2, 2, 2.5]
    assert len(sent_requests()) == 1 + len(no_sleep)


def test_needs_a_job_token(platform, sent_requests):
    _Context.job_token = None
    with pytest.raises(EnvironmentError, match="Token is not set"):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY)
    assert sent_requests() == []


def test_needs_the_platform_address():
    _Context.job_token = "job-token-123"
    with pytest.raises(EnvironmentError, match="Environment is not set"):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY)


@pytest.mark.core_standin
@pytest.mark.parametrize(
    "endpoint", ["", "/parsecptfile/v2/jobs/", "../jobs/", "a/../b/", "a/./b/", "http://other/jobs/", "a?b=1", "a#b", "a b/", 7]
)
def test_endpoint_must_be_a_plain_relative_path(platform, sent_requests, endpoint):
    with pytest.raises(ValueError):
        _post_on_addon_endpoint(endpoint, BODY)
    assert sent_requests() == []


@pytest.mark.core_standin
@pytest.mark.parametrize("timeout, error", [(0, ValueError), (-5, ValueError), (float("inf"), ValueError), ("60", TypeError)])
def test_invalid_timeout(platform, sent_requests, timeout, error):
    with pytest.raises(error):
        _post_on_addon_endpoint("parsecptfile/v2/jobs/", BODY, timeout=timeout)
    assert sent_requests() == []
