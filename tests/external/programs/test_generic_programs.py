"""Tamrisk and Dynamo analyses: GenericAnalysis fixed to their queues."""

import base64
import inspect
import json
from io import BytesIO

import pytest

import quenyx.external
from quenyx.core import File
from quenyx.external.dynamo import DynamoAnalysis
from quenyx.external.generic import GenericAnalysis
from quenyx.external.tamrisk import TamriskAnalysis


@pytest.mark.parametrize("cls, queue", [(TamriskAnalysis, "tamrisk"), (DynamoAnalysis, "dynamo")])
def test_job_content_on_its_own_queue(worker, cls, queue):
    job = worker(queue)
    job.result = {"files": [{"filename": "out.txt", "body": base64.b64encode(b"result").decode()}]}
    job.install()
    analysis = cls([("script.m", BytesIO(b"disp(1)")), ("data.csv", File.from_data(b"1,2"))], output_filenames=["out.txt"])
    assert issubclass(cls, GenericAnalysis) and analysis._integration == queue
    analysis.execute(timeout=30)
    content = json.loads(job.request_to("/upload/").files["file"].read())
    assert content == {"files": [{"filename": "script.m", "body": base64.b64encode(b"disp(1)").decode()},
                                 {"filename": "data.csv", "body": base64.b64encode(b"1,2").decode()}],
                       "output_filenames": ["out.txt"], "executable_key": queue, "version": 1,
                       "execution_timeout": 30}
    assert analysis.get_output_file("out.txt").getvalue() == b"result"
    assert analysis.get_output_file("missing.txt") is None


@pytest.mark.parametrize("cls", [TamriskAnalysis, DynamoAnalysis])
def test_constructor_rules(cls):
    cls()  # the default key is enough
    with pytest.raises(ValueError, match="^Invalid call: should define `files`, `executable_key` or `output_filenames`$"):
        cls(executable_key=None)
    assert cls(files=[], executable_key=None)._executable_key == ""
    assert inspect.signature(cls).parameters["executable_key"].default == cls._integration
    assert cls.__doc__.startswith("::version(14.17.0)")


def test_tamrisk_takes_generic_analysis_through_the_package():
    assert quenyx.external.GenericAnalysis is GenericAnalysis
