"""Every worker analysis with a File input, as each takes its input: whose stream it opens, whether it
enters it as a context or calls ``open_binary()`` plainly, what it closes afterwards, and the pieces in
which a streamed job content receives the input's base64 text."""

import base64
import json
import sys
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
    """What a stream stand-in saw: `__enter__` calls, the sizes its reads asked for, and whether it was
    closed. `odd` (i, value): its i-th read (from 0) gives `value` in place of bytes, or raises it
    where it is an exception."""

    entered = 0

    def __init__(self, data, odd=None):
        super().__init__(data)
        self.odd, self.asked = odd, []

    def __enter__(self):
        self.entered += 1
        return super().__enter__()

    def read(self, size=-1):
        self.asked.append(size)
        if self.odd is not None and len(self.asked) == self.odd[0] + 1:
            if isinstance(self.odd[1], BaseException):
                raise self.odd[1]
            return self.odd[1]
        return self.give(size)


class DiskStream(Counts, ShortReads):
    """A File's stream that is not in memory (as one over a file on disk); its reads give all that is
    asked, fewer bytes (`reads` "short") or more (`reads` "long": twice as many and one)."""

    def __init__(self, data, *, reads="full", odd=None):
        super().__init__(data, odd)
        self.reads = reads

    def give(self, size):
        if self.reads == "short":
            return ShortReads.read(self, size)
        self._check()
        if self.reads == "long" and size is not None and size >= 0:
            size = 2 * size + 1
        piece = self._data[self._at:] if size is None or size < 0 else self._data[self._at:self._at + size]
        self._at += len(piece)
        return piece


class MemoryStream(Counts, BytesIO):
    """An in-memory byte stream."""

    def give(self, size):
        return BytesIO.read(self, size)


def opening_file(make_stream):
    """A File class whose `open_binary()` gives `make_stream(content)`; it keeps the streams given."""

    class Opening(File):
        streams = []

        def open_binary(self):
            stream = make_stream(self.getvalue_binary())
            Opening.streams.append(stream)
            return stream

    return Opening


KINDS = ["File's stream", "in-memory stream of open_binary", "caller's BytesIO"]


def given(kind, data, odd=None, reads="full"):
    """The input of `kind` over `data` (its stream's reads as `odd` and `reads` say, see DiskStream),
    and a function that gives the streams read from it."""
    if kind == "caller's BytesIO":
        stream = MemoryStream(data, odd)
        stream.seek(3)
        return stream, lambda: [stream]
    if kind == "File's stream":
        cls = opening_file(lambda content: DiskStream(content, odd=odd, reads=reads))
    else:
        cls = opening_file(lambda content: MemoryStream(content, odd))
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


STREAMED_CASES = [case for case in cases() if case.values[0][4] in STREAMED]


@pytest.mark.parametrize("row, kind", STREAMED_CASES)
def test_a_stream_is_closed_by_the_same_rule_when_reading_it_fails(worker, row, kind):
    _, queue, make, _, take, _ = row
    job = worker(queue).install()
    data, streams = given(kind, XML, odd=(0, OSError("the disk failed")))
    with pytest.raises(OSError, match="the disk failed"):
        make(data).execute()
    assert [method for method, _ in job.requests()] == ["POST"]  # created, nothing uploaded
    (stream,) = streams()
    assert stream.closed == expected_closed(take, kind)


@pytest.mark.parametrize("value, shown", [(None, "None"), ("<input>", "str")], ids=["None", "a str"])
@pytest.mark.parametrize("at", [0, 1], ids=["first read", "later read"])
@pytest.mark.parametrize("row, kind", STREAMED_CASES)
def test_a_read_that_gives_no_bytes_fails_before_anything_is_uploaded(worker, row, kind, at, value, shown):
    # A File's stream gives part of the input at its first read, an in-memory one all of it.
    name, queue, make, _, take, _ = row
    job = worker(queue).install()
    data, streams = given(kind, XML, odd=(at, value), reads="short")
    with pytest.raises(TypeError) as raised:
        make(data).execute()
    (stream,) = streams()
    if name == "KorvathAnalysis input_file":  # read first for the name of its definition file
        assert str(raised.value) == f"a bytes-like object is required, not '{type(value).__name__}'"
    else:
        assert str(raised.value) == f"{type(stream).__name__}.read() returned {shown}, not bytes"
    assert len(stream.asked) == at + 1
    assert [method for method, _ in job.requests()] == ["POST"]  # created, nothing uploaded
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
@pytest.mark.parametrize("reads", ["full", "short", "long"])
@pytest.mark.parametrize("row", [pytest.param(row, id=row[0]) for row in ROWS
                                 if row[4] in STREAMED and "input_file" not in row[0]])
