"""Helpers of the XML reader benchmarks (korvath_output.py, olvinder_readers.py): readers timed in
fresh processes pinned to one core, in alternating rounds, with their peak memory, against the
floors of the same bytes in the same chunks (bench/xml_floors.cpp: read(), memchr over every '<',
expat alone, libxml2's SAX alone).

A benchmark module names its readers in READERS ({name: function(path, check) -> result}, where
`check` asks for everything that is compared); run as `python BENCH.py --child NAME PATH`, it times
one reading and prints "seconds peak_kb digest". The kit is imported from QUENYX_BENCH_KIT (a
python/ folder with a build of the kit; default: this checkout's), so that a build of another
revision ("today's reader") runs the same reader functions."""

import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.environ.get("QUENYX_BENCH_KIT") or os.path.join(HERE, "..", "python")
CORE = os.environ.get("QUENYX_BENCH_CORE", "2")  # the core every timed process is pinned to


def pinned(args):
    return (["taskset", "-c", CORE] if shutil.which("taskset") and CORE != "" else []) + args


def high_water_kb():
    # VmHWM belongs to the process's own memory map: unlike ru_maxrss it does not start from the parent's.
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("VmHWM")).split()[1])


def digest(result):
    return hashlib.sha256(repr(result).encode()).hexdigest()[:16]


def child_main(readers):
    """The child side: `--child NAME PATH [check]`. Prints seconds, peak kB and (with check) the
    digest of the result, taken after the peak. A reader's error is its result."""
    name, path = sys.argv[2], sys.argv[3]
    check = len(sys.argv) > 4
    if name == "none":
        print(0.0, high_water_kb(), "-")
        return
    start = time.perf_counter()
    try:
        result = readers[name](path, check)
    except Exception as e:
        result = (type(e).__name__, str(e), getattr(e, "position", None))
    seconds = time.perf_counter() - start
    peak = high_water_kb()
    print(seconds, peak, digest(result) if check else "-")


def run_child(script, name, path, check=False, kit=None):
    """(seconds, peak MB, digest) of one reading in a fresh process; `kit` is the python/ folder to
    import the kit from."""
    kit = kit or PYTHON_DIR
    env = dict(os.environ, QUENYX_BENCH_KIT=kit,
               PYTHONPATH=os.pathsep.join(filter(None, [kit, os.environ.get("PYTHONPATH")])))
    args = pinned([sys.executable, script, "--child", name, path] + (["check"] if check else []))
    out = subprocess.run(args, capture_output=True, text=True, check=True, env=env).stdout.split()
    return float(out[0]), int(out[1]) / 1024, out[2]


class Floors:
    """bench/xml_floors.cpp, built here with g++ (with libxml2 where pkg-config finds it)."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="xml_floors_")
        self.binary = os.path.join(self.folder, "xml_floors")
        compiler = shutil.which("g++") or shutil.which("c++")
        xml2 = subprocess.run(["pkg-config", "--cflags", "--libs", "libxml-2.0"], capture_output=True,
                              text=True) if shutil.which("pkg-config") else None
        self.libxml2 = bool(xml2 and xml2.returncode == 0)
        flags = ["-DWITH_LIBXML2"] + xml2.stdout.split() if self.libxml2 else []
        self.ok = compiler is not None and subprocess.run(
            [compiler, "-O2", "-o", self.binary, os.path.join(HERE, "xml_floors.cpp"), "-lexpat"] + flags
        ).returncode == 0
        self.modes = ["read", "memchr", "expat"] + (["libxml2"] if self.libxml2 else []) if self.ok else []

    def timer(self, mode, path, chunk, namespaces, text, passes=1):
        """A function of no arguments: the seconds of one run of the floor."""
        def run():
            out = subprocess.run(pinned([self.binary, mode, path, str(chunk), str(int(namespaces)), str(int(text)),
                                         str(passes)]), capture_output=True, text=True, check=True).stdout
            return float(out)
        return run

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def figures(values):
    """'median [min-max]' of seconds."""
    return f"{statistics.median(values):.3f} s [{min(values):.3f}-{max(values):.3f}]"


def ratio_figures(numerators, denominators):
    """Median and range of the per-round ratios."""
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return f"{statistics.median(ratios):.2f}x [{min(ratios):.2f}-{max(ratios):.2f}]"


def alternate(runs, rounds):
    """Times every run ({name: function() -> seconds}) once per round, `rounds` rounds, the order
    turning from round to round. Returns {name: [seconds, ...]}."""
    names = list(runs)
    times = {n: [] for n in names}
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            times[name].append(runs[name]())
        print(f"  round {r + 1}: " + ", ".join(f"{n} {times[n][-1]:.3f} s" for n in names) + f" ({load()})",
              flush=True)
    return times


def child_timer(script, name, path, kit=None, peaks=None):
    """A function of no arguments: the seconds of one reading in a fresh process (its peak RSS
    appended to `peaks`)."""
    def run():
        seconds, peak, _ = run_child(script, name, path, kit=kit)
        if peaks is not None:
            peaks.append(peak)
        return seconds
    return run


def checked_runs(script, readers, path, today=None):
    """The timers of the kit and of today's build (where given) on `path`, once every reader of
    `readers` and today's build gave the same result: ({name: timer}, the kit's peaks, today's
    peaks), the peaks filled as the timers run."""
    digests = {n: run_child(script, n, path, check=True)[2] for n in readers}
    if today:
        digests["today"] = run_child(script, "kit", path, check=True, kit=today)[2]
    assert len(set(digests.values())) == 1, digests
    peaks, today_peaks = [], []
    runs = {"kit": child_timer(script, "kit", path, peaks=peaks)}
    if today:
        runs["today"] = child_timer(script, "kit", path, kit=today, peaks=today_peaks)
    return runs, peaks, today_peaks


def report(times, kit="kit", indent="  ", targets=None):
    """Each run's figures, then the kit against each of the others: how many times faster (their
    time over the kit's), with the target where there is one."""
    targets = targets or {}
    for name, values in times.items():
        print(f"{indent}{name}: {figures(values)}")
    for name in times:
        if name != kit:
            target = f" (target {targets[name]})" if name in targets else ""
            print(f"{indent}{kit} vs {name}: {ratio_figures(times[name], times[kit])} faster{target}")
