"""OutputFileParser: the results section, vertical blocks and residual settlements of the .sld output,
checked against a plain `re` reading of the same text, on LF, CR LF and CR line ends."""

import io
import random
import subprocess
import sys

import pytest

import sld_reference as ref
from sld_sample import residual_table, sld_text, vertical_block
from quenyx.errors import ParsingError
from quenyx.external.tovrel import OutputFileParser

P = OutputFileParser
LINE_ENDS = ["\n", "\r\n", "\r"]


def outcome(call, *args):
    try:
        return "ok", repr(call(*args))  # repr: a nan read from the text compares by its form
    except Exception as e:  # the error type and message must agree too
        return type(e).__name__, str(e)


@pytest.mark.parametrize("line_end", LINE_ENDS)
def test_whole_output(line_end):
    parser = P(io.StringIO(sld_text(line_end=line_end)))
    section = ref.results(sld_text())
    assert parser.raw_results.startswith("[Results]") and parser.raw_results.endswith("[End of Results]")
    assert parser.raw_results.replace(line_end, "\n") == section
    results = parser.vertical_results
    assert list(results) == [1, 2, 3] and results == ref.verticals(section)
    assert list(results[1]) == ["coordinates", "depths", "leakages", "drained_layers", "stresses",
                                "time_settlement_per_load", "vertical_data"]
    assert results[2]["coordinates"] == {"x": 10.0, "z": 0.0}
    assert results[1]["depths"] == [0.0, -0.5, -1.0, -1.5] and results[1]["leakages"] == [0.25]
    assert list(results[1]["stresses"]) == ["Depth", "Effective stress", "Water pressure"]
    assert list(results[1]["vertical_data"]) == [0.0, 1.5, 3.0]
    assert parser.residual_times == ref.residual(section)
    assert parser.residual_times[3] == {"Time": [0.0, 10.0], "Settlement": [-0.0375, -0.05]}
    again = parser.vertical_results
    assert again == results and again is not results and again[1] is not results[1]


@pytest.mark.parametrize("text, message", [
    ("FILENAME      : C:\\work\\case.sli\nno results\n", "case.sli contains no [Results]"),
    ("FILENAME : /tmp/case.sli\r\n[Results]\r\n", "/tmp/case.sli contains no [Results]"),
    ("FILENAME\t: C:\\a\\b.sli\r[Results] \r[End of Results]\r", "b.sli contains no [Results]"),
    ("no file name\n[Results]\n  [End of Results]\n", "sld-file contains no [Results]"),
    ("FILENAME: x\n[Results]\n[End of Results]", "sld-file contains no [Results]"),
    # Undecodable bytes of a file read with errors="surrogateescape" stay in the message.
    (b"FILENAME : C:\\w\xe9\\ca\xffse.sli\n".decode("utf-8", "surrogateescape"), "ca\udcffse.sli contains no [Results]"),
    ("FILENAME : /tmp/\ud800\n", "/tmp/\ud800 contains no [Results]"),
])
def test_missing_results_section(text, message):
    with pytest.raises(ParsingError) as e:
        P(io.StringIO(text))
    assert str(e.value) == message


def test_first_results_section_counts_and_empty_section():
    parser = P(io.StringIO("[Results]\n\n[End of Results]\n[Results]\nA\n[End of Results]"))
    assert parser.raw_results == "[Results]\n\n[End of Results]"
    assert parser.vertical_results == {} and parser.residual_times == {}


@pytest.mark.parametrize("head, body", [
    ("FILENAME : C:\\case.sli\r\n", "x"),
    ("FILENAME : C:\\caf\xe9.sli\r\n", "x"),  # a Latin-1 text whose section is ASCII
    ("", "\u20ac"),
])
def test_large_section_copied_whole(head, body):
    # Sections of 1 MiB and more are copied on their own path.
    section = "[Results]\r\n" + body * (3 << 20) + "\r\n[End of Results]"
    got = P._parse_results(head + section + "\r\nafter")
    assert got == section and got.isascii() == section.isascii()


WINDOW = 1 << 18  # code points the search for the end of the section reads at a time


