"""The beam app's tests, run as the platform runs it: quenyx.testing's calls and stand-ins."""

import base64
import json

import pytest

from app import BeamController, BeamForm
from quenyx.errors import ExecutionError, UserError
from quenyx.testing import default_params, evaluate, run_button, run_view


@pytest.fixture
def params():
    return default_params(BeamForm)


def test_the_form_evaluates_without_failures(params):
    params.geometry.length = 8.0
    state = evaluate(BeamForm, params)
    assert state.failures == []
    assert state["loads.points.0.position"]["options"]["max"] == 8.0  # a load stays on the beam


def test_results_hold_weight_and_largest_moment(params):
    data = {item["key"]: item["value"] for item in run_view(BeamController, "results", params)["data"]}
    assert data == {"weight": pytest.approx(471.0), "moment": pytest.approx(13.333)}


def test_moments_table(params):
    table = run_view(BeamController, "moments", params)["table"]
    assert [header["title"] for header in table["column_headers"]] == ["position (m)", "moment (kNm)"]
    assert [row[1]["value"] for row in table["data"]] == [0.0, 10.0, 13.333, 10.0, 5.0, 0.0]


def test_model_is_uploaded_with_a_label_per_load(params, quenyx_storage):
    params.loads.points.append({"position": 5.0, "force": 4.0})  # the view reads it as the platform sends it
    geometry = run_view(BeamController, "model", params)["geometry"]
    assert geometry["geometry"] == quenyx_storage.download_url(1)
    assert quenyx_storage.uploads[0][:4] == b"glTF"
    assert [label["text"] for label in geometry["labels"]] == [("10.0 kN",), ("4.0 kN",)]


def test_the_check_runs_on_the_worker(params, quenyx_worker):
    queue = quenyx_worker("python").succeed(files={"deflection.txt": b"1.234"}).install()
    assert run_button(BeamController, "check_deflection", params) is None  # within the limit: nothing to say
    sent = json.loads(queue.uploads[0])
    assert sent["output_filenames"] == ["deflection.txt"]
    (loads,) = sent["files"]
    assert loads["filename"] == "loads.json"
    assert json.loads(base64.b64decode(loads["body"])) == {"length": 6, "points": [[2.0, 10.0]]}


def test_a_deflection_past_the_limit_is_the_users_message(params, quenyx_worker):
    quenyx_worker("python").succeed(files={"deflection.txt": b"30.5"}).install()
    with pytest.raises(UserError, match=r"^The deflection of 30.5 mm exceeds the limit of 24.0 mm \(span / 250\)$"):
        run_button(BeamController, "check_deflection", params)


def test_a_failed_check_reaches_the_app(params, quenyx_worker):
    quenyx_worker("python").fail("script crashed").install()
    with pytest.raises(ExecutionError):
        run_button(BeamController, "check_deflection", params)
