"""The platform's stand-ins of quenyx.testing, driven through the kit as an app drives it."""

import importlib.metadata
import os
import subprocess
import sys
import textwrap

import pytest
import requests

from quenyx.core import Color, File, _Context, _post_on_addon_endpoint
from quenyx.corvane import API
from quenyx.errors import ComputeError, EntityNotFoundError, ExecutionError, GEFParsingError, InternalError, UserError
from quenyx.external.generic import GenericAnalysis
from quenyx.external.python import PythonAnalysis
from quenyx.geometry import Line, Point
from quenyx.external.yorbel import YorbelAnalysis
from quenyx.parametrization import ActionButton, ColorField, NumberField, OutputField, Parametrization, Section
from quenyx.testing import (AddonError, AddonService, Platform, TemporaryStorage, WorkerQueue, evaluate, run_button,
                            run_view)
from quenyx.views import DataView, GeometryResult


class BeamForm(Parametrization):
    size = Section("Size")
    size.length = NumberField("Length")
    colour = ColorField("Colour")


SEED = dict(
    workspaces=[{"id": 1, "name": "Bridges"}, {"id": 2, "name": "Old", "is_archived": True}],
    entity_types=[{"id": 3, "class_name": "Beam", "form": BeamForm}, {"id": 4, "class_name": "Folder"}],
    entities=[
        {"id": 1, "name": "Project", "entity_type": 4},
        {"id": 7, "name": "Beam 7", "entity_type": 3, "parent": 1,
         "params": {"size": {"length": 6.0}, "colour": Color(20, 90, 200)}},
        {"id": 8, "name": "Beam 8", "entity_type": 3, "parent": 1, "file": b"drawing"},
        {"id": 9, "name": "Elsewhere", "entity_type": 4, "workspace": 2},
    ],
    files=[{"id": 30, "filename": "soil.gef", "content": b"#GEFID= 1, 1, 0"}],
    computations={"weight": {"data": [{"label": "W", "value": 1}]},
                  "broken": {"status": "failed", "error": {"type": "ValueError", "message": "no"}}},
)


@pytest.fixture
def seeded(quenyx_platform):
    return quenyx_platform.seed(**SEED)


def test_entities_read_with_their_params_decoded(seeded):
    beam = API().get_entity(7)
    assert (beam.name, beam.entity_type.name) == ("Beam 7", "Beam")
    params = beam.last_saved_params
    assert params.colour == Color(20, 90, 200) and params.size.length == 6.0
    assert beam.parent().name == "Project"
    assert [child.name for child in API().get_entity(1).children()] == ["Beam 7", "Beam 8"]
    assert [sibling.id for sibling in beam.siblings()] == [8]
    assert API().get_entity(8).get_file().getvalue_binary() == b"drawing"
    with pytest.raises(ValueError, match="does not have a file"):
        API().get_entity_file(7)
    with pytest.raises(EntityNotFoundError):
        API().get_entity(9).name  # in another workspace


def test_lists_are_paged_and_filtered(seeded):
    roots = API().get_root_entities()
    assert [entity.name for entity in roots] == ["Project"]
    assert [entity.name for entity in API().get_entities_by_type("Beam")] == ["Beam 7", "Beam 8"]
    assert [entity_type.name for entity_type in API().get_entity_types()] == ["Beam", "Folder"]
    personal = API(token="qnx_personal-access-token")
    assert [workspace.name for workspace in personal.get_workspaces()] == ["Bridges"]
    assert [workspace.name for workspace in personal.get_workspaces(include_archived=True)] == ["Bridges", "Old"]
    pages = [request.args.get("offset") for request in seeded.requests if request.path == "/api/workspaces/"]
    assert pages and set(pages) == {"0"}


def test_writes_change_what_later_reads_see(seeded):
    api = API()
    child = api.create_child_entity(1, "Beam", "Beam 10", params={"size": {"length": 2.0}})
    assert child.last_saved_params.size.length == 2.0
    api.set_entity_params(child.id, {"size": {"length": 3.0}, "colour": Color(1, 2, 3)})
    api.rename_entity(child.id, "Beam ten")
    assert seeded.entities[child.id]["name"] == "Beam ten"
    assert seeded.entities[child.id]["params"] == {"size": {"length": 3.0}, "colour": {"r": 1, "g": 2, "b": 3}}
    api.delete_entity(child.id)
    assert child.id not in seeded.entities


