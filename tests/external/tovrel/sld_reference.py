"""A straightforward Python reading of the .sld output with the regular expressions on `re`, for
comparison with the kit's scanner (tests on LF text, and the benchmark's anchor)."""

import re

LE = r"(?:\r\n|\n|\r)"


def dialect(pattern, flags=0):
    """The output's patterns, whose `\\s` is one of space, tab, CR, LF, VT and FF only (`re`'s own
    takes any Unicode white space); `\\d` stays `re`'s."""
    return re.compile(pattern.replace(r"\s", r"[ \t\n\r\v\f]"), flags)


RESULTS = dialect(r"\[Results\]" + LE + r"(?P<results>.*?)" + LE + r"\[End of Results\]", re.DOTALL)
VERTICAL = dialect(r"\[Vertical\]" + LE + r"(?P<results>.*?)" + LE + r"\[End of Vertical\]", re.DOTALL)
COORDINATE = dialect(r"(?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate")
TIME_SETTLEMENT = dialect(
    r"\[Time-Settlement per Load\]" + LE + r"\s*(?P<time_step_count>\d+)\s+=\s+Time\sstep\scount\s*" + LE
    + r"\s*(?P<load_step_count>\d+)\s+=\s+Load\sstep\scount\s*" + LE + r"(?P<data>.*?)" + LE
    + r"\[End of Time-Settlement per Load\]", re.DOTALL)
DEPTHS = dialect(r"\[Depths\]" + LE + r"(?P<data>.*?)" + LE + r"\[End of Depths\]" + LE, re.DOTALL)
LEAKAGES = dialect(r"\[Leakages\]" + LE + r"(?P<data>.*?)" + LE + r"\[End of Leakages\]" + LE, re.DOTALL)
DRAINED = dialect(r"\[Drained Layers\]" + LE + r"(?P<data>.*?)" + LE + r"\[End of Drained Layers\]" + LE, re.DOTALL)
STRESSES = dialect(
    r"\[Stresses\]" + LE + r"\[Column Indication\]" + LE + r"(?P<headers>.*?)" + LE + r"\[End of Column Indication\]"
    + LE + r"\[Stress Data\]" + LE + r"\s*[0-9]+\s+=\s+Depth step count" + LE + r"(?P<data>.*?)" + LE
    + r"\[End of Stress Data\]" + LE + r"\[End of Stresses\]", re.DOTALL)
TIME_DEPENDENT = dialect(
    r"\[Time-dependent Data\]" + LE + r"\[Column Indication\]" + LE + r"(?P<headers>.*?)" + LE
    + r"\[End of Column Indication\]" + LE + r"(?P<data>.*?)" + LE + r"\[End of Time dependent Data\]", re.DOTALL)
AT_TIME = dialect(
    r"\[Vertical Data at Time\]" + LE + r"\s*(?P<time>\d+\.\d+)\s+=\s+Time\sin\sdays" + LE + r"(?P<data>.*?)" + LE
    + r"\[End of Vertical Data at Time\]", re.DOTALL)
RESIDUAL = dialect(
    r"\[RESIDUAL SETTLEMENTS\]" + LE + r"\[Column Indication\]" + LE + r"(?P<headers>.*?)" + LE
    + r"\[End of Column Indication\]" + LE + r"\[DATA COUNT\]" + LE + r".*?" + LE + r"\[END OF DATA COUNT\]" + LE
    + r"\[RESIDUAL SETTLEMENT DATA\]" + LE + r"(?P<data>.*?)" + LE + r"\[END OF RESIDUAL SETTLEMENT DATA\]", re.DOTALL)


def results(text):
    return RESULTS.search(text).group(0)


def vertical(block):
    coordinates = {}
    for m in COORDINATE.finditer(block):
        coordinates[m.group("axes").lower()] = float(m.group("coordinate"))

    def lines_after_first(pattern):
        m = pattern.search(block)
        return m.group("data").splitlines()[1:] if m else []

    depths, leakages, drained = (lines_after_first(p) for p in (DEPTHS, LEAKAGES, DRAINED))
    m = STRESSES.search(block)
    headers, rows = (m.group("headers").splitlines(), m.group("data").splitlines()) if m else ([], [])
    stresses = {}
    for i, header in enumerate(headers):
        stresses[header] = [float(row.split()[i]) for row in rows]
    time_settlement = {}
    m = TIME_SETTLEMENT.search(block)
    if m:
        loads, times = int(m.group("load_step_count")), int(m.group("time_step_count"))
        table = [[float(v) for v in line.split()] for line in m.group("data").splitlines()]
        columns = list(zip(*table))
        time_settlement = {"load_step_count": loads, "time_step_count": times, "time": list(columns[0])}
        for j, column in enumerate(columns[1:], start=1):
            time_settlement[f"load_{j}"] = list(column)
    m = TIME_DEPENDENT.search(block)
    headers, body = (m.group("headers").splitlines(), m.group("data")) if m else ([], "")
    vertical_data = {}
    for t in AT_TIME.finditer(body):
        at = vertical_data[float(t.group("time"))] = {}
        data = t.group("data").splitlines()
        for i, header in enumerate(headers):
            at[header] = [float(line.split()[i]) for line in data]
    return {"coordinates": coordinates, "depths": [float(v) for v in depths],
            "leakages": [float(v) for v in leakages], "drained_layers": [float(v) for v in drained],
            "stresses": stresses, "time_settlement_per_load": time_settlement, "vertical_data": vertical_data}


def verticals(section):
    return {i: vertical(m.group(0)) for i, m in enumerate(VERTICAL.finditer(section), start=1)}


def residual(section):
    m = RESIDUAL.search(section)
    titles = m.group("headers").splitlines()[1:] if m else []
    rows = m.group("data").splitlines() if m else []
    out = {}
    for row in rows:
        values = row.split()
        per = out.setdefault(int(values[0]), {})
        for k, title in enumerate(titles, start=1):
            value = float(values[k])
            per.setdefault(title, []).append(value)
    return out
