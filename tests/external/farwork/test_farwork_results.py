"""Result access of worker analyses and the shared result-file extractors."""

import base64
import inspect
import logging

import pytest

from quenyx.errors import ExecutionError
from quenyx.external.farwork import (RESULT_CONTENT_NOT_PRESENT, Farwork, _get_file_body, _get_ravezer_file_body,
                                     _ravezer_exception_map)

NO_RESULT = "result_content is None, first call .execute() before calling get_output()"


def b64(data):
    return base64.b64encode(data).decode()


def errors_logged(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "quenyx.external.farwork"]


def test_result_content_before_and_after_a_run(caplog):
    assert RESULT_CONTENT_NOT_PRESENT == NO_RESULT
    analysis = Farwork("q", 1)
    with pytest.raises(ValueError) as info:
        analysis._get_result_content()
    assert str(info.value) == NO_RESULT
    assert errors_logged(caplog) == [("ERROR", NO_RESULT)]
    analysis._result_content = {}
    assert analysis._get_result_content() is analysis._result_content


@pytest.mark.parametrize("as_file", [True, False, None])
def test_get_result_on_a_dictionary_is_a_byte_stream(as_file):
    analysis = Farwork("q", 1)
    analysis._result_content = {"out": b64(b"\x00bytes")}
    stream = analysis._get_result("out", as_file=as_file, base64_decode=False)
    assert stream.read() == b"\x00bytes"
    with pytest.raises(KeyError):
        analysis._get_result("missing", as_file=as_file)


def test_get_result_needs_as_file():
    with pytest.raises(TypeError):
        Farwork("q", 1)._get_result("out")
    assert str(inspect.signature(Farwork._get_result)) == (
        "(self, key: 'str', *, as_file: 'bool', base64_decode: 'bool' = True) -> 'Optional[Union[BytesIO, File]]'")


@pytest.mark.parametrize(
    "body, data",
    [("aGVsbG8=", b"hello"), ("aGVs\nbG8=", b"hello"), ("aGVs bG8*=", b"hello"), ("AAAA", b"\0\0\0")],
)
def test_file_body_decodes_leniently(body, data):
    stream = _get_file_body(body)
    assert stream.tell() == 0 and stream.read() == data


def test_file_body_empty_and_invalid(caplog):
    assert _get_file_body("") is None
    assert errors_logged(caplog) == [("ERROR", NO_RESULT)]
    with pytest.raises(ValueError):
        _get_file_body("abc")
    with pytest.raises(AttributeError):
        _get_file_body(None)
    assert _get_file_body(file_content=b64(b"x"), encoding="ascii").read() == b"x"
    assert str(inspect.signature(_get_file_body)) == (
        "(file_content: 'str', encoding: 'str' = 'utf-8') -> 'Optional[BytesIO]'")


@pytest.mark.parametrize(
    "result, extension, data, log",
    [
        ({"files": [{"extension": ".sld", "body": b64(b"1")}, {"extension": ".sld", "body": b64(b"2")}]}, ".sld", b"1", []),
        ({"files": [{"extension": ".SLD", "body": b64(b"1")}, {"extension": "sld", "body": b64(b"2")}]}, ".sld", None,
         [("ERROR", "No file with extension '.sld' returned by analysis")]),
        ({"files": [], "body": b64(b"top")}, ".sto", None, [("ERROR", "No file with extension '.sto' returned by analysis")]),
        ({"body": b64(b"top")}, ".anything", b"top", []),
        ({"other": 1}, ".sld", None, [("ERROR", NO_RESULT)]),
        ({"files": [{"extension": ".sld", "body": ""}]}, ".sld", None, [("ERROR", NO_RESULT)]),
    ],
)
def test_ravezer_file_body(caplog, result, extension, data, log):
    stream = _get_ravezer_file_body(result, extension=extension)
    assert (stream.read() if stream is not None else None) == data
    assert errors_logged(caplog) == log


def test_ravezer_file_body_missing_members():
    with pytest.raises(KeyError):
        _get_ravezer_file_body({"files": [{"body": "x"}]}, ".sld")
    with pytest.raises(KeyError):
        _get_ravezer_file_body({"files": [{"extension": ".sld"}]}, ".sld")


def test_ravezer_exception_map():
    assert list(_ravezer_exception_map) == [
        "Something went wrong in killing R-avezer after it got stuck",
        "An error occured when running R-avezer",
        "Ravezer got stuck after access violation error",
        "R-Avezer did not start properly. Check correctness of input file and installation",
        "R-Avezer output file was removed unexpectedly",
        "R-Avezer application is stuck",
    ]
    assert _ravezer_exception_map["R-Avezer application is stuck"] == (
        "Cannot complete R-avezer analysis, please check program on external calculation server", ExecutionError)
    assert _ravezer_exception_map["R-Avezer output file was removed unexpectedly"][0] == (
        "Unable to read output file, please check external program and worker installation")
    assert "r-avezer application is stuck" not in _ravezer_exception_map
