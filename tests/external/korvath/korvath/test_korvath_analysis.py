"""KorvathAnalysis: its job content, the definition-file name, the worker's errors, on the loopback worker."""

import base64
import json
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError, KorvathParsingError, LicenseError
from quenyx.external.korvath.korvath import CalcSetting, KorvathAnalysis, OutputFileParser, ResultType

from platform_alt.streams import ShortReads

NS = OutputFileParser._NS["korvath"]


def input_xml(*uris, namespace=NS):
    defs = "".join(f'<def uri="{u}"/>' if u is not None else "<def/>" for u in uris)
    return f'<project xmlns="{namespace}">{defs}</project>'.encode()


def content_of(analysis, timeout=30):
    return analysis._get_job_content(timeout).getvalue()


@pytest.mark.parametrize("kind", ["BytesIO", "File", "File that reads fewer bytes than asked"])
def test_job_content_is_exact_and_valid_json(short_file, kind):
    make = {"BytesIO": BytesIO, "File": File.from_data}.get(kind, short_file)
    model = bytes(range(256)) * 700  # past one read
    analysis = KorvathAnalysis(make(input_xml("model.def")), make(b"DEF"), make(model))
    text = content_of(analysis, 30)
    b64 = lambda data: base64.b64encode(data).decode()
    assert text == (
        '{"files": [{"filename": "korvath_input.xml", "type": "xml", "body": "' + b64(input_xml("model.def")) +
        '"}, {"filename": "model.def", "type": "def", "body": "' + b64(b"DEF") + '"}, '
        '{"filename": "korvath_model.esa", "type": "esa", "body": "' + b64(model) + '"}], '
        '"calculation_setting": "LIN", "xml_doc_name": "output", "result_type": "MODEL", "result_extension": "esa", '
        '"output_document": "", "version": 2, "execution_timeout": 30}')
    assert json.loads(text)["files"][1]["filename"] == "model.def"


@pytest.mark.parametrize("kwargs, result_type, extension, document", [
    ({"result_type": ResultType.NONE}, "XML", "xml", ""),
    ({"result_type": ResultType.ENGINEERING_REPORT, "output_document": "Rapport \u00e9"}, "ENGINEERING_REPORT", "pdf",
     "Rapport \u00e9"),
    ({"output_document": "kept"}, "MODEL", "esa", "kept"),
])
def test_result_types(kwargs, result_type, extension, document):
    analysis = KorvathAnalysis(BytesIO(input_xml()), BytesIO(), BytesIO(), CalcSetting.NEL, "doc", **kwargs)
    text = content_of(analysis)
    assert "\u00e9" not in text  # non-ASCII written as escapes
    content = json.loads(text)
    assert (content["calculation_setting"], content["xml_doc_name"]) == ("NEL", "doc")
    assert (content["result_type"], content["result_extension"], content["output_document"]) == (
        result_type, extension, document)


@pytest.mark.parametrize("document", ["", None])
def test_report_needs_a_document(document):
    with pytest.raises(ValueError, match="^Engineering Report is selected as result type, but no output document"):
        KorvathAnalysis(BytesIO(), BytesIO(), BytesIO(), result_type=ResultType.ENGINEERING_REPORT,
                        output_document=document)


def test_def_name_rules():
    stream = BytesIO(input_xml("a.def", "b.def"))
    stream.seek(7)
    assert KorvathAnalysis.get_xml_def_name(stream) == "b.def" and stream.tell() == 7
    assert KorvathAnalysis.get_xml_def_name(BytesIO(input_xml(namespace="urn:other"))) == ""
    assert KorvathAnalysis.get_xml_def_name(BytesIO(input_xml("a.def", None))) is None
    bad = BytesIO(b"<a><b></a>")
    bad.seek(3)
    with pytest.raises(Exception) as info:
        KorvathAnalysis.get_xml_def_name(bad)
    assert type(info.value).__name__ == "ParseError" and bad.tell() == 3
    with pytest.raises(KorvathParsingError):
        KorvathAnalysis.get_xml_def_name(BytesIO(b'<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>'))
    # A last def without uri writes the empty name.
    analysis = KorvathAnalysis(BytesIO(input_xml("a.def", None)), BytesIO(), BytesIO())
    assert json.loads(content_of(analysis))["files"][1]["filename"] == ""


