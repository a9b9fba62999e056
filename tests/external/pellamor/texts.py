"""Pile program outputs made for the tests, and a plain reading of them by the output patterns."""

import re
import shlex

import pandas as pd

def head(version="19.1.2", model="1 : Model = Tension Piles (EC7-NL)", main="0", sub="2", eq=" = "):
    return (f"[VERSION EXTERNALS]\nDAZAvivedorudEvev.dll={version}\n[END OF VERSION EXTERNALS]\n"
            f"[MODEL]\n{model}\n[END OF MODEL]\n"
            f"[CALCULATIONTYPE]\n    {main} : Main calculationtype{eq}\n    {sub} : Sub calculationtype{eq}\n[END OF CALCULATIONTYPE]\n")

def dump(body, open_="[DUMPFILE OUTPUT]", close="[END OF DUMPFILE OUTPUT]"):
    return f"[END OF INPUT DATA]\n{open_}\n{body}\n{close}\n"

def table19(name, columns, rows):
    return (f"[{name}]\n[TABLE]\n[COLUMN INDICATION]\n" + "".join(c + "\n" for c in columns) +
            "[END OF COLUMN INDICATION]\n[DATA]\n" + "".join(r + "\n" for r in rows) +
            f"[END OF DATA]\n[END OF TABLE]\n[END OF {name}]\n")

def pile_table(pile_type, group, piles, columns, rows, cpt=None, extra=None):
    out = (f"{cpt}\n" if cpt else "") + f"{pile_type}\n   PILE GROUP {group}\n   {len(piles)} : Number of piles in group\n"
    out += "".join(f"   {p}\n" for p in piles)
    out += f"   {len(rows)} : Number of data rows\n{columns}\n" + "".join(r + "\n" for r in rows) + "\n"
    if extra:
        out += extra + "\n\n"
    return out

TENSION_PARAMS = "[CALCULATION PARAMETERS TENSION PILES]\n1.39 : Xi3\n 1.25 : Xi4\n[END OF CALCULATION PARAMETERS TENSION PILES]\n"

def v17_tension():
    body = TENSION_PARAMS + "[RESULTS A]\n" + pile_table("Type 1", 1, [1, 2], "Level Rtd Fd", ["-10.0 100 1", "-11.0 120.5 2"], cpt="CPT-1") \
        + pile_table("Type 1", 2, [3], "Level Rtd Fd", ["-10.0 90 x"], cpt="CPT-2", extra="note") + "[END OF RESULTS A]\n"
    return head("17.2", "1 : Model = Tension Piles (EC7-NL)") + dump(body)


# The straightforward reading: the output patterns on `re`, "." as any character but a line end.
_LINE = r"[^\r\n]"


def _line_dots(pattern):
    return pattern.replace(".", _LINE)


def _patterns():
    from quenyx.external.pellamor import OutputFileParser, _ParserV19, _PreliminaryTensionParserV17 as T17

    data = re.compile(_line_dots(T17._DATA_PATTERN.pattern), re.M)
    head, tail = T17._RESULTS_PATTERN.pattern.split(T17._DATA_PATTERN.pattern)
    results = re.compile(_line_dots(head) + data.pattern + _line_dots(tail), re.M)
    return {"output": OutputFileParser._OUTPUT_PATTERN, "tables": _ParserV19._DATAFRAME_PATTERN, "data": data,
            "results": results, "parameters": T17._CALCULATION_PARAMETERS_PATTERN}


def reference_numeric(x):
    try:
        return pd.to_numeric(x)
    except Exception:
        return x


def reference_frame(rows, columns, as_pandas):
    width = max(map(len, rows), default=0)  # short rows padded with None, as pandas pads rows
    rows = [row + [None] * (width - len(row)) for row in rows]
    frame = pd.DataFrame(rows, columns=columns).apply(reference_numeric)
    return frame if as_pandas else frame.to_dict()


def reference_tables(text, as_pandas=True):
    out = {}
    for m in _patterns()["tables"].finditer(text):
        rows = [shlex.split(line, posix=False) for line in m.group("data").splitlines()]
        out[m.group("name")] = reference_frame(rows, m.group("columns").splitlines(), as_pandas)
    return out


def reference_tension(text, as_pandas=True):
    patterns = _patterns()
    text = patterns["parameters"].sub("", text)
    result, index = {"pile_groups": [], "data": {}}, {}
    for section in patterns["results"].finditer(text):
        tables = {}
        for t in patterns["data"].finditer(section.group("data")):
            piles = [int(line) for line in t.group("piles").splitlines()]
            group = int(t.group("pile_group"))
            if group in index:
                result["pile_groups"][index[group]] = piles
            else:
                index[group] = len(result["pile_groups"])
                result["pile_groups"].append(piles)
            rows = [line.split() for line in t.group("frame").splitlines()]
            frame = reference_frame(rows, t.group("columns").split(), as_pandas)
            target = tables.setdefault(t.group("cpt_name"), {}) if t.group("cpt_name") else tables
            target.setdefault(t.group("pile_type"), []).append(frame)
        if tables:
            result["data"][section.group("name")] = tables
    return result


def reference_raw(text):
    return _patterns()["output"].search(text).group("data")
