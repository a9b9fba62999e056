"""Benchmark of the pile program's output readers against a plain Python reading.

Generates CR LF outputs of about SIZE_MB megabytes at bench time: a version 19 output of many
table blocks with quoted cells, and a version 17 tension output of many sections and pile
tables (each table followed by a remark line, so that the anchor's patterns, which read a CR LF
as two line ends where they backtrack, give the same tables). The anchor is the straightforward reading of the same algorithm: the output patterns on
`re` ("." as any character but a line end), `shlex.split(posix=False)`, `pd.DataFrame(rows,
columns=...)` and `apply(_to_numeric)`. Both results are checked equal first; then each side's
`results()` is timed in the same run, and its peak resident memory measured in a process of its
own.

    PYTHONPATH=python python3 bench/bench_pellamor.py [SIZE_MB]
"""

import io
import json
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "external", "pellamor"))

from texts import dump, head, pile_table, reference_tables, reference_tension, table19  # noqa: E402


def v19_text(size):
    rng = random.Random(19)
    parts, total, k = [], 0, 0
    columns = ["Pile name", "Level [m]", "Rc;k [kN]", "Rc;d [kN]", "Label", "Fr [kN]", "Remark", "Nr"]
    while total < size:
        rows = []
        for r in range(400):
            rows.append(f'"pile {r}" {-10 - r * 0.05:.2f} {rng.uniform(100, 900):.3f} {rng.uniform(100, 900):.3f} '
                        f"'{rng.choice(['A', 'B c', 'd e f'])}' {rng.randint(0, 5000)} {rng.choice(['ok', 'check'])} {r}")
        block = table19(f"Results table {k}", columns, rows)
        parts.append(block)
        total += len(block)
        k += 1
    text = head("19.1", "1 : Model = Tension Piles (EC7-NL)") + dump("".join(parts) + "\n")
    return text.replace("\n", "\r\n")


def v17_text(size):
    rng = random.Random(17)
    parts, total, s = ["[CALCULATION PARAMETERS TENSION PILES]\n1.39 : Xi3\n1.25 : Xi4\n"
                       "[END OF CALCULATION PARAMETERS TENSION PILES]\n"], 0, 0
    while total < size:
        tables = ""
        for t in range(5):
            rows = [f"{-10 - r * 0.1:.2f} {rng.uniform(0, 500):.2f} {rng.uniform(0, 500):.2f} {rng.randint(0, 99)} "
                    f"{rng.uniform(0, 1):.4f} {rng.choice(['yes', 'no'])}" for r in range(60)]
            tables += pile_table(f"Pile type {t}", s * 5 + t + 1, list(range(1, 6)),
                                 "Level Rt;d Fs;d N Ratio Ok", rows, cpt=f"CPT-{s % 7}", extra="Remark: none")
        section = f"[RESULTS {s}]\n" + tables + f"[END OF RESULTS {s}]\n"
        parts.append(section)
        total += len(section)
        s += 1
    text = head("17.2", "1 : Model = Tension Piles (EC7-NL)") + dump("".join(parts))
    return text.replace("\n", "\r\n")


def kit_results(text):
    from quenyx.external.pellamor import OutputFileParser
    return OutputFileParser(io.StringIO(text)).results()


def anchor_results(kind, text):
    from texts import reference_raw
    raw = reference_raw(text)
    return reference_tables(raw) if kind == "v19" else reference_tension(raw)


def equal(a, b):
    import pandas as pd
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b)
    elif isinstance(a, dict):
        assert list(a) == list(b)
        for key in a:
            equal(a[key], b[key])
    elif isinstance(a, list):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            equal(x, y)
    else:
        assert a == b


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024


def rss_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024


def measure_memory(kind, side, size):
    """In a process of its own: the peak memory of one reading above what the text takes."""
    text = (v19_text if kind == "v19" else v17_text)(size)
    import quenyx.external.pellamor  # noqa: F401  (imports done before measuring)
    import pandas  # noqa: F401
    base = rss_mb()
    reset_peak()
    result = kit_results(text) if side == "kit" else anchor_results(kind, text)
    print(json.dumps({"peak_mb": peak_mb() - base}))
    del result


def main():
    size = int(float(sys.argv[1]) * 1e6) if len(sys.argv) > 1 else 100_000_000
    print(f"text size ~{size / 1e6:.0f} MB, CR LF")
    for kind, make in (("v19", v19_text), ("v17", v17_text)):
        text = make(size)
        start = time.perf_counter()
        kit = kit_results(text)
        kit_time = time.perf_counter() - start
        start = time.perf_counter()
        anchor = anchor_results(kind, text)
        anchor_time = time.perf_counter() - start
        equal(kit, anchor)
        del kit, anchor
        memory = {}
        for side in ("kit", "anchor"):
            out = subprocess.run([sys.executable, __file__, "--memory", kind, side, str(size)], capture_output=True,
                                 text=True, env=os.environ)
            memory[side] = json.loads(out.stdout.strip().splitlines()[-1])["peak_mb"] if out.returncode == 0 else None
        print(f"{kind}: {len(text) / 1e6:.1f} MB  kit {kit_time:.2f} s  anchor {anchor_time:.2f} s  "
              f"ratio {anchor_time / kit_time:.1f}x  peak memory above the text: kit {memory['kit']:.0f} MB, "
              f"anchor {memory['anchor']:.0f} MB  (results equal)")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        measure_memory(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main()
