"""The XML scanner against expat: every document of the corpus (the readers' document shapes, benign
variants and faults planted at every kind of place) gives the same events, status and error, with
expat's text, line and column, on both routes; the benign variants are read by the scanner alone."""

import os
import pickle
import subprocess
import sys

import pytest

import xml_corpus
import xml_outcomes
from quenyx import _layercheck
from quenyx.external.korvath.korvath import OutputFileParser as KorvathParser

NS = KorvathParser._NS["korvath"]
KORVATH = xml_corpus.korvath_corpus(NS)
OLVINDER = xml_corpus.olvinder_corpus()

# (chunk, text, stop_at, toggle): chunks from one byte up, character data on and off, a handler that
# stops the reading, one that turns character data off and on as it goes.
OPTIONS = [(1 << 20, True, -1, 0), (1, True, -1, 0), (7, False, -1, 0), (4096, True, 9, 0), (5, True, -1, 3),
           (64, False, 40, 2)]


def same_routes(data, **options):
    expat, reader, scanned = _layercheck.xml_routes(data, **options)
    assert reader == expat, (data, options)
    return scanned


@pytest.mark.parametrize("name", sorted(KORVATH))
def test_korvath_documents(name):
    for chunk, text, stop_at, toggle in OPTIONS:
        for namespaces in (True, False):
            same_routes(KORVATH[name], chunk=chunk, namespaces=namespaces, text=text, stop_at=stop_at, toggle=toggle)


@pytest.mark.parametrize("name", sorted(OLVINDER))
def test_olvinder_documents(name):
    data = OLVINDER[name]
    for chunk, text, stop_at, toggle in OPTIONS:
        same_routes(data, chunk=chunk, namespaces=False, text=text, stop_at=stop_at, toggle=toggle)
    # As the whole-document reader reads a text: UTF-8, whatever the declaration says.
    for encoding in ("utf-16", "utf-8"):
        try:
            text = data.decode(encoding).encode("utf-8", "surrogatepass")
        except UnicodeDecodeError:
            continue
        same_routes(text, namespaces=False, encoding="UTF-8")
        same_routes(text, chunk=3, namespaces=False, encoding="UTF-8")
        break


@pytest.mark.parametrize("name, data, namespaces, encoding", [
    *[(k, v.encode(), True, None) for k, v in xml_corpus.benign_korvath(NS).items()],
    *[(k, v.encode("utf-16"), False, None) for k, v in xml_corpus.benign_olvinder().items()],
    *[(k, v.replace("UTF-16", "UTF-8").encode(), False, None) for k, v in xml_corpus.benign_olvinder().items()],
    *[(k, v.encode(), False, "UTF-8") for k, v in xml_corpus.benign_olvinder().items()],
])
def test_benign_documents_cost_no_fallback(name, data, namespaces, encoding):
    for chunk in (1, 3, 1 << 20):
        assert same_routes(data, chunk=chunk, namespaces=namespaces, encoding=encoding), name


@pytest.mark.parametrize("doc", [
    b"<r><![CDATA[x]]></r>", b"<!DOCTYPE r><r/>", b"<r xmlns:p='urn:a'><q:x/></r>", b'<r a="1" a="2"/>',
    b"<r>&e;</r>", b"<r>\xff</r>", b"<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9</r>", b"<r>",
])
def test_what_the_scanner_leaves_to_expat(doc):
    assert not same_routes(doc)


@pytest.mark.parametrize("name", sorted(xml_corpus.declared_korvath(NS)))
def test_declared_encodings_with_the_codecs(name):
    """With the runtime's codecs for the encodings that expat does not know (as the Korvath readers
    read): the scanner gives up at the declaration, and expat reads the document again with the
    codec's map, or ends with the codec's error, as expat alone does."""
    data = xml_corpus.declared_korvath(NS)[name]
    for chunk, text, stop_at, toggle in OPTIONS:
        assert not same_routes(data, chunk=chunk, text=text, stop_at=stop_at, toggle=toggle, codecs=True)


@pytest.mark.parametrize("encoding, end", [
    ("windows-1252", "café €".encode()), ("KOI8-R", "cafИ ─".encode()),
    ("no-such-encoding", b"encoding refused: LookupError: unknown encoding: no-such-encoding"),
    ("Shift_JIS", b"encoding refused: ValueError: multi-byte encodings are not supported"),
    ("cp037", b"error 18 unknown encoding: line 1, column 30 @1:30"),  # the markup's bytes moved
])
def test_what_the_codecs_give(encoding, end):
    data = f'<?xml version="1.0" encoding="{encoding}"?><r a="x"/>'.encode().replace(b'"x"', b'"caf\xe9 \x80"')
    expat, reader, _ = _layercheck.xml_routes(data, codecs=True)
    assert expat == reader and end in expat
    # Without the codecs, expat's own encodings only.
    assert _layercheck.xml_routes(data)[0].endswith(b"error 18 unknown encoding: line 1, column 30 @1:30")


def test_long_constructs_across_chunks():
    # Tokens far longer than a chunk, and constructs cut at every place by small chunks.
    long = b"x" * 300000
    doc = (b'<r a="' + long + b'">' + long + b"<!--" + long + b"--><?p " + long + b"?>&amp;\xc3\xa9</r>")
    for chunk in (1 << 16, 4093, 1 << 20):
        assert same_routes(doc, chunk=chunk)
    assert same_routes(doc.replace(b"&amp;", b"&amp"), chunk=4093) is False


def test_the_readers_on_both_routes():
    """The Korvath and Olvinder readers (whole and streamed) on the scanner and on expat alone (a
    child with QUENYX_XML_ROUTE=expat): the same results, and the same errors with the same text,
    code, line and column."""
    assert xml_outcomes.route(), "the scanner is off in the test process"
    env = dict(os.environ, QUENYX_XML_ROUTE="expat", PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.run([sys.executable, xml_outcomes.__file__], capture_output=True, env=env, check=True)
    expat_route, expected = pickle.loads(child.stdout)
    assert not expat_route, "QUENYX_XML_ROUTE=expat took no effect: not a test build"
    got = xml_outcomes.outcomes()
    assert got.keys() == expected.keys()
    for name in got:
        assert got[name] == expected[name], name
    # The corpus reaches the readers' results and their errors.
    assert got["korvath benign plain"][0][0] == "ok" and got["korvath benign plain"][0][1]
    assert got["korvath cut at 40"][0][1] == "ParseError"
    assert got["korvath entity declared"][0][1] == "KorvathParsingError"
    assert got["olvinder benign plain"][3][0] == "ok" and [s[0] for s in got["olvinder benign plain"][0]] == [1, 2, 3]
    # Sections handed out before the scanner gave up are not handed out again.
    walked = got["olvinder long, a fault in the last section"][0]
    assert [s[0] for s in walked[:-1]] == list(range(1, 120)) and walked[-1][1] == "ParseError"
    nested = got["olvinder long, nested, a fault in the last section"][0]
    assert [s[0] for s in nested[:-1]] == [1, 2, 77, 3] + list(range(4, 120)) and nested[-1][1] == "ParseError"
