"""TovrelAnalysis against the loopback worker-job service."""

import base64
import io

import pytest

from quenyx.external.tovrel import TovrelAnalysis


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


SLD = "[Results]\r\nx\r\n[End of Results]\r\n".encode()


def executed(worker, result):
    job = worker("tovrel")
    job.result = result
    job.install()
    analysis = TovrelAnalysis(io.BytesIO(b"x"))
    analysis.execute()
    return analysis


def test_the_sld_file(worker):
    # the input file as the job's body, the output files by extension and the error table: tests/external/programs/test_geotechnical_family.py
    analysis = executed(worker, {"files": [{"extension": ".sld", "body": b64(SLD)},
                                           {"extension": ".slo", "body": b64(b"slo")}]})
    sld = analysis.get_sld_file()
    assert isinstance(sld, io.StringIO) and sld.getvalue() == SLD.decode() and "\r\n" in sld.getvalue()
    assert analysis.get_sld_file(as_file=True).getvalue_binary() == SLD


def test_missing_sld_file(worker):
    analysis = executed(worker, {"files": [{"extension": ".slo", "body": b64(b"slo")}]})
    for kwargs in ({}, {"as_file": True}):
        with pytest.raises(ValueError, match=r"^sld file could not be obtained\.$"):
            analysis.get_sld_file(**kwargs)


def test_getters_before_execute():
    analysis = TovrelAnalysis(io.BytesIO(b"x"))
    with pytest.raises(ValueError, match="first call .execute()"):
        analysis.get_sld_file(as_file=True)
