"""The two-dimensional soil layout: checks, building, splitting, combining and drawing."""

import inspect

import pytest

import quenyx.geo as geo
from quenyx.core import Color
from quenyx.geo import PiezoLine, PositionalSoilLayout, Soil, SoilLayer, SoilLayer2D, SoilLayout, SoilLayout2D
from quenyx.geometry import Group, Point, Polyline

SOILS = [Soil(name, Color(40 * i, 90, 200 - 40 * i), {"n": i}) for i, name in enumerate(["clay", "sand", "peat", "silt"])]


def line(*xy):
    return Polyline([Point(x, y) for x, y in xy])


def coords(polyline):
    return [(p.x, p.y) for p in polyline.points]


def horizontal(levels, x0=0, x1=10, soils=SOILS):
    """A layout of horizontal layers between the given levels, bottom up."""
    return SoilLayout2D([SoilLayer2D(soil, line((x0, top), (x1, top)), line((x0, bottom), (x1, bottom)), {"k": i})
                         for i, (soil, bottom, top) in enumerate(zip(soils, levels, levels[1:]))])


def area(layout):
    def polygon_area(points):
        return abs(sum(p.x * q.y - q.x * p.y for p, q in zip(points, points[1:] + points[:1]))) / 2

    return sum(polygon_area(polygon.points) for layer in layout.layers for polygon in layer.polygons())


def snapshot(*layouts):
    return [[(coords(layer.top_profile), coords(layer.bottom_profile)) for layer in layout.layers] for layout in layouts]


class Subclass(SoilLayout2D):
    pass


# ---- the model -------------------------------------------------------------------------------

def test_constructor_keeps_layers_and_piezo_lines():
    layers = horizontal([0, 2, 4]).layers
    piezo = [PiezoLine([Point(0, 1), Point(10, 1)], True)]
    layout = SoilLayout2D(layers, piezo)
    assert layout.layers is layers and layout.piezo_lines is piezo
    assert (layout.left_boundary, layout.right_boundary) == (0, 10)
    assert layout.top_profile is layers[-1].top_profile and layout.bottom_profile is layers[0].bottom_profile
    empty = []
    assert SoilLayout2D(layers, empty).piezo_lines == [] and SoilLayout2D(layers, empty).piezo_lines is not empty


@pytest.mark.parametrize("layers, piezo, message", [
    ([], None, "soil layers are empty"),
    ("shifted", None, "Left boundary of SoilLayer2D does not match with the SoilLayout2D"),
    ("wider", None, "Right boundary of SoilLayer2D does not match with the SoilLayout2D"),
    ("reversed", None, "Bottom profile of layer 1 does not coincide with top profile of previous layer"),
    ("ok", [PiezoLine([Point(1, 1), Point(10, 1)])],
     "Not all pl lines span the entire soil layout from left to right boundary."),
    ("ok", [PiezoLine([Point(0, 1), Point(9, 1)])],
     "Not all pl lines span the entire soil layout from left to right boundary."),
])
def test_constructor_refusals(layers, piezo, message):
    base = horizontal([0, 2, 4]).layers
    if layers == "shifted":
        layers = [base[0], SoilLayer2D(SOILS[1], line((1, 4), (10, 4)), line((1, 2), (10, 2)))]
    elif layers == "wider":  # fails both the right boundary and the profile check: the boundary is reported
        layers = [base[0], SoilLayer2D(SOILS[1], line((0, 5), (12, 5)), line((0, 3), (12, 3)))]
    elif layers == "reversed":
        layers = base[::-1]
    elif layers == "ok":
        layers = base
    with pytest.raises(ValueError) as info:
        SoilLayout2D(layers, piezo)
    assert str(info.value) == message
    with pytest.raises(TypeError):
        SoilLayout2D(None)


def test_boundary_polylines_leave_out_zero_thickness_at_the_edge():
    pinched = SoilLayer2D(SOILS[1], line((0, 2), (5, 3), (10, 4)), line((0, 2), (10, 2)))
    layout = SoilLayout2D([SoilLayer2D(SOILS[0], line((0, 2), (10, 2)), line((0, 0), (10, 0))), pinched,
                           SoilLayer2D(SOILS[2], line((0, 6), (10, 6)), line((0, 2), (5, 3), (10, 4)))])
    assert coords(layout.get_left_boundary_polyline()) == [(0, 0), (0, 2), (0, 6)]
    assert coords(layout.get_right_boundary_polyline()) == [(10, 0), (10, 2), (10, 4), (10, 6)]
    assert layout.get_left_boundary_polyline().points[0] is layout.layers[0].bottom_profile.points[0]
    lens = SoilLayout2D([SoilLayer2D(SOILS[0], line((0, 0), (5, 2), (10, 0)), line((0, 0), (5, -2), (10, 0)))])
    assert coords(lens.get_left_boundary_polyline()) == [(0, 0)]


