"""2D soil layouts: split and combine, the kit against a pure-Python version of the same algorithms.

Workload: a layout of 40 layers whose profiles have 5,000 points each; `split` along three cutting
polylines of 200 points; then `combine_soil_layouts_2d` of two such layouts side by side and of one
resting on another. The anchor (geo_layout_2d_anchor.py) runs in the same process on the same
coordinates. Prints the times, the ratios (target: the kit at least 10x faster) and peak memory.
"""

import math
import os
import pathlib
import resource
import sys
import time
import tracemalloc

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import geo_layout_2d_anchor as anchor  # noqa: E402

from quenyx.core import Color  # noqa: E402
from quenyx.geo import Soil, SoilLayer2D, SoilLayout2D  # noqa: E402
from quenyx.geometry import Point, Polyline  # noqa: E402

LAYERS, POINTS, CUT_POINTS = 40, int(os.environ.get("BENCH_POINTS", 5000)), 200
WIDTH = 1000.0


def boundaries(x0, base):
    xs = [x0 + WIDTH * i / (POINTS - 1) for i in range(POINTS)]
    return [[(x, base + k + 0.3 * math.sin(x / 9.0 + 0.7 * k)) for x in xs] for k in range(LAYERS + 1)]


def cuts():
    xs = [-20 + (WIDTH + 40) * i / (CUT_POINTS - 1) for i in range(CUT_POINTS)]
    rising = [(x, -5 + 50 * (x + 20) / (WIDTH + 40) + 2 * math.sin(x / 13)) for x in xs]
    level = [(x, 20.5 + 3 * math.sin(x / 31)) for x in xs]
    vee = [(x, 45 - 40 * (1 - abs(x - WIDTH / 2) / (WIDTH / 2 + 20))) for x in xs]
    return [rising, level, vee]


SOILS = [Soil(f"soil {k}", Color(k * 3, 100, 200)) for k in range(2 * LAYERS)]


def kit_layout(levels, soils=SOILS):
    profiles = [Polyline([Point(x, y) for x, y in level]) for level in levels]
    return SoilLayout2D([SoilLayer2D(soils[k], profiles[k + 1], profiles[k]) for k in range(len(levels) - 1)])


def anchor_layout(levels, soils=SOILS):
    return anchor.Layout([anchor.Layer(soils[k], levels[k + 1], levels[k]) for k in range(len(levels) - 1)])


def inputs(make, as_line):
    """The layouts and cutting lines, built before the clock starts."""
    lower = boundaries(0.0, 0.0)
    upper = [lower[-1]] + boundaries(0.0, float(LAYERS))[1:]
    return (make(lower), [as_line(c) for c in cuts()], make(boundaries(WIDTH, 0.0)), make(upper, SOILS[LAYERS:]))


def workload(data, split, combine):
    layout, lines, beside, on_top = data
    return split(layout, *lines), combine(layout, beside), combine(layout, on_top)


def kit_inputs():
    return inputs(kit_layout, lambda c: Polyline([Point(x, y) for x, y in c]))


def anchor_inputs():
    return inputs(anchor_layout, list)


def run_kit(data):
    return workload(data, lambda layout, *lines: layout.split(*lines), SoilLayout2D.combine_soil_layouts_2d)


def run_anchor(data):
    return workload(data, lambda layout, *lines: layout.split(*lines), anchor.combine_layouts)


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def traced_peak(fn):
    tracemalloc.start()
    fn()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak / 2**20


def main():
    kit_data, anchor_data = kit_inputs(), anchor_inputs()
    rss0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    kit_time, (kit_pieces, kit_side, kit_rest) = timed(lambda: run_kit(kit_data))
    rss_kit = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    anchor_time, (a_pieces, a_side, a_rest) = timed(lambda: run_anchor(anchor_data))
    assert [len(p.layers) for p in kit_pieces] == [len(p.layers) for p in a_pieces]
    assert len(kit_side.layers) == len(a_side.layers) == 2 * LAYERS
    assert len(kit_rest.layers) == len(a_rest.layers) == 2 * LAYERS
    print(f"split into {len(kit_pieces)} pieces, combined {len(kit_side.layers)} and {len(kit_rest.layers)} layers")
    print(f"kit    {kit_time:8.2f} s")
    print(f"anchor {anchor_time:8.2f} s")
    print(f"ratio  {anchor_time / kit_time:8.1f}x (target >= 10x)")
    print(f"peak traced Python memory: kit {traced_peak(lambda: run_kit(kit_data)):.0f} MiB, "
          f"anchor {traced_peak(lambda: run_anchor(anchor_data)):.0f} MiB")
    print(f"process peak RSS: {rss0 / 1024:.0f} MiB with the inputs built, {rss_kit / 1024:.0f} MiB after the kit run")


if __name__ == "__main__":
    main()
