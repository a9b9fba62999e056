"""The two readers of the result document and the check readers of a section."""

import io
import json
import math
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from quenyx.errors import ParsingError
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser, OutputFileParser

from . import documents as d
from .documents import el, entry, extreme, section, values

SectionResult = OlvinderOutputFileParser.SectionResult
CHECKS = ["capacity", "shear", "torsion", "interaction", "crack_width", "detailing", "stress_limitation", "fatigue"]
SHEAR_KEYS = ["Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue", "Result"]


def stream_of(*sections, **kw):
    return io.BytesIO(d.utf16(d.document(*sections, **kw)))


def only(*extremes, section_id=1):
    """The one section of a streamed document."""
    [result] = list(OlvinderOutputFileParser(stream_of(section(section_id, *extremes))).section_results())
    return result


# ---- the checks --------------------------------------------------------------------------------

def test_full_extreme():
    [row] = only(d.full_extreme()).extremes()
    assert list(row) == CHECKS
    assert row["capacity"] == {"Fu": {"N": -100.0, "Qy": 0.0, "Qz": 0.0, "Mx": 0.0, "My": 210.0, "Mz": 0.0},
                               "Fu1": None, "Fu2": {"My": 1.0, "N": 2.0}, "CheckValue": 0.5, "Result": "OK"}
    assert list(row["shear"]) == SHEAR_KEYS and row["shear"]["Vrd"] == 2.5
    assert list(row["torsion"]) == ["Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue", "Result"]
    assert list(row["interaction"]) == ["Ned", "Medy", "Medz", "Ved", "Ted", "CheckValue",
                                        "CheckValueShearAndTorsion", "CheckValueShearTorsionAndBending", "Result"]
    assert row["crack_width"]["short"] == {"N": 1.0, "My": 2.0, "Mz": 3.0, "W": 0.1, "Wlim": 0.3,
                                           "CheckValue": 0.33, "Result": "OK"}
    assert row["detailing"] == {"longitudinal": 0.4, "shear": 0.6, "CheckValue": 0.6, "CheckValueLongReinf": 0.4,
                                "CheckValueShearReinf": 0.6, "Result": "OK"}
    sl = row["stress_limitation"]
    assert list(sl)[:3] == ["short", "long", "Check_7_2_2_Concrete_fck"] and len(sl) == 8
    assert sl["short"] == {"Check_7_2_2_Concrete_fck": 12.5} and sl["long"] == {"Check_7_2_3_Concrete_fck": None}
    assert sl["Check_7_2_2_Concrete_fck"] == {"short": {"Stress": 12.5, "CheckValue": 0.5, "Result": "OK"}}
    assert sl["Check_7_2_3_Concrete_fck"] == {"long": {"Stress": None, "CheckValue": 0.5, "Result": "OK"}}
    assert sl["Check_7_2_5_Tendons_fpk"] is None
    fat = row["fatigue"]
    assert fat["fatigue"] == {"CheckValue": 0.7, "DecisionMethod": "Method A", "Result": "OK"}
    assert list(fat["shear"]) == ["max", "min"] and list(fat["shear"]["max"]) == SHEAR_KEYS


def test_extremes_without_checks_and_sections_without_extremes():
    rows = only(extreme(), d.extreme(d.shear()), extreme()).extremes()
    assert [r["shear"] is None for r in rows] == [True, False, True]
    assert rows[0] == dict.fromkeys(CHECKS)
    assert only(extreme(d.shear())).shear()[0]["Ved"] == 1.5
    no_container = SectionResult(1, ET.fromstring("<S><SectionId>1</SectionId></S>"))
    empty = SectionResult(1, ET.fromstring("<S><ExtremeResults/></S>"))
    for result in (no_container, empty):
        assert result.extremes() == [] and all(getattr(result, c)() == [] for c in CHECKS)


def test_only_the_first_extreme_container_and_entry_count():
    element = ET.fromstring(
        "<S><ExtremeResults>" + extreme(d.shear()) + "</ExtremeResults><ExtremeResults>"
        + extreme() + extreme() + "</ExtremeResults></S>")
    result = SectionResult(4, element)
    assert len(result.shear()) == 1 and result.id_ == 4
    second_entry = d.block("Shear", entry(**d.SHEAR), entry(**{**d.SHEAR, "Ved": 99}))
    assert only(extreme(second_entry)).shear()[0]["Ved"] == 1.5