def test_computation_jobs_by_method(seeded, quenyx_clock):
    api = API()
    assert api.entity_compute(workspace_id=1, entity_id=7, method_name="weight", params={"a": 1}) is not None
    with pytest.raises(ComputeError, match="type: ValueError, details: no"):
        api.entity_compute(workspace_id=1, entity_id=7, method_name="broken", params={})
    with pytest.raises(ComputeError, match="could not be created"):
        api.entity_compute(workspace_id=1, entity_id=7, method_name="unknown", params={})
    assert [job["method_name"] for job in seeded.jobs] == ["weight", "broken", "unknown"]
    assert seeded.jobs[0]["params"] == {"a": 1}


def test_file_manager_files(seeded):
    api = API()
    assert api._get_file_resource(workspace_id=1, source_id=30).filename == "soil.gef"
    assert api._get_file_by_source_id(workspace_id=1, source_id=30).getvalue_binary() == b"#GEFID= 1, 1, 0"


def test_unseeded_paths_stay_free_for_own_answers(quenyx_platform):
    quenyx_platform.server.expect_request("/api/workspaces/1/entities/5/").respond_with_json(
        {"id": 5, "name": "Own", "entity_type": 1, "entity_type_name": "T"})
    assert API().get_entity(5).name == "Own"


def test_as_a_context_manager_it_sets_and_restores_the_job():
    assert "QUENYX_API_ENDPOINT" not in os.environ
    with Platform(token="t-1", workspace_id=4, entity_id=2, entities=[
            {"id": 2, "name": "Mine", "entity_type": 1, "workspace": 4}]) as platform:
        assert platform.url.startswith("http://127.0.0.1:") and os.environ["QUENYX_API_ENDPOINT"] == platform.url
        assert (_Context.job_token, _Context.workspace_id, _Context.entity_id) == ("t-1", 4, 2)
        assert API().get_entity(2).name == "Mine"
        assert platform.requests[0].headers["Authorization"] == "Bearer t-1"
        url = platform.url
    assert "QUENYX_API_ENDPOINT" not in os.environ and _Context.job_token is None
    with pytest.raises(requests.ConnectionError):
        requests.get(url, timeout=5)


def test_each_service_alone_runs_a_platform_of_its_own(quenyx_clock):
    with WorkerQueue("python") as queue:
        queue.succeed(files={"out.txt": b"alone"}).install()
        analysis = script_analysis()
        analysis.execute(timeout=60)
        assert _Context.job_token == "job-token"
    assert analysis.get_output_file("out.txt").getvalue_binary() == b"alone" and _Context.job_token is None
    with AddonService(answers={"fill/v1/jobs/": {"done": True}}) as addon:
        assert _post_on_addon_endpoint("fill/v1/jobs/", {"a": 1}) == {"done": True}
        assert addon.jobs == [("fill/v1/jobs/", {"a": 1})] and addon.storage.slots == []
    with TemporaryStorage() as storage:
        reserved = requests.post(storage.server.url_for("/api/storage/temporary_file/"), json={"file_name": "a"},
                                 timeout=5)
        assert reserved.json()["temporary_download_url"] == storage.download_url(1)
    assert "QUENYX_API_ENDPOINT" not in os.environ


# ---- worker jobs -----------------------------------------------------------------------------


def script_analysis():
    return PythonAnalysis(script=File.from_data(b"print(1)"), files=[("in.txt", File.from_data(b"in"))],
                          output_filenames=["out.txt"])


def test_a_worker_answers_with_files_and_keeps_the_upload(quenyx_worker):
    queue = quenyx_worker("python").succeed(files={"out.txt": b"result"}).install()
    analysis = script_analysis()
    analysis.execute(timeout=60)
    assert analysis.get_output_file("out.txt").getvalue_binary() == b"result"
    assert b"print(1)" not in queue.uploads[0] and queue.requests()[0] == ("POST", "/api/jobs/python/")
    assert queue.uploads == [queue.request_to("/upload/").files["file"].read()]


