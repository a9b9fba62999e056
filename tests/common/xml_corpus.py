"""Result documents of the two XML readers, benign variants of them and faults planted at every kind
of place: the corpus of the differential tests of the scanner (test_xml_routes.py) and the seeds of
its fuzz target (`python tests/common/xml_corpus.py FOLDER` writes them)."""

import os
import sys

KORVATH_NS = "urn:korvath-output"  # any URI: the reader's own is put in by the tests that need it


def korvath_document(ns=KORVATH_NS, declaration='<?xml version="1.0" encoding="UTF-8"?>\n', sep=""):
    """A Korvath output document: filler tables, the parent, the wanted table "T", a table after it."""
    def cells(row, tag="p"):
        return sep.join(f'<k:{tag}{i} v="{v}"/>' for i, v in enumerate(row))

    def table(name, rows, attrs=' id="1" t="x"'):
        head = "<k:h>" + sep.join(f'<k:h{i} t="{t}"/>' for i, t in enumerate(("Node", "Rz", "Case"))) + "</k:h>"
        body = sep.join(f"<k:row>{cells(r)}</k:row>" for r in rows)
        return (f'<table name="{name}"{attrs}>{sep}<k:obj>{sep}<k:p0 h="Support reactions">{head}{sep}{body}'
                f"</k:p0>{sep}</k:obj>{sep}</table>")

    rows = [("N1", "12.5", "LC1"), ("N2", "-0.25", "LC2"), ("N3", "1e3", "LC1")]
    return (f'{declaration}<project xmlns:k="{ns}">{sep}<container>{sep}{table("Filler", rows)}{sep}'
            f'{table("P", rows[:1])}{sep}{table("T", rows)}{sep}{table("After", rows[:2])}{sep}</container>'
            f"{sep}</project>\n")


def olvinder_document(sections=(1, 2, 3), declaration="<?xml version='1.0' encoding='UTF-16'?>", sep=""):
    """An Olvinder result document (as text): sections with an extreme of capacity and shear checks."""
    def v(tag, value):
        return f"<{tag}>{value}</{tag}>"

    forces = "".join(v(k, x) for k, x in zip(("N", "Qy", "Qz", "Mx", "My", "Mz"), (-100.5, 0, 1.25, 0, 210.75, 0)))
    capacity = (f"<CheckResultBlock>{v('ResultType', 'Capacity')}<CheckResults><ConcreteCheckResultBase>"
                f"<Fu>{forces}</Fu><Fu1/><Fu2/>{v('CheckValue', 0.51)}{v('Result', 'OK')}"
                "</ConcreteCheckResultBase></CheckResults></CheckResultBlock>")
    shear = (f"<CheckResultBlock>{v('ResultType', 'Shear')}<CheckResults><ConcreteCheckResultBase>"
             + "".join(v(k, x) for k, x in (("Ved", 12.5), ("Vrd", 250.25), ("Vrdc", 120), ("Vrdmax", 900.5),
                                             ("Vrdr", 400), ("Vrds", 380.125), ("CheckValue", 0.05),
                                             ("Result", "OK")))
             + "</ConcreteCheckResultBase></CheckResults></CheckResultBlock>")
    extreme = f"<ExtremeResult><Description>E é</Description><Checks>{capacity}{sep}{shear}</Checks></ExtremeResult>"
    body = sep.join(f"<SectionConcreteCheckResult>{sep}<SectionId>{s}</SectionId>{sep}<ExtremeResults>{extreme}"
                    f"</ExtremeResults></SectionConcreteCheckResult>" for s in sections)
    return f"{declaration}<OlvinderResults>{sep}{body}{sep}</OlvinderResults>"


# ---- benign variants: what real documents carry, read by the scanner itself ------------------------