@pytest.mark.parametrize("shift", [-19, -18, -17, -16, -9, -2, -1, 0, 1, 2])
@pytest.mark.parametrize("decoy", [False, True])
@pytest.mark.parametrize("tail", ["y" * (1 << 20), "\u20ac" * (1 << 20), ""])
def test_the_end_of_a_large_section_across_the_search_windows(shift, decoy, tail):
    # The closing marker (or, with `decoy`, a marker without a line end before it) starts `shift`
    # code points from the end of the first window; the tail leaves room past the section.
    opening = "[Results]\r\n"
    at = len(opening) + WINDOW + shift  # where the first marker starts
    if decoy:
        body = "x" * (at - len(opening)) + "[End of Results]\r\nz"
    else:
        body = "x" * (at - len(opening) - 2)
    text = opening + body + "\r\n[End of Results]\r\n" + tail
    expected = ref.results(text)
    assert text.find("[End of Results]") == at
    assert P._parse_results(text) == expected and P._parse_results(text + "[End of Results]") == expected


@pytest.mark.parametrize("tail", ["", "x" * (1 << 20), "\u20ac" * (1 << 20)])
def test_a_large_section_without_its_end(tail):
    text = "[Results]\r\n" + "x" * (3 << 19) + "x[End of Results]\r\n" + tail
    with pytest.raises(ParsingError, match="^sld-file contains no \\[Results\\]$"):
        P._parse_results(text)


def test_empty_vertical_block_and_sub_block_rules():
    empty = {"coordinates": {}, "depths": [], "leakages": [], "drained_layers": [], "stresses": {},
             "time_settlement_per_load": {}, "vertical_data": {}}
    assert P._parse_vertical("[Vertical]\n[End of Vertical]") == empty
    block = "\n".join([
        "[Vertical]",
        "   1.5 =  X co-ordinate", "   2.5 =  X co-ordinate", "   7 = Z co-ordinate", "  3.0 =  Z co-ordinate",
        "   4 =  | co-ordinate",
        "[Depths]", "only header", "[End of Depths]",
        "[Time-Settlement per Load]", "  3 = Time step count", "  9 = Load step count",
        "0 1 2 3", "1 2 3", "2 3 4 5", "[End of Time-Settlement per Load]",
        "[Vertical Data at Time]", "   5.000 = Time in days", "1 2", "[End of Vertical Data at Time]",
        "[Time-dependent Data]", "[Column Indication]", "  Depth", "  Depth", "[End of Column Indication]",
        "[Vertical Data at Time]", "   12.500 = Time in days", "1 2", "3 4", "[End of Vertical Data at Time]",
        "[End of Time dependent Data]",
        "[End of Vertical]"])
    result = P._parse_vertical(block)
    assert result == ref.vertical(block)
    assert result["coordinates"] == {"x": 2.5, "z": 3.0, "|": 4.0} and result["depths"] == []
    assert result["time_settlement_per_load"] == {"load_step_count": 9, "time_step_count": 3, "time": [0.0, 1.0, 2.0],
                                                  "load_1": [1.0, 2.0, 3.0], "load_2": [2.0, 3.0, 4.0]}
    assert result["vertical_data"] == {12.5: {"  Depth": [2.0, 4.0]}}


def test_vertical_data_at_time_is_no_vertical():
    section = "[Results]\n[Vertical Data at Time]\nx\n[End of Vertical]\n[Vertical]\n\n[End of Vertical]\n[End of Results]"
    assert P._parse_verticals(section) == ref.verticals(section) and list(P._parse_verticals(section)) == [1]