def test_dictionary_form_round_trip_drops_piezo_lines():
    layout = SoilLayout2D(horizontal([0, 2, 4]).layers, [PiezoLine([Point(0, 1), Point(10, 1)])])
    data = layout.serialize()
    assert list(data) == ["layers"] and len(data["layers"]) == 2
    back = Subclass.from_dict(data)
    assert type(back) is Subclass and back.piezo_lines == []
    assert snapshot(back) == snapshot(layout)
    with pytest.raises(KeyError):
        SoilLayout2D.from_dict({})


# ---- building from positional layouts ---------------------------------------------------------

def column(x, levels, soils=SOILS, properties=None):
    return PositionalSoilLayout(x, [SoilLayer(soil, top, bottom, properties)
                                    for soil, bottom, top in zip(soils, levels, levels[1:])])


def test_from_positional_soil_layouts_cuts_boundaries_at_the_ground():
    ground = line((0, 5), (10, 5))
    layout = Subclass.from_positional_soil_layouts([column(0, [0, 2, 4, 6]), column(10, [0, 4, 6, 8])], ground)
    assert type(layout) is Subclass and len(layout.layers) == 3
    top = layout.layers[-1]
    assert top.top_profile is ground
    assert coords(layout.layers[1].top_profile) == [(0, 4), (5, 5), (10, 5)]  # the boundary meets the ground
    assert top.height_at_x(10) == 0 and top.height_at_x(0) == 1
    assert layout.layers[0].soil is SOILS[0] and layout.layers[0].properties == {}


def test_from_single_soil_layout_stretches_one_column():
    layout = SoilLayout2D.from_single_soil_layout(SoilLayout(column(0, [0, 3, 7]).layers), 2, 12,
                                                  line((2, 6), (12, 8)))
    assert [coords(layer.bottom_profile) for layer in layout.layers] == [[(2, 0), (12, 0)], [(2, 3), (12, 3)]]
    assert layout.layers[1].height_at_x(12) == 5 and layout.layers[1].height_at_x(2) == 3


@pytest.mark.parametrize("columns, message", [
    ([column(0, [0, 1])], "A SoilLayout2D needs at least 2 positional soil layouts."),
    ([], "A SoilLayout2D needs at least 2 positional soil layouts."),
    ([column(10, [0, 1]), column(5, [0, 1])], "X locations of positional soil layouts are not ascending."),
    ([column(0, [0, 1]), PositionalSoilLayout(5, column(5, [0, 1, 2]).layers[::-1])],
     "SoilLayout is not ordered from bottom to top or not continuous"),
    ([column(0, [0, 1, 2]), column(20.0, [0, 1])],
     "Number of soil layers is not identical in all soil layouts for soil layout at 20.0"),
    ([column(0, [0, 1, 2]), column(10, [0, 1, 2], [SOILS[0], SOILS[2]])],
     "The soil in layer 1 is not identical in all soil layouts"),
    ([column(0, [0, 1, 2]), column(10, [0, 1, 2], properties={"a": 1})],
     "Soil layer 0 is not identical in all soil layouts"),
])
def test_positional_layout_refusals(columns, message):
    with pytest.raises(ValueError) as info:
        SoilLayout2D.from_positional_soil_layouts(columns, line((0, 9), (10, 9)))
    assert str(info.value) == message