def benign_korvath(ns=KORVATH_NS):
    base = korvath_document(ns)
    return {
        "plain": base,
        "no declaration": korvath_document(ns, declaration=""),
        "single-quoted declaration": korvath_document(ns, "<?xml version='1.0' encoding='utf-8' standalone='yes'?>"),
        "declaration without encoding": korvath_document(ns, '<?xml version="1.0"?>\r\n'),
        "indented": korvath_document(ns, sep="\n  "),
        "CRLF and tabs": korvath_document(ns, sep="\r\n\t"),
        "comments and PIs": base.replace("<container>", "<container><!-- made by the program --><?app run=1?>")
                                .replace("</project>", "</project><!-- end -->\n<?done?>"),
        "comment before the root": base.replace("<project", "<!-- a comment -->\n<?style x?>\n<project", 1),
        "default namespace": base.replace("<container>", '<container xmlns="urn:default">'),
        "default namespace undone": base.replace("<container>", '<container xmlns="urn:d"><inner xmlns="">')
                                        .replace("</container>", "</inner></container>"),
        "other prefix for the same URI": base.replace('<table name="T" id="1" t="x"><k:obj>',
                                                      f'<table xmlns:q="{ns}" name="T" id="1" t="x"><q:obj>')
                                             .replace('</k:obj></table><table name="After"',
                                                      '</q:obj></table><table name="After"'),
        "references": base.replace('t="Rz"', 't="R&amp;z &lt;&#x41;&#66;&quot;&apos;&gt;"'),
        "attribute white space": base.replace('v="12.5"', 'v="1\t2\n.\r\n5"').replace(' id="1"', '\n id = "1"'),
        "non-ASCII": base.replace('v="N1"', 'v="Nœud é € 𝄞"'),
        "bom": "\ufeff" + base,
        "empty elements and spacing": base.replace("<k:h>", "<k:h >").replace("</k:row>", "</k:row >"),
        "prefixed attribute": base.replace('<k:p0 v="N1"/>', '<k:p0 k:v="x" v="N1"/>'),
        "xmlns on a row": base.replace("<k:row>", f'<k:row xmlns:k="{ns}">'),
        "text in cells": base.replace('<k:p0 v="N2"/>', '<k:p0 v="N2">text &amp; more\r\nlines</k:p0>'),
    }


def benign_olvinder():
    base = olvinder_document()
    return {
        "plain": base,
        "no declaration": olvinder_document(declaration=""),
        "indented": olvinder_document(sep="\n  "),
        "CRLF": olvinder_document(sep="\r\n"),
        "comments": base.replace("<OlvinderResults>", "<OlvinderResults><!-- c --><?p d?>"),
        "references": base.replace("E é", "E &amp; &#233; &lt;x&gt;"),
        "nested section": base.replace("<SectionId>2</SectionId>",
                                       "<SectionId>2</SectionId><SectionConcreteCheckResult><SectionId>9"
                                       "</SectionId></SectionConcreteCheckResult>"),
        "attributes": base.replace("<OlvinderResults>",
                                   '<OlvinderResults xmlns:xsi="urn:x" xsi:type="a" version="1">'),
    }


# ---- faults, planted at every kind of place ----------------------------------------------------------

TEXT_FAULTS = {
    "undefined entity": "&bogus;",
    "bad character reference": "&#0;",
    "surrogate reference": "&#xD800;",
    "unterminated reference": "& x",
    "']]>' in text": "]]>",
    "control character": "\x01",
    "lone '<'": "< ",
    "mismatched end tag": "</wrong>",
    "CDATA": "<![CDATA[data]]>",
    "DOCTYPE": "<!DOCTYPE r>",
    "misplaced declaration": "<?xml version='1.0'?>",
    "upper-case xml PI": "<?XML x?>",
    "PI without space": "<?pi?x?>",
    "comment with '--'": "<!-- a -- b -->",
    "comment ending '--->'": "<!-- a --->",
    "unbound prefix": "<zz:x/>",
    "duplicate attribute": '<e a="1" a="2"/>',
    "duplicate through prefixes": f'<e xmlns:p="urn:s" xmlns:q="urn:s" p:a="1" q:a="2"/>',
    "prefix undeclared": '<e xmlns:p=""/>',
    "reserved prefix": '<e xmlns:xml="urn:other"/>',
    "xml prefix": '<e xml:lang="en"/>',
    "separator in a URI": '<e xmlns:p="urn:a}b"><p:x/></e>',
    "attributes without space": '<e a="1"b="2"/>',
    "attribute without quotes": "<e a=1/>",
    "attribute without value": "<e a/>",
    "'<' in a value": '<e a="x<y"/>',
    "bad reference in a value": '<e a="&nope;"/>',
    "name starting with a digit": "<1e/>",
    "two colons": "<a:b:c/>",
    "non-ASCII name": "<é/>",
    "empty name": "< />",
}
BYTE_FAULTS = {  # planted in the encoded bytes (UTF-8 documents)
    "invalid byte": b"\xff",
    "overlong": b"\xc0\x80",
    "encoded surrogate": b"\xed\xa0\x80",
    "U+FFFE": b"\xef\xbf\xbe",
    "truncated sequence": b"\xe2\x82",
    "beyond U+10FFFF": b"\xf4\x90\x80\x80",
}
VALUE_FAULTS = {"'<'": "<", "undefined entity": "&bogus;", "control": "\x02", "bad reference": "&#xFFFE;",
                "unterminated reference": "&amp"}


