"""OutputFileParser and the version 17 and 19 readers."""

import io
import time
import warnings

import pandas as pd
import pytest

from quenyx.errors import ParsingError
from quenyx.external import pellamor as p
from quenyx.external.pellamor import OutputFileParser

from .texts import (TENSION_PARAMS, dump, head, pile_table, reference_raw, reference_tables, reference_tension,
                    table19, v17_tension)


def parse(text):
    return OutputFileParser(io.StringIO(text))


def line_ends(text, style):
    if style == "lf":
        return text
    if style == "crlf":
        return text.replace("\n", "\r\n")
    if style == "cr":
        return text.replace("\n", "\r")
    lines = text.split("\n")  # mixed: each line end of its own kind; a lone CR never before an empty line
    ends = [("\n", "\r\n", "\r")[i % 3] for i in range(len(lines) - 1)]
    ends = [e if e != "\r" or lines[i + 1] else "\n" for i, e in enumerate(ends)]
    return "".join(line + end for line, end in zip(lines, ends)) + lines[-1]


STYLES = ["lf", "crlf", "cr", "mixed"]


def frames_equal(a, b):
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True)
        return True
    if isinstance(a, dict):
        assert list(a) == list(b)
        return all(frames_equal(a[k], b[k]) for k in a)
    if isinstance(a, list):
        assert len(a) == len(b)
        return all(frames_equal(x, y) for x, y in zip(a, b))
    assert a == b
    return True


@pytest.mark.parametrize("version, main, model, chosen", [
    ("17.5.2", "1", "0", "_VerificationParserV17"),
    ("17", "0", "0", "_PreliminaryBearingParserV17"),
    ("17", "2", "1", "_PreliminaryTensionParserV17"),
    ("19.1", "1", "7", "_VerificationParserV19"),
    ("19", "0", "0", "_PreliminaryBearingParserV19"),
    ("19", "0", "1", "_PreliminaryTensionParserV19"),
])
def test_choice_of_reader(version, main, model, chosen):
    text = head(version, f"{model} : Model = Some model", main) + dump("x")
    cls = getattr(p, chosen)
    if chosen in ("_VerificationParserV17", "_PreliminaryBearingParserV19"):
        with pytest.raises(ParsingError) as info:
            parse(text)
        assert "is not (yet)" in str(info.value)
    else:
        reader = parse(text)
        assert type(reader) is cls and reader.raw_results == "x"


@pytest.mark.parametrize("version, model, message", [
    ("18.1", "1 : Model = Tension", "Parser for model type '1: Tension' is not (yet) implemented for version 18."),
    ("", "1 : Model = Tension", "Parser for model type '1: Tension' is not (yet) implemented for version ."),
    ("19", "2 : Model = Other", "Parser for model type '2: Other' is not (yet) implemented for version 19."),
    # Lone surrogates, as a text read with errors="surrogateescape" holds them, stay in the message.
    ("1\udcff.5", "1 : Model = Tension", "Parser for model type '1: Tension' is not (yet) implemented for version 1\udcff."),
    ("18", "1 : Model = Ten\udcffsion", "Parser for model type '1: Ten\udcffsion' is not (yet) implemented for version 18."),
    ("\ud800", "3 : Model = \udfff", "Parser for model type '3: \udfff' is not (yet) implemented for version \ud800."),
])
def test_unsupported_outputs(version, model, message):
    with pytest.raises(ParsingError) as info:
        parse(head(version, model) + dump("x"))
    assert str(info.value) == message and info.value.__cause__ is None


@pytest.mark.parametrize("cut, message", [
    ("[END OF VERSION EXTERNALS]", "Could not extract version number ([VERSION EXTERNALS]) from the output file."),
    ("[END OF MODEL]", "Could not extract model-type ([MODEL]) from the output file."),
    ("[END OF CALCULATIONTYPE]", "Could not extract calculation-type ([CALCULATIONTYPE]) from the output file."),
    ("[END OF DUMPFILE OUTPUT]", "Could not extract output ([DUMPFILE OUTPUT]) from the output file."),
])
def test_missing_blocks(cut, message):
    text = (head() + dump("x")).replace(cut, "[gone]")
    with pytest.raises(ParsingError) as info:
        parse(text)
    assert str(info.value) == message