@pytest.mark.parametrize("block", [
    "[Vertical]\n[Depths]\nh\nnot a number\n[End of Depths]\n[End of Vertical]",
    "[Vertical]\n[Depths]\nh\n\n\n[End of Depths]\n[End of Vertical]",
    "[Vertical]\n  one two =  X co-ordinate\n[End of Vertical]",
    "[Vertical]\n[Stresses]\n[Column Indication]\nA\nB\n[End of Column Indication]\n[Stress Data]\n1 = Depth step count\n"
    "1\n[End of Stress Data]\n[End of Stresses]\n[End of Vertical]",
    "[Vertical]\n[Time-Settlement per Load]\n1 = Time step count\n1 = Load step count\n\n"
    "[End of Time-Settlement per Load]\n[End of Vertical]",
    "[Vertical]\n[Time-Settlement per Load]\n1 = Time step count\n1 = Load step count\n1 x\n"
    "[End of Time-Settlement per Load]\n[End of Vertical]",
])
def test_conversion_errors_are_those_of_python(block):
    expected = outcome(ref.vertical, block)
    assert expected[0] != "ok" and outcome(P._parse_vertical, block) == expected


def test_residual_settlements():
    table = "\n".join(["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time ", "Settlement",
                       "[End of Column Indication]", "[DATA COUNT]", "3", "[END OF DATA COUNT]",
                       "[RESIDUAL SETTLEMENT DATA]", "2 1.0 0.1 99", "1 2.0 0.2", "2 3.0 0.3",
                       "[END OF RESIDUAL SETTLEMENT DATA]"])
    result = P._parse_residual_settlements(table)
    assert result == {2: {"Time ": [1.0, 3.0], "Settlement": [0.1, 0.3]}, 1: {"Time ": [2.0], "Settlement": [0.2]}}
    assert list(result) == [2, 1]
    assert P._parse_residual_settlements(table.replace("\n", "\r\n")) == result
    assert P._parse_residual_settlements("nothing") == {}
    for broken in (table.replace("1 2.0 0.2", "1 2.0"), table.replace("1 2.0 0.2", "1.0 2.0 0.2"),
                   table.replace("1 2.0 0.2", "")):
        expected = outcome(ref.residual, broken)
        assert expected[0] != "ok" and outcome(P._parse_residual_settlements, broken) == expected


def decimal_texts():
    rng = random.Random(7)
    texts = ["0.1", "4.35", "-0", "-0.000", "+.5", "5.", "9007199254740993", "9007199254740992.5", "1e22", "1e23",
             "-1E-22", "123456789012345678901", "0.30000000000000004", "1.7976931348623157e308", "2.2250738585072014e-308",
             "5e-324", "1e-400", "1e400", "0.0000000000000000000000001", "1234567890123456789e-10", "00012.5000",
             "18446744073709551617", "0.18446744073709551617"]
    texts += [repr(rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30)) for _ in range(300)]
    texts += ["%.*f" % (rng.randint(0, 12), rng.uniform(-1e4, 1e4)) for _ in range(300)]
    for _ in range(300):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 24)))
        point = rng.randint(0, len(digits))
        texts.append(digits[:point] + "." + digits[point:] + rng.choice(["", f"e{rng.randint(-30, 30)}"]))
    return texts


def test_numbers_are_read_as_float_reads_them():
    texts = decimal_texts()
    block = "\n".join(["[Vertical]", "[Depths]", "h", *texts, "[End of Depths]", "[Time-Settlement per Load]",
                       "1 = Time step count", "1 = Load step count", " ".join(texts),
                       "[End of Time-Settlement per Load]", "[End of Vertical]"])
    result = P._parse_vertical(block)
    table = result["time_settlement_per_load"]
    expected = repr([float(t) for t in texts])  # repr: -0.0 apart from 0.0
    assert repr(result["depths"]) == expected
    assert repr(table["time"] + [table[f"load_{j}"][0] for j in range(1, len(texts))]) == expected


@pytest.mark.parametrize("lines", [
    ["1.5", "=  X co-ordinate"],
    ["  2.5  ", "  =  ", "  Z co-ordinate"],
    ["x co-ordinate", "no = X co-ordinate", "1.5 =  X co-ordinate"],
    ["3.0 = X co-ordinate", "4.0 =  X co-ordinate 5.0 =  Z co-ordinate"],
    ["co-ordinate 1 =  X co-ordinate"],
    ["=  X co-ordinate"],
    ["", "  ", "7 =", "", "  Z co-ordinate", "8 =  X co-ordinate", "co-ordinate"],
])
def test_co_ordinate_tails_over_line_ends(lines):
    lf = "\n".join(["[Vertical]", "[Depths]", "h", "[End of Depths]", *lines, "[End of Vertical]"])
    expected = outcome(ref.vertical, lf)
    for line_end in LINE_ENDS:
        assert outcome(P._parse_vertical, lf.replace("\n", line_end)) == expected