def places(doc, marks):
    """Offsets after each of `marks` (the first occurrence of each), in document order."""
    out = []
    for m in marks:
        i = doc.find(m)
        if i >= 0:
            out.append((m, i + len(m)))
    return out


KORVATH_PLACES = ["<project", "<container>", '<table name="Filler" id="1" t="x">', "<k:row>", 'v="N1"/>',
                  '<table name="P"', '<table name="T" id="1" t="x"><k:obj>', 'v="LC2"/>', '</table><table name="After"',
                  "</container>", "</project>"]
KORVATH_VALUES = ['v="N', 't="Node', 'name="Fill', 'h="Support']
OLVINDER_PLACES = ["<OlvinderResults>", "<SectionId>", "<SectionId>2</SectionId>", "<Fu>", "<Result>OK",
                   "</SectionConcreteCheckResult>", "<SectionId>3", "</OlvinderResults>"]


def faulty(base, place_marks, value_marks, encode):
    """{name: bytes} of the base document with one fault each."""
    out = {}
    for mark, at in places(base, place_marks):
        for fault, text in TEXT_FAULTS.items():
            out[f"{fault} after {mark!r}"] = encode(base[:at] + text + base[at:])
        data = encode(base[:at])
        for fault, raw in BYTE_FAULTS.items():
            if encode("") == b"":  # UTF-8 only
                out[f"{fault} after {mark!r}"] = data + raw + encode(base[at:])
    for mark, at in places(base, value_marks):
        for fault, text in VALUE_FAULTS.items():
            out[f"value {fault} in {mark!r}"] = encode(base[:at] + text + base[at:])
    # Truncations, near the start, in the middle and near the end.
    data = encode(base)
    for cut in sorted({1, 2, 3, 5, 20, 40, len(data) // 3, len(data) // 2, len(data) - 40, len(data) - 9,
                       len(data) - 3, len(data) - 2, len(data) - 1}):
        if 0 < cut < len(data):
            out[f"cut at {cut}"] = data[:cut]
    out["empty"] = b""
    out["junk after the root"] = data + encode("<again/>")
    out["text after the root"] = data + encode("text")
    out["entity declared"] = encode('<!DOCTYPE r [<!ENTITY e "x">]>') + data
    return out


# Declared encodings that expat does not know itself, which the Korvath readers read with the
# runtime's codecs: single-byte ones, other spellings of expat's own, multi-byte and unknown ones,
# codecs that are no text encoding, that move the markup's bytes or that give more than one byte a
# character.
DECLARED = ("windows-1252", "ISO-8859-15", "ISO-8859-2", "KOI8-R", "cp850", "mac-roman", "UTF8", "utf_8", "latin1",
            "ASCII", "ISO_8859-1", "Shift_JIS", "GB2312", "no-such-encoding", "base64", "cp037", "utf-32")
# The encodings of the fuzz target (TestEncodings of src/common/xml_check.h).
FUZZ_DECLARED = ("x-latin", "x-holes", "x-wide", "x-moved", "x-astral", "x-unknown")


def declared_korvath(ns=KORVATH_NS, encodings=DECLARED):
    """{name: bytes}: the Korvath document declaring each encoding, its text written in it (as
    Latin-1 where the codec cannot), with every byte past ASCII in a value, and cut after the
    declaration."""
    out = {}
    for encoding in encodings:
        declaration = f'<?xml version="1.0" encoding="{encoding}"?>\n'
        text = korvath_document(ns, declaration).replace("N1", "Nœud é")
        try:
            data = text.encode(encoding)
        except (LookupError, UnicodeError):
            data = text.encode("latin-1", "replace")
        out[f"declared {encoding}"] = data
        out[f"declared {encoding}, every byte"] = data.replace(b"N2", bytes(range(0x80, 0x100)))
        out[f"declared {encoding}, cut"] = data[:len(declaration) + 20]
    return out