@pytest.mark.parametrize("style", STYLES)
def test_header_and_dump_read_alike_in_every_line_end(style):
    text = line_ends(head("19", eq="") + "noise\n" + dump("a\nb", "[DUMPFILE]", "[END OF DUMPFILE OUTPUT]") +
                     "[END OF DUMPFILE]\n", style)
    reader = parse(text)
    assert type(reader) is p._PreliminaryTensionParserV19
    assert reader.raw_results.splitlines() == ["a", "b"]
    assert reader.raw_results == reference_raw(text) or style in ("cr", "mixed")


def test_dump_block_rules():
    with pytest.raises(ParsingError, match="DUMPFILE OUTPUT"):
        parse(head() + "[END OF INPUT DATA]\nline\n[DUMPFILE]\nx\n[END OF DUMPFILE]")
    assert parse(head() + dump("")).raw_results == ""
    # A calculation type needs white space before its digit.
    with pytest.raises(ParsingError, match="calculation-type"):
        parse(head().replace("    0 : Main", "0 : Main") + dump("x"))
    # CR LF is one line end: no white space is borrowed from it.
    with pytest.raises(ParsingError, match="calculation-type"):
        parse(head().replace("    0 : Main", "0 : Main").replace("\n", "\r\n") + dump("x"))


def test_v17_bearing_parameters():
    block = "[CALCULATION PARAMETERS BEARING PILES EC 7 ]\n1.39\n 1.39 \n1.20\n1.00\n{}\n[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"
    text = head("17", "0 : Model = Bearing Piles") + dump(block.format("1"))
    reader = parse(text)
    assert reader.calculation_parameters == {"Ksi3Used": 1.39, "Ksi4Used": 1.39, "GammaBUsed": 1.2,
                                             "GammaSUsed": 1.0, "IsKsi3Used": True}
    assert parse(text.replace("\n1\n[END", "\n 1\n[END")).calculation_parameters["IsKsi3Used"] is False
    with pytest.raises(ValueError):
        parse(text.replace("1.00\n", "")).calculation_parameters
    with pytest.raises(ParsingError) as info:
        parse(text.replace("EC 7 ]", "EC 7]")).calculation_parameters
    assert str(info.value) == ("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES "
                               "EC 7 ]) from the output file.")
    with pytest.raises(ParsingError) as info:
        reader.results()
    assert str(info.value) == ("'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                               "Design'is not (yet) implemented for version v17.")


def test_v17_tension_parameters():
    reader = parse(head("17") + dump(TENSION_PARAMS.replace("Xi4", "Xi4 ") + "1.5 : Xi3\n"))
    assert reader.calculation_parameters == {"Xi3": 1.39, "Xi4 ": 1.25}
    empty = head("17") + dump("[CALCULATION PARAMETERS TENSION PILES]\n\n[END OF CALCULATION PARAMETERS TENSION PILES]")
    assert parse(empty).calculation_parameters == {}
    for body in ("[CALCULATION PARAMETERS TENSION PILES]\n[END OF CALCULATION PARAMETERS TENSION PILES]",
                 "[CALCULATION PARAMETERS TENSION PILES]\r\n[END OF CALCULATION PARAMETERS TENSION PILES]"):
        with pytest.raises(ParsingError, match=r"TENSION PILES\]\) from the output file"):
            parse(head("17") + dump(body)).calculation_parameters
    with pytest.raises(ValueError):
        parse(head("17") + dump(TENSION_PARAMS.replace("1.39 : Xi3", "1.39 : Xi3 : more"))).calculation_parameters


def test_v19_verification_parameters():
    block = ("[CALCULATION PARAMETERS BEARING PILES EC 7]\nKsi3 = 1.39\n Ksi4 = 1.3\nGammaB = 1.2\nGammaS = 1.1\n"
             "IsKsi3 = {}\n[END OF CALCULATION PARAMETERS BEARING PILES EC 7]")
    reader = parse(head("19", main="1") + dump(block.format("1")))
    assert reader.calculation_parameters == {"Ksi3": 1.39, " Ksi4": 1.3, "GammaB": 1.2, "GammaS": 1.1, "IsKsi3": True}
    assert parse(head("19", main="1") + dump(block.format("0"))).calculation_parameters["IsKsi3"] is False
    with pytest.raises(ValueError):
        parse(head("19", main="1") + dump(block.format("1").replace("GammaS = 1.1\n", ""))).calculation_parameters
    with pytest.raises(ParsingError, match=r"^Could not extract calculation parameters \(\[CALCULATION PARAMETERS "
                                           r"BEARING PILES EC 7\]\) from the output file.$"):
        parse(head("19", main="1") + dump("x")).calculation_parameters
    with pytest.raises(ParsingError, match="'calculation_parameters' for parser of model type 'Bearing Piles'"):
        object.__new__(p._PreliminaryBearingParserV19).calculation_parameters


@pytest.mark.parametrize("style", STYLES)
def test_v17_tension_results(style):
    text = line_ends(v17_tension(), style)
    result = parse(text).results()
    assert result["pile_groups"] == [[1, 2], [3]]
    first = result["data"]["RESULTS A"]["CPT-1"]["Type 1"][0]
    assert first["Level"].tolist() == [-10.0, -11.0] and first["Fd"].dtype == "int64"
    assert result["data"]["RESULTS A"]["CPT-2"]["Type 1"][0]["Fd"].tolist() == ["x"]
    if style == "lf":
        assert frames_equal(result, reference_tension(parse(text).raw_results))
    assert frames_equal(result, parse(v17_tension()).results())
    plain = parse(text).results(False)
    assert plain["data"]["RESULTS A"]["CPT-1"]["Type 1"][0] == {"Level": {0: -10.0, 1: -11.0},
                                                                "Rtd": {0: 100.0, 1: 120.5}, "Fd": {0: 1, 1: 2}}


def v17_sections(*tables, name="R"):
    return head("17") + dump(f"[{name}]\n" + "".join(tables) + f"[END OF {name}]")


def test_v17_pile_groups_replace_their_own_entry():
    table = lambda g, piles: pile_table("T", g, piles, "a b", ["1 2"])
    result = parse(v17_sections(table(1, [1]), table(3, [3]), table(2, [2]), table(1, [10]), table(0, [0]))).results()
    assert result["pile_groups"] == [[10], [3], [2], [0]]
    assert len(result["data"]["R"]["T"]) == 5


def test_v17_tables_grouping_and_extra_lines():
    tables = (pile_table("A", 1, [], "x y", ["1 2"]) + pile_table("A", 2, [5], "x y", ["3 4"], extra="remark")
              + pile_table("B", 3, [6], "x y", ["5 6"], cpt="C1") + pile_table("B", 4, [7], "x y", ["7 8"], cpt="C1"))
    for style in STYLES:
        result = parse(line_ends(v17_sections(tables), style)).results(False)
        data = result["data"]["R"]
        assert list(data) == ["A", "C1"] and len(data["A"]) == 2 and len(data["C1"]["B"]) == 2
        assert result["pile_groups"] == [[], [5], [6], [7]]


def test_v17_sections_that_are_not_read():
    good = pile_table("A", 1, [1], "x y", ["1 2"])
    text = head("17") + dump("[S1]\n" + good + "stray\n[END OF S1]\n[S2]\n" + good + "[END OF S3]\n"
                             + "[S4]\n" + good.replace("\n\n", "\n") + "[END OF S4]\n")
    assert parse(text).results() == {"pile_groups": [], "data": {}}
    assert parse(head("17") + dump("nothing")).results() == {"pile_groups": [], "data": {}}
    # A section named twice: the later tables at the first place.
    twice = head("17") + dump("[S]\n" + good + "[END OF S]\n[X]\n" + good + "[END OF X]\n[S]\n"
                              + good.replace("1 2", "3 4") + "[END OF S]")
    data = parse(twice).results(False)["data"]
    assert list(data) == ["S", "X"] and data["S"]["A"][0]["x"] == {0: 3}


def test_v17_frame_rules():
    with pytest.raises(ValueError):
        parse(v17_sections(pile_table("A", 1, [1], "x y", ["1 2 3"]))).results()
    short = parse(v17_sections(pile_table("A", 1, [1], "x y", ["1 2", "3", "   "]))).results()
    frame = short["data"]["R"]["A"][0]
    assert frame["x"].tolist()[:2] == [1.0, 3.0] and frame["y"].isna().tolist() == [False, True, True]
    # The calculation parameters block is no section.
    assert parse(head("17") + dump(TENSION_PARAMS)).results()["data"] == {}


def test_v19_tables():
    body = ("text before " + table19("T1", ["a", " b "], ["1 'x y'", "2 z"]) + table19("T2", ["n"], ["1.5", "2"]) +
            table19("T1", ["c"], ["7"]) + table19("E", ["a", "b"], [""]) + "[X]\n[TABLE]\n[END OF X]\n")
    for style in STYLES:
        result = parse(line_ends(head() + dump(body + "\n"), style)).results()
        assert list(result) == ["T1", "T2", "E"]
        assert result["T1"]["c"].tolist() == [7] and result["T2"]["n"].dtype == "float64"
        assert list(result["E"].columns) == ["a", "b"] and len(result["E"]) == 0
    lf = head() + dump(body + "\n")
    assert frames_equal(parse(lf).results(), reference_tables(parse(lf).raw_results))
    quoted = parse(head() + dump(table19("Q", ["a", " b ", "c"], ["1 'x y'z", '2 "u" w\'s']) + "\n")).results(False)
    assert quoted["Q"] == {"a": {0: 1, 1: 2}, " b ": {0: "'x y'", 1: '"u"'}, "c": {0: "z", 1: "w's"}}


def test_v19_table_block_rules():
    closing_at_end = parse(head() + dump("")).__class__._parse_tables(table19("T", ["a"], ["1"]).rstrip("\n"))
    assert closing_at_end == {}
    other_name = table19("T", ["a"], ["1"]).replace("[END OF T]", "[END OF U]")
    assert p._ParserV19._parse_tables(other_name) == {}
    with pytest.raises(ValueError, match="No closing quotation"):
        p._ParserV19._parse_tables(table19("T", ["a"], ["'open"]))
    with pytest.raises(ValueError):
        p._ParserV19._parse_tables(table19("T", ["a"], ["1 2"]))
    with warnings.catch_warnings():  # the empty row is padded without pandas' warning of ragged rows
        warnings.simplefilter("error")
        rows = p._ParserV19._parse_tables(table19("T", ["a", "b"], ["1 2", "", "3 4"]), False)["T"]
    assert rows["a"][0] == 1.0 and rows["a"][2] == 3.0 and rows["a"][1] != rows["a"][1]
    # A broken block does not hide a valid one inside it.
    nested = "[A]\n[TABLE]\n[COLUMN INDICATION]\nx\n" + table19("B", ["y"], ["5"])
    assert list(p._ParserV19._parse_tables(nested)) == ["B"]


def outcome(read, text):
    try:
        return read(text)
    except Exception as exc:
        return (type(exc), str(exc))


LONE = b"\xff".decode("utf-8", "surrogateescape")  # an undecodable byte of a text read with "surrogateescape"


@pytest.mark.parametrize("output, read, reference", [
    (head(f"19.{LONE}", f"1 : Model = Tension{LONE}") + dump(
        table19(f"T{LONE}", [f"a{LONE}", "b"], [f"1 x{LONE}", f"2.5 '{LONE} y'"]) + "\n"),
     lambda r: r.results(), lambda r: reference_tables(r.raw_results)),
    (v17_sections(pile_table(f"P{LONE}", 1, [1], f"x{LONE} y", ["1 2", f"3 {LONE}"], cpt=f"C{LONE}"), name=f"R{LONE}"),
     lambda r: r.results(False), lambda r: reference_tension(r.raw_results, False)),
    (head("17") + dump(TENSION_PARAMS.replace("Xi4", f"Xi4{LONE}")),
     lambda r: r.calculation_parameters, lambda r: {"Xi3": 1.39, f"Xi4{LONE}": 1.25}),
    (head("17") + dump(TENSION_PARAMS.replace("1.25", f"1.2{LONE}")),
     lambda r: r.calculation_parameters, lambda r: float(f" 1.2{LONE}")),
], ids=["v19 tables", "v17 tension tables", "parameter name", "parameter value"])
def test_lone_surrogates_read_as_any_text(output, read, reference):
    reader = parse(output)
    expected = outcome(reference, reader)
    assert frames_equal(outcome(read, reader), expected)
    assert LONE in repr(expected) or "\\udcff" in repr(expected)


@pytest.mark.filterwarnings("error")  # pandas warns of frames made from rows of unequal lengths
@pytest.mark.parametrize("columns, rows", [
    (["a", "b"], ["1 2", "3", "  "]),  # short rows padded
    (["a", "a", "b"], ["1 'x y' 2", "  ", "x 4"]),  # a repeated name, a text column
    (["a", "b"], ["1 2 3", "4"]),  # a row longer than the names: pandas' error
    (["a", "b", "c"], ["1 2", "3"]),  # no row as long as the names: pandas' error
])
def test_ragged_rows_read_as_rows_padded_by_pandas(columns, rows):
    text = table19("T", columns, rows)
    assert frames_equal(outcome(p._ParserV19._parse_tables, text), outcome(reference_tables, text))
    v17 = v17_sections(pile_table("A", 1, [1], " ".join(columns), rows))
    raw = parse(v17).raw_results
    assert frames_equal(outcome(lambda r: r.results(), parse(v17)), outcome(reference_tension, raw))


@pytest.mark.parametrize("seed, broken", [(7, 0.2), (8, 0.0), (9, 0.1)])
def test_v19_text_matches_the_patterns_on_generated_outputs(seed, broken):
    import random
    rng = random.Random(seed)
    parts = []
    for i in range(40):
        name = rng.choice(["T", "Table 1", "Q]x", "R"])
        cols = [f"c{j}" for j in range(rng.randint(1, 4))]
        rows = [" ".join(rng.choice(["1", "2.5", "-3", "'a b'", "x", '"q"']) for _ in cols)
                for _ in range(rng.randint(0, 4))]
        block = table19(name, cols, rows)
        if rng.random() < broken:
            block = block.replace(rng.choice(["[END OF DATA]", "[END OF TABLE]", "[COLUMN"]), "[OTHER")
        parts.append(rng.choice(["", "noise [", "[", "\n"]) + block)
    text = "".join(parts)
    assert frames_equal(outcome(p._ParserV19._parse_tables, text), outcome(reference_tables, text))


def test_v17_text_matches_the_patterns_on_generated_outputs():
    import random
    rng = random.Random(3)
    body = ""
    for s in range(15):
        tables = ""
        for _ in range(rng.randint(1, 4)):
            tables += pile_table(rng.choice(["A", "B"]), rng.randint(1, 5), [rng.randint(1, 9)] * rng.randint(0, 2),
                                 "x y", [f"{rng.randint(0, 9)} {rng.choice(['1', 'a', '2.5'])}" for _ in range(2)],
                                 cpt=rng.choice([None, "C1", "C2"]), extra=rng.choice([None, "note"]))
        name = f"S{s % 4}"
        body += f"[{name}]\n" + tables + rng.choice([f"[END OF {name}]\n", "[END OF other]\n", "junk\n"])
    text = head("17") + dump(TENSION_PARAMS + body)
    raw = parse(text).raw_results
    assert frames_equal(parse(text).results(), reference_tension(raw))


@pytest.mark.parametrize("text", [
    "[" * 200000,
    ("[A]\n[TABLE]\n[COLUMN INDICATION]\n\n[END OF COLUMN INDICATION]\n[DATA]\n\n[END OF DATA]\n[END OF TABLE]\n"
     "[END OF B]\n") * 5000,
    ("[S]\nT\n  PILE GROUP 1\n  1 : Number of piles in group\n  1 : Number of data rows\nx\n1\n\n") * 5000,
    "\n" * 200000 + "x" * 200000,
])
def test_hostile_texts_take_linear_time(text):
    start = time.perf_counter()
    p._ParserV19._parse_tables(text)
    reader = object.__new__(p._PreliminaryTensionParserV17)
    reader._raw_results = text
    reader.results()
    assert time.perf_counter() - start < 5


@pytest.mark.parametrize("seed", [1, 2])
def test_numeric_columns_equal_pandas_to_numeric(seed):
    import random
    rng = random.Random(seed)

    def number():
        kind = rng.random()
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 18)))
        if kind < 0.4:
            return rng.choice(["", "-"]) + digits
        cut = rng.randint(1, max(1, min(len(digits), 16)))
        return rng.choice(["", "-"]) + digits[:cut] + "." + (digits[cut:17] or "5")

    columns = ["ints", "floats", "mixed", "odd"]
    rows = []
    for _ in range(300):
        whole = rng.choice(["", "-"]) + str(rng.randint(0, 10 ** 17))
        odd = rng.choice(["1e5", "nan", "-0", "0x1", "1_0", "+3", " ", "7", "1.", ".5", "-0.0"])
        decimal = number()
        decimal = decimal if "." in decimal else decimal + ".25"
        rows.append(f"{whole} {decimal} {number()} {odd}")
    text = table19("N", columns, rows)
    kit, ref = p._ParserV19._parse_tables(text), reference_tables(text)
    pd.testing.assert_frame_equal(kit["N"], ref["N"], check_exact=True)
    assert kit["N"]["ints"].dtype == "int64" and kit["N"]["floats"].dtype == "float64"
    # A replaced _to_numeric is used for every column, with the collector as the app has it.
    import gc
    original, seen = p._to_numeric, []
    try:
        p._to_numeric = lambda x: seen.append(gc.isenabled()) or x
        assert p._ParserV19._parse_tables(text)["N"]["ints"].dtype != "int64"
        assert seen == [True] * len(columns) and gc.isenabled()
    finally:
        p._to_numeric = original


