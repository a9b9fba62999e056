"""OutputFileParser on output XML built with the program's namespace."""

import xml.etree.ElementTree as ET
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.errors import KorvathParsingError
from quenyx.external.korvath.korvath import OutputFileParser

NS = OutputFileParser._NS["korvath"]


def block(tag, h, headers, rows):
    attr = f' h="{h}"' if h is not None else ""
    head = "".join(f'<k:h{i} t="{t}"/>' if t is not None else f"<k:h{i}/>" for i, t in headers)
    body = "".join("<k:row>" + "".join(f'<k:{c} v="{v}"/>' if v is not None else f"<k:{c}/>" for c, v in row) +
                   "</k:row>" for row in rows)
    return f"<k:{tag}{attr}><k:h>{head}</k:h>{body}</k:{tag}>"


def table(name, *blocks, obj=True):
    inner = f"<k:obj>{''.join(blocks)}</k:obj>" if obj else "".join(blocks)
    return f'<table name="{name}" id="1" t="x">{inner}</table>'


def document(*tables):
    return f'<project xmlns:k="{NS}"><container>{"".join(tables)}</container></project>'.encode()


REACTIONS = table("Reactions",
                  block("p0", "Support reactions", [(0, "Node"), (1, "Rz")], [[("p0", "N1"), ("p1", "12.5")], [("p0", "N2")]]),
                  block("p1", None, [(0, "Node")], []))
EXAMPLE = {"Support reactions": {"Node": ["N1", "N2"], "Rz": ["12.5", None]}, "p1": {"Node": []}}


class Overridden(OutputFileParser):
    """Goes through the helpers and the element tree."""

    @classmethod
    def _result_element_to_dict(cls, element):
        assert isinstance(element, ET.Element)
        return super()._result_element_to_dict(element)


@pytest.fixture(params=[OutputFileParser, Overridden])
def parser(request):
    return request.param


def test_worked_example_and_positions(parser):
    stream = BytesIO(document(table("Result classes - UGT"), REACTIONS))
    stream.seek(11)
    assert parser.get_result(stream, "Reactions") == EXAMPLE and stream.tell() == 11
    assert parser.get_result(stream, "Reactions", parent="Result classes - UGT") == EXAMPLE and stream.tell() == 11
    with File.from_data(stream.getvalue()).open_binary() as f:
        assert parser.get_result(f, "Reactions") == EXAMPLE


def test_order_rules(parser):
    first = table("R", block("b", "first", [(0, "A")], [[("p0", "1")]]))
    second = table("R", block("b", "second", [(0, "A")], [[("p0", "2")]]))
    parent = table("P")
    assert list(parser.get_result(BytesIO(document(first, parent, second)), "R")) == ["first"]
    assert list(parser.get_result(BytesIO(document(first, parent, second)), "R", parent="P")) == ["second"]
    assert list(parser.get_result(BytesIO(document(first, parent, second)), "R", parent="")) == ["first"]
    # Of two nested tables the inner one ends first; inside the parent it is passed over.
    nested = table("R", block("b", "outer", [(0, "A")], []) + table("R", block("b", "inner", [(0, "A")], [])))
    assert list(parser.get_result(BytesIO(document(nested)), "R")) == ["inner"]
    inner_first = '<table name="R"><k:obj>' + block("b", "outer", [(0, "A")], []) + "</k:obj>" + \
        table("R", block("b", "inner", [(0, "A")], [])) + "</table>"
    assert list(parser.get_result(BytesIO(document(inner_first)), "R")) == ["inner"]
    in_parent = '<table name="P">' + table("R", block("b", "inside", [(0, "A")], [])) + "</table>"
    assert list(parser.get_result(BytesIO(document(in_parent, second)), "R", parent="P")) == ["second"]


def test_columns(parser):
    t = table("T", block("b", "x", [(0, "A"), (1, "A"), (2, None)], [[("p0", "1"), ("p1", "2"), ("p2", None)]]),
              block("c", "x", [(0, "B")], [[("p0", "3")]]),
              block("d", "y", [(0, "first"), (0, "second")], [[("p0", "4")]]))
    result = parser.get_result(BytesIO(document(t)), "T")
    assert result == {"x": {"B": ["3"]}, "y": {"first": [], "second": ["4"]}}
    shared = table("T", block("b", "x", [(0, "A"), (1, "A"), (2, None)], [[("p0", "1"), ("p1", "2")]]))
    assert parser.get_result(BytesIO(document(shared)), "T") == {"x": {"A": ["1", "2"], None: [None]}}