def test_positional_checks_come_before_the_ground_check_and_colours_do_not_count():
    recoloured = [Soil(s.name, Color(1, 1, 1), {"n": i}) for i, s in enumerate(SOILS)]
    columns = [column(0, [0, 1, 2]), column(10, [0, 1, 2], recoloured)]
    assert len(SoilLayout2D.from_positional_soil_layouts(columns, line((0, 9), (10, 9))).layers) == 2
    with pytest.raises(ValueError, match="^X values of top profile points are not ascending$"):
        SoilLayout2D.from_positional_soil_layouts(columns, line((0, 9), (10, 9), (5, 9)))
    with pytest.raises(ValueError, match="^soil layers are empty$"):
        SoilLayout2D.from_positional_soil_layouts([PositionalSoilLayout(0, []), PositionalSoilLayout(10, [])],
                                                  line((0, 9), (10, 9)))
    with pytest.raises(ValueError, match="not ascending"):
        SoilLayout2D.from_single_soil_layout(SoilLayout(column(0, [0, 1]).layers), 10, 0, line((0, 9), (10, 9)))


# ---- splitting --------------------------------------------------------------------------------

LAYOUT = horizontal([0, 2, 4, 6])


def span(layout):
    return layout.left_boundary, layout.right_boundary, len(layout.layers)


@pytest.mark.parametrize("cut, expected", [
    ([(2, -1), (8, 7)], [(2.75, 10, 3, 30), (0, 7.25, 3, 30)]),  # rising to the right
    ([(2, 7), (8, -1)], [(0, 7.25, 3, 30), (2.75, 10, 3, 30)]),  # falling to the right
    ([(-1, 3), (11, 3)], [(0, 10, 2, 30), (0, 10, 2, 30)]),  # through the middle layer
    ([(-1, 2), (11, 2)], [(0, 10, 1, 20), (0, 10, 2, 40)]),  # along a layer boundary
    ([(2, 7), (5, 3), (8, 7)], [(0, 10, 3, 53.25), (2.75, 7.25, 2, 6.75)]),  # V: a hollow in the surface
    ([(2, -1), (5, 3), (8, -1)], [(2.75, 7.25, 2, 6.75), (0, 10, 3, 53.25)]),  # a bulge from the base
    ([(3, -1), (3, 7)], [(3, 10, 3, 42), (0, 3, 3, 18)]),  # a vertical cut
])
def test_split_worked_cases(cut, expected):
    before = snapshot(LAYOUT)
    pieces = LAYOUT.split(line(*cut))
    got = [(*span(p), area(p)) for p in pieces]
    assert [g[:3] for g in got] == [e[:3] for e in expected]
    assert [g[3] for g in got] == pytest.approx([e[3] for e in expected])
    assert snapshot(LAYOUT) == before


def test_split_lambda_cut_keeps_the_full_width_above():
    below, above = LAYOUT._split_into_top_and_bottom(line((2, -1), (4, 8), (6, -1)))
    assert span(above)[:2] == (0, 10) and area(below) + area(above) == pytest.approx(60)
    assert above.layers[-1].height_at_x(4) == 0  # the cut's stretch above the surface: zero thickness
    assert below.layers[0].height_at_x(4) == 2


def test_split_shapes_follow_the_cut():
    below, above = LAYOUT.split(line((-1, 3), (11, 5)))
    assert below.top_profile.intersections_with_x_location(2)[0].y == pytest.approx(3.5)
    assert above.bottom_profile.is_equal_to(below.top_profile)


@pytest.mark.parametrize("cut, message", [
    ([(2, -1), (5, 7), (4, 8)], "A SoilLayout2D can only be split by a polyline that is monotonic ascending in x "
                                "direction"),
    ([(5, 3), (11, 7)], "Start point or end point of split line lies within the soil_layout to split"),
    ([(-1, 3), (5, 3)], "Start point or end point of split line lies within the soil_layout to split"),
    ([(-1, 7), (11, 7)], "A SoilLayout2D can only be split by a polyline that has at least 2 intersections with "
                         "its boundary; 0 intersections found."),
])
def test_split_refusals(cut, message):
    with pytest.raises(ValueError) as info:
        LAYOUT._split_into_top_and_bottom(line(*cut))
    assert str(info.value) == message
    assert LAYOUT.split(line(*cut)) == [LAYOUT]


def test_split_without_lines_keeps_the_layout_itself():
    assert LAYOUT.split() == [LAYOUT] and LAYOUT.split()[0] is LAYOUT


