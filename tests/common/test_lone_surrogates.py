"""A text with a lone surrogate (what os.fsdecode gives for a file name that is not UTF-8) reaches
the readers' own errors unchanged, or Python's UnicodeEncodeError where it must be UTF-8."""

import io
import logging

import pytest

from quenyx.core import File
from quenyx.errors import KorvathParsingError, ParsingError
from quenyx.external.dynamo import get_dynamo_result
from quenyx.external.farwork import _StreamedDict
from quenyx.external.korvath.korvath import KorvathAnalysis, OutputFileParser as KorvathParser
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser, OutputFileParser as OlvinderParser

BAD = "a\udcff"
KORVATH = (f'<project xmlns:k="{KorvathParser._NS["korvath"]}"><table name="T"><k:obj><k:b h="B"><k:h><k:h0 t="A"/>'
           '</k:h><k:row><k:p0 v="1"/></k:row></k:b></k:obj></table></project>').encode()
SECTIONS = b"<r><SectionConcreteCheckResult><SectionId>1</SectionId></SectionConcreteCheckResult></r>"


def streamed(data):
    return _StreamedDict(File.from_data(data))


@pytest.mark.parametrize("call, error, message", [
    (lambda: KorvathParser.get_result(io.BytesIO(KORVATH), BAD), KorvathParsingError,
     f"Cannot find table '{BAD}' in output XML"),
    (lambda: KorvathParser.get_result(io.BytesIO(KORVATH), "T", parent=BAD), KorvathParsingError,
     f"Cannot find table 'T' in output XML for parent '{BAD}'"),
    (lambda: get_dynamo_result(io.BytesIO(b'<r><Node guid="1"><output0 value="v"/></Node></r>'), BAD), ValueError,
     f"Could not find output Node with id '{BAD}'"),
    (lambda: next(streamed(b'{"k": "v"}').stream_dict_value(BAD)), ValueError, f"Could not find key {BAD} in file"),
    (lambda: next(streamed(b'{"k": "v"').stream_dict_value(BAD)), ValueError, f"Could not find key {BAD} in file"),
    (lambda: streamed(b'{"k": "v"}')[BAD], KeyError, repr(BAD)),
    (lambda: OlvinderOutputFileParser(io.BytesIO(SECTIONS)).section_result(BAD), ParsingError,
     f"section with id '{BAD}' is not available in the result file."),
    (lambda: OlvinderParser(io.StringIO(f"<r>{BAD}</r>")), UnicodeEncodeError, None),
])
def test_the_readers_own_errors(call, error, message):
    with pytest.raises(Exception) as info:
        call()
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


def test_a_key_that_holds_a_lone_surrogate_is_found_as_json_reads_it(caplog):
    d = streamed(b'{"a\\udcff": "v", "k": "w"}')
    assert list(d.stream_dict_value(BAD)) == ["v"] and d[BAD] == "v"
    assert d.get_value_as_file(BAD, base64_decode=False).getvalue_binary() == b"v"
    with caplog.at_level(logging.ERROR):
        assert streamed(b'{"k": "v"').get_value_as_file(BAD) is None


def test_an_execution_error_text_with_a_lone_surrogate_matches_no_table_row():
    analysis = KorvathAnalysis.__new__(KorvathAnalysis)
    assert analysis._handle_execution_error(BAD) is None



def test_an_entity_id_with_a_lone_surrogate_gets_the_clients_own_error(platform):
    from quenyx import API
    with pytest.raises(TypeError) as info:
        API().get_entity(BAD)
    assert str(info.value) == f"Incorrect entity id '{BAD}' (must be integer)" and platform.log == []
