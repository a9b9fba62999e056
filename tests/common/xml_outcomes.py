"""What the Korvath and Olvinder readers make of every document of the corpus (xml_corpus.py): the
result, or the error with its text, code and position. Run as a script (by test_xml_routes.py, with
QUENYX_XML_ROUTE=expat for the expat route), it prints them pickled, with the route it took."""

import io
import os
import pickle
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import xml_corpus  # noqa: E402

from quenyx import _layercheck  # noqa: E402
from quenyx.external.korvath.korvath import OutputFileParser as KorvathParser  # noqa: E402
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser, OutputFileParser  # noqa: E402


def failure(e):
    cause = e.__cause__
    return ("error", type(e).__name__, str(e), getattr(e, "code", None), getattr(e, "position", None),
            None if cause is None else (type(cause).__name__, str(cause), getattr(cause, "position", None)))


def outcome(call):
    try:
        return ("ok", call())
    except Exception as e:  # every error, compared as it is
        return failure(e)


def walk(data, wanted=None):
    """The streamed walk: the sections handed out (id and capacity) until it ends or fails."""
    parser = OlvinderOutputFileParser(io.BytesIO(data))
    got = []
    try:
        if wanted is not None:
            section = parser.section_result(wanted)
            return [(section.id_, section.capacity(), section.shear())]
        for section in parser.section_results():
            got.append((section.id_, section.capacity()))
    except Exception as e:
        got.append(failure(e))
    return got


def whole(content):
    parser = OutputFileParser(content)
    return [(i, parser.capacity_results(i)) for i in parser.section_ids]


def outcomes():
    ns = KorvathParser._NS["korvath"]
    out = {}
    for name, data in xml_corpus.korvath_corpus(ns).items():
        out["korvath " + name] = (outcome(lambda: KorvathParser.get_result(io.BytesIO(data), "T")),
                                  outcome(lambda: KorvathParser.get_result(io.BytesIO(data), "T", parent="P")),
                                  outcome(lambda: KorvathParser.get_result(io.BytesIO(data), "Missing")))
    for name, data in xml_corpus.olvinder_corpus().items():
        text = None
        for encoding in ("utf-16", "utf-8"):
            try:
                text = data.decode(encoding)
                break
            except UnicodeDecodeError:
                pass
        out["olvinder " + name] = (walk(data), walk(data, 2), walk(data, 120), outcome(lambda: whole(io.BytesIO(data))),
                                   None if text is None else outcome(lambda: whole(io.StringIO(text))))
    return out


def route():
    """Whether the scanner reads a plain document (False when QUENYX_XML_ROUTE=expat took effect)."""
    return _layercheck.xml_routes(b"<r/>")[2]


if __name__ == "__main__":
    pickle.dump((route(), outcomes()), sys.stdout.buffer)