def test_two_queues_answer_each_their_own(quenyx_worker):
    queues = [quenyx_worker(name).succeed(files={"out.txt": name.encode()}).install() for name in ("yorbel", "python")]
    analyses = [YorbelAnalysis(script=File.from_data(b"y"), output_filenames=["out.txt"]), script_analysis()]
    for analysis in analyses:
        analysis.execute(timeout=60)
    assert [analysis.get_output_file("out.txt").getvalue_binary() for analysis in analyses] == [b"yorbel", b"python"]
    assert [len(queue.uploads) for queue in queues] == [1, 1]


@pytest.mark.parametrize("setup, error, message", [
    (lambda queue: queue.fail("no licence"), ExecutionError, None),
    (lambda queue: queue.never(), TimeoutError, None),
])
def test_a_worker_fails_or_never_ends(quenyx_worker, quenyx_clock, setup, error, message):
    setup(quenyx_worker("python")).install()
    with pytest.raises(error, match=message):
        script_analysis().execute(timeout=30)


def generic_analysis():
    return GenericAnalysis(files=[("in.txt", File.from_data(b"x"))], executable_key="k", output_filenames=["o.txt"])


@pytest.mark.parametrize("polls", [[404], []])
def test_a_queue_whose_answers_run_out_says_so(quenyx_clock, polls):
    with pytest.raises(ValueError) as caught:
        with WorkerQueue("generic") as queue:
            queue.polls = polls
            queue.install()
            generic_analysis().execute(timeout=5)
    assert type(caught.value) is ValueError and str(caught.value) == "Unexpected error"  # the kit's error
    note = (f"quenyx.testing: the worker queue 'generic' ran out of answers to polls (polls = {polls!r}) and was "
            f"polled again: add answers (404 while the job runs, then (\"SUCCESS\", None) or a failure), or call "
            f"never() for a job that does not end")
    assert caught.value.__notes__ == [note]


# ---- notes on what the platform could not answer ---------------------------------------------


def no_queue(platform):
    generic_analysis().execute(timeout=5)


def other_queue(platform):
    platform.worker("python").install()
    platform.worker("yorbel").install()
    generic_analysis().execute(timeout=5)


def no_storage(platform):
    GeometryResult(Line(Point(0, 0, 0), Point(1, 0, 0)))._serialize()


def no_addon(platform):
    _post_on_addon_endpoint("classifycpt/v2/jobs/", {})


def addon_not_answered(platform):
    platform.addon()
    _post_on_addon_endpoint("classifycpt/v2/jobs/", {})


def not_seeded(platform):
    API().get_entity(5).name


@pytest.mark.parametrize("run, error, note", [
    (no_queue, ConnectionError("External program is not accessible"),
     "the platform stand-in has no worker queue 'generic' (it has no queue installed): install it with "
     "quenyx_worker('generic').install(), or platform.worker('generic').install()"),
    (other_queue, ConnectionError("External program is not accessible"),
     "the platform stand-in has no worker queue 'generic' (its queues: 'python', 'yorbel'): install it with "
     "quenyx_worker('generic').install(), or platform.worker('generic').install()"),
    (no_storage, requests.HTTPError,
     "the platform stand-in has no temporary storage, to which the kit uploads the files of a view's result "
     "(geometry, web pages, PDF, IFC) and the documents of add-on jobs: ask for the quenyx_storage fixture, or call "
     "platform.storage()"),
    (no_addon, InternalError,
     "the platform stand-in has no add-on service for the job 'classifycpt/v2/jobs/': ask for the quenyx_addon "
     "fixture and set quenyx_addon.answers['classifycpt/v2/jobs/'], or call platform.addon({'classifycpt/v2/jobs/': "
     "...})"),
    (addon_not_answered, InternalError,
     "the add-on service has no answer for the job 'classifycpt/v2/jobs/': set "
     "quenyx_addon.answers['classifycpt/v2/jobs/'] (AddonService.answers)"),
    (not_seeded, Exception,
     "the platform stand-in has no answer for GET /api/workspaces/1/entities/5/: seed it (platform.seed(...)) or "
     "answer it on the server (quenyx_server.expect_request)"),
])
def test_an_error_leaving_the_platform_names_what_it_could_not_answer(quenyx_clock, run, error, note):
    expected = error if isinstance(error, type) else type(error)
    with pytest.raises(expected) as caught:
        with Platform() as platform:
            run(platform)
    if not isinstance(error, type):
        assert type(caught.value) is type(error) and caught.value.args == error.args  # the kit's error as it was
    assert caught.value.__notes__ == ["quenyx.testing: " + note]