def test_the_scan_releases_the_gil():
    import sys
    import threading

    reader = object.__new__(p._PreliminaryTensionParserV17)
    reader._raw_results = "some line of text\n" * 2_000_000
    entered, back, scans = threading.Event(), threading.Event(), []

    def work():
        # The scans, 50 at most, until this thread is back: between them the worker keeps the GIL.
        entered.set()
        while len(scans) < 50 and not back.is_set():
            reader.results()
            scans.append(1)

    old = sys.getswitchinterval()
    sys.setswitchinterval(100)  # a thread that holds the GIL keeps it until it blocks or ends
    try:
        worker = threading.Thread(target=work)
        worker.start()
        entered.wait()
        during = len(scans) < 50  # back here before the last scan's end only if a scan let the GIL go
        back.set()
        worker.join()
    finally:
        sys.setswitchinterval(old)
    assert during


# Cells at the edges of pandas' numeric forms: what to_numeric reads, what it refuses, and what the
# kit reads itself (plain numbers) or knows to be refused (a character no numeric form holds).
TRICKY_CELLS = [
    "0", "-0", "+0", "-0.0", "007", "1.5", "-1.5", "+1.5", ".5", "5.", ".", "-.5e3", "1e5", "1E+05", "1e", "e5",
    "--1", "1..2", "1e-400", "1e400", "123456789012345678", "1234567890123456789", "9" * 19, "9" * 20,
    "12345678901234567.0", "1234567890.1234567", "0.12345678901234567", "9007199254740993.5",
    "1_000", "inf", "-inf", "+Inf", "iNfInItY", "infinity", "-Infinity", "infinit", "nan", "NaN", "-nan", "NA",
    "None", "True", "ok", "yes", "no", "tiny", "fifty", "0x10", "1d5", "1,5", "1j", "\u0663", "\uff11", "1\x00x",
    "x\x00", "'A'", '"pile 1"', "'inf'", "\u00e9", "\x1f1",
]


@pytest.mark.parametrize("cell", TRICKY_CELLS)
def test_tricky_cells_read_as_to_numeric_reads_them(cell):
    columns = ["alone", "first", "last", "text"]
    rows = [f"{cell} {cell} 2 {cell}", f"{cell} 1.25 {cell} ok"]
    for text, read, reference in (
            (table19("N", columns, rows), lambda t: p._ParserV19._parse_tables(t)["N"],
             lambda t: reference_tables(t)["N"]),
            (pile_table("T", 1, [1], " ".join(columns), rows), None, None)):
        if read is None:  # the version 17 table, cells split at white space
            if any(c.isspace() or c in "\x1c\x1d\x1e\x1f" for c in cell):
                continue
            text = f"[S]\n{text}[END OF S]\n"
            reader = object.__new__(p._PreliminaryTensionParserV17)
            reader._raw_results = text
            kit = reader.results()["data"]["S"]["T"][0]
            ref = reference_tension(text)["data"]["S"]["T"][0]
        else:
            kit, ref = read(text), reference(text)
        pd.testing.assert_frame_equal(kit, ref, check_exact=True)
        assert list(kit.dtypes) == list(ref.dtypes)
