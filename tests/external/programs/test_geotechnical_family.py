"""The geotechnical program family on the loopback worker service, one table for its five analyses:
the input file as the job's "body", the output files by extension, the family's error table."""

import base64
import importlib
import inspect
import logging
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.farwork import Farwork

# (module, class, queue, default extension); Marlisk takes a File only and returns Files only.
FAMILY = [
    ("quostrel", "QuostrelAnalysis", "quostrel", ".shd"),
    ("bemrakt", "BemraktAnalysis", "bemrakt", ".sto"),
    ("marlisk", "MarliskAnalysis", "marlisk", ".stix"),
    ("pellamor", "PellamorAnalysis", "pellamor", ".fod"),
    ("tovrel", "TovrelAnalysis", "tovrel", ".sld"),
]
WITH_AS_FILE = [row for row in FAMILY if row[0] != "marlisk"]  # and a BytesIO input


def analysis_class(module):
    return getattr(importlib.import_module(f"quenyx.external.{module}"),
                   {row[0]: row[1] for row in FAMILY}[module])


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


def uploaded(job):
    return job.request_to("/upload/").files["file"].read().decode()


def spent_stream(data):
    stream = BytesIO(data)
    stream.read()  # at its end: still sent whole
    return stream


GIVEN = ["BytesIO at its end", "File", "File that reads fewer bytes than asked"]


@pytest.mark.parametrize("module, name, queue, default, given", [
    (*row, given) for row in FAMILY for given in GIVEN if row in WITH_AS_FILE or given != GIVEN[0]])
def test_the_job_is_the_input_file_as_its_body(worker, short_file, module, name, queue, default, given):
    data = bytes(range(256)) * 500 + "tovrel input \u00e9".encode()  # past one read
    make = {"BytesIO at its end": spent_stream, "File": File.from_data}.get(given, short_file)
    job = worker(queue).install()
    cls = analysis_class(module)
    input_file = make(data)
    analysis = cls(input_file)
    assert isinstance(analysis, Farwork) and analysis.input_file is input_file
    assert cls(input_file=input_file).input_file is input_file
    analysis.execute(timeout=12)
    assert uploaded(job) == '{"body": "' + b64(data) + '", "version": 1, "execution_timeout": 12}'
    assert job.requests()[0] == ("POST", f"/api/jobs/{queue}/")
    if isinstance(input_file, BytesIO):
        assert not input_file.closed and input_file.tell() == len(data)


@pytest.mark.parametrize("module, name, queue, default", WITH_AS_FILE)
def test_output_files_by_extension(worker, caplog, module, name, queue, default):
    job = worker(queue)
    job.result = {"files": [{"extension": ".other", "body": b64(b"other")}, {"extension": default, "body": b64(b"main")},
                            {"extension": ".err", "body": b64(b"e1")}, {"extension": ".err", "body": b64(b"e2")}]}
    job.install()
    cls = analysis_class(module)
    analysis = cls(BytesIO(b"x"))
    with pytest.raises(ValueError, match=r"first call \.execute\(\)"):
        analysis.get_output_file()
    analysis.execute()
    output = analysis.get_output_file()
    assert isinstance(output, BytesIO) and output.tell() == 0 and output.read() == b"main"
    assert analysis.get_output_file(".err").getvalue() == b"e1"  # the first of two
    as_file = analysis.get_output_file(".other", as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"other"
    with caplog.at_level(logging.ERROR):
        assert analysis.get_output_file(default.upper()) is None  # the extension as it is
        assert analysis.get_output_file(default[1:], as_file=True) is None
    assert f"No file with extension '{default.upper()}' returned by analysis" in caplog.text
    with pytest.raises(TypeError):
        analysis.get_output_file(default, True)  # as_file by keyword only
    assert inspect.signature(cls.get_output_file).parameters["extension"].default == default
    analysis._result_content = {"body": b64(b"only")}  # a lone body is the file of any extension
    assert analysis.get_output_file(".anything").getvalue() == b"only"


@pytest.mark.parametrize("message, expected", [
    ("R-Avezer application is stuck",
     "Cannot complete R-avezer analysis, please check program on external calculation server"),
    ("R-Avezer did not start properly. Check correctness of input file and installation",
     "Cannot start program, please check external calculation server and input file"),
    ("R-Avezer output file was removed unexpectedly",
     "Unable to read output file, please check external program and worker installation"),
    ("R-Avezer application is stuck.", "Something went wrong during the execution."),  # the whole message
    ("r-avezer application is stuck", "Something went wrong during the execution."),  # its letter case
    ("r-Avezer application is stuck", "Something went wrong during the execution."),
])
@pytest.mark.parametrize("module, name, queue, default", FAMILY)
def test_the_family_error_table(worker, module, name, queue, default, message, expected):
    job = worker(queue)
    job.polls = [("FAILED", message)]
    job.install()
    with pytest.raises(ExecutionError) as err:
        analysis_class(module)(File.from_data(b"x")).execute()
    assert str(err.value) == expected
