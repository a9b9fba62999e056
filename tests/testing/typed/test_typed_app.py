"""An app's tests written with types: every public call, class and attribute of quenyx.testing
that an app's tests use, which mypy --strict and basedpyright check (tests/testing/test_typing.py)."""

from collections.abc import Callable
from typing import Any

import pytest
from pytest_httpserver import HTTPServer
from typed_app import TypedController, TypedForm

from quenyx.errors import ExecutionError
from quenyx.testing import (
    AddonError,
    AddonService,
    EvaluatedState,
    Platform,
    TemporaryStorage,
    WorkerQueue,
    default_params,
    describe,
    evaluate,
    run_button,
    run_view,
)


def test_the_calls() -> None:
    params = default_params(TypedForm, workspace_id=1, entity_id=1)
    params.geometry.size.length = 8.0
    description: list[dict[str, Any]] = describe(TypedForm, controller=TypedController)
    assert description[0]["name"] == "geometry"
    state: EvaluatedState = evaluate(TypedForm(), params, entity_id=2, entity_name="Beam", workspace_id=1)
    members: list[dict[str, Any]] = state.members
    failures: list[dict[str, Any]] = state.failures
    assert members[0]["name"] == "geometry" and failures == []
    assert state["geometry.size.width"]["options"]["max"] == 16.0
    assert state["geometry.loads.1.force"]["visible"] is True
    result: dict[str, Any] = run_view(TypedController, "results", params)
    assert result["data"][0]["value"] == 16.0


def test_a_worker_queue(quenyx_worker: Callable[..., WorkerQueue]) -> None:
    queue = quenyx_worker("generic")
    queue.succeed(files={"out.txt": b"done"})
    queue.polls = [404, ("SUCCESS", None)]
    queue.create_status, queue.create_body, queue.upload_status, queue.result_status = 200, None, 204, 200
    queue.upload_data = {"key": "abc", "policy": "xyz"}
    queue.install()
    assert queue.result == {"files": [{"filename": "out.txt", "body": "ZG9uZQ=="}]}
    assert run_button(TypedController, "run", default_params(TypedForm))["data"][0]["value"] == "done"
    uploads: list[bytes] = queue.uploads
    assert uploads and queue.requests()[0] == ("POST", "/api/jobs/generic/")
    assert queue.request_to("/upload/").method == "POST" and queue.upload_url.startswith("http://")
    assert (queue.queue, queue.job_id) == ("generic", 7) and queue.result_url.startswith(queue.url("/result/"))


def test_a_failing_worker(quenyx_platform: Platform, quenyx_clock: list[float]) -> None:
    quenyx_platform.worker("generic", job_id=3).fail("no licence").install()
    with pytest.raises(ExecutionError):
        run_button(TypedController, "run", default_params(TypedForm))
    assert all(wait >= 0 for wait in quenyx_clock)


def test_the_platform(quenyx_server: HTTPServer) -> None:
    with Platform(server=quenyx_server, token="t", workspace_id=1, entity_id=None,
                  entities=[{"id": 7, "name": "Beam", "entity_type": 3}], computations={"m": {"data": []}}) as platform:
        assert platform.seed(files=[{"id": 1, "filename": "a.txt", "content": b"a"}]) is platform
        assert platform.entities[7]["name"] == "Beam" and platform.files[1]["filename"] == "a.txt"
        assert (platform.token, platform.workspace_id, platform.entity_id) == ("t", 1, None)
        assert platform.url.endswith("/api/") and platform.requests == [] and platform.jobs == []
        assert platform.computations == {"m": {"data": []}} and not platform.workspaces and not platform.entity_types
        storage: TemporaryStorage = platform.storage()
        addon: AddonService = platform.addon({"fill/v1/jobs/": AddonError("TemplateError", "no template")})
        addon.answers["other/v1/jobs/"] = lambda body, storage: {"ok": True}
        assert addon.jobs == [] and addon.storage is storage and storage.slots == [] and storage.uploads == []
        assert storage.download_url(1) == platform.server.url_for("/download/slot-1")


def test_services_of_their_own(quenyx_clock: list[float]) -> None:
    with WorkerQueue("generic") as queue:
        queue.never().install()
        with pytest.raises(TimeoutError):
            run_button(TypedController, "run", default_params(TypedForm))
    with AddonService(answers={"fill/v1/jobs/": {}}) as addon:
        assert addon.answers == {"fill/v1/jobs/": {}}


def test_the_storage(quenyx_storage: TemporaryStorage, quenyx_addon: AddonService) -> None:
    geometry = run_view(TypedController, "model", default_params(TypedForm))["geometry"]
    assert geometry["geometry"] == quenyx_storage.download_url(1)
    content = quenyx_storage.content(geometry["geometry"])
    assert content is not None and content[:4] == b"glTF"
    quenyx_storage.write(geometry["geometry"], b"other")
    assert quenyx_storage.slot(geometry["geometry"])["content"] == b"other" and quenyx_addon.storage is quenyx_storage
    with TemporaryStorage(quenyx_storage.server) as own:
        assert own.slots == []
