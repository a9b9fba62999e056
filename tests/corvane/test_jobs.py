"""Computation jobs: creation, state reads, polling and the rebuilt result."""

import logging

import pytest

from quenyx import corvane, parametrization
from quenyx.core import Color
from quenyx.corvane import API, Job
from quenyx.errors import ComputeError, InternalError, ResourceNotFoundError

from .wire import JOB_HEADERS, headers_of, raw_path

JOBS_PATH = "/api/workspaces/1/entities/7/jobs/"


class Doubled:
    """A result type: rebuilds its value doubled, remembering the context it got."""

    calls = []

    @staticmethod
    def _deserialize(data, *, api, workspace_id):
        Doubled.calls.append((data, api, workspace_id))
        return data * 2


class Tripled:
    @staticmethod
    def _deserialize(data, *, api, workspace_id):
        return data * 3


@pytest.fixture
def result_types(monkeypatch):
    Doubled.calls = []
    monkeypatch.setattr(corvane, "_get_view_result_types", lambda: {"data": Doubled, "both": Doubled})
    monkeypatch.setattr(corvane, "_get_button_result_types", lambda: {"button": Tripled, "both": Tripled})


def job_state(status, **extra):
    return {"status": status, **extra}


# ---- creation and state ------------------------------------------------------------------------


def test_job_creation_on_the_wire(api, platform, sent_requests, sent_json, session_calls):
    platform.expect_request(JOBS_PATH, method="POST").respond_with_json({"uid": "3f2a"}, status=201)
    job = api._create_entity_job(1, 7, "view", {"colour": Color(1, 2, 3)}, 30)
    assert isinstance(job, Job) and (job._api, job._workspace_id, job.id) == (api, 1, "3f2a")
    assert repr(job) == "Job(id=3f2a)"
    body = sent_json()[0]
    assert list(body) == ["params", "method_name", "timeout"]
    assert body == {"params": {"colour": {"r": 1, "g": 2, "b": 3}}, "method_name": "view", "timeout": 30}
    assert sent_requests()[0].query_string == b""
    assert headers_of(sent_requests()[0], *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("plain", "POST", 10)]


@pytest.mark.parametrize("timeout", [None, 0])
def test_no_timeout_member_without_a_timeout(api, platform, sent_json, timeout):
    platform.expect_request(JOBS_PATH).respond_with_json({"uid": 1}, status=201)
    api._create_entity_job(workspace_id=1, entity_id=7, method_name="view", params={}, timeout=timeout)
    assert sent_json() == [{"params": {}, "method_name": "view"}]


@pytest.mark.parametrize(
    "status, answer, detail",
    [
        (400, {"detail": "No such method"}, "No such method"),
        (500, {"other": 1}, "None"),
        (200, {"uid": 1}, "None"),
        (502, "<html>Bad gateway</html>", "<html>Bad gateway</html>"),
        (503, "", ""),
        (400, '["not", "an", "object"]', '["not", "an", "object"]'),
    ],
)
def test_refused_creation(api, platform, status, answer, detail):
    handler = platform.expect_request(JOBS_PATH)
    if isinstance(answer, str):
        handler.respond_with_data(answer, status=status, content_type="text/html")
    else:
        handler.respond_with_json(answer, status=status)
    with pytest.raises(ComputeError) as caught:
        api._create_entity_job(1, 7, "view", {})
    assert caught.value.args == (f"Computation job could not be created (details: {detail})",)


def test_job_state(api, platform, session_calls):
    platform.expect_request("/api/jobs/3f2a/", method="GET").respond_with_json(job_state("running", extra=[1]))
    assert api._get_job("3f2a") == {"status": "running", "extra": [1]}
    assert api._get_job("3f2a") == {"status": "running", "extra": [1]}  # never cached
    assert session_calls == [("plain", "GET", 10), ("plain", "GET", 10)]


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, ResourceNotFoundError, "Could not obtain job with id 3f2a, or you do not have permission to access"),
        (404, ResourceNotFoundError, "Could not obtain job with id 3f2a, or you do not have permission to access"),
        (500, InternalError, None),
    ],
)
def test_job_state_failures(api, platform, status, error, message):
    platform.expect_request("/api/jobs/3f2a/").respond_with_json({}, status=status)
    with pytest.raises(error) as caught:
        api._get_job("3f2a")
    assert caught.value.args == ((message,) if message else ())


def test_job_id_is_one_path_segment(api, platform, sent_requests):
    platform.expect_request("/api/jobs/../x/").respond_with_json({})
    api._get_job("../x")
    assert raw_path(sent_requests()[0]) == "/api/jobs/..%2Fx/"


# ---- waiting for the result --------------------------------------------------------------------


def test_polls_until_success(api, platform, no_sleep, caplog, result_types):
    platform.expect_ordered_request("/api/jobs/9/").respond_with_json(job_state("running", message={"message": "a"}))
    platform.expect_ordered_request("/api/jobs/9/").respond_with_json(job_state("queued", message={}))
    platform.expect_ordered_request("/api/jobs/9/").respond_with_json(job_state("success", result={"data": 21}))
    with caplog.at_level(logging.INFO, logger="quenyx.corvane"):
        assert Job(api, 1, 9).get_result() == {"data": 42}
    assert no_sleep == [1, 1]
    lines = [r.getMessage() for r in caplog.records if r.name == "quenyx.corvane"]
    assert lines == [
        "Job not yet finished, waiting 1 seconds to retry... (message: a)",
        "Job not yet finished, waiting 1 seconds to retry... (message: None)",
    ]
    assert Doubled.calls == [(21, api, 1)]


