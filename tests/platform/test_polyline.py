"""Polyline geometry of the geometry stand-in, backed by the compiled core."""

import pytest

from quenyx.geometry import Point, Polyline


def line(*xy):
    return Polyline([Point(x, y) for x, y in xy])


def coords(polyline_or_points):
    points = polyline_or_points.points if isinstance(polyline_or_points, Polyline) else polyline_or_points
    return [(p.x, p.y) for p in points]


@pytest.mark.parametrize("lowest, expected", [
    (True, [(0, -1), (2.5, 0), (5, 0), (7.5, 0), (10, -1)]),
    (False, [(0, 0), (2.5, 0), (5, 1), (7.5, 0), (10, 0)]),
])
def test_envelope_has_vertices_at_every_vertex_and_crossing(lowest, expected):
    a, b = line((0, 0), (10, 0)), line((0, -1), (5, 1), (10, -1))
    assert coords(Polyline.get_lowest_or_highest_profile_x(a, b, lowest=lowest)) == expected


def test_envelope_covers_only_the_common_range_and_follows_vertical_stretches():
    cut = line((2, 5), (4, 5), (4, -5), (12, -5))
    ground = line((0, 0), (10, 0))
    assert coords(Polyline.get_lowest_or_highest_profile_x(ground, cut, lowest=True)) == [
        (2, 0), (4, 0), (4, -5), (10, -5)]
    with pytest.raises(ValueError):
        Polyline.get_lowest_or_highest_profile_x(line((0, 0), (1, 0)), line((2, 0), (3, 0)))
    with pytest.raises(ValueError):
        Polyline.get_lowest_or_highest_profile_x(Polyline([]), ground)
    with pytest.raises(ValueError, match="monotonic"):
        Polyline.get_lowest_or_highest_profile_x(line((0, 0), (5, 0), (3, 1)), ground)


@pytest.mark.parametrize("shift", [0, 0.5, 0.99, 1.01, 2, 4, 4.5, 100])
@pytest.mark.parametrize("side", [1, -1])
def test_envelope_vertices_within_the_tolerance_of_each_other(shift, side):
    # The tolerance is 1e-8 here. A vertex of the flat profile `shift` tolerances from the peak at
    # x 5 is one breakpoint with it where it lies within the tolerance (the first of the two keeps
    # its x), else a vertex of its own on the peak's flank.
    d = side * shift * 1e-8
    points = coords(Polyline.get_lowest_or_highest_profile_x(
        line((0, 0), (5, 2), (10, 0)), line((0, 1), (5 + d, 1), (10, 1)), lowest=False))
    assert points[0] == (0, 1) and points[-1] == (10, 1)
    inner = points[1:-1]
    if shift <= 1:
        peak = [(min(5, 5 + d), 2)]
    else:
        flank = (5 + d, 2 - 0.4 * abs(d))
        peak = [(5, 2), flank] if side > 0 else [flank, (5, 2)]
    assert len(inner) == 2 + len(peak)
    assert inner[1:-1] == [(x, pytest.approx(y, abs=1e-15)) for x, y in peak]
    assert inner[0] == pytest.approx((2.5, 1), abs=1e-8) and inner[-1] == pytest.approx((7.5, 1), abs=1e-8)

@pytest.mark.parametrize("strict, expected", [(True, False), (False, True)])
def test_monotonic_with_vertical_stretch(strict, expected):
    assert line((0, 0), (1, 0), (1, 3), (2, 3)).is_monotonic_ascending_x(strict) is expected
    assert line((0, 0), (2, 0), (1, 0)).is_monotonic_ascending_x(False) is False


def test_intersections_with_x_location():
    assert coords(line((0, 0), (10, 10)).intersections_with_x_location(2.5)) == [(2.5, 2.5)]
    assert coords(line((0, 0), (4, 0), (4, -3), (8, -3)).intersections_with_x_location(4)) == [(4, 0), (4, -3)]
    assert line((0, 0), (1, 0)).intersections_with_x_location(5) == []
    ring = line((0, 0), (10, 0), (10, 6), (0, 6), (0, 0))
    assert len(ring.intersections_with_x_location(0)) == 2  # the closing point is not counted twice