@pytest.mark.parametrize("name", ["/etc/passwd", "..\\x.def", "C:x.def", "sub/../../x.def"])
def test_def_names_outside_the_worker_directory_are_refused(name):
    analysis = KorvathAnalysis(BytesIO(input_xml(name)), BytesIO(), BytesIO())
    with pytest.raises(ValueError, match="must be relative"):
        content_of(analysis)


class Tracked(File):
    """A File whose stream is not in memory (as one over a file on disk): the analysis closes it."""

    opened = []

    def open_binary(self):
        stream = ShortReads(self.getvalue_binary())
        Tracked.opened.append(stream)
        return stream


def test_streams_kept_open_positioned_or_closed():
    caller = BytesIO(input_xml("m.def"))
    caller.seek(0, 2)
    end = caller.tell()
    Tracked.opened.clear()
    analysis = KorvathAnalysis(caller, Tracked.from_data(b"DEF"), Tracked.from_data(b"ESA"))
    content = json.loads(content_of(analysis))
    assert base64.b64decode(content["files"][0]["body"]) == input_xml("m.def")
    assert not caller.closed and caller.tell() == end
    assert len(Tracked.opened) == 2 and all(s.closed for s in Tracked.opened)


def test_wrong_kinds_are_checked_before_anything_is_opened():
    Tracked.opened.clear()
    analysis = KorvathAnalysis(Tracked.from_data(input_xml()), Tracked.from_data(b""), b"raw bytes")
    with pytest.raises(NotImplementedError):
        content_of(analysis)
    assert Tracked.opened == []
    # A failure after opening closes what was opened.
    analysis = KorvathAnalysis(Tracked.from_data(b"<broken"), Tracked.from_data(b""), BytesIO())
    with pytest.raises(Exception):
        content_of(analysis)
    assert len(Tracked.opened) == 2 and all(s.closed for s in Tracked.opened)


@pytest.mark.parametrize("message, error, text", [
    ("Korvath execution error: exit status 1", ExecutionError, "Error running KORVATH analysis, unable to initialize MFC"),
    ("Korvath execution error: exit status 3", ExecutionError, "Error running KORVATH analysis"),
    ("Korvath execution error: exit status 6", LicenseError, "Error running KORVATH analysis, no license available"),
    ("Korvath execution error: exit status 9", ExecutionError,
     "Error running KORVATH analysis, cannot create output XML file"),
    ("Korvath execution error: exit status 10", ExecutionError, "Something went wrong during the execution."),
    ("korvath execution error: exit status 6", ExecutionError, "Something went wrong during the execution."),
])
def test_worker_errors(worker, message, error, text):
    job = worker("korvath")
    job.polls = [("FAILED", message)]
    job.install()
    analysis = KorvathAnalysis(BytesIO(input_xml("m.def")), BytesIO(b"d"), BytesIO(b"e"))
    with pytest.raises(error) as info:
        analysis.execute(timeout=20)
    assert str(info.value) == text


def test_execute_and_getters(worker, caplog):
    job = worker("korvath")
    job.result = {"output_xml": base64.b64encode(b"<out/>").decode(), "esa_model": base64.b64encode(b"ESA").decode()}
    job.install()
    analysis = KorvathAnalysis(BytesIO(input_xml("m.def")), BytesIO(b"d"), BytesIO(b"e"))
    with pytest.raises(ValueError, match="first call .execute"):
        analysis.get_xml_output_file()
    analysis.execute(timeout=20)
    assert job.requests()[0] == ("POST", "/api/jobs/korvath/")
    uploaded = next(r for r, _ in job.server.log if r.path == "/upload/")
    assert json.loads(uploaded.files["file"].read())["execution_timeout"] == 20
    assert analysis.get_xml_output_file().read() == b"<out/>"
    assert analysis.get_updated_esa_model(as_file=True).getvalue_binary() == b"ESA"
    assert analysis.get_engineering_report(True) is None
    with pytest.raises(KeyError):
        analysis.get_engineering_report()