def test_first_success_returns_at_once(api, platform, no_sleep, result_types):
    platform.expect_request("/api/jobs/9/").respond_with_json(job_state("success", result={}))
    assert Job(api, 1, 9).get_result() == {}
    assert no_sleep == [] and Doubled.calls == []


def test_stops_at_the_time_limit(api, platform, no_sleep, sent_requests):
    platform.expect_request("/api/jobs/9/").respond_with_json(job_state("running", message={}))
    with pytest.raises(TimeoutError, match="^Computation timed out$"):
        Job(api, 1, 9).get_result(timeout=5)
    assert no_sleep == [1, 1, 1, 2] and len(sent_requests()) == 4


def test_zero_timeout_sends_no_poll(api, platform):
    with pytest.raises(TimeoutError, match="^Computation timed out$"):
        Job(api, 1, 9).get_result(timeout=0)
    assert platform.log == []


@pytest.mark.parametrize(
    "state, message",
    [
        (job_state("cancelled"), "Computation was cancelled"),
        (job_state("failed", error={"type": "ValueError", "message": "bad input"}),
         "Computation failed with an error (type: ValueError, details: bad input)"),
    ],
)
def test_failed_or_cancelled_job(api, platform, no_sleep, state, message):
    platform.expect_request("/api/jobs/9/").respond_with_json(state)
    with pytest.raises(ComputeError) as caught:
        Job(api, 1, 9).get_result()
    assert caught.value.args == (message,) and no_sleep == []


def test_polling_schedule_is_asked_at_call_time(api, platform, no_sleep, monkeypatch):
    asked = []

    def schedule(minimum_interval):
        asked.append(minimum_interval)
        return iter([0.25, 0.5, 7])

    monkeypatch.setattr(corvane, "_get_wait_times_for_stepwise_polling", schedule)
    platform.expect_request("/api/jobs/9/").respond_with_json(job_state("running", message={}))
    with pytest.raises(StopIteration):
        Job(api, 1, 9).get_result(timeout=100)
    assert asked == [1.0] and no_sleep == [0.25, 0.5, 7]


def test_parse_result_joins_the_tables(api, result_types):
    job = Job(api, 3, "x")
    assert job._parse_result({"button": 2, "both": 1, "data": 5}) == {"button": 6, "both": 3, "data": 10}
    assert list(job._parse_result({"data": 1, "button": 1})) == ["data", "button"]
    with pytest.raises(KeyError):
        job._parse_result({"unknown": 1})
    with pytest.raises(AttributeError):
        job._parse_result(None)


def test_job_equality(api):
    other = API(token="other")
    assert Job(api, 1, 9) == Job(other, 2, 9)
    assert Job(api, 1, 9) != Job(api, 1, 8)
    assert Job(api, 1, "9") != "9" and Job(api, 1, 9).__eq__(9) is NotImplemented
    with pytest.raises(TypeError):
        hash(Job(api, 1, 9))


# ---- entity_compute ----------------------------------------------------------------------------


@pytest.mark.parametrize("timeout, sent, waits", [(None, None, 7), (0, None, 7), (30, 30, 9)])
def test_compute_waits_as_long_as_the_job_may_run(api, platform, sent_json, no_sleep, timeout, sent, waits):
    platform.expect_request(JOBS_PATH).respond_with_json({"uid": 9}, status=201)
    platform.expect_request("/api/jobs/9/").respond_with_json(job_state("running", message={}))
    with pytest.raises(TimeoutError):
        api.entity_compute(workspace_id=1, entity_id=7, method_name="view", params={}, timeout=timeout)
    assert sent_json()[0].get("timeout") == sent
    assert len(no_sleep) == waits  # the last wait ends at 15 seconds (1+1+1+2+2+3+5) or 36 (... +8+13)


def test_compute_from_a_handle_and_a_workspace(api, platform, no_sleep, result_types, sent_requests):
    from quenyx.corvane import Workspace

    from .wire import workspace_answer

    platform.expect_request("/api/workspaces/3/entities/7/jobs/").respond_with_json({"uid": 9}, status=201)
    platform.expect_request("/api/jobs/9/").respond_with_json(job_state("success", result={"data": 1}))
    assert api.get_entity(7, workspace_id=3).compute("view", params={"a": 1}) == {"data": 2}
    workspace = Workspace._from_json(api, workspace_answer(3, is_archived=True))
    assert workspace.entity_compute(entity_id=7, method_name="view", params={}) == {"data": 2}
    assert [r.path for r in sent_requests()].count("/api/workspaces/3/entities/7/jobs/") == 2


def test_compute_takes_keywords_only(api):
    with pytest.raises(TypeError):
        api.entity_compute(1, entity_id=7, method_name="view", params={})


def test_compute_serializes_through_the_form_module(api, platform, sent_json, monkeypatch):
    monkeypatch.setattr(parametrization, "_serialize_params", lambda params: {"n": len(params)})
    platform.expect_request(JOBS_PATH).respond_with_json({}, status=400)
    with pytest.raises(ComputeError):
        api.entity_compute(workspace_id=1, entity_id=7, method_name="view", params={"a": 1, "b": 2})
    assert sent_json() == [{"params": {"n": 2}, "method_name": "view"}]


def test_parse_result_leaves_the_runtime_tables_alone(api, monkeypatch):
    views, buttons = {"data": Doubled}, {"data": Tripled}
    monkeypatch.setattr(corvane, "_get_view_result_types", lambda: views)
    monkeypatch.setattr(corvane, "_get_button_result_types", lambda: buttons)
    assert Job(api, 1, 9)._parse_result({"data": 1}) == {"data": 3}
    assert views == {"data": Doubled}
