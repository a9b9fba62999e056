"""Intersections and overlaps of a short line with a zig-zag whose every segment spans the whole x range,
and of two long profiles that cross at every few vertices (the common case, for comparison).

Each case runs in a child process under a 4 GiB address-space limit and prints the time of one
call and the growth of the peak resident set during it. The target is near-linear time and
linear memory: the 40,000 vertex case within a few times the 16,000 vertex one.
"""

import subprocess
import sys
import textwrap

CHILD = textwrap.dedent("""
    import resource, sys, time
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    from quenyx.geometry import Point, Polyline

    n, method, shape = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    if shape == "profiles":
        a = Polyline([Point(i * 0.1, (i % 7) * 0.1) for i in range(n)])
        b = Polyline([Point(i * 0.1 + 0.05, (i % 5) * 0.1) for i in range(n)])
    else:
        zigzag = Polyline([Point(0.0 if i % 2 else 100.0, i * 0.01) for i in range(n)])
        short = Polyline([Point(0.0, n * 0.005), Point(100.0, n * 0.005 + 1)])
        a, b = (zigzag, short) if shape == "zigzag" else (short, zigzag)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    try:
        found = len(getattr(a, method)(b))
    except MemoryError:
        print("out of memory")
        sys.exit()
    took = time.perf_counter() - start
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(f"{took:8.3f} s {grown / 1024:9.1f} MiB  ({found} found)")
""")


def main():
    print(f"{'call':38} {'vertices':>8} {'time':>10} {'peak RSS growth':>14}")
    for method in ("intersections_with_polyline", "find_overlaps"):
        for shape in ("short", "zigzag", "profiles"):
            for n in (16_000, 40_000):
                run = subprocess.run([sys.executable, "-c", CHILD, str(n), method, shape],
                                     capture_output=True, text=True, timeout=600)
                text = run.stdout.strip() or run.stderr.strip().splitlines()[-1]
                name = f"{shape}.{method}"
                print(f"{name:38} {n:8} {text}")


if __name__ == "__main__":
    main()
