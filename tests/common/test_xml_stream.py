"""The chunk reader shared by the streamed readers, seen through them: tokens far longer than a
chunk (an attribute value of megabytes) come out whole, in time linear in their size; each reader's
rule of the chunks; a signal handled between chunks."""

import io
import signal
import subprocess
import sys
import threading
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


class Interrupted(Exception):
    pass


class Positions(io.BytesIO):
    """A stream (its reads the C ones) that notes its position before each seek: where a reader that
    seeks back on its way out had read to."""

    def __init__(self, data):
        super().__init__(data)
        self.reached = []

    def seek(self, *args):
        self.reached.append(self.tell())
        return super().seek(*args)


def korvath_document(head=b""):
    return head + f'<project xmlns:k="{NS}">'.encode() + b'<x a="1"/>' * (3 << 20) + b'<table name="T"/></project>'


INTERRUPTED = {  # a document of about 30 chunks, its read
    "dynamo": (b"<r>" + b'<Node guid="1"/>' * (1 << 17) + b"</r>", lambda f: get_dynamo_result(f, "2")),
    "korvath": (korvath_document(), lambda f: KorvathParser.get_result(f, "T")),
    "korvath, read again by expat": (korvath_document(b"<!DOCTYPE project>"),
                                     lambda f: KorvathParser.get_result(f, "T")),
    "korvath def": (korvath_document(), KorvathAnalysis.get_xml_def_name),
    "olvinder": (b"<r>" + b'<a b="1"/>' * (3 << 18) + b"</r>",
                 lambda f: list(OlvinderOutputFileParser(f).section_results())),
}


@pytest.mark.parametrize("reader", INTERRUPTED)
def test_a_signal_stops_a_read_at_the_next_chunk(reader):
    # Another thread signals the main thread once the reads are past an eighth of the document (the
    # scanner's giving up and the reading again from the start behind); the signal handler's error
    # leaves the reader as a read's error does, before the document's end.
    data, read = INTERRUPTED[reader]
    stream, done = Positions(data), threading.Event()
    main = threading.main_thread().ident

    def interrupt():
        while stream.tell() <= len(data) // 8:
            if done.is_set():
                return
        signal.pthread_kill(main, signal.SIGUSR1)

    def raise_interrupted(*_):
        raise Interrupted

    previous = signal.signal(signal.SIGUSR1, raise_interrupted)
    thread = threading.Thread(target=interrupt)
    try:
        thread.start()
        with pytest.raises(Interrupted):
            read(stream)
    finally:
        done.set()
        thread.join()
        signal.signal(signal.SIGUSR1, previous)
    assert max(stream.reached + [stream.tell()]) < len(data)
