"""The chunk reader shared by the streamed readers, seen through them: tokens far longer than a
chunk (an attribute value of megabytes) come out whole, in time linear in their size; each reader's
rule of the chunks."""

import io
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from quenyx.external.dynamo import get_dynamo_result
from quenyx.external.korvath.korvath import KorvathAnalysis, OutputFileParser as KorvathParser
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser

LONG = "x" * (3 << 20) + "é"  # many chunks of every reader; a character of two bytes at its end


def sections(*ids):
    return "".join(f"<SectionConcreteCheckResult><SectionId>{i}</SectionId></SectionConcreteCheckResult>" for i in ids)


def test_olvinder_sections_around_a_long_token():
    text = f'<r>{sections(1)}<a v="{LONG}"/>{sections(2, 3)}<!--{LONG}-->{sections(4)}</r>'
    for encoding in ("utf-8", "utf-16"):
        walk = OlvinderOutputFileParser(io.BytesIO(text.encode(encoding))).section_results()
        assert [s.id_ for s in walk] == [1, 2, 3, 4]


def test_olvinder_error_after_a_long_token_is_the_standard_one():
    data = f'<r>{sections(1)}<a v="{LONG}"/>\n<b></c></r>'.encode()
    with pytest.raises(ET.ParseError) as standard:
        ET.fromstring(data)
    walk = OlvinderOutputFileParser(io.BytesIO(data)).section_results()
    assert next(walk).id_ == 1
    with pytest.raises(ET.ParseError) as kit:
        next(walk)
    assert (str(kit.value), kit.value.code, kit.value.position) == (
        str(standard.value), standard.value.code, standard.value.position)


def test_dynamo_value_of_a_long_attribute():
    data = (f'<r><Node guid="1-2"><output0 value="{LONG}"/></Node><x a="{LONG}"/>'
            f'<Node guid="3"><output0 value="v"/></Node></r>').encode()
    assert get_dynamo_result(io.BytesIO(data), "12") == LONG
    assert get_dynamo_result(io.BytesIO(data), "3") == "v"


def test_korvath_table_after_a_long_token():
    ns = KorvathParser._NS["korvath"]
    data = (f'<project xmlns:k="{ns}"><x a="{LONG}"/><table name="T"><k:obj><k:b h="B"><k:h><k:h0 t="A"/></k:h>'
            f'<k:row><k:p0 v="{LONG}"/></k:row></k:b></k:obj></table></project>').encode()
    assert KorvathParser.get_result(io.BytesIO(data), "T") == {"B": {"A": [LONG]}}


class Reads(io.BytesIO):
    """A stream whose reads give at most 7 bytes, as `kind` (None for every read), noting what each
    read asks."""

    def __init__(self, data, kind):
        super().__init__(data)
        self.kind, self.asked = kind, []

    def read(self, n=-1):
        self.asked.append(n)
        piece = super().read(min(n, 7))
        return None if self.kind is None else self.kind(piece)


NS = KorvathParser._NS["korvath"]
READERS = {  # the document, the read, its result
    "dynamo": (b'<r><Node guid="1-2"><output0 value="v"/></Node></r>', lambda f: get_dynamo_result(f, "12"), "v"),
    "korvath": ((f'<project xmlns:k="{NS}"><table name="T"><k:obj><k:b h="B"><k:h><k:h0 t="A"/></k:h>'
                 f'<k:row><k:p0 v="1"/></k:row></k:b></k:obj></table></project>').encode(),
                lambda f: KorvathParser.get_result(f, "T"), {"B": {"A": ["1"]}}),
    "korvath def": (f'<r xmlns="{NS}"><def uri="x.def"/></r>'.encode(), KorvathAnalysis.get_xml_def_name, "x.def"),
    "olvinder": (f"<r>{sections(1, 2)}</r>".encode(),
                 lambda f: [s.id_ for s in OlvinderOutputFileParser(f).section_results()], [1, 2]),
}
REFUSED = {  # each reader's TypeError for a read that gives a kind it does not take
    "dynamo": "Object of type '{}' is not an instance of 'bytes'",
    "korvath": "a bytes-like object is required, not '{}'",
    "korvath def": "a bytes-like object is required, not '{}'",
    "olvinder": "expected bytes, {} found",
}


# Each reader's rule of the chunks: what it asks of a read, and what a read may give.
@pytest.mark.parametrize("reader, asks, kinds", [
    ("dynamo", 1 << 16, {bytes}),
    ("korvath", 1 << 20, {bytes, bytearray, memoryview}),
    ("korvath def", 1 << 20, {bytes, bytearray, memoryview}),
    ("olvinder", 1 << 16, {bytes}),
])
def test_each_reader_reads_short_reads_by_its_own_rule(reader, asks, kinds):
    data, read, result = READERS[reader]
    for kind in (bytes, bytearray, memoryview, str, None):
        stream = Reads(data, kind)
        if kind in kinds:
            assert read(stream) == result
            assert len(stream.asked) > 3 and set(stream.asked) == {asks}  # many pieces, each read asking as much
            continue
        name = kind.__name__ if kind else "NoneType"
        with pytest.raises(TypeError) as caught:
            read(stream)
        assert str(caught.value) == REFUSED[reader].format(name)


HUGE_TOKEN = """
import io, sys
from quenyx.external.dynamo import get_dynamo_result
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser
data = b'<r><a v="' + b"x" * (32 << 20) + b'"/><Node guid="1"><output0 value="v"/></Node></r>'
if sys.argv[1] == "olvinder":
    assert list(OlvinderOutputFileParser(io.BytesIO(data)).section_results()) == []
else:
    assert get_dynamo_result(io.BytesIO(data), "1") == "v"
"""


@pytest.mark.parametrize("reader", ["olvinder", "dynamo"])
def test_a_32_mb_attribute_finishes(reader):
    # About a second when the time is linear; minutes when expat scans the token again for
    # every chunk.
    done = subprocess.run([sys.executable, "-c", HUGE_TOKEN, reader], capture_output=True, text=True, timeout=20)
    assert done.returncode == 0, done.stderr