def test_split_orders_pieces_and_keeps_missed_pieces_in_place():
    below, above = LAYOUT.split(line((-1, 3), (11, 3)))
    pieces = LAYOUT.split(line((-1, 3), (11, 3)), line((5, -1), (5, 7)))
    assert [span(p)[:2] for p in pieces] == [(5, 10), (0, 5), (5, 10), (0, 5)]
    assert [p.layers[0].soil.name for p in pieces] == ["clay", "clay", "sand", "sand"]
    missed = LAYOUT.split(line((-1, 3), (11, 3)), line((5, -1), (5, 2.5), (11, 2.5)))
    assert len(missed) == 3 and missed[2].layers[0].soil.name == "sand" and span(missed[2]) == span(above)


def test_split_pieces_are_plain_layouts_without_layout_piezo_lines():
    piezo = PiezoLine([Point(0, 1), Point(10, 1)])
    layer_piezo = PiezoLine([Point(0, 5), Point(10, 5)], True)
    layers = horizontal([0, 2, 4]).layers
    layers[1].piezo_line_top = layer_piezo
    layout = Subclass(layers, [piezo])
    below, above = layout.split(line((-1, 3), (11, 3)))
    assert type(below) is SoilLayout2D and type(above) is SoilLayout2D
    assert below.piezo_lines == [] and above.piezo_lines == []
    assert above.layers[0].piezo_line_top is layer_piezo and above.layers[0].soil is SOILS[1]
    assert above.layers[0].properties == {"k": 1} and above.layers[0].properties is not layers[1].properties
    assert layout.split(line((-1, 9), (11, 9)))[0].piezo_lines == [piezo]


def wavy(points=60, layers=4, share="profiles"):
    """Layers between wavy boundaries; `share`: what stacked layers have in common ("profiles": the
    same Polyline, "points": the same Point objects, "nothing": equal points of their own)."""
    xs = [10 * i / (points - 1) for i in range(points)]
    levels = [[(x, 2 * k + 0.4 * ((i * (k + 3)) % 7) / 7) for i, x in enumerate(xs)] for k in range(layers + 1)]
    shared = [line(*level) for level in levels]

    def profile(k):
        return {"profiles": shared[k], "points": Polyline(list(shared[k].points)), "nothing": line(*levels[k])}[share]

    return SoilLayout2D([SoilLayer2D(SOILS[k], profile(k + 1), profile(k)) for k in range(layers)])


CUTS = [line((-1, -1), (4, 5), (11, 9)), line((-1, 3.1), (11, 4.2)), line((-1, 9), (5, 1.5), (11, 9))]


@pytest.mark.parametrize("share", ["points", "nothing"])
def test_split_result_does_not_depend_on_shared_profiles(share):
    expected = snapshot(*wavy(share="profiles").split(*CUTS))
    assert len(expected) == 7  # one piece that the last line misses
    assert snapshot(*wavy(share=share).split(*CUTS)) == expected


def test_split_pieces_split_again_like_fresh_copies():
    for piece in wavy().split(CUTS[0]):
        fresh = SoilLayout2D([SoilLayer2D(layer.soil, line(*coords(layer.top_profile)), line(*coords(layer.bottom_profile)))
                              for layer in piece.layers])
        assert snapshot(*piece.split(CUTS[1])) == snapshot(*fresh.split(CUTS[1]))


def test_a_piece_changed_between_cuts_is_cut_as_it_is_then():
    class Raised(SoilLayout2D):
        # The pieces of the first cut have every profile point raised (new Point objects in the
        # same lists) before the next line cuts them.
        def _split_into_top_and_bottom(self, polyline):
            pieces = super()._split_into_top_and_bottom(polyline)
            for piece in pieces:
                for layer in piece.layers:
                    for profile in (layer.top_profile, layer.bottom_profile):
                        profile.points[:] = [Point(p.x, p.y + 0.25) for p in profile.points]
            return pieces

    first = Raised(wavy().layers)._split_into_top_and_bottom(CUTS[0])
    fresh = [SoilLayout2D([SoilLayer2D(layer.soil, line(*coords(layer.top_profile)), line(*coords(layer.bottom_profile)))
                           for layer in piece.layers]) for piece in first]
    expected = snapshot(*fresh[0].split(CUTS[1]), *fresh[1].split(CUTS[1]))
    assert snapshot(*Raised(wavy().layers).split(CUTS[0], CUTS[1])) == expected


