"""Every worker analysis with a File input, as each takes its input: whose stream it opens, whether it
enters it as a context or calls ``open_binary()`` plainly, what it closes afterwards, and the pieces in
which a streamed job content receives the input's base64 text."""

import base64
import json
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.external.bemrakt import BemraktAnalysis
from quenyx.external.brennix import BrennixAnalysis, Model
from quenyx.external.calvod import CalvodAnalysis
from quenyx.external.dasquel import DasquelAnalysis
from quenyx.external.dynamo import DynamoAnalysis
from quenyx.external.excel import Excel
from quenyx.external.generic import GenericAnalysis
from quenyx.external.grasshopper import GrasshopperAnalysis
from quenyx.external.gurmost import GurmostAnalysis
from quenyx.external.hostrum import HostrumAnalysis
from quenyx.external.korvath import KorvathAnalysis
from quenyx.external.lintra import LintraAnalysis
from quenyx.external.marlisk import MarliskAnalysis
from quenyx.external.nemvor import NemvorAnalysis
from quenyx.external.olvinder import OlvinderAnalysis
from quenyx.external.pellamor import PellamorAnalysis
from quenyx.external.python import PythonAnalysis
from quenyx.external.quostrel import QuostrelAnalysis
from quenyx.external.robot import RobotAnalysis
from quenyx.external.tamrisk import TamriskAnalysis
from quenyx.external.tovrel import TovrelAnalysis
from quenyx.external.yorbel import YorbelAnalysis

from platform_alt.streams import ShortReads

# How an analysis takes its input:
PLAIN = "open_binary() plainly, its stream closed unless it is in memory"
OWNED = "open_binary() plainly, its stream closed whatever it is"
ENTERED = "with open_binary() as stream"
WHOLE = "whole: getvalue() of a BytesIO, else getvalue_binary()"
WHOLE_FILE = "whole: getvalue_binary() of a File"

STREAMED = (PLAIN, OWNED, ENTERED)
TAKES_A_BYTES_IO = (PLAIN, OWNED, WHOLE)

XML = b"<input>\xc3\xa9 a well-formed document</input>"  # also Korvath's input file


def files_entry(content):
    return content["files"][0]["body"]


def korvath(position):
    def make(x):
        inputs = [BytesIO(XML), BytesIO(b"DEF"), BytesIO(b"ESA")]
        inputs[position] = x
        return KorvathAnalysis(*inputs)

    return make


def brennix(x):
    return BrennixAnalysis(Model(), report_template=x)


SCRIPT_ANALYSES = [("python", PythonAnalysis), ("yorbel", YorbelAnalysis), ("calvod", CalvodAnalysis),
                   ("lintra", LintraAnalysis), ("gurmost", GurmostAnalysis), ("nemvor", NemvorAnalysis)]

# (row, queue, the analysis made around the input, where its base64 text lies in the job content,
# how the analysis takes the input, which "body" of a streamed content holds it)
ROWS = [
    ("GenericAnalysis files", "generic", lambda x: GenericAnalysis(files=[("in.xml", x)]), files_entry, PLAIN, 0),
    ("DynamoAnalysis files", "dynamo", lambda x: DynamoAnalysis(files=[("in.xml", x)]), files_entry, PLAIN, 0),
    ("TamriskAnalysis files", "tamrisk", lambda x: TamriskAnalysis(files=[("in.xml", x)]), files_entry, PLAIN, 0),
    *[(f"{cls.__name__} files", queue, lambda x, cls=cls: cls(script_key="k", files=[("in.xml", x)]), files_entry,
       PLAIN, 0) for queue, cls in SCRIPT_ANALYSES],
    *[(f"{cls.__name__} script", queue, lambda x, cls=cls: cls(script=x), lambda c: c["script"]["body"], ENTERED, 0)
      for queue, cls in SCRIPT_ANALYSES],
    ("KorvathAnalysis input_file", "korvath", korvath(0), lambda c: c["files"][0]["body"], PLAIN, 0),
    ("KorvathAnalysis xml_def_file", "korvath", korvath(1), lambda c: c["files"][1]["body"], PLAIN, 1),
    ("KorvathAnalysis korvath_model", "korvath", korvath(2), lambda c: c["files"][2]["body"], PLAIN, 2),
    ("PellamorAnalysis", "pellamor", PellamorAnalysis, lambda c: c["body"], OWNED, 0),
    ("MarliskAnalysis", "marlisk", MarliskAnalysis, lambda c: c["body"], ENTERED, 0),
    ("QuostrelAnalysis", "quostrel", QuostrelAnalysis, lambda c: c["body"], WHOLE, None),
    ("BemraktAnalysis", "bemrakt", BemraktAnalysis, lambda c: c["body"], WHOLE, None),
    ("HostrumAnalysis", "hostrum", HostrumAnalysis, lambda c: c["body"], WHOLE, None),
    ("TovrelAnalysis", "tovrel", TovrelAnalysis, lambda c: c["body"], WHOLE, None),
    ("OlvinderAnalysis", "olvinder", OlvinderAnalysis, lambda c: c["body"], WHOLE, None),
    ("DasquelAnalysis", "dasquel", lambda x: DasquelAnalysis(x, []), lambda c: c["model"]["body"], WHOLE, None),
    ("Excel", "excel", Excel, lambda c: c["template"], WHOLE, None),
    ("BrennixAnalysis report_template", "brennix", brennix, lambda c: c["report_template"], WHOLE, None),
    ("RobotAnalysis", "robot", RobotAnalysis, lambda c: c["str_file"], WHOLE_FILE, None),
    ("GrasshopperAnalysis script", "grasshopper", lambda x: GrasshopperAnalysis(script=x), lambda c: c["algo"],
     WHOLE_FILE, None),
]


