"""The 2D layout split done with shapely: the anchor of bench_geo_layout_2d.py.

A layout is a list of (soil name, layer geometry) from the bottom up; cutting it along a line
intersects every layer with the region below the line and takes the difference for the part above,
dropping empty parts. A line that leaves one side empty leaves the piece whole, as the kit's split
keeps a piece that a line cannot cut.
"""

import numpy as np
import shapely
from shapely.geometry import Polygon


def layout(levels, names):
    """Layer k between the boundaries levels[k] (bottom) and levels[k + 1] (top), (n, 2) arrays."""
    return [(names[k], Polygon(np.vstack([levels[k], levels[k + 1][::-1]]))) for k in range(len(levels) - 1)]


def below(line, floor):
    """The region below a line that spans the layout in x: the line closed along y = floor."""
    return Polygon(np.vstack([line, [[line[-1, 0], floor], [line[0, 0], floor]]]))


def cut(piece, line, floor):
    names = [name for name, _ in piece]
    geometries = np.array([g for _, g in piece], dtype=object)
    region = below(line, floor)
    lower, upper = shapely.intersection(geometries, region), shapely.difference(geometries, region)
    parts = []
    for side in (lower, upper):
        areas = shapely.area(side)
        parts.append([(names[k], side[k]) for k in range(len(names)) if areas[k] > 0])
    return parts if all(parts) else None


def split(piece, *lines, floor=-1e6):
    working = [piece]
    for line in lines:
        result = []
        for p in working:
            parts = cut(p, line, floor)
            result.extend(parts if parts is not None else [p])
        working = result
    return working