def test_split_layers_hold_profiles_of_their_own():
    below, above = wavy()._split_into_top_and_bottom(CUTS[1])
    for layout in (below, above):
        for lower, upper in zip(layout.layers, layout.layers[1:]):
            assert coords(lower.top_profile) == coords(upper.bottom_profile)
            assert lower.top_profile.points is not upper.bottom_profile.points
        before = coords(layout.layers[1].bottom_profile)
        layout.layers[0].top_profile.points.append(Point(11, 0))
        assert coords(layout.layers[1].bottom_profile) == before


def test_split_layers_are_checked_as_built(monkeypatch):
    # A layer class that lowers the top profile it is given: the check must see the change.
    class Sinking(SoilLayer2D):
        def __init__(self, soil, top, bottom, *rest):
            top.points[1:-1] = [Point(p.x, p.y - 50) for p in top.points[1:-1]]
            super().__init__(soil, top, bottom, *rest)

    layout = wavy()
    monkeypatch.setattr(geo, "SoilLayer2D", Sinking)
    with pytest.raises(ValueError, match="Top profile lies \\(partly\\) below bottom profile of layer"):
        layout._split_into_top_and_bottom(CUTS[1])
    assert layout.split(CUTS[1]) == [layout]


def test_split_passes_on_other_errors():
    with pytest.raises(AttributeError):
        LAYOUT.split("not a polyline")
    with pytest.raises(TypeError):
        LAYOUT.split(line((0, 0), (1, 1)), key=1)


# ---- combining --------------------------------------------------------------------------------

def test_combine_on_top_of_the_same_width():
    bottom, top = horizontal([0, 2, 4]), horizontal([4, 5, 7], soils=SOILS[2:])
    combined = Subclass.combine_soil_layouts_2d(bottom, top)
    assert type(combined) is Subclass and combined.piezo_lines == []
    assert [layer.soil.name for layer in combined.layers] == ["clay", "sand", "peat", "silt"]
    assert [coords(layer.top_profile) for layer in combined.layers] == [
        [(0, 2), (10, 2)], [(0, 4), (10, 4)], [(0, 5), (10, 5)], [(0, 7), (10, 7)]]


@pytest.mark.parametrize("order", ["bottom first", "top first"])
def test_combine_narrow_on_wide_continues_with_zero_thickness(order):
    wide = horizontal([0, 2, 4, 6])
    narrow = horizontal([6, 7, 9], 2, 8, SOILS[2:])
    before = snapshot(wide, narrow)
    combined = SoilLayout2D.combine_soil_layouts_2d(*((wide, narrow) if order == "bottom first" else (narrow, wide)))
    assert snapshot(wide, narrow) == before
    assert span(combined) == (0, 10, 5) and area(combined) == pytest.approx(60 + 18)
    upper = combined.layers[3:]
    assert all(layer.height_at_x(1) == 0 and layer.height_at_x(9) == 0 for layer in upper)
    assert [layer.height_at_x(5) for layer in upper] == [1, 2]
    assert [coords(layer.top_profile) for layer in combined.layers[:3]] == [
        [(0, 2), (10, 2)], [(0, 4), (10, 4)], [(0, 6), (2, 6), (8, 6), (10, 6)]]


@pytest.mark.parametrize("order", ["left first", "right first"])
def test_combine_side_by_side(order):
    left, right = horizontal([0, 2, 4, 6]), horizontal([0, 3, 6], 10, 15, SOILS[2:])
    combined = SoilLayout2D.combine_soil_layouts_2d(*((left, right) if order == "left first" else (right, left)))
    assert span(combined) == (0, 15, 5) and area(combined) == pytest.approx(60 + 30)
    names = [layer.soil.name for layer in combined.layers]
    assert names == (["clay", "sand", "peat", "peat", "silt"] if order == "left first"
                     else ["peat", "silt", "clay", "sand", "peat"])
    assert all(layer.left_boundary == 0 and layer.right_boundary == 15 for layer in combined.layers)


def test_combine_three_layouts_where_the_last_rests_on_both():
    combined = SoilLayout2D.combine_soil_layouts_2d(horizontal([0, 2, 6]), horizontal([0, 6], 10, 15, SOILS[2:]),
                                                    horizontal([6, 8], 0, 15, SOILS[3:]))
    assert span(combined) == (0, 15, 4) and area(combined) == pytest.approx(60 + 30 + 30)
    assert combined.layers[-1].height_at_x(12) == 2


