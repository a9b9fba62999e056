"""2D soil layout split: the kit against shapely doing the same cuts (geo_layout_2d_anchor.py).

Workload: a layout of 40 layers whose boundary profiles have 5,000 points each, split along three
cutting polylines of 200 points (rising, level, a vee) into 8 pieces; and one cut alone
(`_split_into_top_and_bottom`). The anchor intersects each layer polygon with the region below the
line and takes the difference for the part above. Both start from their own ready inputs (the
layout; the layer polygons) and run alternately in one process.

Before timing, the results are compared piece by piece and layer by layer: the same soils in the
same order, equal areas and a symmetric difference of no area. (Vertex sets are not compared: the
kit keeps a vertex at every x of the layers it cut, and a sliver of a few mm2 can keep or lose a
collinear vertex in shapely's simplification.)
Prints medians and ranges of the rounds, the ratio kit/anchor (target <= 1), peak memory and the
load. BENCH_POINTS and BENCH_ROUNDS change the size and the number of rounds.

    PYTHONPATH=python python3 bench/bench_geo_layout_2d.py --only kit|anchor SPLITS
        (SPLITS splits and nothing else after the inputs are built, for instruction counts under
        callgrind: the difference between two counts over the difference of SPLITS)

BENCH_GEOMETRY=alt runs the kit on the second geometry module of the tests
(tests/platform_alt/geometry.py: slotted points without the stand-in's `_xyz`), that is, on the
general way of reading and making points; its split should stay within 1.5x of the stand-in's.
"""

import math
import os
import pathlib
import resource
import sys

import numpy as np
import shapely

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import geo_layout_2d_anchor as anchor  # noqa: E402
from timing import alternate, load, peak_kib, summary  # noqa: E402

GEOMETRY = os.environ.get("BENCH_GEOMETRY", "stand-in")
if GEOMETRY == "alt":
    sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "tests"))
    from platform_alt import install_geometry  # noqa: E402

    install_geometry()

from quenyx.core import Color  # noqa: E402
from quenyx.geo import Soil, SoilLayer2D, SoilLayout2D  # noqa: E402
from quenyx.geometry import Point, Polyline  # noqa: E402

LAYERS, POINTS, CUT_POINTS = 40, int(os.environ.get("BENCH_POINTS", 5000)), 200
ROUNDS = int(os.environ.get("BENCH_ROUNDS", 5))
WIDTH = 1000.0


def boundaries():
    xs = [WIDTH * i / (POINTS - 1) for i in range(POINTS)]
    return [[(x, k + 0.3 * math.sin(x / 9.0 + 0.7 * k)) for x in xs] for k in range(LAYERS + 1)]


def cuts():
    xs = [-20 + (WIDTH + 40) * i / (CUT_POINTS - 1) for i in range(CUT_POINTS)]
    rising = [(x, -5 + 50 * (x + 20) / (WIDTH + 40) + 2 * math.sin(x / 13)) for x in xs]
    level = [(x, 20.5 + 3 * math.sin(x / 31)) for x in xs]
    vee = [(x, 45 - 40 * (1 - abs(x - WIDTH / 2) / (WIDTH / 2 + 20))) for x in xs]
    return [rising, level, vee]


NAMES = [f"soil {k}" for k in range(LAYERS)]


def kit_inputs(levels, lines):
    soils = [Soil(name, Color(3 * k, 100, 200)) for k, name in enumerate(NAMES)]
    profiles = [Polyline([Point(x, y) for x, y in level]) for level in levels]
    layout = SoilLayout2D([SoilLayer2D(soils[k], profiles[k + 1], profiles[k]) for k in range(LAYERS)])
    return layout, [Polyline([Point(x, y) for x, y in line]) for line in lines]


def anchor_inputs(levels, lines):
    return anchor.layout([np.array(level) for level in levels], NAMES), [np.array(line) for line in lines]


def layer_geometry(layer):
    """The kit layer's polygons as one shapely geometry."""
    return shapely.union_all([shapely.Polygon([(q.x, q.y) for q in p.points]) for p in layer.polygons()])


def compare(kit_pieces, anchor_pieces):
    assert len(kit_pieces) == len(anchor_pieces), (len(kit_pieces), len(anchor_pieces))
    layers = 0
    for i, (kit, (ours)) in enumerate(zip(kit_pieces, anchor_pieces)):
        assert [layer.soil.name for layer in kit.layers] == [name for name, _ in ours], f"piece {i}: soils differ"
        for layer, (name, geometry) in zip(kit.layers, ours):
            mine = layer_geometry(layer)
            where = f"piece {i}, {name}"
            assert math.isclose(mine.area, geometry.area, rel_tol=1e-9, abs_tol=1e-9), (where, mine.area, geometry.area)
            assert shapely.symmetric_difference(mine, geometry).area <= 1e-9 * max(1.0, geometry.area), where
            layers += 1
    return layers


def rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    levels, lines = boundaries(), cuts()
    layout, kit_lines = kit_inputs(levels, lines)
    layers, anchor_lines = anchor_inputs(levels, lines)

    def kit_split():
        return layout.split(*kit_lines)

    def anchor_split():
        return anchor.split(layers, *anchor_lines)

    def kit_cut():
        return layout._split_into_top_and_bottom(kit_lines[0])

    def anchor_cut():
        return anchor.cut(layers, anchor_lines[0], -1e6)

    compared = compare(kit_split(), anchor_split()) + compare(kit_cut(), anchor_cut())
    print(f"{LAYERS} layers of {POINTS} points, cuts of {CUT_POINTS} points, geometry module: {GEOMETRY}; "
          f"{compared} layer parts equal (soils, areas, symmetric difference); {load()}")
    rss = rss_mib()
    print(summary("split along 3 lines", alternate(kit_split, anchor_split, rounds=ROUNDS), target=1))
    print(summary("one cut", alternate(kit_cut, anchor_cut, rounds=ROUNDS), target=1))
    print(f"peak traced Python memory of the split: kit {peak_kib(kit_split) / 1024:.0f} MiB, "
          f"anchor {peak_kib(anchor_split) / 1024:.0f} MiB (shapely's own memory is not traced); process peak RSS "
          f"{rss:.0f} MiB with the inputs built and both checked, {rss_mib():.0f} MiB at the end")


def only(which, splits):
    levels, lines = boundaries(), cuts()
    if which == "kit":
        layout, kit_lines = kit_inputs(levels, lines)
        for _ in range(splits):
            layout.split(*kit_lines)
    else:
        layers, anchor_lines = anchor_inputs(levels, lines)
        for _ in range(splits):
            anchor.split(layers, *anchor_lines)


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--only":
        only(sys.argv[2], int(sys.argv[3]))
    else:
        main()