@pytest.mark.parametrize("kind", ["Shear ", "shear", " Shear"])
def test_result_type_is_compared_exactly(kind):
    assert only(extreme(d.block(kind, entry(**d.SHEAR)))).shear() == [None]


def test_check_block_as_the_extreme_itself_is_not_found_but_deeper_ones_are():
    as_extreme = el("ExtremeResult", el("ResultType", text="Shear"), el("CheckResults", entry(**d.SHEAR)))
    deep = extreme(el("A", el("B", d.shear())))
    assert only(as_extreme, deep).shear()[0] is None and only(deep).shear()[0]["Vrds"] == 6.0


def test_result_type_complete_text_content():
    split = el("CheckResultBlock", "<ResultType>She<b/>ar</ResultType>", el("CheckResults", entry(**d.SHEAR)))
    assert only(extreme(split)).shear()[0]["Ved"] == 1.5


def test_empty_entry_gives_none():
    assert only(extreme(d.block("Capacity", el("ConcreteCheckResultBase")))).capacity() == [None]


def test_capacity_components():
    fu = el("Fu", values(My=1, N=2, My_=3).replace("My_", "My"))
    result = only(extreme(d.block("Capacity", entry(fu, CheckValue=1, Result=None))))
    [cap] = result.capacity()
    assert list(cap["Fu"].items()) == [("My", 3.0), ("N", 2.0)]
    assert cap["Fu1"] is None and cap["Fu2"] is None and cap["Result"] is None


@pytest.mark.parametrize("entry_values,error", [
    ({k: v for k, v in d.SHEAR.items() if k != "Vrds"}, AttributeError),
    ({**d.SHEAR, "Vrd": None}, TypeError),
    ({**d.SHEAR, "Vrd": "abc"}, ValueError),
    ({k: v for k, v in d.SHEAR.items() if k != "Result"}, AttributeError),
])
def test_a_defect_in_one_extreme_fails_the_whole_call(entry_values, error):
    broken = "<Vrd/>" if entry_values.get("Vrd", 0) is None else ""
    if broken:
        entry_values = {k: v for k, v in entry_values.items() if k != "Vrd"}
    block = d.block("Shear", el("ConcreteCheckResultBase", values(**{**entry_values}) + broken))
    result = only(extreme(d.shear()), extreme(block))
    with pytest.raises(error):
        result.shear()
    with pytest.raises(error):
        result.extremes()


@pytest.mark.parametrize("text", ["NaN", " 2.5 ", "1_0", "-inf", "+1.5", "-.5", "5.", "1E+05", "-0", "0.1",
                                  "2.2250738585072011e-308", "9007199254740993", "1e400", "-1e400", "1e-400"])
def test_numbers_convert_as_float_does(text):
    [row] = only(extreme(d.shear(Ved=text))).shear()
    expected = float(text)
    assert repr(row["Ved"]) == repr(expected)


@pytest.mark.parametrize("text", ["+-1", "-+1", "1.5e", "1e+", ".", "-", "1-2", "1.2.3", ".e5", "0x10", "1e5x"])
def test_numbers_that_float_refuses(text):
    with pytest.raises(ValueError):
        only(extreme(d.shear(Ved=text))).shear()


def test_crack_width_terms():
    [row] = only(extreme(d.crack_width(("Short",)))).crack_width()
    assert row["long"] is None and list(row["short"]) == ["N", "My", "Mz", "W", "Wlim", "CheckValue", "Result"]
    missing_result = d.block("CrackWidth", entry(values(Check="CrackWidthLong"), N=1, My=2, Mz=3, W=1, Wlim=1,
                                                 CheckValue=1))
    with pytest.raises(AttributeError):
        only(extreme(missing_result)).crack_width()


def test_detailing_without_shear_reinforcement():
    [row] = only(extreme(d.detailing(CheckValueLongReinf=0.4, CheckValue=0.4, Result="OK"))).detailing()
    assert row["shear"] is None and row["CheckValueShearReinf"] is None and row["longitudinal"] == 0.4


