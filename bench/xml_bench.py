"""Helpers of the XML reader benchmarks (korvath_output.py, olvinder_readers.py): readers timed in
fresh processes, in alternating rounds, with their peak memory, and expat alone as the floor.

A benchmark module names its readers in READERS ({name: function(path, check) -> result}, where
`check` asks for everything that is compared); run as `python BENCH.py --child NAME PATH`, it times
one reading and prints "seconds peak_kb digest"."""

import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.join(HERE, "..", "python")


def high_water_kb():
    # VmHWM belongs to the process's own memory map: unlike ru_maxrss it does not start from the parent's.
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("VmHWM")).split()[1])


def digest(result):
    return hashlib.sha256(repr(result).encode()).hexdigest()[:16]


def child_main(readers):
    """The child side: `--child NAME PATH [check]`. Prints seconds, peak kB and (with check) the
    digest of the result, taken after the peak."""
    name, path = sys.argv[2], sys.argv[3]
    check = len(sys.argv) > 4
    if name == "none":
        print(0.0, high_water_kb(), "-")
        return
    start = time.perf_counter()
    result = readers[name](path, check)
    seconds = time.perf_counter() - start
    peak = high_water_kb()
    print(seconds, peak, digest(result) if check else "-")


def run_child(script, name, path, check=False):
    """(seconds, peak MB, digest) of one reading in a fresh process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [PYTHON_DIR, os.environ.get("PYTHONPATH")])))
    args = [sys.executable, script, "--child", name, path] + (["check"] if check else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True, env=env).stdout.split()
    return float(out[0]), int(out[1]) / 1024, out[2]


class Floor:
    """expat alone (bench/expat_floor.cpp, built here with g++): empty handlers over the same bytes
    in the same chunks. None when no compiler is at hand."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="expat_floor_")
        self.binary = os.path.join(self.folder, "expat_floor")
        compiler = shutil.which("g++") or shutil.which("c++")
        self.ok = compiler is not None and subprocess.run(
            [compiler, "-O2", "-o", self.binary, os.path.join(HERE, "expat_floor.cpp"), "-lexpat"]).returncode == 0

    def seconds(self, path, chunk, namespaces, text, passes=1):
        out = subprocess.run([self.binary, path, str(chunk), str(int(namespaces)), str(int(text)), str(passes)],
                             capture_output=True, text=True, check=True).stdout
        return float(out)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def figures(values):
    """'median [min-max]' of seconds."""
    return f"{statistics.median(values):.2f} s [{min(values):.2f}-{max(values):.2f}]"


def ratio_figures(numerators, denominators):
    """Median and range of the per-round ratios."""
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return f"{statistics.median(ratios):.2f}x [{min(ratios):.2f}-{max(ratios):.2f}]"


def alternate(script, path, readers, rounds, floor=None):
    """Times the readers (and the floor, a function of no arguments) in `rounds` rounds, each
    reader once per round in a fresh process, the order turning from round to round. Returns
    {name: [seconds, ...]} and {name: [peak MB, ...]}."""
    names = list(readers) + (["floor"] if floor else [])
    times = {n: [] for n in names}
    peaks = {n: [] for n in readers}
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            if name == "floor":
                times[name].append(floor())
            else:
                seconds, peak, _ = run_child(script, name, path)
                times[name].append(seconds)
                peaks[name].append(peak)
        print(f"  round {r + 1}: " + ", ".join(f"{n} {times[n][-1]:.2f} s" for n in names) + f" ({load()})",
              flush=True)
    return times, peaks


def print_ratios(times, anchor, floor_label, indent=""):
    """The kit against `anchor` (target 5x), and both against the expat floor when it was timed."""
    print(f"{indent}kit {figures(times['kit'])}, {anchor} {figures(times['anchor'])}: "
          f"kit {ratio_figures(times['anchor'], times['kit'])} faster (target 5x)")
    if "floor" in times:
        print(f"{indent}{floor_label} {figures(times['floor'])}: anchor "
              f"{ratio_figures(times['anchor'], times['floor'])} the floor's time, kit "
              f"{ratio_figures(times['kit'], times['floor'])}")