class Counts:
    """What a stream stand-in saw: `__enter__` calls and whether it was closed."""

    entered = 0

    def __enter__(self):
        self.entered += 1
        return super().__enter__()


class DiskStream(Counts, ShortReads):
    """A File's stream that is not in memory (as one over a file on disk); its reads give all that is
    asked, or fewer bytes (`short`); `fail`: every read raises."""

    def __init__(self, data, *, short=False, fail=False):
        super().__init__(data)
        self.short, self.fail = short, fail

    def read(self, size=-1):
        if self.fail:
            raise OSError("the disk failed")
        if self.short:
            return super().read(size)
        self._check()
        piece = self._data[self._at:] if size is None or size < 0 else self._data[self._at:self._at + size]
        self._at += len(piece)
        return piece


class MemoryStream(Counts, BytesIO):
    """An in-memory byte stream; `fail`: every read raises."""

    fail = False

    def read(self, size=-1):
        if self.fail:
            raise OSError("the disk failed")
        return super().read(size)


def opening_file(make_stream):
    """A File class whose `open_binary()` gives `make_stream(content)`; it keeps the streams given."""

    class Opening(File):
        streams = []

        def open_binary(self):
            stream = make_stream(self.getvalue_binary())
            Opening.streams.append(stream)
            return stream

    return Opening


def memory_stream(data, *, fail=False):
    stream = MemoryStream(data)
    stream.fail = fail
    return stream


KINDS = ["File's stream", "in-memory stream of open_binary", "caller's BytesIO"]


def given(kind, data, fail=False):
    """The input of `kind` over `data`, and a function that gives the streams read from it."""
    if kind == "caller's BytesIO":
        stream = memory_stream(data, fail=fail)
        stream.seek(3)
        return stream, lambda: [stream]
    if kind == "File's stream":
        cls = opening_file(lambda content: DiskStream(content, fail=fail))
    else:
        cls = opening_file(lambda content: memory_stream(content, fail=fail))
    return cls.from_data(data), lambda: cls.streams


def cases():
    return [pytest.param(row, kind, id=f"{row[0]}, {kind}") for row in ROWS for kind in KINDS
            if kind != "caller's BytesIO" or row[4] in TAKES_A_BYTES_IO]


def expected_closed(take, kind):
    if kind == "caller's BytesIO":
        return False
    return not (take == PLAIN and kind == "in-memory stream of open_binary")


@pytest.mark.parametrize("row, kind", cases())
def test_each_analysis_takes_and_closes_its_input_as_its_rule_says(worker, row, kind):
    _, queue, make, body, take, _ = row
    worker(queue).install()
    data, streams = given(kind, XML)
    analysis = make(data)
    content = analysis._get_job_content(timeout=25)
    if isinstance(content, File):
        content = json.loads(content.getvalue_binary())
    assert base64.b64decode(body(content)) == XML

    seen = streams()
    if kind == "caller's BytesIO":
        assert not seen[0].closed and seen[0].tell() == 3 and seen[0].entered == 0
        return
    if take in (WHOLE, WHOLE_FILE):
        assert seen == []  # read whole, no stream opened
        return
    assert len(seen) == 1
    assert seen[0].entered == (1 if take == ENTERED else 0)
    assert seen[0].closed == expected_closed(take, kind)


@pytest.mark.parametrize("row, kind", [case for case in cases() if case.values[0][4] in STREAMED])
def test_a_stream_is_closed_by_the_same_rule_when_reading_it_fails(worker, row, kind):
    _, queue, make, _, take, _ = row
    job = worker(queue).install()
    data, streams = given(kind, XML, fail=True)
    with pytest.raises(OSError, match="the disk failed"):
        make(data).execute()
    assert [method for method, _ in job.requests()] == ["POST"]  # created, nothing uploaded
    (stream,) = streams()
    assert stream.closed == expected_closed(take, kind)


class Writes:
    """A text writer that keeps each write."""

    def __init__(self):
        self.writes = []

    def write(self, text):
        self.writes.append(text)
        return len(text)


def body_pieces(writes, at):
    """The writes of the `at`-th base64 member: those after the write that opens it."""
    opened = [i for i, text in enumerate(writes) if text.endswith('"body": "')]
    start = opened[at] + 1
    end = next(i for i in range(start, len(writes)) if writes[i].startswith('"'))
    return writes[start:end]


# Each chunk holds 59049 bytes but the last, whatever the reads give: its base64 text is one write.
PIECES = {0: [], 1: [4], 59048: [78732], 59049: [78732], 59050: [78732, 4], 2 * 59049 + 5: [78732, 78732, 8]}


@pytest.mark.parametrize("size", list(PIECES))
@pytest.mark.parametrize("reads", ["full", "short"])
@pytest.mark.parametrize("row", [pytest.param(row, id=row[0]) for row in ROWS
                                 if row[4] in STREAMED and "input_file" not in row[0]])
def test_the_streamed_contents_write_the_input_in_whole_chunks(row, size, reads):
    _, _, make, _, take, at = row
    data = bytes(range(251)) * (size // 251) + bytes(size % 251)
    File_ = opening_file(lambda content: DiskStream(content, short=reads == "short"))
    w = Writes()
    make(File_.from_data(data))._write_job_content(w)
    pieces = body_pieces(w.writes, at)
    assert [len(piece) for piece in pieces] == PIECES[size]
    assert "".join(pieces) == base64.b64encode(data).decode()