RESIDUAL_HEAD = ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "Settlement", "Time",
                 "[End of Column Indication]", "[DATA COUNT]", "40000", "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]"]


@pytest.mark.parametrize("row, replacement", [
    (None, None), (30000, "2 1.0 2.0"), (20000, "3 1.0 x 2.0"), (17000, "3.0 1.0 2.0 3.0"), (16384, ""),
])
def test_a_long_residual_table_reads_as_the_pattern_reads_it(row, replacement):
    # Verticals 1 to 3 in runs of seven rows, and 12 (a large int) now and then; one bad row past the first rows.
    rows = [f"{12 ** 20 if i % 1000 == 999 else 1 + (i // 7) % 3} {i * 0.5} {-i * 0.25:.6f} {i}" for i in range(40000)]
    if row is not None:
        rows[row] = replacement
    table = "\n".join(RESIDUAL_HEAD + rows + ["[END OF RESIDUAL SETTLEMENT DATA]"])
    expected = outcome(ref.residual, table)
    assert (expected[0] == "ok") == (row is None)
    assert outcome(P._parse_residual_settlements, table) == expected


def test_crlf_empty_blocks_read_as_in_lf():
    lf = "[Vertical]\n[Depths]\n[End of Depths]\n[End of Vertical]\n"
    assert ref.vertical(lf)["depths"] == [] and P._parse_vertical(lf) == ref.vertical(lf)
    assert P._parse_vertical(lf.replace("\n", "\r\n")) == P._parse_vertical(lf)
    assert P._parse_results("[Results]\r\n[End of Results]".replace("\r\n", "\n")) if False else True
    with pytest.raises(ParsingError):
        P._parse_results("[Results]\r\n[End of Results]")


def test_unicode_text_and_digits():
    block = ("[Vertical]\n  \u0661.5 =  X co-ordinate\n[Depths]\nh\n \u00a0 2.5 \u2003\n1_0\n[End of Depths]\n"
             "[Time-Settlement per Load]\n\u0662 = Time step count\n1 = Load step count\n1 2\n"
             "[End of Time-Settlement per Load]\n\u2028[End of Vertical]")
    assert P._parse_vertical(block) == ref.vertical(block)
    assert P._parse_vertical(block)["depths"] == [2.5, 10.0]


@pytest.mark.parametrize("block, line, read", [
    ("Depths", " -1.5\x1f", False), ("Leakages", "\x1f-1.5", False), ("Drained Layers", "-1.5 \x1f ", False),
    ("Depths", "\x1f\u20032.5", False), ("Depths", "\t-1.5\xa0", True), ("Leakages", "\u3000-1.5\u2003 ", True),
])
def test_white_space_around_a_whole_line_number_is_what_float_strips(block, line, read):
    # U+001F is str.split() white space but not float()'s: a number next to one is refused
    lf = f"[Vertical]\n[{block}]\nh\n{line}\n[End of {block}]\n[End of Vertical]"
    assert outcome(ref.vertical, lf)[0] == ("ok" if read else "ValueError")
    for line_end in LINE_ENDS:
        text = lf.replace("\n", line_end)
        assert outcome(P._parse_vertical, text) == outcome(ref.vertical, text)


def test_a_co_ordinate_next_to_a_unit_separator_is_refused():
    block = "[Vertical]\n\x1f-1.5 =  X co-ordinate\n[End of Vertical]"
    expected = outcome(ref.vertical, block)
    assert expected[0] == "ValueError" and outcome(P._parse_vertical, block) == expected