def test_intersections_with_polyline_ordered_along_receiver():
    cut = line((2, -1), (8, 7))
    box = line((0, 0), (10, 0), (10, 6), (0, 6), (0, 0))
    assert coords(cut.intersections_with_polyline(box)) == [(2.75, 0), (7.25, 6)]
    assert coords(line((0, 0), (10, 0)).intersections_with_polyline(line((2, 0), (5, 0), (6, 3)))) == [(2, 0), (5, 0)]
    assert line((0, 0), (1, 0)).intersections_with_polyline(line((0, 1), (1, 1))) == []


def test_point_on_polyline_between_and_split():
    p = line((0, 0), (4, 0), (4, 2), (8, 2))
    assert p.point_is_on_polyline(Point(4, 1)) and p.point_is_on_polyline(Point(0, 0))
    assert not p.point_is_on_polyline(Point(5, 1))
    assert coords(p.get_polyline_between(Point(1, 0), Point(6, 2), True)) == [(1, 0), (4, 0), (4, 2), (6, 2)]
    first, second = p.split(Point(4, 1))
    assert coords(first) == [(0, 0), (4, 0), (4, 1)] and coords(second) == [(4, 1), (4, 2), (8, 2)]
    with pytest.raises(ValueError):
        p.split(Point(9, 9))
    with pytest.raises(ValueError):
        Polyline([]).split(Point(0, 0))


@pytest.mark.parametrize("a, b, expected", [
    ([], [(0, 0), (1, 1)], [(0, 0), (1, 1)]),
    ([(0, 0), (1, 1)], [(1, 1), (2, 0)], [(0, 0), (1, 1), (2, 0)]),
    ([(0, 0), (10, 0)], [(2, 0), (4, 0)], [(0, 0), (2, 0), (4, 0), (10, 0)]),  # a stretch lying on it
    ([(5, 5), (5, 9)], [(0, 5), (5, 5)], [(0, 5), (5, 5), (5, 9)]),  # other ends where receiver starts
    ([(0, 0), (1, 0)], [(3, 3), (4, 3)], [(0, 0), (1, 0), (3, 3), (4, 3)]),
])
def test_combine_with(a, b, expected):
    pa, pb = line(*a), line(*b)
    before = coords(pa), coords(pb)
    assert coords(pa.combine_with(pb)) == expected
    assert (coords(pa), coords(pb)) == before


def test_concatenate_and_reverse_make_new_polylines():
    a, b = line((0, 0), (1, 0)), line((1, 0), (1, 1))
    joined = Polyline._concatenate(a, b)
    assert coords(joined) == [(0, 0), (1, 0), (1, 1)] and joined.points is not a.points
    assert coords(Polyline._concatenate(Polyline([]), b)) == coords(b)
    assert coords(a.get_reversed_polyline()) == [(1, 0), (0, 0)] and coords(a) == [(0, 0), (1, 0)]


def test_is_equal_to_ignores_collinear_vertices_not_direction():
    assert line((0, 0), (10, 0)).is_equal_to(line((0, 0), (3, 0), (3, 0), (10, 0)))
    assert not line((0, 0), (10, 0)).is_equal_to(line((10, 0), (0, 0)))
    assert not line((0, 0), (10, 0)).is_equal_to(line((0, 0), (5, 1e-3), (10, 0)))
    assert Polyline([]).is_equal_to(Polyline([]))


ZIGZAG = [Point(x, x % 2) for x in range(6)]


@pytest.mark.parametrize("other, expected", [
    (Polyline(ZIGZAG), True),  # the same point objects in another list
    (Polyline(ZIGZAG[:-1]), False),
    (Polyline(ZIGZAG[:3] + [Point(3, 1)] + ZIGZAG[4:]), True),  # an equal point of its own
    (Polyline(ZIGZAG[:3] + [Point(3, 0.5)] + ZIGZAG[4:]), False),
    (Polyline(ZIGZAG[::-1]), False),
])
def test_is_equal_to_with_shared_point_objects(other, expected):
    mine = Polyline(ZIGZAG)
    assert mine.is_equal_to(other) is expected and other.is_equal_to(mine) is expected
    assert mine.is_equal_to(mine)


