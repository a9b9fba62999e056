"""A straightforward pure-Python version of the 2D layout split and combine over lists of (x, y).

The anchor of bench_geo_layout_2d.py: the same algorithms as the kit (envelopes with a vertex at
every vertex and crossing, the outline, the extended split lines, the seam and the profile
following), with linear walks and sorted-by-x candidate lists where the kit uses them too.
"""

import bisect
import math


def tolerance(*paths):
    size = 1.0
    for p in paths:
        for x, y in p:
            size = max(size, abs(x), abs(y))
    return 1e-9 * size


def same(a, b, eps):
    return abs(a[0] - b[0]) <= eps and abs(a[1] - b[1]) <= eps


def push(out, q, eps):
    if not out or not same(out[-1], q, eps):
        out.append(q)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def seg_distance(a, b, q):
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else min(1.0, max(0.0, ((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / l2))
    return math.hypot(a[0] + dx * t - q[0], a[1] + dy * t - q[1]), t


class Segments:
    """The segments of a path sorted by their smallest x."""

    def __init__(self, p):
        self.p = p
        items = sorted((min(p[i][0], p[i + 1][0]), i) for i in range(len(p) - 1))
        self.xmin = [x for x, _ in items]
        self.index = [i for _, i in items]
        self.width = max((abs(p[i + 1][0] - p[i][0]) for i in range(len(p) - 1)), default=0.0)

    def near(self, x0, x1, eps):
        lo = bisect.bisect_left(self.xmin, x0 - self.width - eps)
        hi = bisect.bisect_right(self.xmin, x1 + eps)
        p = self.p
        return sorted(i for i in self.index[lo:hi] if max(p[i][0], p[i + 1][0]) >= x0 - eps)


def monotonic(p, eps):
    return all(p[i][0] - p[i - 1][0] >= -eps for i in range(1, len(p)))


def column(p, x, eps, k):
    while k < len(p) and p[k][0] < x - eps:
        k += 1
    out = []
    j = k
    while j < len(p) and abs(p[j][0] - x) <= eps:
        out.append(p[j][1])
        j += 1
    if not out:
        if k == 0:
            out = [p[0][1]]
        elif k >= len(p):
            out = [p[-1][1]]
        else:
            a, b = p[k - 1], p[k]
            out = [a[1] + (b[1] - a[1]) * (x - a[0]) / (b[0] - a[0])]
    return out, k


def envelope(a, b, lowest, eps):
    if not a or not b or not monotonic(a, eps) or not monotonic(b, eps):
        raise ValueError("bad profiles")
    lo, hi = max(a[0][0], b[0][0]), min(a[-1][0], b[-1][0])
    if lo > hi + eps:
        raise ValueError("no common range")
    hi = max(hi, lo)
    xs = sorted([lo, hi] + [q[0] for q in a if lo < q[0] < hi] + [q[0] for q in b if lo < q[0] < hi])
    bps = []
    for x in xs:
        if not bps or x - bps[-1] > eps:
            bps.append(x)
    pick = min if lowest else max
    out = []
    ka = kb = 0
    prev = None
    for x in bps:
        ca, ka = column(a, x, eps, ka)
        cb, kb = column(b, x, eps, kb)
        if prev is not None:
            px, ar, br = prev
            d0, d1 = ar - br, ca[0] - cb[0]
            if (d0 > eps and d1 < -eps) or (d0 < -eps and d1 > eps):
                t = d0 / (d0 - d1)
                push(out, (px + (x - px) * t, ar + (ca[0] - ar) * t), eps)
        if len(ca) == 1 and len(cb) == 1:
            push(out, (x, pick(ca[0], cb[0])), eps)
        elif len(ca) == 1:
            for y in cb:
                push(out, (x, pick(y, ca[0])), eps)
        elif len(cb) == 1:
            for y in ca:
                push(out, (x, pick(y, cb[0])), eps)
        else:
            push(out, (x, pick(ca[0], cb[0])), eps)
            push(out, (x, pick(ca[-1], cb[-1])), eps)
        prev = (x, ca[-1], cb[-1])
    return out


def at_x(p, x, eps):
    out = []
    for a, b in zip(p, p[1:]):
        if abs(a[0] - b[0]) <= eps:
            if abs(a[0] - x) <= eps:
                push(out, a, eps)
                push(out, b, eps)
        elif min(a[0], b[0]) - eps <= x <= max(a[0], b[0]) + eps:
            q = lerp(a, b, min(1.0, max(0.0, (x - a[0]) / (b[0] - a[0]))))
            push(out, (x, q[1]), eps)
    if len(out) > 1 and len(p) > 2 and same(p[0], p[-1], eps) and same(out[0], out[-1], eps):
        out.pop()
    return out


def cross(ax, ay, bx, by):
    return ax * by - ay * bx


def intersections(a, b, eps):
    out = []
    segs = Segments(b)
    for p, q in zip(a, a[1:]):
        rx, ry = q[0] - p[0], q[1] - p[1]
        rl = math.hypot(rx, ry)
        if rl <= eps:
            continue
        hits = []
        for j in segs.near(min(p[0], q[0]), max(p[0], q[0]), eps):
            c, d = b[j], b[j + 1]
            sx, sy = d[0] - c[0], d[1] - c[1]
            sl = math.hypot(sx, sy)
            if sl <= eps:
                continue
            if abs(cross(rx, ry, c[0] - p[0], c[1] - p[1])) / rl <= eps and \
                    abs(cross(rx, ry, d[0] - p[0], d[1] - p[1])) / rl <= eps:
                tc = ((c[0] - p[0]) * rx + (c[1] - p[1]) * ry) / (rl * rl)
                td = ((d[0] - p[0]) * rx + (d[1] - p[1]) * ry) / (rl * rl)
                t0, t1 = max(0.0, min(tc, td)), min(1.0, max(tc, td))
                if (t1 - t0) * rl >= -eps:
                    hits.append((t0, lerp(p, q, t0)))
                    hits.append((t1, lerp(p, q, t1)))
                continue
            den = cross(rx, ry, sx, sy)
            if abs(den) <= 1e-15 * rl * sl:
                continue
            wx, wy = c[0] - p[0], c[1] - p[1]
            t, u = cross(wx, wy, sx, sy) / den, cross(wx, wy, rx, ry) / den
            if -eps / rl <= t <= 1 + eps / rl and -eps / sl <= u <= 1 + eps / sl:
                t = min(1.0, max(0.0, t))
                hits.append((t, lerp(p, q, t)))
        for _, h in sorted(hits, key=lambda item: item[0]):
            push(out, h, eps)
    return out


def on_path(p, q, eps, segs=None):
    if len(p) == 1:
        return same(p[0], q, eps)
    indices = segs.near(q[0], q[0], eps) if segs else range(len(p) - 1)
    return any(seg_distance(p[i], p[i + 1], q)[0] <= eps for i in indices)


def locate(p, q, eps, start=(0, 0.0)):
    for i in range(start[0], len(p) - 1):
        d, t = seg_distance(p[i], p[i + 1], q)
        if d > eps:
            continue
        if i == start[0] and t < start[1]:
            if not same(lerp(p[i], p[i + 1], start[1]), q, eps):
                continue
            t = start[1]
        return i, t
    return None


def between(p, a, b, eps):
    la = locate(p, a, eps)
    lb = locate(p, b, eps, la) if la else None
    if lb is None:
        raise ValueError("not on the polyline")
    out = [a]
    for k in range(la[0] + 1, lb[0] + 1):
        if not same(p[k], a, eps) and not same(p[k], b, eps):
            push(out, p[k], eps)
    push(out, b, eps)
    return out


def split(p, q, eps):
    loc = locate(p, q, eps)
    if loc is None:
        raise ValueError("not on the polyline")
    first = []
    for k in range(loc[0] + 1):
        push(first, p[k], eps)
    push(first, q, eps)
    second = [q]
    for k in range(loc[0] + 1, len(p)):
        push(second, p[k], eps)
    return first, second


def concatenate(a, b, eps):
    if a and b and same(a[-1], b[0], eps):
        return a + b[1:]
    return a + b


def combine(a, b, eps):
    if not a:
        return list(b)
    if not b:
        return list(a)
    if same(a[-1], b[0], eps):
        return concatenate(a, b, eps)
    locs, start = [], (0, 0.0)
    for q in b:
        start = locate(a, q, eps, start) if len(a) > 1 else None
        if start is None:
            break
        locs.append(start)
    if len(locs) == len(b):
        out, k = [], 0
        for i in range(len(a) - 1):
            push(out, a[i], eps)
            while k < len(b) and locs[k][0] == i:
                push(out, b[k], eps)
                k += 1
        push(out, a[-1], eps)
        return out
    if same(b[-1], a[0], eps):
        return concatenate(b, a, eps)
    return concatenate(a, b, eps)


def simplified(p, eps):
    out = []
    for q in p:
        if out and same(out[-1], q, eps):
            continue
        while len(out) >= 2:
            a, m = out[-2], out[-1]
            forward = (m[0] - a[0]) * (q[0] - m[0]) + (m[1] - a[1]) * (q[1] - m[1]) > 0
            if forward and seg_distance(a, q, m)[0] <= eps:
                out.pop()
            else:
                break
        out.append(q)
    return out


def equal(a, b, eps):
    sa, sb = simplified(a, eps), simplified(b, eps)
    return len(sa) == len(sb) and all(same(u, v, eps) for u, v in zip(sa, sb))


def overlaps(a, b, eps):
    out, current, open_ = [], [], False
    segs = Segments(b)

    def close():
        nonlocal current, open_
        if len(current) >= 2:
            out.append(current)
        current, open_ = [], False

    for p, q in zip(a, a[1:]):
        rx, ry = q[0] - p[0], q[1] - p[1]
        rl = math.hypot(rx, ry)
        if rl <= eps:
            continue
        spans = []
        for j in segs.near(min(p[0], q[0]), max(p[0], q[0]), eps):
            c, d = b[j], b[j + 1]
            if abs(cross(rx, ry, c[0] - p[0], c[1] - p[1])) / rl > eps or \
                    abs(cross(rx, ry, d[0] - p[0], d[1] - p[1])) / rl > eps:
                continue
            tc = ((c[0] - p[0]) * rx + (c[1] - p[1]) * ry) / (rl * rl)
            td = ((d[0] - p[0]) * rx + (d[1] - p[1]) * ry) / (rl * rl)
            lo_end, hi_end = (c, d) if tc < td else (d, c)
            t0, t1 = max(0.0, min(tc, td)), min(1.0, max(tc, td))
            if (t1 - t0) * rl > eps:
                spans.append((t0, t1, lo_end if t0 > 0 else p, hi_end if t1 < 1 else q))
        if not spans:
            close()
            continue
        spans.sort(key=lambda s: s[0])
        et = eps / rl
        merged = []
        for s in spans:
            if merged and s[0] <= merged[-1][1] + et:
                if s[1] > merged[-1][1]:
                    merged[-1] = (merged[-1][0], s[1], merged[-1][2], s[3])
            else:
                merged.append(s)
        for t0, t1, p0, p1 in merged:
            if not (open_ and t0 <= et):
                close()
                current.append(p if t0 <= et else p0)
            if t1 >= 1 - et:
                push(current, q, eps)
                open_ = True
            else:
                push(current, p1, eps)
                close()
    close()
    return out


# ---- layers and layouts ----------------------------------------------------------------------

class Layer:
    def __init__(self, soil, top, bottom):
        eps = tolerance(top, bottom)
        if abs(top[0][0] - bottom[0][0]) > 1e-9 * max(abs(top[0][0]), abs(bottom[0][0])) or \
                abs(top[-1][0] - bottom[-1][0]) > 1e-9 * max(abs(top[-1][0]), abs(bottom[-1][0])):
            raise ValueError("start or end points differ")
        segs = Segments(top) if len(top) > 1 else None
        if not all(on_path(top, q, eps, segs) for q in envelope(top, bottom, False, eps)):
            raise ValueError("Top profile lies (partly) below bottom profile of layer")
        self.soil, self.top, self.bottom = soil, top, bottom


def isclose(a, b):
    return abs(a - b) <= max(1e-9 * max(abs(a), abs(b)), 1e-9)


class Layout:
    def __init__(self, layers):
        if not layers:
            raise ValueError("soil layers are empty")
        self.left, self.right = layers[0].bottom[0][0], layers[0].bottom[-1][0]
        for i, layer in enumerate(layers):
            if not isclose(layer.bottom[0][0], self.left) or not isclose(layer.bottom[-1][0], self.right):
                raise ValueError("boundary")
            if i and not equal(layer.bottom, layers[i - 1].top, tolerance(layer.bottom, layers[i - 1].top)):
                raise ValueError("Bottom profile of layer %d does not coincide" % i)
        self.layers = layers

    @property
    def top(self):
        return self.layers[-1].top

    @property
    def bottom(self):
        return self.layers[0].bottom

    def boundary(self, end):
        points = [self.layers[0].bottom[end]]
        for layer in self.layers:
            if layer.top[end] != points[-1]:
                points.append(layer.top[end])
        return points

    def split_into_top_and_bottom(self, cut):
        if not monotonic(cut, 0.0):
            raise ValueError("not monotonic")
        base, surface, left, right = self.bottom, self.top, self.boundary(0), self.boundary(-1)
        eps = tolerance(base, surface, left, right, cut)
        own = concatenate(concatenate(concatenate(base, right, eps), surface[::-1], eps), left[::-1], eps)
        for p in (cut[0], cut[-1]):
            if sum(1 for q in at_x(own, p[0], eps) if q[1] < p[1]) % 2:
                raise ValueError("inside")
        meeting = intersections(cut, own, eps)
        if len(meeting) < 2:
            raise ValueError("fewer than 2 intersections")
        line = between(cut, meeting[0], meeting[-1], eps)
        s, e = line[0], line[-1]
        top_ext = bottom_ext = line
        if (on_path(surface, s, eps) or on_path(left, s, eps)) and (on_path(base, e, eps) or on_path(right, e, eps)):
            if s[0] > self.left:
                top_ext = combine(split(surface, s, eps)[0], line, eps)
            if e[0] < self.right:
                bottom_ext = combine(line, split(base, e, eps)[1], eps)
        elif (on_path(surface, e, eps) or on_path(right, e, eps)) and (on_path(base, s, eps) or on_path(left, s, eps)):
            if e[0] < self.right:
                top_ext = combine(line, split(surface, e, eps)[1], eps)
            if s[0] > self.left:
                bottom_ext = combine(split(base, s, eps)[0], line, eps)
        elif on_path(surface, s, eps) and on_path(surface, e, eps):
            top_ext = combine(combine(split(surface, s, eps)[0], line, eps), split(surface, e, eps)[1], eps)
        else:
            bottom_ext = combine(combine(split(base, s, eps)[0], line, eps), split(base, e, eps)[1], eps)
        below, above = [], []
        for layer in self.layers:
            ub = envelope(envelope(layer.bottom, bottom_ext, False, eps), surface, True, eps)
            ut = envelope(envelope(layer.top, bottom_ext, False, eps), surface, True, eps)
            lb = envelope(envelope(layer.bottom, top_ext, True, eps), base, False, eps)
            lt = envelope(envelope(layer.top, top_ext, True, eps), base, False, eps)
            if not equal(lb, lt, eps):
                below.append(Layer(layer.soil, lt, lb))
            if not equal(ub, ut, eps):
                above.append(Layer(layer.soil, ut, ub))
        return Layout(below), Layout(above)

    def split(self, *cuts):
        working = [self]
        for cut in cuts:
            result = []
            for piece in working:
                try:
                    result.extend(piece.split_into_top_and_bottom(cut))
                except ValueError:
                    result.append(piece)
            working = result
        return working


def follow(right_side, boundary, contour, layer, seem):
    eps = tolerance(contour, seem)
    guide = combine(boundary, seem, eps)
    pieces = []
    if right_side:
        stretch = split(contour, seem[-1], eps)[1]
        for profile in (layer.bottom, layer.top):
            piece = []
            if profile[-1] != stretch[0]:
                piece = combine(piece, overlaps([profile[-1], stretch[0]], guide, eps)[0], eps)
            pieces.append(combine(piece, stretch, eps))
    else:
        stretch = split(contour, seem[0], eps)[0]
        for profile in (layer.bottom, layer.top):
            if stretch[-1] == profile[0]:
                pieces.append(stretch)
            else:
                pieces.append(combine(stretch, overlaps([stretch[-1], profile[0]], guide, eps)[0], eps))
    return pieces


def follow_old(layer, seem):
    out = []
    for profile in (layer.bottom, layer.top):
        eps = tolerance(profile, seem)
        found = overlaps(profile, seem, eps)
        out.append(combine(profile, found[0], eps) if len(found) == 1 else profile)
    return out


def loop_through(bottom, top, seem, own_is_bottom):
    own, other = (bottom, top) if own_is_bottom else (top, bottom)
    left = bottom.left if bottom.left < top.left else top.left
    right = bottom.right if bottom.right > top.right else top.right
    layers = []
    for layer in own.layers:
        nb, nt = [], []

        def join(pair):
            nonlocal nb, nt
            nb = combine(nb, pair[0], tolerance(nb, pair[0]))
            nt = combine(nt, pair[1], tolerance(nt, pair[1]))

        if own.left > left:
            contour = (combine(other.bottom, other.boundary(-1), 0) if own_is_bottom
                       else combine(other.top, other.boundary(-1)[::-1], 0))
            join(follow(False, own.boundary(0), contour, layer, seem))
        join(follow_old(layer, seem))
        if own.right < right:
            contour = (combine(other.boundary(0)[::-1], other.bottom, 0) if own_is_bottom
                       else combine(other.boundary(0), other.top, 0))
            join(follow(True, own.boundary(-1), contour, layer, seem))
        layers.append(Layer(layer.soil, nt, nb))
    return layers


def combine_top_bottom(top, bottom):
    upper = combine(combine(bottom.boundary(0), bottom.top, 0), bottom.boundary(-1)[::-1], 0)
    lower = combine(combine(top.boundary(0)[::-1], top.bottom, 0), top.boundary(-1), 0)
    found = overlaps(upper, lower, tolerance(upper, lower))
    if len(found) != 1:
        raise ValueError("Two soil layouts to combine should have exactly one intersection.")
    seem = found[0]
    return Layout(loop_through(bottom, top, seem, True) + loop_through(bottom, top, seem, False))


def combine_layouts(*layouts):
    result = layouts[0]
    for added in layouts[1:]:
        if len(overlaps(result.top, added.bottom, tolerance(result.top, added.bottom))) == 1:
            result = combine_top_bottom(added, result)
        elif len(overlaps(result.bottom, added.top, tolerance(result.bottom, added.top))) == 1:
            result = combine_top_bottom(result, added)
        elif isclose(result.right, added.left) or isclose(result.left, added.right):
            result = combine_top_bottom(added, result)
        else:
            raise ValueError("Combined soil layout 2d's have no intersection")
    return result
