"""A table view of a 200,000 x 12 data frame against pandas' own way to JSON.

Kit: `TableResult(frame)._serialize()` (rows with NaN as None, headers, column and row types), and the
same followed by `json.dumps` of the view JSON. Anchor: `json.dumps(frame.to_dict("split"))` of the same
frame, timed in the same run. Target: kit at most 2x the anchor. Prints times, ratios and peak memory.
"""

import gc
import json
import time
import tracemalloc

import numpy as np
import pandas as pd

from quenyx.views import TableResult

ROWS, COLUMNS = 200_000, 12


def frame():
    rng = np.random.default_rng(5)
    data = {f"c{i}": rng.normal(size=ROWS) for i in range(8)}
    data.update({f"i{i}": rng.integers(0, 1000, size=ROWS) for i in range(2)})
    data["flag"] = rng.integers(0, 2, size=ROWS).astype(bool)
    data["name"] = np.array(["a", "bb", "ccc", "dddd"] * (ROWS // 4))
    df = pd.DataFrame(data)
    df.iloc[::97, 0] = np.nan
    assert df.shape == (ROWS, COLUMNS)
    return df


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def peak(fn):
    gc.collect()
    tracemalloc.start()
    fn()
    _, top = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return top / 2**20


def main():
    df = frame()
    anchor = lambda: json.dumps(df.to_dict("split"))  # noqa: E731
    kit = lambda: TableResult(df)._serialize()  # noqa: E731
    kit_json = lambda: json.dumps(TableResult(df)._serialize())  # noqa: E731
    t_anchor, t_kit, t_kit_json = best(anchor), best(kit), best(kit_json)
    print(f"{'workload':44} {'seconds':>8} {'ratio':>6} {'peak MiB':>9}")
    print(f"{'anchor: json.dumps(df.to_dict(split))':44} {t_anchor:8.2f} {1:6.2f} {peak(anchor):9.0f}")
    print(f"{'kit: TableResult(df)._serialize()':44} {t_kit:8.2f} {t_kit / t_anchor:6.2f} {peak(kit):9.0f}")
    print(f"{'kit + json.dumps of the view JSON':44} {t_kit_json:8.2f} {t_kit_json / t_anchor:6.2f} "
          f"{peak(kit_json):9.0f}")


if __name__ == "__main__":
    main()