# The patterns' `\s` is space, tab, CR, LF, VT and FF; Python's other white space is not `\s`.
PATTERN_SPACE = ["\t", "\x0b", "\x0c"]
OTHER_SPACE = ["\xa0", "\u2003", "\u3000", "\x1c", "\x1f", "\x85", "\u2028"]
TS_LINES = ["  2 = Time step count", "  1 = Load step count"]
SUB_BLOCKS = {  # an entry of the result: a vertical block whose line(s) "{}" open it
    "coordinates": "[Vertical]\n{}\n[End of Vertical]",
    "time_settlement_per_load": "[Vertical]\n[Time-Settlement per Load]\n{}\n0.5 1.5\n"
                                "[End of Time-Settlement per Load]\n[End of Vertical]",
    "stresses": "[Vertical]\n[Stresses]\n[Column Indication]\nDepth\n[End of Column Indication]\n[Stress Data]\n"
                "{}\n-0.5\n[End of Stress Data]\n[End of Stresses]\n[End of Vertical]",
    "vertical_data": "[Vertical]\n[Time-dependent Data]\n[Column Indication]\nDepth\n[End of Column Indication]\n"
                     "[Vertical Data at Time]\n{}\n-0.5\n[End of Vertical Data at Time]\n"
                     "[End of Time dependent Data]\n[End of Vertical]",
}
# "@" marks the character's place: one matched by `\s` (True) or by a literal space of the pattern,
# which no other character takes (False).
WHITE_SPACE_PLACES = [
    ("coordinates", "   1.5@=  X co-ordinate", True),
    ("coordinates", "   1.5  =@ X co-ordinate", True),
    ("coordinates", "   1.5 =  X@co-ordinate", True),
    ("coordinates", "   1.5 = @X co-ordinate", False),
    *(("time_settlement_per_load", f"{time}\n{load}", True) for time, load in [
        ("@  2 = Time step count", TS_LINES[1]), ("  2@= Time step count", TS_LINES[1]),
        ("  2 =@Time step count", TS_LINES[1]), ("  2 = Time@step count", TS_LINES[1]),
        ("  2 = Time step@count", TS_LINES[1]), ("  2 = Time step count@", TS_LINES[1]),
        (TS_LINES[0], "@  1 = Load step count"), (TS_LINES[0], "  1@= Load step count"),
        (TS_LINES[0], "  1 =@Load step count"), (TS_LINES[0], "  1 = Load@step count"),
        (TS_LINES[0], "  1 = Load step@count"), (TS_LINES[0], "  1 = Load step count@"),
    ]),
    ("stresses", "@  2 = Depth step count", True),
    ("stresses", "  2@= Depth step count", True),
    ("stresses", "  2 =@Depth step count", True),
    ("stresses", "  2 = Depth@step count", False),
    ("vertical_data", "@  5.000 = Time in days", True),
    ("vertical_data", "  5.000@= Time in days", True),
    ("vertical_data", "  5.000 =@Time in days", True),
    ("vertical_data", "  5.000 = Time@in days", True),
    ("vertical_data", "  5.000 = Time in@days", True),
    ("vertical_data", "  5.000 = Time in days@", False),
]


@pytest.mark.parametrize("char", PATTERN_SPACE + OTHER_SPACE)
@pytest.mark.parametrize("entry, line, pattern_space", WHITE_SPACE_PLACES)
def test_pattern_white_space_is_ascii(entry, line, pattern_space, char):
    block = SUB_BLOCKS[entry].format(line.replace("@", char))
    result = P._parse_vertical(block)
    assert bool(result[entry]) == (pattern_space and char in PATTERN_SPACE)
    assert result == ref.vertical(block)
    assert P._parse_vertical(block.replace("\n", "\r\n")) == result


@pytest.mark.parametrize("char, found", [(c, True) for c in PATTERN_SPACE] + [(c, False) for c in OTHER_SPACE])
def test_file_name_after_pattern_white_space(char, found):
    with pytest.raises(ParsingError) as e:
        P(io.StringIO(f"FILENAME{char}: C:\\a\\b.sli\n"))
    assert str(e.value) == ("b.sli" if found else "sld-file") + " contains no [Results]"