def test_combine_keeps_soils_and_layer_piezo_lines():
    bottom = horizontal([0, 2])
    piezo = PiezoLine([Point(2, 3), Point(8, 3)])
    top = horizontal([2, 4], 2, 8, SOILS[1:])
    top.layers[0].piezo_line_bottom = piezo
    combined = SoilLayout2D.combine_soil_layouts_2d(SoilLayout2D(bottom.layers, [PiezoLine([Point(0, 1),
                                                                                            Point(10, 1)])]), top)
    assert combined.piezo_lines == [] and combined.layers[1].piezo_line_bottom is piezo
    assert combined.layers[1].soil is SOILS[1]


@pytest.mark.parametrize("layouts, message", [
    (1, "Combine soil_layouts_2d needs at least 2 SoilLayout2D instances"),
    (0, "Combine soil_layouts_2d needs at least 2 SoilLayout2D instances"),
    ("apart", "Combined soil layout 2d's have no intersection"),
    ("beside, no overlap", "Two soil layouts to combine should have exactly one intersection."),
])
def test_combine_refusals(layouts, message):
    if layouts == 1:
        layouts = [LAYOUT]
    elif layouts == 0:
        layouts = []
    elif layouts == "apart":
        layouts = [LAYOUT, horizontal([10, 12], 20, 30)]
    else:
        layouts = [LAYOUT, horizontal([10, 12], 10, 20)]
    with pytest.raises(ValueError) as info:
        SoilLayout2D.combine_soil_layouts_2d(*layouts)
    assert str(info.value) == message


def test_follow_functions_continue_a_layer_to_the_new_boundary():
    wide = horizontal([0, 2, 4, 6])
    narrow = horizontal([6, 7, 9], 2, 8, SOILS[2:])
    seem = line((2, 6), (8, 6))
    layer = narrow.layers[1]
    bottom_piece, top_piece = geo._follow_right_portion_of_bottom_profile(
        narrow.get_right_boundary_polyline(), wide, layer, seem)
    assert coords(bottom_piece) == [(8, 7), (8, 6), (10, 6)] and coords(top_piece) == [(8, 9), (8, 6), (10, 6)]
    bottom_piece, top_piece = geo._follow_left_portion_of_bottom_profile(
        narrow.get_left_boundary_polyline(), wide, narrow.layers[0], seem)
    assert coords(bottom_piece) == [(0, 6), (2, 6)] and coords(top_piece) == [(0, 6), (2, 6), (2, 7)]
    assert coords(seem) == [(2, 6), (8, 6)]
    with pytest.raises(TypeError):
        geo._follow_old_layer_profiles(layer)


def test_signatures_and_annotations():
    assert str(inspect.signature(SoilLayout2D.split)) == "(self, *split_lines: 'Polyline') -> \"List['SoilLayout2D']\""
    assert SoilLayout2D.combine_soil_layouts_2d.__annotations__["return"] == "'SoilLayout2D'"
    assert geo._follow_left_portion_of_top_profile.__annotations__ == {
        "bottom_left_boundary": "Polyline", "top_soil_layout": "SoilLayout2D", "layer": "SoilLayer2D",
        "seem": "Polyline", "return": "Tuple[Polyline, Polyline]"}
    assert geo._loop_through_top_layout.__annotations__["return"] == "List[SoilLayer2D]"


# ---- drawing ----------------------------------------------------------------------------------

def test_visualize_geometry_collects_the_layers():
    pinched = SoilLayer2D(SOILS[1], line((0, 2), (10, 2)), line((0, 2), (10, 2)))
    touching = SoilLayer2D(SOILS[2], line((0, 4), (5, 2), (10, 4)), line((0, 2), (10, 2)))
    layout = SoilLayout2D([SoilLayer2D(SOILS[0], line((0, 2), (10, 2)), line((0, 0), (10, 0))), pinched, touching])
    group, labels = layout.visualize_geometry()
    assert isinstance(group, Group) and [len(g.objects) for g in group.objects] == [1, 0, 2]
    assert [label._text for label in labels] == [("clay",), ("peat",), ("peat",)]
    group, _ = layout.visualize_geometry(True, 0.3)
    assert [len(g.objects) for g in group.objects] == [5, 0, 8]
    assert group.objects[0].objects[0].material.opacity == 0.3


# ---- degenerate shapes the algorithms make themselves ----------------------------------------

