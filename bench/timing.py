"""Timing and memory helpers shared by the benchmarks."""

import os
import statistics
import time
import timeit
import tracemalloc


def best(fn, number):
    """The best time of one call, in seconds, over five rounds of `number` calls."""
    return min(timeit.repeat(fn, number=number, repeat=5)) / number


def peak_kib(fn):
    """Peak memory traced while `fn` runs once, in KiB."""
    tracemalloc.start()
    fn()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return peak / 1024


def load():
    """The machine's load averages over 1, 5 and 15 minutes, as text."""
    return "load %.2f %.2f %.2f" % os.getloadavg()


def alternate(kit, anchor, rounds=5, number=1):
    """Times `kit` and `anchor` in alternating rounds of `number` calls each (so that both see the
    same load); returns {"kit": [seconds per call, ...], "anchor": [...]}."""
    times = {"kit": [], "anchor": []}
    for _ in range(rounds):
        for name, fn in (("kit", kit), ("anchor", anchor)):
            start = time.perf_counter()
            for _ in range(number):
                fn()
            times[name].append((time.perf_counter() - start) / number)
    return times


def summary(label, times, target=None):
    """One line: medians and ranges of kit and anchor, the ratio of the medians (kit / anchor),
    the target ratio where one is set, and the load."""
    kit, anchor = statistics.median(times["kit"]), statistics.median(times["anchor"])
    # times below 1 ms in microseconds, so that short calls keep their digits
    scale, unit = (1e6, "us") if max(kit, anchor) < 1e-3 else (1e3, "ms")

    def span(name, median):
        return (f"{name} {median * scale:.1f} {unit} "
                f"[{min(times[name]) * scale:.1f}-{max(times[name]) * scale:.1f}]")

    line = f"{label}: {span('kit', kit)}, {span('anchor', anchor)}, kit/anchor {kit / anchor:.2f}x"
    if target is not None:
        line += f" (target {target}x: {'met' if kit / anchor <= target else 'NOT met'})"
    return line + f", {load()}"
