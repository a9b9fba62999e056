"""Benchmark of the pile program's output readers against a plain Python reading.

Generates CR LF outputs of about SIZE_MB megabytes at bench time: a version 19 output of many
table blocks with quoted cells, and a version 17 tension output of many sections and pile
tables (each table followed by a remark line, so that the anchor's patterns, which read a CR LF
as two line ends where they backtrack, give the same tables). The anchor is the straightforward reading of the same algorithm: the output patterns on
`re` ("." as any character but a line end), `shlex.split(posix=False)`, `pd.DataFrame(rows,
columns=...)` and `apply(_to_numeric)`. Both results are checked equal first; then `results()` of
each side and the floor, a bare `split()` of the same raw result text, are timed in alternating
rounds of one process (medians and ranges; target for version 19: the kit at most 2x the floor),
and each side's peak resident memory is measured in a process of its own.

    PYTHONPATH=python python3 bench/bench_pellamor.py [SIZE_MB] [ROUNDS]
    PYTHONPATH=python python3 bench/bench_pellamor.py --scaling [ROUNDS]

`--scaling` times the kit's version 17 `results()` on outputs of 10, 20, 40 and 80 MB, the sizes
alternating in each round, and prints the exponent of its growth from 10 to 40 MB and from 20 to
80 MB (the medians' log ratio; target at most 1.08).
"""

import io
import json
import math
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "external", "pellamor"))
sys.path.insert(0, HERE)

from texts import dump, head, pile_table, reference_tables, reference_tension, table19  # noqa: E402
from timing import alternate, load, summary  # noqa: E402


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
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"text size ~{size / 1e6:.0f} MB, CR LF; {load()}")
    for kind, make in (("v19", v19_text), ("v17", v17_text)):
        text = make(size)
        equal(kit_results(text), anchor_results(kind, text))
        from quenyx.external.pellamor import OutputFileParser
        parser = OutputFileParser(io.StringIO(text))
        raw = parser.raw_results
        times = alternate(parser.results, lambda: anchor_results(kind, text), rounds=rounds)
        floor = alternate(parser.results, raw.split, rounds=rounds)
        memory = {}
        for side in ("kit", "anchor"):
            out = subprocess.run([sys.executable, __file__, "--memory", kind, side, str(size)], capture_output=True,
                                 text=True, env=os.environ)
            memory[side] = json.loads(out.stdout.strip().splitlines()[-1])["peak_mb"] if out.returncode == 0 else None
        print(f"{kind}: {len(raw) / 1e6:.1f} MB of raw results, results equal; "
              f"kit {len(raw) / 1e6 / statistics.median(times['kit']):.0f} MB/s")
        print("  " + summary("results() against the anchor", times))
        print("  " + summary("results() against split() of the same text", floor, 2.0 if kind == "v19" else None))
        print(f"  peak memory above the text: kit {memory['kit']:.0f} MB, anchor {memory['anchor']:.0f} MB")


def scaling(rounds):
    from quenyx.external.pellamor import OutputFileParser
    sizes = (10, 20, 40, 80)
    parsers = {mb: OutputFileParser(io.StringIO(v17_text(mb * 1_000_000))) for mb in sizes}
    times = {mb: [] for mb in sizes}
    print(f"version 17 results() at {', '.join(map(str, sizes))} MB, {rounds} rounds; {load()}")
    for r in range(rounds):
        for mb in sizes if r % 2 == 0 else sizes[::-1]:
            start = time.perf_counter()
            result = parsers[mb].results()
            times[mb].append(time.perf_counter() - start)
            del result
    for mb in sizes:
        print(f"  {mb} MB: {statistics.median(times[mb]):.2f} s [{min(times[mb]):.2f}-{max(times[mb]):.2f}]")
    for a, b in ((10, 40), (20, 80)):
        exponent = math.log(statistics.median(times[b]) / statistics.median(times[a])) / math.log(b / a)
        print(f"  exponent {a} -> {b} MB: {exponent:.3f} (target 1.08: {'met' if exponent <= 1.08 else 'NOT met'})")
    print(f"  {load()}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        measure_memory(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) > 1 and sys.argv[1] == "--scaling":
        scaling(int(sys.argv[2]) if len(sys.argv) > 2 else 5)
    else:
        main()