def test_stress_limitation_details():
    no_text = d.entry(values(Check="StressLimitationShort", TypeCheck="Check_7_2_5_Tendons_fpk"), el("Stress"),
                      CheckValue=1, Result="OK")
    no_type = d.entry(values(Check="StressLimitationShort"), el("Stress", text=3), CheckValue=1, Result="OK")
    upper = d.stress("Long", "Check_5_10_3_2_Tendons", "NAN")
    row = only(extreme(d.stress_limitation(no_text, no_type, upper))).stress_limitation()[0]
    assert row["short"] == {"Check_7_2_5_Tendons_fpk": None}
    assert row["Check_7_2_5_Tendons_fpk"] == {"short": {"Stress": None, "CheckValue": 1.0, "Result": "OK"}}
    assert row["long"] == {"Check_5_10_3_2_Tendons": None}
    assert row["Check_5_10_3_2_Tendons"] == {"long": {"Stress": None, "CheckValue": 0.5, "Result": "OK"}}
    long_only = only(extreme(d.stress_limitation(d.stress("Long", "Check_7_2_2_Concrete_fck")))).stress_limitation()[0]
    assert long_only["short"] is None and list(long_only["Check_7_2_2_Concrete_fck"]) == ["long"]
    odd = d.entry(values(Check="Fatigue", TypeCheck="Check_7_2_2_Concrete_fck"), el("Stress", text=1),
                  CheckValue=1, Result="OK")
    with pytest.raises(NotImplementedError) as caught:
        only(extreme(d.stress_limitation(odd))).stress_limitation()
    assert caught.value.args == ()


def test_fatigue_matching():
    both = d.fatigue(d.fatigue_shear(), max_forces=d.forces("InternalForceMax"), min_forces=d.forces("InternalForceMin"))
    row = only(extreme(both)).fatigue()[0]
    assert row["shear"]["max"] == row["shear"]["min"]
    none = only(extreme(d.fatigue())).fatigue()[0]
    assert list(none) == ["fatigue", "shear"] and none["shear"] == {}
    text_differs = d.fatigue(d.fatigue_shear(N="-100.0"))
    assert only(extreme(text_differs)).fatigue()[0]["shear"] == {}
    bare = d.fatigue(entry(values(Check="Shear"), **d.SHEAR), max_forces=el("InternalForceMax"),
                     min_forces=el("InternalForceMin"))
    assert list(only(extreme(bare)).fatigue()[0]["shear"]) == ["max", "min"]
    no_max = el("CheckResultBlock", el("ResultType", text="Fatigue"), el("CheckResults", entry(
        values(Check="Fatigue"), CheckValue=1, DecissionMethod="x", Result="OK"), d.fatigue_shear()))
    with pytest.raises(AttributeError):
        only(extreme(no_max)).fatigue()


def test_check_methods_keep_no_state():
    result = only(d.full_extreme(), d.full_extreme())
    assert result.extremes() == result.extremes() and result.capacity() is not result.capacity()


def test_checks_read_the_extremes_that_the_section_iterates():
    result = only(d.full_extreme(), extreme())
    assert [c is None for c in result.capacity()] == [False, True]

    class LastOnly(SectionResult):
        def _iter_extreme_results(self):
            return iter(list(super()._iter_extreme_results())[1:])

    last = LastOnly(result.id_, result._element)
    assert last.capacity() == [None] and last.shear() == [None] and len(last.extremes()) == 1
    result._iter_extreme_results = lambda: iter([])
    assert result.capacity() == [] and result.extremes() == []


def test_extremes_read_each_check_from_the_element_the_section_holds_then():
    full, empty = only(d.full_extreme()), only(extreme())

    class Swapping(SectionResult):
        def torsion(self):  # replaced: called as it stands, and it changes the section's element
            found = super().torsion()
            self._element = empty._element
            return found

    [row] = Swapping(full.id_, full._element).extremes()
    [expected] = full.extremes()
    assert [row[k] is None for k in CHECKS] == [False, False, False, True, True, True, True, True]
    assert {k: row[k] for k in CHECKS[:3]} == {k: expected[k] for k in CHECKS[:3]}
    element = ET.fromstring(ET.tostring(ET.fromstring(d.section(1, d.full_extreme()))))
    assert SectionResult(1, element).extremes() == [expected]