class CheckForm(Parametrization):
    check = ActionButton("Check", method="check")


class CheckController:
    parametrization = CheckForm

    def check(self, params, **kwargs):
        generic_analysis().execute(timeout=5)


def test_each_note_is_added_once():
    with pytest.raises(ConnectionError) as caught:
        with Platform():
            run_button(CheckController, "check", {})  # the error passes the button's run, then the platform
    assert len(caught.value.__notes__) == 1


# ---- the notes name what the failing call met, not what an earlier one met --------------------


def the_app_refuses():
    raise UserError("The beam is too long")


def the_script_runs():
    script_analysis().execute(timeout=5)  # queue 'python': not installed


class LaterForm(Parametrization):
    check = ActionButton("Check", method="check")
    script = ActionButton("Script", method="script")
    refuse = ActionButton("Refuse", method="refuse")


class LaterController:
    parametrization = LaterForm

    def check(self, params, **kwargs):
        generic_analysis().execute(timeout=5)

    def script(self, params, **kwargs):
        the_script_runs()

    def refuse(self, params, **kwargs):
        the_app_refuses()

    @DataView("Script")
    def script_view(self, params, **kwargs):
        the_script_runs()

    @DataView("Refusing")
    def refusing_view(self, params, **kwargs):
        the_app_refuses()


def form_evaluating(run):
    """A form whose evaluation runs ``run`` first (an app's override of the platform's entry point)."""

    class Form(Parametrization):
        x = NumberField("X")

        def _generate(self, *args, **kwargs):
            run()
            return super()._generate(*args, **kwargs)

    return Form


def put_right(platform):
    with pytest.raises(ConnectionError):
        generic_analysis().execute(timeout=5)  # the test's own code, then it installs the queue
    platform.worker("generic").install()


def an_earlier_call(platform):
    with pytest.raises(ConnectionError):
        run_button(LaterController, "check", {})  # left as it was


def checked(params, **kwargs):
    generic_analysis().execute(timeout=5)


class CheckedForm(Parametrization):
    checked = OutputField("Checked", value=checked)


def an_earlier_evaluation(platform):
    assert len(evaluate(CheckedForm, {}).failures) == 1  # the callback's error is the state's, not raised


# Per entry point: a failing call that meets the missing queue 'python', and one that fails on its own.
FAILING = {
    "run_button": (lambda: run_button(LaterController, "script", {}),
                   lambda: run_button(LaterController, "refuse", {})),
    "run_view": (lambda: run_view(LaterController, "script_view", {}),
                 lambda: run_view(LaterController, "refusing_view", {})),
    "evaluate": (lambda: evaluate(form_evaluating(the_script_runs), {}),
                 lambda: evaluate(form_evaluating(the_app_refuses), {})),
    "the test's own code": (the_script_runs, the_app_refuses),
}


@pytest.mark.parametrize("earlier, queues", [(put_right, "its queues: 'generic'"),
                                             (an_earlier_call, "it has no queue installed"),
                                             (an_earlier_evaluation, "it has no queue installed")])
@pytest.mark.parametrize("entry", FAILING)
@pytest.mark.parametrize("meets", [True, False])
def test_an_error_is_noted_with_what_its_call_met(quenyx_clock, earlier, queues, entry, meets):
    expected = ConnectionError if meets else UserError
    with pytest.raises(expected) as caught:
        with Platform() as platform:
            earlier(platform)
            FAILING[entry][0 if meets else 1]()
    note = (f"quenyx.testing: the platform stand-in has no worker queue 'python' ({queues}): install it with "
            f"quenyx_worker('python').install(), or platform.worker('python').install()")
    assert getattr(caught.value, "__notes__", []) == ([note] if meets else [])


