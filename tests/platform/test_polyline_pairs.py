"""Intersections and overlaps of polylines against a reference that tries every pair of segments."""

import ctypes
import ctypes.util
import os
import random
import subprocess
import sys
import textwrap

import pytest

from quenyx.geometry import Point, Polyline

# The core's hypot, so that the reference rounds exactly as the core does.
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.hypot.restype = ctypes.c_double
_libm.hypot.argtypes = [ctypes.c_double, ctypes.c_double]
hypot = _libm.hypot


def tolerance(*paths):
    return 1e-9 * max([1.0] + [abs(c) for path in paths for x, y, _ in path for c in (x, y)])


def same(a, b, eps):
    return abs(a[0] - b[0]) <= eps and abs(a[1] - b[1]) <= eps


def lerp(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def snapped(h, vertices, eps):
    return next((v for v in vertices if same(h, v, eps)), h)


def push_unique(out, q, eps):
    if not out or not same(out[-1], q, eps):
        out.append(q)


def cross(ax, ay, bx, by):
    return ax * by - ay * bx


def clamp(v, lo, hi):
    return lo if v < lo else hi if hi < v else v


def segment_distance(a, b, q):
    dx, dy = b[0] - a[0], b[1] - a[1]
    len2 = dx * dx + dy * dy
    t = clamp(((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / len2, 0.0, 1.0) if len2 > 0 else 0.0
    return hypot(a[0] + dx * t - q[0], a[1] + dy * t - q[1]), t


def segments(path):
    """(start, end, direction x, direction y, length) of every segment of positive length."""
    for p, q in zip(path, path[1:]):
        rx, ry = q[0] - p[0], q[1] - p[1]
        yield p, q, rx, ry, hypot(rx, ry)


def shared_part(p, rx, ry, rl, c, d):
    """The parameters on p-q of c and d, and of the ends of their stretch within p-q."""
    tc, td = (((e[0] - p[0]) * rx + (e[1] - p[1]) * ry) / (rl * rl) for e in (c, d))
    return tc, td, max(0.0, min(tc, td)), min(1.0, max(tc, td))


def collinear(p, rx, ry, rl, c, d, eps):
    return all(abs(cross(rx, ry, e[0] - p[0], e[1] - p[1])) / rl <= eps for e in (c, d))


def pair_hits(p, q, rx, ry, rl, c, d, eps):
    """The points where segment p-q meets segment c-d, with their parameters on p-q."""
    sx, sy = d[0] - c[0], d[1] - c[1]
    sl = hypot(sx, sy)
    if sl <= eps:
        return []
    if collinear(p, rx, ry, rl, c, d, eps):
        _, _, t0, t1 = shared_part(p, rx, ry, rl, c, d)
        if (t1 - t0) * rl < -eps:
            return []
        t0, t1 = clamp(t0, 0.0, 1.0), clamp(t1, 0.0, 1.0)
        hits = [(t0, snapped(lerp(p, q, t0), (c, d), eps))]
        return hits + [(t1, snapped(lerp(p, q, t1), (c, d), eps))] if t1 > t0 else hits
    den = cross(rx, ry, sx, sy)
    if abs(den) <= 1e-15 * rl * sl:
        return []
    wx, wy = c[0] - p[0], c[1] - p[1]
    t, u = cross(wx, wy, sx, sy) / den, cross(wx, wy, rx, ry) / den
    et, eu = eps / rl, eps / sl
    if t < -et or t > 1 + et or u < -eu or u > 1 + eu:
        for end in (c, d):
            dist, tt = segment_distance(p, q, end)
            if dist <= eps:
                return [(tt, end)]
        for end, tt in ((p, 0.0), (q, 1.0)):
            if segment_distance(c, d, end)[0] <= eps:
                return [(tt, end)]
        return []
    t = clamp(t, 0.0, 1.0)
    return [(t, snapped(lerp(p, q, t), (c, d), eps))]


def reference_intersections(a, b):
    eps, out = tolerance(a, b), []
    for p, q, rx, ry, rl in segments(a):
        if rl <= eps:
            continue
        hits = [h for c, d in zip(b, b[1:]) for h in pair_hits(p, q, rx, ry, rl, c, d, eps)]
        for _, h in sorted(hits, key=lambda h: h[0]):
            push_unique(out, snapped(h, (p, q), eps), eps)
    return out


def shared_span(p, q, rx, ry, rl, c, d, eps):
    """(t0, t1, start, end) of the stretch of positive length that p-q shares with c-d, or None."""
    if not collinear(p, rx, ry, rl, c, d, eps):
        return None
    tc, td, t0, t1 = shared_part(p, rx, ry, rl, c, d)
    if (t1 - t0) * rl <= eps:
        return None
    lo_end, hi_end = (c, d) if tc < td else (d, c)
    return t0, t1, lo_end if t0 > 0 else p, hi_end if t1 < 1 else q


def reference_overlaps(a, b):
    eps, out, current, open_ = tolerance(a, b), [], [], False

    def close():
        nonlocal current, open_
        if len(current) >= 2:
            out.append(current)
        current, open_ = [], False

    for p, q, rx, ry, rl in segments(a):
        if rl <= eps:
            continue
        spans = [s for c, d in zip(b, b[1:]) if (s := shared_span(p, q, rx, ry, rl, c, d, eps))]
        if not spans:
            close()
            continue
        et, merged = eps / rl, []
        for t0, t1, p0, p1 in sorted(spans, key=lambda s: s[0]):
            if not merged or t0 > merged[-1][1] + et:
                merged.append([t0, t1, p0, p1])  # apart from the previous span
            elif t1 > merged[-1][1]:
                merged[-1][1], merged[-1][3] = t1, p1
        for t0, t1, p0, p1 in merged:
            at_start, at_end = t0 <= et, t1 >= 1 - et
            if not (open_ and at_start):
                close()
                current.append(p if at_start else p0)
            push_unique(current, q if at_end else p1, eps)
            if at_end:
                open_ = True
            else:
                close()
    close()
    return out


def polyline(path):
    return Polyline([Point(*v) for v in path])


def xyz(points):
    return [(p.x, p.y, p.z) for p in points]


def zigzag(n, width=10.0, rise=0.5):
    """Every segment spans the whole x range."""
    return [(width * (i % 2), rise * i, 0.0) for i in range(n)]


def random_path(rng, n, size=10.0):
    return [(rng.uniform(0, size), rng.uniform(0, size), rng.uniform(-1, 1)) for _ in range(n)]


def grid_walk(rng, n):
    """Steps of 1 along x or y on integer points: vertical stretches, shared vertices and collinear runs."""
    x, y, out = 0, 0, [(0.0, 0.0, 0.0)]
    for _ in range(n - 1):
        if rng.random() < 0.5:
            x += rng.choice((-1, 1, 2))
        else:
            y += rng.choice((-1, 1))
        out.append((float(x), float(y), 0.0))
    return out


def moved(path, scale=1.0, shift=0.0):
    return [(x * scale + shift, y * scale + shift, z) for x, y, z in path]


def cases():
    rng = random.Random(20240611)
    out = {
        "random": (random_path(rng, 60), random_path(rng, 60)),
        "short line across a zigzag": ([(5.0, -1.0, 0.0), (5.0, 30.0, 2.0)], zigzag(60)),
        "line through the low vertices of a zigzag": ([(-1.0, 0.0, 0.0), (11.0, 0.0, 0.0)],
                                                      [(float(i), float(i % 2), 0.0) for i in range(12)]),
        "segment lying on a zigzag": ([(0.0, 10.0, 0.0), (10.0, 10.5, 0.0)], zigzag(60)),
        "two zigzags": (zigzag(40, rise=0.7), moved(zigzag(40), 1.0, 0.3)),
        "vertical segments": ([(0.0, 0.0, 0.0), (3.0, 0.0, 0.0), (3.0, 5.0, 0.0), (3.0, 2.0, 0.0), (7.0, 2.0, 0.0)],
                              [(3.0, -1.0, 0.0), (3.0, 1.0, 0.0), (5.0, 1.0, 0.0), (3.0, 4.0, 0.0), (3.0, 3.0, 0.0)]),
        "back and forth on one line": ([(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (2.0, 0.0, 0.0), (8.0, 0.0, 0.0)],
                                       [(1.0, 0.0, 0.0), (4.0, 0.0, 0.0), (4.0, 0.0, 0.0), (3.0, 0.0, 0.0),
                                        (9.0, 0.0, 0.0), (12.0, 0.0, 0.0), (6.0, 0.0, 0.0)]),
        "grid walks": (grid_walk(rng, 80), grid_walk(rng, 80)),
        "apart by less than the tolerance": ([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 5.0, 0.0)],
                                             [(1.0 + 4e-9, -1.0, 0.0), (1.0 + 4e-9, 2.0, 0.0), (3.0, 2.0, 0.0)]),
    }
    walks = out["grid walks"]
    out["huge coordinates"] = tuple(moved(path, scale=1e150) for path in walks)
    out["far from the origin"] = tuple(moved(path, shift=1e7) for path in walks)
    out["one far vertex"] = (random_path(rng, 30), random_path(rng, 30) + [(2e9, 0.0, 0.0)])
    return out


CASES = cases()


@pytest.mark.parametrize("name", list(CASES))
@pytest.mark.parametrize("swap", [False, True])
def test_intersections_and_overlaps_match_every_pair_of_segments(name, swap):
    a, b = CASES[name][::-1] if swap else CASES[name]
    found = xyz(polyline(a).intersections_with_polyline(polyline(b)))
    assert found == reference_intersections(a, b)
    assert [xyz(s.points) for s in polyline(a).find_overlaps(polyline(b))] == reference_overlaps(a, b)


def test_cases_meet_and_overlap():
    # The reference is only as good as the cases: most of them must find something.
    assert all(reference_intersections(a, b) for a, b in CASES.values())
    shared = {name for name, (a, b) in CASES.items() if reference_overlaps(a, b)}
    assert shared >= {"segment lying on a zigzag", "vertical segments", "back and forth on one line", "grid walks",
                      "apart by less than the tolerance", "huge coordinates", "one far vertex"}
    assert len(reference_intersections(*CASES["short line across a zigzag"])) == 59


HOSTILE = textwrap.dedent("""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    from quenyx.geometry import Point, Polyline

    n = 40_000
    zigzag = Polyline([Point(100.0 * (i % 2), float(i)) for i in range(n)])
    across = Polyline([Point(50.0, -1.0), Point(50.0, n + 1.0)])
    along = Polyline([Point(0.0, 20_000.0), Point(100.0, 20_001.0)])
    for a, b in ((across, zigzag), (zigzag, across)):
        found = a.intersections_with_polyline(b)
        assert len(found) == n - 1
        assert all(abs(p.x - 50) < 1e-6 and abs(p.y - i - 0.5) < 1e-6 for i, p in enumerate(found))
    for a, b in ((along, zigzag), (zigzag, along)):
        assert [[(p.x, p.y) for p in s.points] for s in a.find_overlaps(b)] == [[(0.0, 20_000.0), (100.0, 20_001.0)]]
    print("ok")
""")


@pytest.mark.skipif(bool(os.environ.get("QUENYX_SANITIZER")),
                    reason="an address-space limit does not hold the sanitizer build's shadow memory")
def test_zigzag_of_forty_thousand_vertices_finishes_in_bounded_memory():
    run = subprocess.run([sys.executable, "-c", HOSTILE], capture_output=True, text=True, timeout=120)
    assert run.stdout.strip() == "ok", run.stderr