@pytest.mark.parametrize("tables, name, parent, error, message", [
    ([REACTIONS], "Missing", None, KorvathParsingError, "^Cannot find table 'Missing' in output XML$"),
    ([REACTIONS], "Reactions", "Reactions", KorvathParsingError,
     "^Cannot find table 'Reactions' in output XML for parent 'Reactions'$"),
    ([table("T", obj=False)], "T", None, KorvathParsingError, r"^No results were found in XML table 'T'\.$"),
    ([table("T")], "T", None, KorvathParsingError, r"^No results were found in XML table 'T'\.$"),
    (['<table name="T"><k:obj><k:b/></k:obj></table>'], "T", None, KorvathParsingError,
     r"^No result headers were found in the provided XML table\.$"),
    ([table("T", block("b", "x", [(0, "A")], [[("p5", "1")]]))], "T", None, KeyError, "p5"),
    (['<table>' + REACTIONS[len('<table name="Reactions" id="1" t="x">'):]], "Reactions", None, KorvathParsingError,
     "Cannot find"),
])
def test_failures_restore_the_position(parser, tables, name, parent, error, message):
    stream = BytesIO(document(*tables))
    stream.seek(4)
    with pytest.raises(error, match=message):
        parser.get_result(stream, name, parent=parent)
    assert stream.tell() == 4


@pytest.mark.parametrize("data, error", [
    (b"<project><table name='A'></project>", ET.ParseError),
    (b"", ET.ParseError),
    (b"\xff\xfe\x00garbage", ET.ParseError),
    (b'<!DOCTYPE a [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><a>&b;</a>', KorvathParsingError),
    (b'<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>', KorvathParsingError),
])
def test_hostile_and_broken_input(parser, data, error):
    with pytest.raises(error):
        parser.get_result(BytesIO(data), "A")


def test_external_dtd_is_not_read():
    data = b'<!DOCTYPE project SYSTEM "http://127.0.0.1:9/none.dtd">' + document(REACTIONS)
    assert OutputFileParser.get_result(BytesIO(data), "Reactions") == EXAMPLE


def test_a_fault_after_the_table_is_not_reported():
    data = document(REACTIONS)[:-10] + b"<broken"
    assert OutputFileParser.get_result(BytesIO(data), "Reactions") == EXAMPLE


def test_helpers():
    element = OutputFileParser._get_table_element(BytesIO(document(table("A"), REACTIONS)), "Reactions")
    assert isinstance(element, ET.Element) and element.get("name") == "Reactions" and element.get("id") == "1"
    assert element.find("korvath:obj", OutputFileParser._NS)[0].get("h") == "Support reactions"
    assert OutputFileParser._tag_without_ns(ET.Element(f"{{{NS}}}row")) == "row"
    assert OutputFileParser._tag_without_ns(ET.Element("plain")) == "plain"
    built = ET.fromstring(f'<k:p0 xmlns:k="{NS}" h="x"><k:h><k:h0 t="A"/></k:h><k:row><k:p0 v="1"/></k:row></k:p0>')
    assert OutputFileParser._result_element_to_dict(built) == {"A": ["1"]}


def test_deep_nesting_does_not_recurse():
    depth = 100000
    data = (f'<project xmlns:k="{NS}"><table name="T"><k:obj>' + block("b", "x", [(0, "A")], [[("p0", "1")]]) +
            "</k:obj>" + "<x>" * depth + "</x>" * depth + "</table></project>").encode()
    assert OutputFileParser.get_result(BytesIO(data), "T") == {"x": {"A": ["1"]}}
    element = OutputFileParser._get_table_element(BytesIO(data), "T")
    assert len(element) == 2 and element[1].tag == "x"


@pytest.mark.parametrize("data", [b"<a><b></a>", b"", b"<a>\n<b x=1/></a>", b"<k:a/>"])
def test_parse_errors_match_the_standard_reader(data):
    with pytest.raises(ET.ParseError) as standard:
        ET.parse(BytesIO(data))
    with pytest.raises(ET.ParseError) as kit:
        OutputFileParser.get_result(BytesIO(data), "T")
    assert (str(kit.value), kit.value.code, kit.value.position) == (
        str(standard.value), standard.value.code, standard.value.position)