def test_a_platform_on_a_shared_server_notes_nothing_of_what_came_before_it(quenyx_server, quenyx_clock):
    with pytest.raises(ConnectionError) as first:
        with Platform(server=quenyx_server):
            generic_analysis().execute(timeout=5)
    with pytest.raises(UserError) as second:
        with Platform(server=quenyx_server):
            the_app_refuses()
    assert len(first.value.__notes__) == 1 and not hasattr(second.value, "__notes__")


# ---- add-on jobs and temporary storage -------------------------------------------------------


def test_the_addon_service_answers_per_job_kind(quenyx_addon):
    quenyx_addon.answers["parsecptfile/v2/jobs/"] = {"headers": {}}
    quenyx_addon.answers["classify/v1/jobs/"] = lambda body, storage: {"echo": body["x"]}
    quenyx_addon.answers["broken/v1/jobs/"] = AddonError("GEFParsingError", "bad file")
    assert _post_on_addon_endpoint("parsecptfile/v2/jobs/", {"file": "x"}) == {"headers": {}}
    assert _post_on_addon_endpoint("classify/v1/jobs/", {"x": 3}) == {"echo": 3}
    with pytest.raises(GEFParsingError, match="^bad file$"):
        _post_on_addon_endpoint("broken/v1/jobs/", {}, error_mapping={"GEFParsingError": GEFParsingError})
    with pytest.raises(InternalError, match=r"NotSeeded.*no answer for other/v1/jobs/: set "
                                            r"quenyx_addon.answers\['other/v1/jobs/'\]"):
        _post_on_addon_endpoint("other/v1/jobs/", {})
    assert quenyx_addon.jobs == [("parsecptfile/v2/jobs/", {"file": "x"}), ("classify/v1/jobs/", {"x": 3}),
                                 ("broken/v1/jobs/", {}), ("other/v1/jobs/", {})]


def test_the_storage_keeps_and_serves_uploads(quenyx_storage, quenyx_addon):
    quenyx_addon.answers["fill/v1/jobs/"] = lambda body, storage: storage.write(body["out"], b"filled") or {}
    url = quenyx_storage.server.url_for("/api/storage/temporary_file/")
    reserved = requests.post(url, json={"file_name": "in.docx"}, timeout=5).json()
    requests.post(reserved["temporary_upload_url"], data=reserved["temporary_upload_kwargs"]["data"],
                  files={"file": b"template"}, timeout=5)
    assert requests.get(reserved["temporary_download_url"], timeout=5).content == b"template"
    assert quenyx_storage.slots[0] == {"body": {"file_name": "in.docx"}, "query": b"", "form": {"key": "k-1"},
                                       "content": b"template"}
    _post_on_addon_endpoint("fill/v1/jobs/", {"out": reserved["temporary_download_url"]})
    assert quenyx_storage.content(reserved["temporary_download_url"]) == b"filled"


# ---- the plugin ------------------------------------------------------------------------------


def test_the_plugin_loads_nothing_until_asked():
    code = ("import sys, quenyx.testing.plugin; "
            "print(sorted(m for m in sys.modules if m.startswith(('quenyx.', 'werkzeug', 'pytest_httpserver', "
            "'munch', 'numpy'))))")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['quenyx.testing', 'quenyx.testing.plugin']"