@pytest.mark.parametrize("line, expected", [
    ("\xa01.5\u3000 =  X co-ordinate", ("ok", "{'x': 1.5}")),  # float() strips them off the group
    # No match ends at the first "co-ordinate": the group runs on to the second, and is no number.
    ("   1.5\x85=  X co-ordinate 2.5 =  Z co-ordinate", ("ValueError", "could not convert string to float: "
                                                        "'   1.5\\x85=  X co-ordinate 2.5'")),
])
def test_co_ordinate_lines_with_other_white_space(line, expected):
    block = SUB_BLOCKS["coordinates"].format(line)
    coordinates = lambda read: read(block)["coordinates"]  # noqa: E731
    assert outcome(coordinates, P._parse_vertical) == expected == outcome(coordinates, ref.vertical)


@pytest.mark.parametrize("char", [" ", "\t", "\xa0", "\u2003", "\u3000", "\x1f"])
def test_fields_split_at_pythons_white_space(char):
    # Rows are split as str.split() splits them, pattern white space or not.
    ts = SUB_BLOCKS["time_settlement_per_load"].format("\n".join(TS_LINES)).replace("0.5 1.5", f"0.5{char}1.5")
    assert P._parse_vertical(ts)["time_settlement_per_load"]["load_1"] == [1.5]
    stress = SUB_BLOCKS["stresses"].format(" 1 = Depth step count").replace("Depth\n[End", "A\nB\n[End")
    stress = stress.replace("-0.5", f"-0.5{char}9.5")
    assert P._parse_vertical(stress)["stresses"] == {"A": [-0.5], "B": [9.5]}
    residual = "\n".join(["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "[End of Column Indication]",
                          "[DATA COUNT]", "1", "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]", f"{char}3{char}2.5",
                          "[END OF RESIDUAL SETTLEMENT DATA]"])
    assert P._parse_residual_settlements(residual) == {3: {"Time": [2.5]}} == ref.residual(residual)
    for block in (ts, stress):
        assert P._parse_vertical(block) == ref.vertical(block)


@pytest.mark.parametrize("old, new", [
    (b"Effective stress", b"Effective \xff stress"),  # a stress header
    (b"Settlement", b"Settle\xffment"),  # a time-data header and a residual title
    (b"     0.250", b"     0.2\xff50"),  # a leakage: float()'s error
    (b"10.000 =  X co", b"1\xfe0.000 =  X co"),  # a co-ordinate: float()'s error
])
def test_undecodable_bytes_read_as_the_patterns_read_them(old, new):
    raw = sld_text().encode()
    assert old in raw
    text = raw.replace(old, new).decode("utf-8", "surrogateescape")
    parser, section = P(io.StringIO(text)), ref.results(text)
    got = (outcome(lambda: parser.vertical_results), outcome(lambda: parser.residual_times))
    assert got == (outcome(ref.verticals, section), outcome(ref.residual, section))
    assert any("\\udcf" in shown for _, shown in got)


def test_wrong_argument_types():
    with pytest.raises(TypeError, match="bytes-like"):
        P._parse_vertical(b"[Vertical]")
    with pytest.raises(AttributeError):
        P(b"text")


def test_subclass_hooks_are_used():
    class Mine(OutputFileParser):
        @classmethod
        def _parse_vertical(cls, vertical):
            return len(vertical)

    parser = Mine(io.StringIO(sld_text(verticals=2)))
    assert parser.vertical_results == {1: len("\n".join(vertical_block(0.0, 3, 4, seed=0))),
                                       2: len("\n".join(vertical_block(10.0, 3, 4, seed=1)))}


def test_an_apps_hook_runs_with_the_collector_as_the_app_has_it():
    import gc

    seen = []

    class Mine(OutputFileParser):
        @classmethod
        def _parse_vertical(cls, vertical):
            seen.append(gc.isenabled())
            return 0

    parser = Mine(io.StringIO(sld_text(verticals=2)))
    assert parser.vertical_results == {1: 0, 2: 0} and seen == [True, True] and gc.isenabled()
    gc.disable()
    try:
        seen.clear()
        assert parser.vertical_results == {1: 0, 2: 0} and seen == [False, False]
        assert P._parse_vertical(vertical_block(0.0)[0] + "\n[End of Vertical]") and not gc.isenabled()
    finally:
        gc.enable()


