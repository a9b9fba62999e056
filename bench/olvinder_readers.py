"""Olvinder result readers: the kit's streaming reader against the same walk written in Python on
xml.etree.ElementTree.iterparse, today's reader (a build of another revision, with --today) and the
floors of the same bytes in the same 64 kB chunks, two passes (read(), memchr over every '<', expat
alone and libxml2's SAX alone with character data on), on a bench-made UTF-16 result document of
about 125 MB (5,000 sections).

    PYTHONPATH=python python3 bench/olvinder_readers.py [sections] [rounds] [--today PYTHON_DIR]

The walk: every section of section_results() with all its checks (extremes()), then
section_result() of the last section (two passes over the document). Also timed: the same
document with a fault (an undefined entity) in its last section, which the scanner gives up on and
expat reads again (the walk ends with expat's error). Targets: 2.5x expat alone; the faulty
document at most 1.25x today's time. Every run is a fresh process pinned to one core
(QUENYX_BENCH_CORE, default 2), in alternating rounds (default 5); printed are the medians and
ranges of the times and of the per-round ratios, the peak RSS growth against a process that only
imports (also for a document a quarter of the size), and the machine's load.
"""

import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import xml_bench  # noqa: E402

sys.path.insert(0, xml_bench.PYTHON_DIR)

from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser  # noqa: E402

EXTREMES = 4
CHUNK = 1 << 16  # what the kit reads at a time


def v(tag, value):
    return f"<{tag}>{value}</{tag}>"


def block(kind, *entries):
    return f"<CheckResultBlock>{v('ResultType', kind)}<CheckResults>{''.join(entries)}</CheckResults></CheckResultBlock>"


def entry(*parts):
    return "<ConcreteCheckResultBase>" + "".join(parts) + "</ConcreteCheckResultBase>"


FORCES = "".join(v(k, x) for k, x in zip(("N", "Qy", "Qz", "Mx", "My", "Mz"), (-100.5, 0.0, 1.25, 0.0, 210.75, 0.0)))
SHEAR = "".join(v(k, x) for k, x in (("Ved", 12.5), ("Vrd", 250.25), ("Vrdc", 120.0), ("Vrdmax", 900.5),
                                       ("Vrdr", 400.0), ("Vrds", 380.125), ("CheckValue", 0.05), ("Result", "OK")))


def extreme(i):
    blocks = [
        block("Capacity", entry(f"<Fu>{FORCES}</Fu><Fu1/><Fu2/>", v("CheckValue", 0.51),
                                v("Result", "OK"))),
        block("Shear", entry(SHEAR)),
        block("Torsion", entry(*(v(k, 1.5 + i) for k in ("Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue")),
                               v("Result", "OK"))),
        block("Interaction", entry(*(v(k, 0.25) for k in ("Ned", "Medy", "Medz", "Ved", "Ted", "CheckValue",
                                                          "CheckValueShearAndTorsion",
                                                          "CheckValueShearTorsionAndBending")), v("Result", "OK"))),
        block("CrackWidth", *(entry(v("Check", f"CrackWidth{t}"), *(v(k, 0.125) for k in ("N", "My", "Mz", "W", "Wlim",
                                                                                       "CheckValue")),
                                    v("Result", "OK")) for t in ("Short",))),
        block("Detailing", entry(v("CheckValueLongReinf", 0.4), v("CheckValueShearReinf", 0.6), v("CheckValue", 0.6),
                                 v("Result", "OK"))),
        block("StressLimitation", *(entry(v("Check", f"StressLimitation{t}"), v("TypeCheck", c), v("Stress", 12.5),
                                          v("CheckValue", 0.5), v("Result", "OK"))
                                    for t, c in (("Short", "Check_7_2_2_Concrete_fck"),))),
        block("Fatigue", entry(v("Check", "Fatigue"), f"<InternalForceMax>{FORCES}</InternalForceMax>",
                               f"<InternalForceMin>{FORCES}</InternalForceMin>", v("CheckValue", 0.7),
                               v("DecissionMethod", "Method"), v("Result", "OK")),
              entry(v("Check", "Shear"), f"<InternalForces>{FORCES}</InternalForces>", SHEAR)),
    ]
    return "<ExtremeResult><Description>E</Description><Checks>" + "".join(blocks) + "</Checks></ExtremeResult>"