def test_find_overlaps_joins_adjacent_stretches_in_receiver_direction():
    a = line((0, 0), (5, 0), (10, 0), (10, 5))
    b = line((10, 3), (10, 0), (2, 0))
    assert [coords(s) for s in a.find_overlaps(b)] == [[(2, 0), (5, 0), (10, 0), (10, 3)]]
    two = line((0, 0), (2, 0), (3, 1), (4, 0), (6, 0))
    assert [coords(s) for s in line((0, 0), (6, 0)).find_overlaps(two)] == [[(0, 0), (2, 0)], [(4, 0), (6, 0)]]
    assert line((0, 0), (1, 1)).find_overlaps(line((1, 1), (2, 0))) == []  # a shared point only


def test_degenerate_input_gives_python_errors():
    one = line((1, 1))
    assert one.intersections_with_x_location(1) and not one.find_overlaps(line((0, 0), (2, 2)))
    assert coords(line((0, 0), (0, 0), (2, 0)).intersections_with_polyline(line((1, -1), (1, 1)))) == [(1, 0)]
    with pytest.raises(ValueError):
        Polyline([]).get_polyline_between(Point(0, 0), Point(1, 1), True)
    with pytest.raises(TypeError):
        line((0, 0), (1, 0)).intersections_with_x_location("a")


@pytest.mark.parametrize("other", [
    line((-1e308, -1e308), (1e308, 0)),
    line((1.7e308, 1), (-1.7e308, 1), (0, -1.7e308)),
])
def test_x_range_beyond_double_does_not_crash(other):
    # The x extent of `other` overflows a double (its segment buckets once indexed out of range).
    a = line((1, 1), (2, -1), (-1e308, 0))
    assert isinstance(a.intersections_with_polyline(other), list)
    assert isinstance(a.find_overlaps(other), list)
    assert isinstance(other.intersections_with_polyline(a), list)


def test_points_read_from_a_snapshot_of_a_list_that_reading_changes():
    from quenyx import _polyline

    class Profile:
        pass

    profile = Profile()

    class Shrinking(Point):
        # Reading a coordinate empties the list that holds the points.
        @property
        def x(self):
            profile.points.clear()
            return 0.0

    for _ in range(3):
        profile.points = [Shrinking(0, 0)] + [Point(float(i), 0.0) for i in range(1, 500)]
        assert _polyline.is_monotonic_ascending_x(profile, True)
        profile.points = [Shrinking(0, 0)] + [Point(float(i), float(i)) for i in range(1, 500)]
        assert len(_polyline.envelope(profile, line((0, 1), (600, 1)), True).points) > 2


class Shifted(Point):
    # x read through the property, 10 to the right of what the stand-in's tuple holds
    x = property(lambda self: Point.x.fget(self) + 10)


def shifted_getattribute(self, name):
    value = object.__getattribute__(self, name)
    return value + 10 if name == "x" else value


@pytest.mark.standin  # the stand-in's `_xyz`
@pytest.mark.parametrize("patch", [
    lambda monkeypatch: Shifted,
    lambda monkeypatch: monkeypatch.setattr(Point, "x", property(lambda self: self._xyz[0] + 10)) or Point,
    lambda monkeypatch: monkeypatch.setattr(Point, "__getattribute__", shifted_getattribute) or Point,
], ids=["subclass", "class property replaced", "class attribute look-up replaced"])
def test_points_are_read_through_their_coordinates_when_the_class_differs(patch, monkeypatch):
    make = patch(monkeypatch)
    profile = Polyline([make(0, 0), make(10, 10)])
    # The profile runs from x 10 to 20 (a result point reads back through the class as well).
    assert [p.y for p in profile.intersections_with_x_location(15)] == [5]
    assert profile.intersections_with_x_location(5) == []


@pytest.mark.standin
def test_a_changed_coordinate_tuple_is_checked_as_read():
    point = Point(1, 1)
    point._xyz = (float("inf"), 0.0, 0.0)
    with pytest.raises(ValueError, match="finite"):
        Polyline([Point(0, 0), point]).is_monotonic_ascending_x()
    point._xyz = (2, 3, 0)  # not floats: read through x, y, z
    assert coords(Polyline([Point(0, 0), point]).intersections_with_x_location(1)) == [(1, 1.5)]