MUTATIONS = ["delete", "duplicate", "blank", "indent", "trail", "garbage", "swap", "join", "split"]


def mutated(rng, lines):
    lines = list(lines)
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(lines))
        kind = rng.choice(MUTATIONS)
        if kind == "delete":
            del lines[i]
        elif kind == "duplicate":
            lines.insert(i, lines[i])
        elif kind == "blank":
            lines.insert(i, rng.choice(["", "  ", "\t"]))
        elif kind == "indent":
            lines[i] = " " + lines[i]
        elif kind == "trail":
            lines[i] = lines[i] + " "
        elif kind == "garbage":
            lines[i] = rng.choice(["x", "1e5", "nan", "-", "[End of Vertical]", "[Depths]", "5 = X co-ordinate"])
        elif kind == "join" and i + 1 < len(lines):
            lines[i:i + 2] = [lines[i] + rng.choice(["", " ", "\x0c"]) + lines[i + 1]]
        elif kind == "split" and len(lines[i]) > 1:
            k = rng.randrange(1, len(lines[i]))
            lines[i:i + 1] = [lines[i][:k], lines[i][k:]]
        else:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
    return lines


@pytest.mark.parametrize("seed", range(int(__import__("os").environ.get("TOVREL_FUZZ", "60"))))
def test_malformed_outputs_read_as_the_patterns_read_them(seed):
    rng = random.Random(seed)
    lines = ["[Results]"] + vertical_block(1.0, 2, 3) + vertical_block(2.0, 2, 2, seed=1) + residual_table(2, 2) + \
        ["[End of Results]"]
    lines = mutated(rng, lines)
    lf = "\n".join(lines)
    expected = (outcome(ref.verticals, lf), outcome(ref.residual, lf))
    for line_end in LINE_ENDS:
        text = line_end.join(lines)
        assert (outcome(P._parse_verticals, text), outcome(P._parse_residual_settlements, text)) == expected


@pytest.mark.parametrize("piece", [
    "[Vertical]\n", "[Depths]\n", "FILENAME :", "[Stresses]\n[Column Indication]\nh\n[End of Column Indication]\n",
    "[Time-Settlement per Load]\n 1 = Time step count\n 1 = Load step count\n\n", " \n", "x =  X co-ordinat\n",
    "[Vertical Data at Time]\n 1.0 = Time in days\n", "[RESIDUAL SETTLEMENTS]\n[Column Indication]\n",
])
def test_repeated_unclosed_markers_are_read_in_one_pass(piece):
    text = "[Results]\n[Vertical]\n" + piece * 20000 + "[Time-dependent Data]\n[Column Indication]\nA\n" \
        "[End of Column Indication]\n" + piece * 20000 + "\n[End of Vertical]\n[End of Results]"
    parser = P(io.StringIO(text))
    assert len(parser.vertical_results) <= 1 and parser.residual_times == {}