def lens():
    return SoilLayout2D([SoilLayer2D(SOILS[0], line((0, 0), (5, -1), (10, 0)), line((0, 0), (5, -3), (10, 0))),
                         SoilLayer2D(SOILS[1], line((0, 0), (5, 2), (10, 0)), line((0, 0), (5, -1), (10, 0)))])


def test_lens_shaped_layout_splits_and_combines():
    layout = lens()
    assert coords(layout.get_right_boundary_polyline()) == [(10, 0)]
    right, left = layout.split(line((5, -5), (5, 5)))
    assert (span(right), span(left)) == ((5, 10, 2), (0, 5, 2))
    assert area(right) + area(left) == pytest.approx(area(layout))
    ground = SoilLayout2D([SoilLayer2D(SOILS[2], line((-5, -3), (15, -3)), line((-5, -6), (15, -6)))])
    flat = SoilLayout2D([SoilLayer2D(SOILS[1], line((0, -3), (5, 2), (10, -3)), line((0, -3), (10, -3)))])
    combined = SoilLayout2D.combine_soil_layouts_2d(ground, flat)
    assert span(combined) == (-5, 15, 2) and area(combined) == pytest.approx(60 + 25)
    with pytest.raises(ValueError, match="^Combined soil layout 2d's have no intersection$"):
        SoilLayout2D.combine_soil_layouts_2d(ground, layout)  # the lens dips into the ground


@pytest.mark.parametrize("y, soils", [
    (1, [[0, 1], [1]]),  # through the upper layer, which is pinched at both ends
    (-0.5, [[0, 1], [0, 1]]),  # through both where the shared boundary dips
    (-1, [[0], [0, 1]]),  # touching the shared boundary's lowest point
    (-2, [[0], [0, 1]]),  # through the lower layer
])
def test_split_of_pinched_layers_keeps_the_parts_with_thickness(y, soils):
    layout = lens()
    pieces = layout.split(line((-1, y), (11, y)))
    assert [[SOILS.index(layer.soil) for layer in piece.layers] for piece in pieces] == soils
    assert sum(area(piece) for piece in pieces) == pytest.approx(area(layout))


@pytest.mark.parametrize("make, error", [
    (lambda: SoilLayer2D(SOILS[0], Polyline([]), Polyline([])), IndexError),
    (lambda: SoilLayer2D(SOILS[0], line((0, 1), (5, 1), (5, 1), (10, 1)), line((0, 0), (10, 0), (10, 0))), None),
    (lambda: SoilLayer2D(SOILS[0], line((0, 0)), line((0, 0))), None),
    (lambda: LAYOUT._split_into_top_and_bottom(Polyline([])), IndexError),
    (lambda: LAYOUT._split_into_top_and_bottom(line((5, 3))), ValueError),
    (lambda: LAYOUT.split(line((-1, 3), (-1, 3), (11, 3), (11, 3)))[1].layers[0].height_at_x(5), None),
    (lambda: SoilLayout2D.combine_soil_layouts_2d(LAYOUT, SoilLayout2D([SoilLayer2D(SOILS[1], line((3, 6)),
                                                                                      line((3, 6)))])), ValueError),
])
def test_degenerate_input_gives_python_errors(make, error):
    if error is None:
        make()
    else:
        with pytest.raises(error):
            make()


class ForgettingLayer(SoilLayer2D):
    """A layer whose bottom profile read, once `layout` is set, empties that layout's layer list."""

    layout = None

    @property
    def bottom_profile(self):
        if self.layout is not None:
            self.layout.layers.clear()
        return self._bottom

    @bottom_profile.setter
    def bottom_profile(self, value):
        self._bottom = value


def test_split_survives_a_profile_read_that_empties_the_layer_list():
    lowest, middle, highest = horizontal([0, 2, 4, 6]).layers
    forgetting = ForgettingLayer(middle.soil, middle.top_profile, middle.bottom_profile, middle.properties)
    layout = SoilLayout2D([lowest, forgetting, highest])
    forgetting.layout = layout
    below, above = layout._split_into_top_and_bottom(line((-1, 3), (11, 3)))
    assert layout.layers == []
    assert [l.soil.name for l in below.layers] == ["clay", "sand"] and area(below) == pytest.approx(30)
    assert [l.soil.name for l in above.layers] == ["sand", "peat"] and area(above) == pytest.approx(30)
