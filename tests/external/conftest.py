"""Fixtures of the worker analyses: a loopback platform that runs worker jobs (create, upload,
start, poll, result)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest
from werkzeug import Response


class WorkerPlatform:
    """Plays the worker-job service on the test server for one queue and job id.

    ``polls`` is the list of answers to the polls, in order: a status code, or a
    (status text, message) pair for a finished job. ``result`` is the result document.
    """

    def __init__(self, server, queue, job_id=7):
        self.server = server
        self.queue = queue
        self.job_id = job_id
        self.create_status = 200
        self.create_body = None
        self.upload_status = 204
        self.polls = [("SUCCESS", None)]
        self.result = {"files": []}
        self.result_status = 200
        self.upload_data = {"key": "abc", "policy": "xyz"}

    def url(self, path):
        return self.server.url_for(path)

    def install(self):
        job_path = f"/api/jobs/{self.queue}/{self.job_id}"

        def create(request):
            if self.create_status != 200:
                return Response(json.dumps(self.create_body or {}), self.create_status, content_type="application/json")
            body = {"id": self.job_id, "upload_url": self.url("/upload/"), "upload_data": self.upload_data}
            return Response(json.dumps(body), 200, content_type="application/json")

        answers = iter(self.polls)

        def poll(request):
            answer = next(answers)
            if isinstance(answer, int):
                return Response("{}", answer, content_type="application/json")
            status, message = answer
            body = {"status": status, "message": message, "result_url": self.url("/result/doc.json")}
            return Response(json.dumps(body), 200, content_type="application/json")

        self.server.expect_request(f"/api/jobs/{self.queue}/", method="POST").respond_with_handler(create)
        self.server.expect_request("/upload/", method="POST").respond_with_data("", status=self.upload_status)
        self.server.expect_request(f"{job_path}/start/", method="POST").respond_with_data("", status=200)
        self.server.expect_request(job_path, method="GET").respond_with_handler(poll)
        self.server.expect_request("/result/doc.json", method="GET").respond_with_data(
            json.dumps(self.result), status=self.result_status, content_type="application/json")
        return self

    def requests(self):
        """(method, path) of every request received."""
        return [(request.method, request.path) for request, _ in self.server.log]

    def request_to(self, path):
        return next(request for request, _ in self.server.log if request.path == path)


@pytest.fixture
def worker(platform, no_sleep):
    """``worker(queue, job_id=7)``: the worker-job service of the loopback platform."""

    def make(queue, job_id=7):
        return WorkerPlatform(platform, queue, job_id)

    return make


@pytest.fixture
def check_script_module(worker):
    """``check_script_module(queue, class name, script text, script file, inputs)``: checks one
    program-specific script analysis against PythonAnalysis."""

    def check(queue, class_name, script, script_file, inputs):
        import base64
        import importlib

        from quenyx.core import File
        from quenyx.external.farwork import Farwork
        from quenyx.external.python import PythonAnalysis

        module = importlib.import_module(f"quenyx.external.{queue}")
        cls = getattr(module, class_name)
        assert module.__all__ == [class_name]
        namespace = {}
        exec(f"from quenyx.external.{queue} import *", namespace)
        assert class_name in namespace and "PythonAnalysis" not in namespace
        assert cls.__bases__ == (PythonAnalysis,) and cls.__module__ == module.__name__ and cls.__qualname__ == class_name
        assert cls._integration == queue and PythonAnalysis._integration == "python"
        assert [name for name in vars(cls) if not name.startswith("__") and name != "_abc_impl"] == ["_integration"]

        lines = cls.__doc__.split("\n")
        assert lines[0] == " ::version(14.17.0)"
        assert lines[2] == f"{class_name} can be used to evaluate {script} on third-party infrastructure. The script is expected"
        example = [line.strip() for line in lines[13:19 + len(inputs)]]
        assert example == [f'script = qyx.File.from_path(Path(__file__).parent / "{script_file}")', "files = ["] + inputs + [
            "]", f'analysis = {class_name}(script=script, files=files, output_filenames=["output.txt"])',
            "analysis.execute(timeout=60)", 'output_file = analysis.get_output_file("output.txt")']
        assert len(lines) == 25 + len(inputs) - 1

        with pytest.raises(ValueError, match="^Invalid call: should define `script` or `script_key`$"):
            cls()
        args = dict(script=File.from_data(b"s"), files=[("input1.txt", File.from_data(b"1"))], output_filenames=["output.txt"])
        analysis = cls(**args)
        assert isinstance(analysis, PythonAnalysis) and isinstance(analysis, Farwork) and analysis._version == 1
        assert analysis._get_job_content(timeout=9).getvalue() == PythonAnalysis(**args)._get_job_content(timeout=9).getvalue()
        job = worker(queue)
        job.result = {"files": [{"filename": "output.txt", "body": base64.b64encode(b"done").decode()}]}
        job.install()
        analysis.execute()
        assert job.requests()[0] == ("POST", f"/api/jobs/{queue}/")
        assert analysis.get_output_file("output.txt").getvalue_binary() == b"done"

    return check


class TemporaryStorage:
    """Plays the platform's temporary file storage on the test server.

    Every reservation gets slot n (1, 2, ...): upload URL /upload/slot-n with the form field
    "key" = "k-n", download URL /download/slot-n, which serves what was uploaded there.
    ``slots`` holds, per slot, the reservation's JSON body and query, and the form fields and
    file content of its upload (None before).
    """

    def __init__(self, server):
        self.server = server
        self.slots = []

    def install(self):
        import re

        def reserve(request):
            self.slots.append({"body": json.loads(request.get_data()), "query": request.query_string,
                               "form": None, "content": None})
            n = len(self.slots)
            answer = {"temporary_upload_url": self.server.url_for(f"/upload/slot-{n}"),
                      "temporary_upload_kwargs": {"data": {"key": f"k-{n}"}},
                      "temporary_download_url": self.server.url_for(f"/download/slot-{n}")}
            return Response(json.dumps(answer), 200, content_type="application/json")

        def upload(request):
            slot = self.slots[int(request.path.rsplit("-", 1)[1]) - 1]
            slot["form"] = request.form.to_dict()
            slot["content"] = request.files["file"].read()
            return Response("", 204)

        def download(request):
            content = self.slots[int(request.path.rsplit("-", 1)[1]) - 1]["content"]
            return Response("not here", 404) if content is None else Response(content, 200)

        self.server.expect_request("/api/storage/temporary_file/", method="POST").respond_with_handler(reserve)
        self.server.expect_request(re.compile(r"/upload/slot-\d+"), method="POST").respond_with_handler(upload)
        self.server.expect_request(re.compile(r"/download/slot-\d+"), method="GET").respond_with_handler(download)
        return self

    def slot(self, url):
        return self.slots[int(url.rsplit("-", 1)[1]) - 1]

    def content(self, url):
        """What was uploaded to the slot of a download URL."""
        return self.slot(url)["content"]

    def write(self, download_url, content):
        """The add-on's upload of its result into a reserved slot."""
        self.slot(download_url)["content"] = content


