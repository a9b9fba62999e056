"""Olvinder result readers: the kit's streaming reader against the same walk written in Python on
xml.etree.ElementTree.iterparse, on a bench-made UTF-16 result document of about 100 MB.

    PYTHONPATH=python python3 bench/olvinder_readers.py [sections]

Prints the times and their ratio, then the peak RSS of each reader in a child process for the
document and for one a quarter of its size.
"""

import os
import resource
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SECTIONS = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
EXTREMES = 4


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


def write_document(path, sections):
    body = "".join(extreme(i) for i in range(EXTREMES))
    with open(path, "wb") as f:
        f.write("<?xml version='1.0' encoding='UTF-16'?><OlvinderResults>".encode("utf-16"))
        for s in range(1, sections + 1):
            text = f"<SectionConcreteCheckResult><SectionId>{s}</SectionId><ExtremeResults>{body}</ExtremeResults></SectionConcreteCheckResult>"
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


def walk(parser_cls, path, last_id):
    with open(path, "rb") as f:
        parser = parser_cls(f)
        for s in parser.section_results():
            s.extremes()
        return parser.section_result(last_id).id_


def kit():
    from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser

    return OlvinderOutputFileParser


def child(which, path, last_id):
    code = (f"import sys, resource; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r});"
            f"import olvinder_readers as b; cls = b.kit() if {which!r} == 'kit' else b.PyParser;"
            f"b.walk(cls, {path!r}, {last_id}); print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, env=os.environ)
    return int(out.stdout.split()[-1]) / 1024


def main():
    with tempfile.TemporaryDirectory() as tmp:
        big, small = os.path.join(tmp, "big.xml"), os.path.join(tmp, "small.xml")
        write_document(big, SECTIONS)
        write_document(small, SECTIONS // 4)
        print(f"document: {os.path.getsize(big) / 1e6:.1f} MB UTF-16, {SECTIONS} sections x {EXTREMES} extremes")
        t0 = time.perf_counter()
        walk(kit(), big, SECTIONS)
        t_kit = time.perf_counter() - t0
        t0 = time.perf_counter()
        walk(PyParser, big, SECTIONS)
        t_py = time.perf_counter() - t0
        print(f"kit {t_kit:.2f} s, iterparse anchor {t_py:.2f} s: {t_py / t_kit:.1f}x faster")
        for which in ("kit", "anchor"):
            rss_small, rss_big = child(which, small, SECTIONS // 4), child(which, big, SECTIONS)
            print(f"peak RSS {which}: {rss_small:.0f} MB (quarter document), {rss_big:.0f} MB (document)")


if __name__ == "__main__":
    main()
