"""A table view of a 200,000 x 12 data frame against the same view JSON built in Python.

Kit: `TableResult(frame)._serialize()`. Anchor: the view JSON as an app would build it from the frame
in Python: each column read once (`to_numpy(dtype=object)` with missing values set to None, dates
through `isoformat`), the rows of per-cell dictionaries made by comprehensions over `zip` of the
columns, column headers with their types and ids, row headers with the type that the row's non-missing
cells share (numpy masks). The frame mixes floats with NaN, integers, texts (one with missing values),
booleans and dates (`datetime.date` objects). Kit and anchor must give the same JSON text; they run in
alternating rounds in one process. Target: kit at most 0.5x the anchor.

A second line times a frame whose dates are a `datetime64` column: there the table's rows hold pandas
`Timestamp` objects (what `values.tolist()` of the frame gives) and the JSON their `isoformat`, both
pandas' own work, while the anchor formats the dates with numpy. It has no target; it shows that cost.
Also printed: the floor that the output format sets, the time to make just the 2.4 million cell
dictionaries in C loops (empty ones by `dict()`, one-key ones as copies of `{"value": None}`, both through
`map` over `itertools.repeat`, list included, the collector paused as the kit pauses it), the peak
memory of kit and anchor, and their user and system times with the page faults (the system time is
the kernel handing out fresh pages for the result, the same for both).
"""

import datetime
import gc
import hashlib
import itertools
import json
import resource
import statistics
import sys

import numpy as np
import pandas as pd

from quenyx.views import TableResult

from timing import alternate, load, peak_kib, summary

ROWS = 200_000
KINDS = {"f": "number", "i": "number", "u": "number", "b": "boolean", "M": "date"}


def frame(datetime64=False):
    rng = np.random.default_rng(5)
    data = {f"x{i}": rng.normal(size=ROWS) for i in range(5)}
    data.update({f"n{i}": rng.integers(0, 1000, size=ROWS) for i in range(2)})
    data["flag"] = rng.integers(0, 2, size=ROWS).astype(bool)
    data["name"] = np.array(["a", "bb", "ccc", "dddd"] * (ROWS // 4))
    data["city"] = rng.choice(["Delft", "Gouda", "Breda", None], size=ROWS)
    start = datetime.datetime(2024, 1, 1)
    if datetime64:
        data["placed"] = pd.date_range(start, periods=ROWS, freq="min")
    else:
        data["placed"] = [(start + datetime.timedelta(days=int(d))).date() for d in rng.integers(0, 3000, size=ROWS)]
    data["checked"] = [start.date() + datetime.timedelta(days=i % 700) if i % 11 else None for i in range(ROWS)]
    df = pd.DataFrame(data)
    df.iloc[::97, 0] = np.nan
    df.iloc[::13, 3] = np.nan
    assert df.shape == (ROWS, 12)
    return df


def column_json(series):
    """The cell values of one column as the view JSON shows them, and the column's type."""
    missing = series.isna().to_numpy()
    if series.dtype.kind == "M":
        values = np.datetime_as_string(series.to_numpy(), unit="s").astype(object)
        kind = "date"
    elif series.dtype.kind in KINDS:
        values, kind = series.to_numpy(dtype=object, copy=True), KINDS[series.dtype.kind]
    else:
        values = series.to_numpy(dtype=object, copy=True)
        first = values[~missing][0] if (~missing).any() else None
        kind = "date" if isinstance(first, datetime.date) else "string"
        if kind == "date":
            values = np.array([None if m else v.isoformat() for v, m in zip(values, missing)], dtype=object)
    if missing.any():
        values[missing] = None
    if not (~missing).any():
        kind = "mixed"
    return values.tolist(), kind, ~missing


def anchor_json(df):
    columns, kinds, present = [], [], []
    for _, series in df.items():
        values, kind, valued = column_json(series)
        columns.append(values)
        kinds.append(kind)
        present.append(valued)
    data = [[{"value": v} for v in row] for row in zip(*columns)]
    column_headers = []
    for i, (label, kind) in enumerate(zip(df.columns, kinds)):
        title = str(label)
        header = {"data_type": kind, "id": hashlib.md5(f"{i}{title}".encode()).hexdigest()}
        if title:
            header["title"] = title
        column_headers.append(header)
    # a row's type: the one type of its non-missing cells, else "mixed"
    types = sorted({k for k in kinds if k != "mixed"})
    per_type = np.array([np.logical_or.reduce([p for p, k in zip(present, kinds) if k == t]) for t in types])
    row_type = np.where(per_type.sum(axis=0) == 1, np.array(types, dtype=object)[per_type.argmax(axis=0)], "mixed")
    row_headers = [{"data_type": t, "title": str(label)} for t, label in zip(row_type.tolist(), df.index.tolist())]
    return {"table": {"data": data, "column_headers": column_headers, "row_headers": row_headers,
                      "enable_sorting_and_filtering": "mixed" not in kinds}}


def workload(label, df, target=None):
    def kit():
        return TableResult(df)._serialize()

    def anchor():
        return anchor_json(df)

    assert json.dumps(kit()) == json.dumps(anchor()), label
    times = alternate(kit, anchor, rounds=5)
    print(summary(label, times, target))
    print(f"  peak memory: kit {peak_kib(kit) / 1024:.0f} MiB, anchor {peak_kib(anchor) / 1024:.0f} MiB")
    user_sys = {"kit": [], "anchor": []}
    for _ in range(3):
        for name, fn in (("kit", kit), ("anchor", anchor)):
            before = resource.getrusage(resource.RUSAGE_SELF)
            fn()
            after = resource.getrusage(resource.RUSAGE_SELF)
            user_sys[name].append((after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime,
                                   after.ru_minflt - before.ru_minflt))
    print("  median of 3 more rounds, user / system (page faults): " + ", ".join(
        f"{name} {statistics.median(u for u, _, _ in r) * 1e3:.0f} / {statistics.median(s for _, s, _ in r) * 1e3:.0f} ms "
        f"({statistics.median(f for _, _, f in r):,.0f})" for name, r in user_sys.items()))


def main():
    print(sys.version.split()[0], "pandas", pd.__version__, "numpy", np.__version__)
    cells = ROWS * 12
    template = {"value": None}
    gc.disable()  # as the kit makes its cells
    floor = alternate(lambda: list(itertools.starmap(dict, itertools.repeat((), cells))),
                      lambda: list(map(dict.copy, itertools.repeat(template, cells))), rounds=5)
    print(f"floor, {cells:,} cell dicts made in C: empty {statistics.median(floor['kit']) * 1e3:.1f} ms "
          f"[{min(floor['kit']) * 1e3:.1f}-{max(floor['kit']) * 1e3:.1f}], one key "
          f"{statistics.median(floor['anchor']) * 1e3:.1f} ms "
          f"[{min(floor['anchor']) * 1e3:.1f}-{max(floor['anchor']) * 1e3:.1f}], collector paused, {load()}")
    gc.enable()
    workload("TableResult(df)._serialize(), 200,000 x 12, date objects", frame(), target=0.5)
    workload("the same with a datetime64 column (Timestamps)", frame(datetime64=True))


if __name__ == "__main__":
    main()