def write_document(path, sections, fault=False):
    body = "".join(extreme(i) for i in range(EXTREMES))
    with open(path, "wb") as f:
        f.write("<?xml version='1.0' encoding='UTF-16'?><OlvinderResults>".encode("utf-16"))
        for s in range(1, sections + 1):
            extremes = body.replace("<Description>E", "<Description>&bogus;", 1) if fault and s == sections else body
            text = f"<SectionConcreteCheckResult><SectionId>{s}</SectionId><ExtremeResults>{extremes}</ExtremeResults></SectionConcreteCheckResult>"
            f.write(text.encode("utf-16-le"))
        f.write("</OlvinderResults>".encode("utf-16-le"))


# ---- the anchor: the same walk in Python on iterparse --------------------------------------------

SHEAR_KEYS = ["Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue"]
FORCE_KEYS = ["N", "Qy", "Qz", "Mx", "My", "Mz"]
STRESS_KEYS = ["Check_7_2_2_Concrete_fck", "Check_7_2_3_Concrete_fck", "Check_7_2_5_Tendons_fpk",
               "Check_7_2_5_ReinforcementBars_fyk", "Check_5_10_3_2_Tendons", "Check_5_10_2_1_1_Tendons"]


class PySection:
    def __init__(self, id_, element):
        self.id_, self._element = id_, element

    def _iter(self):
        container = self._element.find("ExtremeResults")
        return iter(container) if container is not None else iter(())

    def _each(self, kind, container, build):
        out = []
        for e in self._iter():
            path = f'.//*[ResultType="{kind}"]/CheckResults' + ("" if container else "/ConcreteCheckResultBase")
            found = e.find(path)
            out.append(build(found) if found is not None and len(found) else None)
        return out

    @staticmethod
    def keyed(entry, keys):
        d = {k: float(entry.find(k).text) for k in keys}
        d["Result"] = entry.find("Result").text
        return d

    def capacity(self):
        def build(e):
            d = {}
            for k in ("Fu", "Fu1", "Fu2"):
                f = e.find(k)
                comp = {c.tag: float(c.text) for c in f} if f is not None else {}
                d[k] = comp or None
            d["CheckValue"] = float(e.find("CheckValue").text)
            d["Result"] = e.find("Result").text
            return d
        return self._each("Capacity", False, build)

    def shear(self):
        return self._each("Shear", False, lambda e: self.keyed(e, SHEAR_KEYS))

    def torsion(self):
        return self._each("Torsion", False, lambda e: self.keyed(e, ["Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue"]))

    def interaction(self):
        return self._each("Interaction", False, lambda e: self.keyed(e, [
            "Ned", "Medy", "Medz", "Ved", "Ted", "CheckValue", "CheckValueShearAndTorsion",
            "CheckValueShearTorsionAndBending"]))

    def crack_width(self):
        def build(c):
            out = {}
            for term, check in (("short", "CrackWidthShort"), ("long", "CrackWidthLong")):
                e = c.find(f'ConcreteCheckResultBase[Check="{check}"]')
                out[term] = None if e is None else self.keyed(e, ["N", "My", "Mz", "W", "Wlim", "CheckValue"])
            return out
        return self._each("CrackWidth", True, build)

    def detailing(self):
        def build(e):
            lo, sh = e.find("CheckValueLongReinf"), e.find("CheckValueShearReinf")
            lo = float(lo.text) if lo is not None else None
            sh = float(sh.text) if sh is not None else None
            return {"longitudinal": lo, "shear": sh, "CheckValue": float(e.find("CheckValue").text),
                    "CheckValueLongReinf": lo, "CheckValueShearReinf": sh, "Result": e.find("Result").text}
        return self._each("Detailing", False, build)

    def stress_limitation(self):
        def build(c):
            d = {}
            for term, check in (("short", "StressLimitationShort"), ("long", "StressLimitationLong")):
                summary = {}
                for e in c.findall(f'ConcreteCheckResultBase[Check="{check}"]'):
                    t, s = e.find("TypeCheck"), e.find("Stress")
                    if t is None or s is None:
                        continue
                    x = float(s.text or "nan")
                    summary[t.text] = None if x != x else x
                d[term] = summary or None
            for key in STRESS_KEYS:
                d[key] = None
                for e in c.findall(f'ConcreteCheckResultBase[TypeCheck="{key}"]'):
                    check = e.find("Check").text
                    term = {"StressLimitationShort": "short", "StressLimitationLong": "long"}[check]
                    if d[key] is None:
                        d[key] = {}
                    s = e.find("Stress").text
                    d[key][term] = {"Stress": None if s.lower() == "nan" else float(s),
                                    "CheckValue": float(e.find("CheckValue").text), "Result": e.find("Result").text}
            return d
        return self._each("StressLimitation", True, build)

    def fatigue(self):
        def build(c):
            d = {"fatigue": {}, "shear": {}}
            hi = c.find('ConcreteCheckResultBase[Check="Fatigue"]/InternalForceMax')
            lo = c.find('ConcreteCheckResultBase[Check="Fatigue"]/InternalForceMin')
            d["fatigue"] = {"CheckValue": float(c.find('ConcreteCheckResultBase[Check="Fatigue"]/CheckValue').text),
                            "DecisionMethod": c.find('ConcreteCheckResultBase[Check="Fatigue"]/DecissionMethod').text,
                            "Result": c.find('ConcreteCheckResultBase[Check="Fatigue"]/Result').text}
            for e in c.findall('ConcreteCheckResultBase[Check="Shear"]'):
                if all(e.findtext(".//" + k) == hi.findtext(k) for k in FORCE_KEYS):
                    d["shear"]["max"] = self.keyed(e, SHEAR_KEYS)
                if all(e.findtext(".//" + k) == lo.findtext(k) for k in FORCE_KEYS):
                    d["shear"]["min"] = self.keyed(e, SHEAR_KEYS)
            return d
        return self._each("Fatigue", True, build)

    def extremes(self):
        names = ["capacity", "shear", "torsion", "interaction", "crack_width", "detailing", "stress_limitation",
                 "fatigue"]
        lists = [getattr(self, n)() for n in names]
        return [dict(zip(names, row)) for row in zip(*lists)]