# ---- the streaming reader ----------------------------------------------------------------------

def test_walk_from_the_start_and_back_to_the_start_position():
    data = d.utf16(d.document(section(1, extreme()), section(2, extreme()), section(3)))
    stream = io.BytesIO(b"")
    stream.write(data)
    stream.seek(100)
    parser = OlvinderOutputFileParser(stream)
    assert [s.id_ for s in parser.section_results()] == [1, 2, 3]
    assert stream.tell() == 100
    assert [s.id_ for s in parser.section_results()] == [1, 2, 3]
    assert parser.section_result(2).id_ == 2 and stream.tell() == 100
    walk = parser.section_results()
    next(walk)
    assert stream.tell() != 100


def test_walk_is_lazy():
    stream = stream_of(section(1))
    stream.seek(5)
    walk = OlvinderOutputFileParser(stream).section_results()
    assert stream.tell() == 5
    next(walk)


def test_kept_sections_keep_their_content():
    parser = OlvinderOutputFileParser(stream_of(section(1, d.full_extreme()), section(2, extreme())))
    kept = list(parser.section_results())
    assert [s.id_ for s in kept] == [1, 2]
    assert kept[0].capacity()[0]["CheckValue"] == 0.5 and len(kept[0].extremes()) == 1
    assert parser.section_result(1).shear() == kept[0].shear()


def test_nested_and_duplicate_sections():
    nested = el("Group", section(7, extreme(d.shear())))
    parser = OlvinderOutputFileParser(stream_of(section(1), nested, section(1, extreme(d.shear()))))
    assert [s.id_ for s in parser.section_results()] == [1, 7, 1]
    assert parser.section_result(1).shear() == []
    whole = OutputFileParser(stream_of(section(1), nested))
    assert whole.section_ids == [1]


def test_sections_inside_sections_in_end_tag_order():
    # Section 2 stands in the extremes of section 1: handed out before it, and left there as an
    # empty element, which section 1 counts as an extreme without results.
    inner = section(2, extreme(d.shear(Ved=2)))
    outer = el("SectionConcreteCheckResult", el("SectionId", text=1), el("ExtremeResults", extreme(d.shear()), inner),
               "tail")
    data = d.utf16(d.document(el("Group", el("Deeper", section(3, extreme(d.shear(Ved=3))))), outer))
    parser = OlvinderOutputFileParser(io.BytesIO(data))
    walk = [(s.id_, [row and row["Ved"] for row in s.shear()]) for s in parser.section_results()]
    assert walk == [(3, [3.0]), (2, [2.0]), (1, [1.5, None])]
    for id_, shear in walk:
        assert [row and row["Ved"] for row in parser.section_result(id_).shear()] == shear
    assert OutputFileParser(io.BytesIO(data)).section_ids == [1]


def test_missing_section():
    stream = stream_of()
    stream.seek(3)
    parser = OlvinderOutputFileParser(stream)
    assert list(parser.section_results()) == []
    with pytest.raises(ParsingError) as caught:
        parser.section_result(1)
    assert str(caught.value) == "section with id '1' is not available in the result file."
    assert stream.tell() == 3


def test_truncated_document_hands_out_the_complete_sections_first():
    text = d.document(section(1, extreme()), section(2, extreme()), section(3, d.full_extreme()))
    data = d.utf16(text)
    cut = data[: len(d.utf16(text[: text.index("<SectionId>3") + 40]))]
    walk = OlvinderOutputFileParser(io.BytesIO(cut)).section_results()
    assert [next(walk).id_, next(walk).id_] == [1, 2]
    with pytest.raises(ET.ParseError) as caught:
        next(walk)
    assert isinstance(caught.value.position, tuple) and caught.value.code > 0


@pytest.mark.parametrize("section_xml,error", [
    (el("SectionConcreteCheckResult"), AttributeError),
    (el("SectionConcreteCheckResult", el("SectionId")), TypeError),
    (el("SectionConcreteCheckResult", el("SectionId", text="7.0")), ValueError),
])
def test_bad_section_ids(section_xml, error):
    with pytest.raises(error):
        list(OlvinderOutputFileParser(stream_of(section_xml)).section_results())
    with pytest.raises(error):
        OutputFileParser(stream_of(section_xml)).section_ids