def korvath_corpus(ns=KORVATH_NS):
    """{name: bytes}: benign variants, Latin-1, UTF-16 and declared encodings, and faulty ones."""
    docs = {f"benign {k}": v.encode() for k, v in benign_korvath(ns).items()}
    docs.update(declared_korvath(ns))
    base = korvath_document(ns)
    docs["latin-1"] = base.replace("UTF-8", "ISO-8859-1").replace("N1", "N\xe9").encode("latin-1")
    docs["declared UTF-16 in UTF-8"] = base.replace("UTF-8", "UTF-16").encode()
    docs["utf-16"] = base.replace("UTF-8", "UTF-16").encode("utf-16")
    docs["bad version"] = base.replace('"1.0"', '"2.0"').encode()
    # Longer than the reader's chunks: the scanner gives up after many of them.
    long = base.replace('<table name="P"', "<filler>" + "<x a='1'/>" * 150000 + '</filler><table name="P"', 1)
    docs["long"] = long.encode()
    docs["long, a fault in the table"] = long.replace('v="LC2"/></k:row></k:p0></k:obj></table><table name="After"',
                                                      'v="LC2&x;"/></k:row></k:p0></k:obj></table><table name="After"'
                                                      ).encode()
    docs.update(faulty(base, KORVATH_PLACES, KORVATH_VALUES, str.encode))
    return docs


def olvinder_corpus():
    """{name: bytes}: UTF-16 documents as the program writes them, and UTF-8 ones, benign and faulty."""
    utf16 = lambda s: s.encode("utf-16")  # noqa: E731 (with its mark, as the program writes)
    docs = {f"benign {k}": utf16(v) for k, v in benign_olvinder().items()}
    docs.update({f"benign utf-8 {k}": v.replace("UTF-16", "UTF-8").encode() for k, v in benign_olvinder().items()})
    docs["utf-16-be"] = b"\xfe\xff" + olvinder_document().encode("utf-16-be")
    docs["utf-16 without mark"] = olvinder_document().encode("utf-16-le")
    docs["utf-16 lone surrogate"] = utf16(olvinder_document()).replace("é".encode("utf-16-le"), b"\x00\xd8")
    docs["utf-16 odd length"] = utf16(olvinder_document())[:-1]
    docs["utf-16 declared UTF-8"] = utf16(olvinder_document(declaration="<?xml version='1.0' encoding='UTF-8'?>"))
    # Longer than the reader's chunks: sections handed out before the scanner gives up, plain and
    # with a section nested in another.
    long = olvinder_document(range(1, 121))
    docs["long"] = utf16(long)
    docs["long, a fault in the last section"] = utf16(long.replace("<SectionId>120", "&bad;<SectionId>120"))
    nested = long.replace("<SectionId>3</SectionId>", "<SectionId>3</SectionId>" + olvinder_document([77])[56:-18])
    docs["long, nested"] = utf16(nested)
    docs["long, nested, a fault in the last section"] = utf16(nested.replace("<SectionId>120", "<x\x01/><SectionId>120"))
    base = olvinder_document()
    docs.update(faulty(base, OLVINDER_PLACES, [], utf16))
    docs.update({"utf-8 " + k: v for k, v in
                 faulty(base.replace("UTF-16", "UTF-8"), OLVINDER_PLACES, [], str.encode).items()})
    return docs


def write_seeds(folder):
    """The corpus as seeds of the fuzz target: three option bytes (see fuzz/xml_routes.cpp), then
    the document."""
    os.makedirs(folder, exist_ok=True)
    count = 0
    for kind, docs in (("korvath", korvath_corpus()), ("olvinder", olvinder_corpus()),
                       ("encodings", declared_korvath(encodings=FUZZ_DECLARED))):
        flags = {"korvath": 0, "olvinder": 1, "encodings": 32}[kind]  # namespaces but for olvinder; encodings
        for i, data in enumerate(docs.values()):
            with open(os.path.join(folder, f"{kind}-{i}"), "wb") as f:
                f.write(bytes([flags, i % 8, i % 7]) + data)
            count += 1
    return count


if __name__ == "__main__":
    print(write_seeds(sys.argv[1]), "seeds")