class PyParser:
    def __init__(self, f):
        self._pos, self._file = f.tell(), f

    def section_results(self):
        self._file.seek(0)
        for _, e in ET.iterparse(self._file, events=("end",)):
            if e.tag == "SectionConcreteCheckResult":
                yield PySection(int(e.find("SectionId").text), e)
                e.clear()
        self._file.seek(self._pos)

    def section_result(self, id_):
        for s in self.section_results():
            if s.id_ == id_:
                self._file.seek(self._pos)
                return s
        raise ValueError(id_)


def walk(parser_cls, path, check):
    """The walk; with `check`, every section's id and extremes, and the last section's id."""
    out = [] if check else None
    with open(path, "rb") as f:
        parser = parser_cls(f)
        last = None
        for s in parser.section_results():
            rows = s.extremes()
            last = s.id_
            if check:
                out.append((s.id_, rows))
        found = parser.section_result(last).id_
    return (out, found) if check else found


READERS = {"kit": lambda path, check: walk(OlvinderOutputFileParser, path, check),
           "anchor": lambda path, check: walk(PyParser, path, check)}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    today = sys.argv[sys.argv.index("--today") + 1] if "--today" in sys.argv else None
    if today:
        args.remove(today)
    sections = int(args[0]) if args else 5000
    rounds = int(args[1]) if len(args) > 1 else 5
    script = os.path.abspath(__file__)
    floors = xml_bench.Floors()
    with tempfile.TemporaryDirectory() as tmp:
        big, small, faulty = (os.path.join(tmp, n) for n in ("big.xml", "small.xml", "faulty.xml"))
        write_document(big, sections)
        write_document(small, sections // 4)
        write_document(faulty, sections, fault=True)
        print(f"document: {os.path.getsize(big) / 1e6:.1f} MB UTF-16, {sections} sections x {EXTREMES} extremes; "
              f"{xml_bench.load()} at the start; pinned to core {xml_bench.CORE}")
        base = xml_bench.run_child(script, "none", big)[1]
        quarter = {n: xml_bench.run_child(script, n, small)[1] - base for n in READERS}
        for label, path, targets in (("the walk", big, {"expat": "2.5x"}),
                                     ("the walk, a fault in the last section", faulty,
                                      {"today": "at least 0.8x: 1.25x today's time"})):
            print(f"{label}:")
            runs, peaks, today_peaks = xml_bench.checked_runs(script, READERS, path, today)
            runs["iterparse anchor"] = xml_bench.child_timer(script, "anchor", path)
            if path == big:  # the floors: two passes, character data on
                runs.update({m: floors.timer(m, path, CHUNK, False, True, passes=2) for m in floors.modes})
            times = xml_bench.alternate(runs, rounds)
            xml_bench.report(times, targets=targets)
            print(f"  peak RSS growth: kit {quarter['kit']:.0f} MB (quarter document), "
                  f"{min(peaks) - base:.0f}-{max(peaks) - base:.0f} MB (document)" +
                  (f", today {min(today_peaks) - base:.0f}-{max(today_peaks) - base:.0f} MB" if today else "") +
                  f" ({xml_bench.load()})")
    floors.close()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        xml_bench.child_main(READERS)
    else:
        main()