@pytest.mark.parametrize("fault", [False, True])
def test_a_large_document_within_bounded_memory(run_within_memory, fault):
    # 60 MB of tables before the wanted one; with a fault in it, expat reads the document again.
    setup = f"""
        import os, tempfile
        from quenyx.external.korvath.korvath import OutputFileParser
        row = '<k:row><k:p0 v="N1"/><k:p1 v="0.5"/></k:row>'
        filler = '<table name="F"><k:obj><k:b h="B"><k:h><k:h0 t="A"/><k:h1 t="B"/></k:h>' + row * 2000 + '</k:b></k:obj></table>'
        wanted = '<table name="T"><k:obj><k:b h="B"><k:h><k:h0 t="A"/></k:h><k:row><k:p0 v="{'&bad;' if fault else 'x'}"/></k:row></k:b></k:obj></table>'
        path = os.path.join(tempfile.gettempdir(), "big.xml")
        with open(path, "wb") as f:
            f.write(b'<project xmlns:k="{NS}">')
            for _ in range(60 * 1024 * 1024 // len(filler)):
                f.write(filler.encode())
            f.write((wanted + "</project>").encode())
    """
    body = """
        import xml.etree.ElementTree as ET
        with open(path, "rb") as f:
            try:
                print(OutputFileParser.get_result(f, "T"))
            except ET.ParseError as e:
                print(e.position[0], str(e).split(":")[0])
    """
    out = run_within_memory(setup, body, 16 << 20).strip()
    assert out == ("1 undefined entity" if fault else "{'B': {'A': ['x']}}")


def test_a_table_too_large_for_the_memory_left_leaves_the_stream_where_it_was(run_within_memory):
    # The table's arena outgrows the address space left: a C++ allocation failure, raised as MemoryError.
    setup = f"""
        import os, tempfile
        from quenyx.external.korvath.korvath import OutputFileParser
        row = '<k:row><k:p0 v="N1"/></k:row>'
        path = os.path.join(tempfile.gettempdir(), "big.xml")
        with open(path, "wb") as f:
            f.write(b'<project xmlns:k="{NS}"><table name="T"><k:obj><k:b h="B"><k:h><k:h0 t="A"/></k:h>')
            f.write(row.encode() * (64 * 1024 * 1024 // len(row)))
            f.write(b"</k:b></k:obj></table></project>")
    """
    body = """
        with open(path, "rb") as f:
            f.seek(5)
            try:
                OutputFileParser.get_result(f, "T")
            except MemoryError:
                print("MemoryError", f.tell())
    """
    assert run_within_memory(setup, body, 16 << 20).split() == ["MemoryError", "5"]


# ---- declared encodings: as the runtime's element-tree reader takes them -----------------------------

def declared(encoding, value):
    """A document declaring `encoding`, whose table "R" has one block "X" with one column "X" and one
    row of `value`; encoded with that codec where it can be, else as Latin-1 bytes."""
    text = ('<?xml version="1.0" encoding="' + encoding + '"?>' +
            document(table("R", block("p0", "X", [(0, "X")], [[("p0", value)]]))).decode())
    try:
        return text.encode(encoding)
    except (LookupError, UnicodeError):
        return text.encode("latin-1")


def standard(data):
    """The column of table "R" as the runtime's iterparse reads it, or its error."""
    ns = {"korvath": NS}
    try:
        for _, element in ET.iterparse(BytesIO(data)):
            if element.tag == "table" and element.get("name") == "R":
                return {b.get("h"): {c.get("t"): [row[i].get("v") for row in b.findall("korvath:row", ns)]
                                     for i, c in enumerate(b.find("korvath:h", ns))}
                        for b in element.find("korvath:obj", ns)}
    except Exception as e:  # the reader's error, compared as it is
        return type(e), str(e), getattr(e, "code", None), getattr(e, "position", None)


def kit(parser, data):
    try:
        return parser.get_result(BytesIO(data), "R")
    except Exception as e:
        return type(e), str(e), getattr(e, "code", None), getattr(e, "position", None)


MULTI_BYTE = (ValueError, "multi-byte encodings are not supported", None, None)