APP_TESTS = """
import pytest

from quenyx.core import File, _post_on_addon_endpoint
from quenyx.corvane import API
from quenyx.errors import InternalError, UserError
from quenyx.external.python import PythonAnalysis


def analysis():
    return PythonAnalysis(script=File.from_data(b"print(1)"), output_filenames=["out.txt"])


def test_outside_a_platform():
    analysis().execute(timeout=5)


def test_rest_outside_a_platform():
    API().get_entity(1)


def test_an_app_error_from_the_kits(quenyx_platform):
    try:
        analysis().execute(timeout=5)
    except ConnectionError as error:
        raise UserError("The check could not run") from error


def test_an_app_error_from_an_addon_job(quenyx_addon):
    try:
        _post_on_addon_endpoint("classifycpt/v2/jobs/", {})
    except InternalError:
        raise UserError("The classification failed") from None


def test_installed(quenyx_worker):
    quenyx_worker("python").install()
    analysis().execute(timeout=5)


def test_after_a_request_put_right(quenyx_worker):
    with pytest.raises(ConnectionError):
        analysis().execute(timeout=5)
    quenyx_worker("python").install()
    raise UserError("The app's own error")


@pytest.fixture
def looked_up(quenyx_platform):
    try:
        API().get_entity(5)  # not seeded
    except Exception:
        pass


def test_after_a_fixture_met_a_request(looked_up):
    raise UserError("After the fixture")
"""


def run_python(args, cwd):
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120, cwd=cwd,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def test_the_plugin_adds_the_notes_to_an_error_that_leaves_a_test(tmp_path):
    (tmp_path / "test_app.py").write_text(APP_TESTS)
    # The plugin comes by its entry point where the kit is installed; from the source tree, by -p.
    installed = any(entry.name == "quenyx" for entry in importlib.metadata.entry_points(group="pytest11"))
    plugin = [] if installed else ["-p", "quenyx.testing.plugin"]
    done = run_python(["-m", "pytest", "-q", "-p", "no:cacheprovider", *plugin, "test_app.py"], tmp_path)
    lines = [line[4:] for line in done.stdout.splitlines() if line.startswith("E   ")]
    assert "6 failed, 1 passed" in done.stdout, done.stdout + done.stderr
    assert lines == [
        "OSError: Job token is not initialized",
        "quenyx.testing: a worker analysis runs outside a platform, which gives the job its token: ask for the "
        "quenyx_worker fixture and install the analysis's queue (quenyx_worker('python').install()), or run inside "
        "`with WorkerQueue('python') as queue: queue.install()`",
        "OSError: Environment is not set",
        "quenyx.testing: no platform is running, so the kit's REST client has no address (QUENYX_API_ENDPOINT): ask "
        "for the quenyx_platform fixture (quenyx_storage for a view whose result holds files, quenyx_addon for add-on "
        "jobs), or run inside `with Platform():`",
        "ConnectionError: External program is not accessible",
        "        quenyx.errors.UserError: The check could not run",
        "        quenyx.testing: the platform stand-in has no worker queue 'python' (it has no queue installed): "
        "install it with quenyx_worker('python').install(), or platform.worker('python').install()",
        # The note on the add-on job stays where the app's error hides the kit's message.
        "        quenyx.errors.UserError: The classification failed",
        "        quenyx.testing: the add-on service has no answer for the job 'classifycpt/v2/jobs/': set "
        "quenyx_addon.answers['classifycpt/v2/jobs/'] (AddonService.answers)",
        # What an earlier part of the test or a fixture met is not noted.
        "    quenyx.errors.UserError: The app's own error",
        "    quenyx.errors.UserError: After the fixture",
    ]


def test_the_servers_print_nothing_outside_pytest(tmp_path):
    script = textwrap.dedent("""
        from quenyx.core import File
        from quenyx.corvane import API
        from quenyx.external.generic import GenericAnalysis
        from quenyx.testing import Platform, WorkerQueue

        with Platform(entities=[{"id": 7, "name": "Beam 7", "entity_type": 3}]):
            print(API().get_entity(7).name)
        try:
            with WorkerQueue("generic") as queue:
                queue.polls = []
                queue.install()
                GenericAnalysis(files=[("in.txt", File.from_data(b"x"))], executable_key="k").execute(timeout=5)
        except ValueError as error:
            print(error, *error.__notes__, sep="\\n")
        """)
    done = run_python(["-c", script], tmp_path)
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.splitlines() == [
        "Beam 7", "Unexpected error",
        "quenyx.testing: the worker queue 'generic' ran out of answers to polls (polls = []) and was polled again: add "
        "answers (404 while the job runs, then (\"SUCCESS\", None) or a failure), or call never() for a job that "
        "does not end"]
