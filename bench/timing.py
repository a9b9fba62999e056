"""Timing and memory helpers shared by the benchmarks."""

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