def test_section_id_spacing_and_sign():
    assert [s.id_ for s in OlvinderOutputFileParser(stream_of(section(" -3\n"))).section_results()] == [-3]


DEEP_READER = """
import io, json, sys
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser, OutputFileParser
n = int(sys.argv[2])
node = OutputFileParser(io.StringIO("<r>" + "<a>" * n + "x" + "</a>" * n + "</r>")).raw_results()
depth = 0
while not isinstance(node, str):
    [node] = node.values() if isinstance(node, dict) else node
    depth += 1
with open(sys.argv[1], "rb") as f:
    data = f.read()
streamed = [row and row["Ved"] for s in OlvinderOutputFileParser(io.BytesIO(data)).section_results()
            for row in s.shear()]
whole = [row and row["Ved"] for row in OutputFileParser(io.BytesIO(data)).shear_results(1)]
print(json.dumps([depth, node, streamed, whole]))
"""


def test_deep_documents_are_read_without_recursion(tmp_path):
    n = 200_000
    # A ResultType whose text "Shear" is spread over n levels (its text, the innermost text and a
    # tail), and n ResultType elements inside one another around the text "Shear".
    spread = el("CheckResultBlock", "<ResultType>S" + "<b>" * n + "he" + "</b>" * n + "ar</ResultType>",
                el("CheckResults", entry(**d.SHEAR)))
    nested = el("CheckResultBlock", "<ResultType>" * n + "Shear" + "</ResultType>" * n,
                el("CheckResults", entry(**{**d.SHEAR, "Ved": 7})))
    path = tmp_path / "deep.xml"
    path.write_bytes(d.utf16(d.document(section(1, extreme(spread), extreme(nested)))))
    done = subprocess.run([sys.executable, "-c", DEEP_READER, str(path), str(n)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    depth, text, streamed, whole = json.loads(done.stdout)
    assert (depth, text) == (2 * n + 1, "x")  # a dictionary and a list per level with children
    assert streamed == whole == [1.5, 7.0]


# ---- the whole-document reader -----------------------------------------------------------------

def test_whole_document_reader():
    text = d.document(section(4, d.full_extreme(), extreme()), section(4), section(5, extreme(d.shear())))
    parser = OutputFileParser(io.BytesIO(d.utf16(text)))
    assert parser.section_ids == [4, 4, 5]
    streamed = OlvinderOutputFileParser(io.BytesIO(d.utf16(text))).section_result(4)
    for method in ("capacity", "shear", "crack_width", "detailing", "stress_limitation", "fatigue"):
        assert getattr(parser, f"{method}_results")(4) == getattr(streamed, method)()
    assert parser.shear_results(5)[0]["Ved"] == 1.5
    with pytest.raises(ParsingError) as caught:
        parser.capacity_results(6)
    assert str(caught.value) == "section with id 'section_id = 6' is not available in the result file."


def test_text_stream_ignores_the_declared_encoding():
    text = d.document(section(1, extreme(d.shear())))
    assert "utf-16" in text
    assert OutputFileParser(io.StringIO(text)).shear_results(1)[0]["Vrdc"] == 3.0
    assert OutputFileParser(io.BytesIO(text.replace("utf-16", "utf-8").encode())).section_ids == [1]


def test_raw_results():
    parser = OutputFileParser(io.StringIO("<root><a>1</a><b/><c>text<d>2</d></c></root>"))
    assert parser.raw_results() == {"root": [{"a": "1"}, {"b": None}, {"c": [{"d": "2"}]}]}
    assert parser.raw_results() is not parser.raw_results()
    assert OutputFileParser._element_to_dict(ET.fromstring("<x><y>1</y></x>")) == {"x": [{"y": "1"}]}


def test_no_sections():
    parser = OutputFileParser(io.StringIO("<root/>"))
    assert parser.section_ids == []
    with pytest.raises(ParsingError, match="^section with id 'section_id = 1' is not available in the result file.$"):
        parser.fatigue_results(1)


@pytest.mark.parametrize("content", ["", "<a>", "<a></b>", "not xml", b"\xff\xfe<\x00"])
def test_not_well_formed(content):
    stream = io.StringIO(content) if isinstance(content, str) else io.BytesIO(content)
    with pytest.raises(ParsingError) as caught:
        OutputFileParser(stream)
    assert str(caught.value) == "Provided 'xml_file' is not a valid XML file."
    assert isinstance(caught.value.__cause__, ET.ParseError)


LAUGHS = ('<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">'
          '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]><r><SectionConcreteCheckResult><SectionId>1</SectionId>'
          '</SectionConcreteCheckResult>&c;</r>')


@pytest.mark.parametrize("doc", [
    LAUGHS,
    '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>',
    '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY % p SYSTEM "http://127.0.0.1:1/x.dtd"> %p;]><r/>',
])
def test_entities_are_refused(doc):
    with pytest.raises(ParsingError, match="not a valid XML file"):
        OutputFileParser(io.StringIO(doc))
    with pytest.raises(ET.ParseError):
        list(OlvinderOutputFileParser(io.BytesIO(doc.encode())).section_results())


def test_external_dtd_is_not_read():
    doc = '<?xml version="1.0"?><!DOCTYPE r SYSTEM "/nonexistent/x.dtd"><r><a>1</a></r>'
    assert OutputFileParser(io.StringIO(doc)).raw_results() == {"r": [{"a": "1"}]}


def test_fuzzed_and_truncated_input_ends_in_the_documented_errors():
    data = d.utf16(d.document(section(1, d.full_extreme()), section(2, d.full_extreme())))
    rng = random.Random(7)
    samples = [data[:n] for n in range(0, len(data), max(1, len(data) // 60))]
    for _ in range(60):
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        samples.append(bytes(b))
    samples += [bytes(rng.randrange(256) for _ in range(rng.randint(0, 300))) for _ in range(40)]
    for sample in samples:
        try:
            OutputFileParser(io.BytesIO(sample))
        except ParsingError:
            pass
        try:
            for result in OlvinderOutputFileParser(io.BytesIO(sample)).section_results():
                result.extremes()
        except (ET.ParseError, AttributeError, TypeError, ValueError, NotImplementedError):
            pass


def test_signatures_and_names():
    import inspect

    assert SectionResult.__qualname__ == "OlvinderOutputFileParser.SectionResult"
    assert SectionResult.__doc__ == "Parsed result section, on which specific results can be retrieved."
    assert inspect.signature(OutputFileParser).parameters["xml_file"].annotation == "StringIO"
    assert isinstance(inspect.getattr_static(OutputFileParser, "_element_to_dict"), classmethod)
    assert isinstance(inspect.getattr_static(SectionResult, "id_"), property)
    assert inspect.isgeneratorfunction(OlvinderOutputFileParser.section_results)


@pytest.mark.parametrize("fault", [False, True])
def test_a_large_streamed_document_within_bounded_memory(run_within_memory, fault):
    # 60 MB of UTF-16 sections; with a fault in the last one, expat reads the document again and
    # the walk goes on from where it was, to expat's error.
    setup = f"""
        import os, tempfile
        from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser
        section = '<SectionConcreteCheckResult><SectionId>{{}}</SectionId><ExtremeResults>' + '<x>1.5</x>' * 200 + '</ExtremeResults></SectionConcreteCheckResult>'
        path = os.path.join(tempfile.gettempdir(), "big.xml")
        count = 60 * 1024 * 1024 // (2 * len(section))
        with open(path, "wb") as f:
            f.write("<r>".encode("utf-16"))
            for i in range(1, count):
                f.write(section.format(i).encode("utf-16-le"))
            last = "&bad;" if {fault} else count
            f.write(section.format(last).encode("utf-16-le") + "</r>".encode("utf-16-le"))
    """
    body = """
        import xml.etree.ElementTree as ET
        ids = []
        with open(path, "rb") as f:
            try:
                for s in OlvinderOutputFileParser(f).section_results():
                    ids.append(s.id_)
            except ET.ParseError as e:
                ids.append(str(e).split(":")[0])
        print(ids == list(range(1, count)) + [count if isinstance(ids[-1], int) else "undefined entity"], len(ids))
    """
    out = run_within_memory(setup, body, 16 << 20).split()
    assert out[0] == "True"