@pytest.mark.parametrize("encoding, value, expected", [
    *[(e, "café", {"X": {"X": ["café"]}})
      for e in ("windows-1252", "ISO-8859-15", "ISO-8859-2", "cp850", "mac-roman")],
    ("KOI8-R", "Узел", {"X": {"X": ["Узел"]}}),
    ("windows-1252", "€ ‰ œ", {"X": {"X": ["€ ‰ œ"]}}),
    *[(e, "cafe", {"X": {"X": ["cafe"]}}) for e in ("UTF8", "utf_8", "latin1", "ASCII", "ISO_8859-1")],
    ("latin1", "café", {"X": {"X": ["café"]}}),
    ("ISO_8859-1", "café", {"X": {"X": ["café"]}}),
    ("Shift_JIS", "cafe", MULTI_BYTE),
    ("GB2312", "cafe", MULTI_BYTE),
    ("no-such-encoding", "cafe", (LookupError, "unknown encoding: no-such-encoding", None, None)),
])
def test_declared_encodings(parser, encoding, value, expected):
    data = declared(encoding, value)
    assert kit(parser, data) == standard(data) == expected


def valued(encoding, raw):
    """The document of `declared` with the bytes `raw` in its value."""
    return declared(encoding, "cafe").replace(b'v="cafe"', b'v="caf' + raw + b'"')


@pytest.mark.parametrize("data", [
    # Bytes that the codec's single-byte map does not give: the reader's own parse error.
    pytest.param(declared("UTF8", "café"), id="UTF8 é"), pytest.param(declared("utf_8", "café"), id="utf_8 é"),
    pytest.param(valued("ASCII", b"\xe9"), id="ASCII"), pytest.param(valued("windows-1252", b"\x81"), id="cp1252 0x81"),
    pytest.param(valued("KOI8-R", b"\x00"), id="KOI8-R NUL"),
    # Codecs that are no text encodings, or that move the markup's bytes, or fail on their own; a
    # name of expat's own.
    *[pytest.param(valued(e, b""), id=e) for e in ("base64", "rot13", "cp037", "utf-32", "idna", "undefined",
                                                    "UTF-16")],
    # Other spellings of expat's own names.
    pytest.param(valued("us-ascii", b"\xe9"), id="us-ascii"), pytest.param(valued("iso-8859-1", b"\xe9"), id="iso"),
    # UTF-16 documents that declare a single-byte encoding, or one that the codecs refuse.
    *[pytest.param(declared(e, "café").decode("latin-1").encode("utf-16"), id=f"utf-16 {e}")
      for e in ("windows-1252", "latin1", "Shift_JIS", "no-such-encoding")],
])
def test_declared_encodings_fail_as_the_standard_reader_does(parser, data):
    assert kit(parser, data) == standard(data)


def test_declared_encoding_after_a_long_document():
    # The scanner gives up at the declaration; a fault after the wanted table is not reported.
    data = declared("windows-1252", "café").replace(b"<container>", b"<container>" + b"<x a='1'/>" * 300000)
    assert OutputFileParser.get_result(BytesIO(data + b"<broken"), "R") == {"X": {"X": ["café"]}}
    element = OutputFileParser._get_table_element(BytesIO(data), "R")
    assert element.find("korvath:obj", OutputFileParser._NS)[0][1][0].get("v") == "café"


def test_a_codec_registered_by_the_app():
    # The look-up runs the runtime's codec search, app code included (with the GIL taken).
    import codecs

    # ASCII, then 64 Cyrillic letters, then 64 bytes that the codec does not decode.
    table = "".join(map(chr, range(128))) + "".join(chr(0x410 + i) for i in range(64)) + "\ufffe" * 64
    calls = []

    def search(name):
        if name != "app_codepage":
            return None
        calls.append(name)
        return codecs.CodecInfo(codecs.latin_1_encode, lambda data, errors="strict":
                                codecs.charmap_decode(data, errors, table), name=name)

    codecs.register(search)
    try:
        data = declared("app_codepage", "cafe").replace(b'v="cafe"', b'v="\x80\xbf"')
        assert kit(OutputFileParser, data) == standard(data) == {"X": {"X": ["\u0410\u044f"]}}
        undecoded = data.replace(b'v="\x80\xbf"', b'v="\xc0"')
        assert kit(OutputFileParser, undecoded) == standard(undecoded)
        assert standard(undecoded)[0] is ET.ParseError and calls
    finally:
        codecs.unregister(search)