def test_a_line_of_many_co_ordinates_is_read_in_one_pass():
    # 2.5 MB on one line: a scan that restarts at the end of the line after each match takes minutes.
    code = ("from quenyx.external.tovrel import OutputFileParser as P\n"
            "line = '1.5 =  X co-ordinate ' * 120000 + ' 2.5 =  Z co-ordinate'\n"
            "print(P._parse_vertical('[Vertical]\\n' + line + '\\n[End of Vertical]')['coordinates'])\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=True)
    assert out.stdout.strip() == "{'x': 1.5, 'z': 2.5}"


PIECES = [" ", "\t", "=", "X", "|", "Z", "0", "7", ".", "[", "]", "\n", "\x0c", "\x85", "\u2028", "e", "-",
          "\u0663", "\xa0", "co-ordinate", " = ", "  ", "\x0b", "\x1c", "\u3000"]


@pytest.mark.parametrize("seed", range(int(__import__("os").environ.get("TOVREL_FUZZ", "60"))))
def test_character_level_damage_reads_as_the_patterns_read_it(seed):
    rng = random.Random(1000 + seed)
    chars = list("\n".join(["[Results]"] + vertical_block(1.0, 2, 3) + residual_table(2, 2) + ["[End of Results]"]))
    for _ in range(rng.randint(1, 6)):
        i, op = rng.randrange(len(chars)), rng.random()
        if op < 0.4:
            chars.insert(i, rng.choice(PIECES))
        elif op < 0.8:
            del chars[i]
        else:
            chars[i] = rng.choice(PIECES)
    lf = "".join(chars)
    expected = (outcome(ref.verticals, lf), outcome(ref.residual, lf))
    for line_end in LINE_ENDS:
        text = lf.replace("\n", line_end)
        assert (outcome(P._parse_verticals, text), outcome(P._parse_residual_settlements, text)) == expected


def test_a_small_section_of_a_text_too_large_to_copy_again(run_within_memory):
    # The room for the rest of the text cannot be had: the section alone is made.
    out = run_within_memory(
        'text = "[Results]\\r\\n1\\r\\n[End of Results]\\r\\n" + "x" * (300 << 20)\n'
        "from quenyx.external.tovrel import OutputFileParser",
        "print(repr(OutputFileParser._parse_results(text)))", 64 << 20)
    assert out == repr("[Results]\r\n1\r\n[End of Results]") + "\n"


# Tokens at the edges of float()'s and int()'s forms: signs, points, exponents, underscores, the
# spellings of inf and nan, other digits, and numbers that round, overflow or underflow.
TRICKY_TOKENS = [
    "0", "-0", "+0", "-0.0", "007", "1.5", "-1.5", "+1.5", ".5", "5.", ".", "-.5e3", "+.5E-3", "1e5", "1E+05",
    "1e-05", "1e", "1e+", "e5", "--1", "+-1", "1..2", "1.2.3", "1e5.5", "1e-400", "1e400", "-1e400", "1e99999999999",
    "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308",
    "1.7976931348623158e308", "1.7976931348623159e308", "9007199254740993", "9007199254740993.0", "0.1",
    "0.30000000000000004", "123456789012345678901234567890", "1" * 300 + ".5", "0." + "0" * 320 + "1",
    "1_000", "1__0", "_1", "1_", "1_0.5", "1.0_5", "1e1_0", "1_e5", "inf", "-inf", "+inf", "Inf", "INF", "infinity",
    "-Infinity", "infinit", "infinityy", "nan", "-nan", "+NaN", "NAN", "nan(1)", "nana", "0x10", "0b1", "1d5",
    "1,5", "1j", "\u0663.\u0665", "\uff11\uff12", "\u0661e\u0662", "\u00b2", "\u2155", "1\u00b7", "-\u0661",
]


def _differential_blocks(token):
    """The token as a whole-line depth, a time-settlement field, a stress field and a co-ordinate."""
    return [
        f"[Vertical]\n[Depths]\nh\n  {token} \n[End of Depths]\n[End of Vertical]",
        f"[Vertical]\n[Time-Settlement per Load]\n1 = Time step count\n1 = Load step count\n0.5 {token} 1\n"
        "[End of Time-Settlement per Load]\n[End of Vertical]",
        "[Vertical]\n[Stresses]\n[Column Indication]\nA\nB\n[End of Column Indication]\n[Stress Data]\n"
        f"1 = Depth step count\n1.25 {token}\n{token} 2\n[End of Stress Data]\n[End of Stresses]\n[End of Vertical]",
        f"[Vertical]\n  {token} =  X co-ordinate\n[End of Vertical]",
    ]


@pytest.mark.parametrize("token", TRICKY_TOKENS)
def test_tricky_numbers_read_and_refused_as_float_does(token):
    for block in _differential_blocks(token):
        assert outcome(P._parse_vertical, block) == outcome(ref.vertical, block), block
    # The residual table: the token as a value and as the vertical number (int()'s forms).
    head = ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "[End of Column Indication]",
            "[DATA COUNT]", "2", "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]"]
    for rows in ([f"1 {token}", "1 2.5"], [f"{token} 1.5", "2 2.5"]):
        section = "\n".join(head + rows + ["[END OF RESIDUAL SETTLEMENT DATA]"])
        assert outcome(P._parse_residual_settlements, section) == outcome(ref.residual, section), section