@pytest.fixture
def storage(platform):
    """The temporary file storage of the loopback platform."""
    return TemporaryStorage(platform).install()


class AddonRecorder:
    """Takes the place of ``quenyx.core._post_on_addon_endpoint``.

    Each call is kept as (args, kwargs, the uploaded document it was given). Like the add-on, it
    writes ``result(document, body)`` into the body's reserved result file, then answers
    ``answer``, or raises ``error`` when that is set.
    """

    def __init__(self, storage):
        self.storage = storage
        self.calls = []
        self.answer = {}
        self.error = None
        self.result = lambda document, body: b"filled " + document

    def __call__(self, *args, **kwargs):
        body = args[1]
        document = self.storage.content(body["download_url"])
        self.calls.append((args, kwargs, document))
        if self.error is not None:
            raise self.error
        self.storage.write(body["result_download_url"], self.result(document, body))
        return self.answer


@pytest.fixture
def addon(storage, monkeypatch):
    """The add-on service, as a recorder in place of ``quenyx.core._post_on_addon_endpoint``."""
    import quenyx.core

    recorder = AddonRecorder(storage)
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", recorder)
    return recorder


LIMITED_RUN = """
import resource
{setup}
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + {margin}, resource.RLIM_INFINITY))
{body}
"""


@pytest.fixture
def run_within_memory(tmp_path):
    """``run_within_memory(setup, body, margin)``: runs the code ``setup``, then ``body`` in a fresh
    interpreter whose address space may grow by only ``margin`` bytes past what it held after
    ``setup``; returns what it printed. Its temporary files go to the test's folder."""
    if not os.path.exists("/proc/self/statm"):
        pytest.skip("needs /proc/self/statm")
    if os.environ.get("QUENYX_SANITIZER"):
        pytest.skip("an address-space limit does not hold the sanitizer build's shadow memory")

    def run(setup, body, margin):
        code = LIMITED_RUN.format(setup=textwrap.dedent(setup), body=textwrap.dedent(body), margin=margin)
        env = dict(os.environ, TMPDIR=str(tmp_path))
        done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-3000:]
        return done.stdout

    return run
