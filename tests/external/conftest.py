"""Fixtures of the worker analyses: the platform's worker jobs, temporary storage and add-on jobs
(quenyx.testing's stand-ins), and runs within a memory limit."""

import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def worker(platform, quenyx_worker):
    """``worker(queue, job_id=7)``: the worker-job service of the loopback platform."""
    return quenyx_worker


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


@pytest.fixture
def short_file():
    """``short_file(data)``: a runtime File whose streams give n // 2 + 1 of the n bytes a read asks
    for, as a runtime's may."""
    from quenyx.core import File

    from platform_alt.streams import ShortReads

    class ShortFile(File):
        def open_binary(self):
            return ShortReads(self.getvalue_binary())

    return ShortFile.from_data


@pytest.fixture
def storage(platform, quenyx_storage):
    """The temporary file storage of the loopback platform."""
    return quenyx_storage


class AddonCalls:
    """Records the kit's calls of ``quenyx.core._post_on_addon_endpoint``, which then runs the job
    on the loopback add-on service.

    Each call is kept as (args, kwargs, the uploaded document it was given). The service writes
    ``result(document, body)`` into the body's reserved result file and answers ``answer``; when
    ``error`` is set, the call raises it instead.
    """

    def __init__(self, service, post):
        self.service, self._post = service, post
        self.calls = []
        self.answer = {}
        self.error = None
        self.result = lambda document, body: b"filled " + document

    def __call__(self, *args, **kwargs):
        endpoint, body = args[:2]
        self.calls.append((args, kwargs, self.service.storage.content(body["download_url"])))
        if self.error is not None:
            raise self.error
        self.service.answers[endpoint] = self._run
        return self._post(*args, **kwargs)

    def _run(self, body, storage):
        storage.write(body["result_download_url"], self.result(storage.content(body["download_url"]), body))
        return self.answer


@pytest.fixture
def addon(platform, quenyx_addon, monkeypatch):
    """The add-on service, with the kit's calls of the runtime's add-on function recorded."""
    import quenyx.core

    recorder = AddonCalls(quenyx_addon, quenyx.core._post_on_addon_endpoint)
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