def test_the_streamed_contents_write_the_input_in_whole_chunks(row, size, reads):
    _, _, make, _, take, at = row
    data = bytes(range(251)) * (size // 251) + bytes(size % 251)
    File_ = opening_file(lambda content: DiskStream(content, reads=reads))
    w = Writes()
    make(File_.from_data(data))._write_job_content(w)
    pieces = body_pieces(w.writes, at)
    assert [len(piece) for piece in pieces] == PIECES[size]
    assert "".join(pieces) == base64.b64encode(data).decode()
    # Every read asks for a whole chunk: as few reads as the stream's answers allow, and an empty one.
    (stream,) = File_.streams
    answer = {"full": 59049, "short": 59049 // 2 + 1, "long": 2 * 59049 + 1}[reads]
    assert stream.asked == [59049] * (-(-size // answer) + 1)


class Bare:
    """A readable byte stream without the context protocol: read, seek, tell and close."""

    def __init__(self, data):
        self._bytes = BytesIO(data)

    def read(self, size=-1):
        return self._bytes.read(size)

    def seek(self, *args):
        return self._bytes.seek(*args)

    def tell(self):
        return self._bytes.tell()

    def close(self):
        self._bytes.close()


class EnterOnly(Bare):
    def __enter__(self):
        return self


class ExitOnly(Bare):
    def __exit__(self, *exc):
        self.close()


class OnTheInstance(Bare):
    """Context methods of the instance, which the statement does not look at."""

    def __init__(self, data):
        super().__init__(data)
        self.__enter__, self.__exit__ = lambda: self, lambda *exc: self.close()


class ContextClasses(type):
    """Context methods of the metaclass: its classes are contexts, their instances are not."""

    def __enter__(cls):
        return cls

    def __exit__(cls, *exc):
        return None


class OfTheMetaclass(Bare, metaclass=ContextClasses):
    pass


class FailingLookups(Bare):
    """Both methods fail to be found: the error of the one looked up first passes on."""

    @property
    def __enter__(self):
        raise LookupError("__enter__ looked up")

    @property
    def __exit__(self):
        raise LookupError("__exit__ looked up")


class Unbound(Bare):
    """Context methods that take no instance, called as the class's descriptors give them."""

    __enter__ = staticmethod(lambda: BytesIO(b"entered"))
    __exit__ = staticmethod(lambda *exc: None)


def outcome(run):
    """What `run()` gives, or the type and text of the error it raises."""
    try:
        return run()
    except Exception as error:
        return type(error), str(error)


@pytest.mark.parametrize("stream_class", [Bare, EnterOnly, ExitOnly, OnTheInstance, OfTheMetaclass, FailingLookups,
                                          Unbound], ids=lambda cls: cls.__name__)
@pytest.mark.parametrize("row", [pytest.param(row, id=row[0]) for row in ROWS if row[4] == ENTERED])
def test_an_entered_stream_is_entered_as_the_with_statement_enters_it(row, stream_class):
    _, _, make, body, _, _ = row

    def statement():
        with stream_class(XML) as stream:
            return stream.read()

    def analysis():
        content = make(opening_file(stream_class).from_data(XML))._get_job_content(timeout=25)
        return base64.b64decode(body(json.loads(content.getvalue_binary())))

    assert outcome(analysis) == outcome(statement)


class BlockFails(Bare):
    """A stream whose read fails: the block's error, which `__exit__` sees."""

    def read(self, size=-1):
        raise OSError("the disk failed")


class Untrue:
    def __bool__(self):
        raise ValueError("no truth")


def exit_raising(self, *exc):
    raise ValueError("__exit__ failed")


def exit_raising_an_error_with_a_context(self, *exc):
    error = ValueError("raised with a context")
    error.__context__ = KeyError("set before")
    raise error


def exit_raising_while_handling_its_own_error(self, *exc):
    try:
        {}["missing"]
    except KeyError:
        raise ValueError("__exit__ failed while handling its own error")


def exit_reraising(self, *exc):
    raise


EXITS = [exit_raising, lambda self, *exc: Untrue(), lambda self, *exc: True, exit_raising_an_error_with_a_context,
         exit_raising_while_handling_its_own_error, exit_reraising]
EXIT_IDS = ["raises", "gives what has no truth", "suppresses", "raises an error with a context",
            "raises while handling its own error", "re-raises"]


def described(error):
    return None if error is None else (type(error), str(error))


def errors_raised(run, where):
    """The error that `run()` raises followed by each `__context__` of its chain ([] when it raises
    nothing), and the exception handled after it; run where `where` says: in an `except` clause, or in
    a generator that its caller resumes first in an `except` clause, then outside one."""
    def go():
        chain = []
        try:
            run()
        except Exception as error:
            while error is not None:
                chain.append(described(error))
                error = error.__context__
        return chain, described(sys.exception())

    def steps():
        yield go()
        yield described(sys.exception())

    if where is None:
        return go()
    ran = steps() if where == "in a generator" else None
    try:
        raise LookupError("handled outside")
    except LookupError:
        got = next(ran) if ran else go()
    return (got, next(ran)) if ran else got


@pytest.mark.parametrize("where", [None, "in an except clause", "in a generator"])
@pytest.mark.parametrize("block", [BlockFails, Bare], ids=["the block fails", "the block succeeds"])
@pytest.mark.parametrize("exit_", EXITS, ids=EXIT_IDS)
@pytest.mark.parametrize("row", [pytest.param(row, id=row[0]) for row in ROWS if row[4] == ENTERED])
def test_an_error_of_exit_is_chained_as_the_with_statement_chains_it(row, exit_, block, where):
    _, _, make, _, _, _ = row
    stream_class = type("Stream", (block,), {"__enter__": lambda self: self, "__exit__": exit_})

    def statement():
        with stream_class(XML) as stream:
            return stream.read()

    def analysis():
        make(opening_file(stream_class).from_data(XML))._get_job_content(timeout=25)

    assert errors_raised(analysis, where) == errors_raised(statement, where)
