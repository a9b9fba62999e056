"""Benchmark of the Tovrel .sld reader: OutputFileParser against a plain Python reading of the same
text with the output's regular expressions on `re`, `splitlines`, `split` and `float`.

    PYTHONPATH=python python3 bench/tovrel_sld.py [--mb 100]

Generates a CR LF output of about the given size (many verticals with every sub-block and a large
residual table) into a temporary file, checks that both readers give equal results, then times each
workload in a fresh process per reader and prints the times, the ratios and the peak memory that each
reading adds (resident set, sampled while it runs); then the same for one vertical whose single line
holds many co-ordinate matches.
"""

import argparse
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "external", "tovrel"))

import sld_reference  # noqa: E402
from sld_sample import residual_table, vertical_block  # noqa: E402


def generate(path, mb):
    verticals = max(1, int(mb * 1e6 * 0.7 / 29500))
    rows = max(1, int(mb * 1e6 * 0.3 / 34 / verticals))
    with open(path, "w", newline="") as f:
        f.write("Tovrel output\r\nFILENAME      : C:\\models\\bench.sli\r\n[Results]\r\n")
        for v in range(verticals):
            f.write("\r\n".join(vertical_block(v * 0.5, times=20, depths=50, seed=v % 7)) + "\r\n")
        f.write("\r\n".join(residual_table(verticals, rows)) + "\r\n[End of Results]\r\n")
    return verticals, rows


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measured(call):
    """(seconds, peak resident bytes added) of call()."""
    base, peak, done = rss(), [0], threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss())
            time.sleep(0.002)

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.perf_counter()
    result = call()
    elapsed = time.perf_counter() - start
    peak[0] = max(peak[0], rss())
    done.set()
    sampler.join()
    del result
    return elapsed, peak[0] - base


def child(path, reader, workload):
    with open(path, newline="") as f:
        text = f.read()
    if reader == "kit":
        from quenyx.external.tovrel import OutputFileParser
        parser = OutputFileParser(io.StringIO(text))
        calls = {"section": lambda: OutputFileParser._parse_results(text),
                 "vertical_results": lambda: parser.vertical_results,
                 "residual_times": lambda: parser.residual_times}
    else:
        section = sld_reference.results(text)
        calls = {"section": lambda: sld_reference.results(text),
                 "vertical_results": lambda: sld_reference.verticals(section),
                 "residual_times": lambda: sld_reference.residual(section)}
    print(json.dumps(measured(calls[workload])))


def run(path, reader, workload):
    out = subprocess.run([sys.executable, __file__, "--child", path, reader, workload], check=True,
                         capture_output=True, text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    return json.loads(out.stdout)


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--mb", type=float, default=100)
    args.add_argument("--child", nargs=3)
    ns = args.parse_args()
    if ns.child:
        return child(*ns.child)
    from quenyx.external.tovrel import OutputFileParser
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.sld")
        verticals, rows = generate(path, ns.mb)
        size = os.path.getsize(path)
        print(f"output: {size / 1e6:.1f} MB, CR LF, {verticals} verticals, residual table of {verticals * rows} rows")
        with open(path, newline="") as f:
            text = f.read()
        parser = OutputFileParser(io.StringIO(text))
        section = sld_reference.results(text)
        assert parser.raw_results == section
        assert parser.vertical_results == sld_reference.verticals(section), "vertical results differ"
        assert parser.residual_times == sld_reference.residual(section), "residual times differ"
        del parser, section, text
        print("results equal to the re reading\n")
        print(f"{'workload':18} {'kit s':>8} {'re s':>8} {'ratio':>7} {'kit peak MB':>12} {'re peak MB':>11}")
        for workload in ("section", "vertical_results", "residual_times"):
            kit_t, kit_m = run(path, "kit", workload)
            ref_t, ref_m = run(path, "re", workload)
            print(f"{workload:18} {kit_t:8.3f} {ref_t:8.3f} {ref_t / kit_t:6.1f}x {kit_m / 1e6:12.0f} {ref_m / 1e6:11.0f}")
    # One vertical whose single 1.2 MB line holds 57000 co-ordinate matches.
    block = "[Vertical]\n" + "1.5 =  X co-ordinate " * 57000 + "\n[End of Vertical]"
    kit_t, kit_m = measured(lambda: OutputFileParser._parse_vertical(block))
    ref_t, ref_m = measured(lambda: sld_reference.vertical(block))
    assert OutputFileParser._parse_vertical(block) == sld_reference.vertical(block)
    print(f"{'co-ordinate line':18} {kit_t:8.3f} {ref_t:8.3f} {ref_t / kit_t:6.1f}x {kit_m / 1e6:12.0f} {ref_m / 1e6:11.0f}")


if __name__ == "__main__":
    main()
