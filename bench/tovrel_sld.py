"""Benchmark of the Tovrel .sld reader: OutputFileParser against the same reading written in Python on
`str.find` (bench/tovrel_sld_anchor.py), on a bench-made output of about 100 MB.

    PYTHONPATH=python python3 bench/tovrel_sld.py [--mb 100] [--rounds 5]

Generates a CR LF output (many verticals with every sub-block and a large residual table) into a
temporary folder, checks that kit and anchor give equal results, then times each workload in
alternating rounds, kit and anchor each in a fresh process per round (the one who starts swaps
every round). Each child reads the file, prepares what the workload reads (the parser, the
section text), then times one call and measures the peak resident memory that the call adds.
Workloads: the results section cut from the text (what the constructor does), `vertical_results`,
`residual_times`, and all three in a row. Prints medians and ranges, the ratio kit / anchor of the
medians against the target 0.5 (kit at most half the anchor's time) and the load. The two readings
of numbers are also timed, in the same alternating rounds, against their floor: a bare
`splitlines()` of the text they convert (the vertical blocks; the residual table), target at most
2x. Last, one vertical whose single line holds many co-ordinate matches, read in one pass.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "external", "tovrel"))

import tovrel_sld_anchor as anchor  # noqa: E402
from sld_sample import residual_table, vertical_block  # noqa: E402
from timing import load, summary  # noqa: E402

TARGET = 0.5
WORKLOADS = ("section", "vertical_results", "residual_times", "all three")


def generate(path, mb):
    verticals = max(1, int(mb * 1e6 * 0.7 / 29500))
    rows = max(1, int(mb * 1e6 * 0.3 / 34 / verticals))
    with open(path, "w", newline="") as f:
        f.write("Tovrel output\r\nFILENAME      : C:\\models\\bench.sli\r\n[Results]\r\n")
        for v in range(verticals):
            f.write("\r\n".join(vertical_block(v * 0.5, times=20, depths=50, seed=v % 7)) + "\r\n")
        f.write("\r\n".join(residual_table(verticals, rows)) + "\r\n[End of Results]\r\n")
    return verticals, rows


class Source:
    """What the parser's constructor reads: an object whose getvalue() gives the text."""

    def __init__(self, text):
        self.text = text

    def getvalue(self):
        return self.text


def kit_calls(text):
    from quenyx.external.tovrel import OutputFileParser
    parser = OutputFileParser(Source(text))

    def all_three():
        p = OutputFileParser(Source(text))
        return p.vertical_results, p.residual_times

    return {"section": lambda: OutputFileParser._parse_results(text),
            "vertical_results": lambda: parser.vertical_results,
            "residual_times": lambda: parser.residual_times,
            "all three": all_three}


def anchor_calls(text):
    section = anchor.results(text)

    def all_three():
        s = anchor.results(text)
        return anchor.verticals(s), anchor.residual(s)

    return {"section": lambda: anchor.results(text),
            "vertical_results": lambda: anchor.verticals(section),
            "residual_times": lambda: anchor.residual(section),
            "all three": all_three}


def floor_calls(text):
    """splitlines() of the text that each reading of numbers converts."""
    section = anchor.results(text)
    table = section.find("[RESIDUAL SETTLEMENTS]")
    verticals, residual = section[:table], section[table:]
    return {"vertical_results": lambda: verticals.splitlines(), "residual_times": lambda: residual.splitlines()}


FLOORED = ("vertical_results", "residual_times")
READERS = {"kit": kit_calls, "anchor": anchor_calls, "floor": floor_calls}


def status_kb(key):
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith(key)).split()[1])


def measured(call):
    """(seconds, peak resident MB added) of one call, the peak as the kernel's high-water mark."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the high-water mark to the current resident set
    base = status_kb("VmRSS")
    start = time.perf_counter()
    result = call()
    elapsed = time.perf_counter() - start
    peak = status_kb("VmHWM") - base
    del result
    return elapsed, peak / 1024


def child(path, reader, workload):
    with open(path, newline="") as f:
        text = f.read()
    print(json.dumps(measured(READERS[reader](text)[workload])))


def run(path, reader, workload):
    out = subprocess.run([sys.executable, __file__, "--child", path, reader, workload], check=True,
                         capture_output=True, text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    return json.loads(out.stdout)


def check(path):
    with open(path, newline="") as f:
        text = f.read()
    kit, ref = kit_calls(text), anchor_calls(text)
    for workload in ("section", "vertical_results", "residual_times"):
        assert kit[workload]() == ref[workload](), f"{workload} differ"


def co_ordinate_line():
    import sld_reference
    from quenyx.external.tovrel import OutputFileParser
    block = "[Vertical]\n" + "1.5 =  X co-ordinate " * 57000 + "\n[End of Vertical]"
    start = time.perf_counter()
    result = OutputFileParser._parse_vertical(block)
    elapsed = time.perf_counter() - start
    assert result == sld_reference.vertical(block)
    print(f"one 1.2 MB line of 57000 co-ordinate matches: kit {elapsed * 1e3:.1f} ms (one pass)")


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--mb", type=float, default=100)
    args.add_argument("--rounds", type=int, default=5)
    args.add_argument("--child", nargs=3)
    ns = args.parse_args()
    if ns.child:
        return child(*ns.child)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.sld")
        verticals, rows = generate(path, ns.mb)
        print(f"output: {os.path.getsize(path) / 1e6:.1f} MB, CR LF, {verticals} verticals, "
              f"residual table of {verticals * rows} rows; {load()}")
        check(path)
        print("kit and anchor give equal results")
        times = {w: {"kit": [], "anchor": [], "floor": []} for w in WORKLOADS}
        peaks = {w: {"kit": [], "anchor": [], "floor": []} for w in WORKLOADS}
        for r in range(ns.rounds):
            for workload in WORKLOADS:
                readers = ("kit", "anchor", "floor") if workload in FLOORED else ("kit", "anchor")
                for reader in readers if r % 2 == 0 else readers[::-1]:
                    seconds, peak = run(path, reader, workload)
                    times[workload][reader].append(seconds)
                    peaks[workload][reader].append(peak)
        print(f"{ns.rounds} alternating rounds, each reader in a fresh process per round:")
        for workload in WORKLOADS:
            print(summary(workload, times[workload], TARGET))
            print(f"    peak resident memory added: kit {statistics.median(peaks[workload]['kit']):.0f} MB, "
                  f"anchor {statistics.median(peaks[workload]['anchor']):.0f} MB (medians)")
            if workload in FLOORED:
                floor = {"kit": times[workload]["kit"], "anchor": times[workload]["floor"]}
                print("    against its floor, splitlines() of the text it converts (as 'anchor'): "
                      + summary(workload, floor, 2.0))
    co_ordinate_line()


if __name__ == "__main__":
    main()
