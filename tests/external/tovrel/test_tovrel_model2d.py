"""The 2D settlement model: points, curves, boundaries, PL-lines, layers, verticals, loads, validation
and the numbered serialization."""

import subprocess
import sys

import pytest

from quenyx.errors import ModelError
from quenyx.external import tovrel
from quenyx.external.tovrel import CalculationModel, ConsolidationModel, DrainGrid, DrainType, Model2D, VerticalDrain

P, C = tovrel._Point, tovrel._Curve


def model(bottom=((0.0, 0.0), (100.0, 0.0)), **kwargs):
    return Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI, list(bottom), **kwargs)


def pts(m, *coords):
    return [m.create_point(x, y) for x, y in coords]


def test_point_and_curve_values():
    assert P(2, 3) == P(2.0, 3.0) and hash(P(2, 3)) == hash(P(2.0, 3.0))
    assert P(0.1 + 0.2, 1) != P(0.3, 1) and P(1.0, 2.0) != (1.0, 2.0)
    assert repr(P(1, 2.5)) == "_Point(1, 2.5)"
    a, b = P(0.0, 0.0), P(10.0, 1.5)
    c = C(b, a)
    assert c.p1 is a and c.p2 is b and c == C(a, b) and hash(c) == hash(C(P(0.0, 0.0), P(10.0, 1.5)))
    assert repr(c) == "_Curve(_Point(0.0, 0.0), _Point(10.0, 1.5))"
    v1, v2 = P(5, 0), P(5, 1)
    assert C(v1, v2).p1 is v1 and C(v1, v2) != C(v2, v1)
    with pytest.raises(ModelError, match="^Curve cannot consist of duplicate points$"):
        C(P(1, 1), P(1.0, 1.0))
    with pytest.raises(AttributeError):
        a.x = 3


def test_curve_lists():
    a, b, c = P(0, 0), P(5, 1), P(10, 0)
    chain = tovrel._Boundary([C(a, b), C(b, c)])
    assert chain.points == [a, b, c]
    assert tovrel._PlLine([C(a, b), C(b, c)]) == chain and hash(tovrel._PlLine(chain.curves)) == hash(chain)
    assert tovrel._Boundary([C(a, b)]) != chain and chain != [C(a, b), C(b, c)]
    one = tovrel._Boundary([C(P(0, 0), P(10, 2))])
    assert (one.area_above_horizontal(), one.area_above_horizontal(2), one.area_above_horizontal(y=1)) == (10.0, -10.0, 0.0)
    with pytest.raises(AssertionError, match="^Curves must be connected$"):
        tovrel._CurveList([C(P(0, 0), P(5, 0)), C(P(3, 1), P(5, 0))])
    assert tovrel._CurveList([]).area_above_horizontal() == 0.0


def test_connection_check_runs_under_python_optimised_mode():
    code = ("from quenyx.external import tovrel as t\n"
            "P, C = t._Point, t._Curve\n"
            "try:\n t._CurveList([C(P(0, 0), P(5, 0)), C(P(3, 1), P(5, 0))])\n"
            "except AssertionError as e:\n print(e)\n")
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "Curves must be connected"


def test_construction():
    m = model()
    assert len(m._points) == 2 and len(m._boundaries) == 1 and m._pl_lines == [] and m._layers == []
    assert m._phreatic_line == 0 and len(m._boundaries[0].curves) == 1
    model(bottom=[(0, 0), (100, 0)])
    model(bottom=[(10.0, -5.0), (30.0, -6.0), (50.0, -5.0)], limits=(10.0, 50.0))


@pytest.mark.parametrize("bottom, error, message", [
    ([(0.0, 0.0), (99.99, 0.0)], ModelError, "First and last points must be on the left and right boundary limits respectively"),
    ([(0.5, 0.0), (100.0, 0.0)], ModelError, "First and last points must be on the left and right boundary limits respectively"),
    ([(0.0, 0.0), (0.0, 0.0), (100.0, 0.0)], ModelError, "Curve cannot consist of duplicate points"),
    ([(0.0, 0.0), (50.0, 0.0), (30.0, 0.0), (100.0, 0.0)], ModelError, "Points of the boundary must be ascending in X-direction"),
    ([(0.0, 0.0, 1.0), (100.0, 0.0)], ValueError, "too many values to unpack (expected 2)"),
    ([], IndexError, None),
])
def test_construction_refusals(bottom, error, message):
    with pytest.raises(error) as e:
        model(bottom=bottom)
    if message:
        assert str(e.value) == message


def test_pl_lines_and_phreatic_line():
    m = model()
    first = m.create_pl_line(pts(m, (0.0, 4.0), (100.0, 4.0)), is_phreatic=True)
    assert m._pl_lines == [first] and m._phreatic_line == 1
    assert m.create_pl_line(pts(m, (0.0, 4.0), (100.0, 4.0)), True) is first
    with pytest.raises(ModelError, match=r"^Phreatic line is already set: 1$"):
        m.create_pl_line(pts(m, (0.0, 6.0), (100.0, 6.0)), is_phreatic=True)
    assert len(m._pl_lines) == 1
    # The retry without the marker registers it; it is then not phreatic.
    second = m.create_pl_line(pts(m, (0.0, 6.0), (100.0, 6.0)))
    assert m._pl_lines == [first, second] and m._phreatic_line == 1
    with pytest.raises(ModelError, match="^Points of the pl-line must be ascending in X-direction$"):
        m.create_pl_line(pts(m, (0.0, 1.0), (50.0, 1.0), (30.0, 1.0), (100.0, 1.0)))
    m.create_pl_line(pts(m, (0.0, 5.0), (50.0, 5.0), (50.0, 8.0), (100.0, 8.0)))
    m.create_pl_line(pts(m, (0.0, 8.0), (50.0, 8.0), (50.0, 5.0), (100.0, 5.0)))


def test_phreatic_line_number_is_its_position():
    m = model()
    for level, phreatic in ((1, False), (2, False), (3, True)):
        m.create_pl_line(pts(m, (0.0, level), (100.0, level)), phreatic)
    assert m._phreatic_line == 3


def test_pl_line_shares_the_bottom_boundary_curve():
    m = model()
    pl = m.create_pl_line(pts(m, (0.0, 0.0), (100.0, 0.0)))
    assert pl.curves[0] is m._boundaries[0].curves[0]
    assert m._curves[0] is m._curves[1]


def test_boundaries_sorted_by_area():
    m = model()
    bottom = m._boundaries[0]
    for coords in [((0.0, 10.0), (100.0, 10.0)), ((0.0, 5.0), (50.0, 5.0), (100.0, 2.5)),
                   ((0.0, 5.0), (50.0, 5.0), (100.0, 7.5))]:
        m._create_boundary(pts(m, *coords))
    assert [b.area_above_horizontal() for b in m._boundaries] == [0.0, 437.5, 562.5, 1000.0]
    assert m._boundaries[0] is bottom
    assert m._boundaries[2].curves[0] is m._boundaries[1].curves[0]
    assert m._create_boundary(pts(m, (0.0, 0.0), (100.0, 0.0))) is bottom and len(m._boundaries) == 4
    low = m._create_boundary(pts(m, (0.0, -2.0), (100.0, -2.0)))
    assert m._boundaries[0] is low


def test_equal_area_boundaries_keep_their_order():
    m = model()
    a = m._create_boundary(pts(m, (0.0, 0.0), (50.0, 10.0), (100.0, 0.0)))
    b = m._create_boundary(pts(m, (0.0, 10.0), (50.0, 0.0), (100.0, 10.0)))
    assert m._boundaries[1:] == [a, b] and m._boundaries[1] is a


def documented_model(**kwargs):
    m = model(**kwargs)
    pl = m.create_pl_line(pts(m, (0.0, 4.0), (100.0, 4.0)), is_phreatic=True)
    m.create_layer(pts(m, (0.0, 5.0), (100.0, 5.0)), "Sand", pl, pl)
    return m, pl


def test_worked_example_serialization():
    m, pl = documented_model()
    d = m._serialize()
    assert list(d)[18:] == ["model_type", "points", "curves", "boundaries", "pl_lines", "layers", "phreatic_line"]
    assert d["model_type"] == 1
    assert d["points"] == [(0.0, 0.0, 0), (100.0, 0.0, 0), (0.0, 4.0, 0), (100.0, 4.0, 0), (0.0, 5.0, 0), (100.0, 5.0, 0)]
    assert d["curves"] == [(1, 2), (5, 6), (3, 4)]
    assert d["boundaries"] == [[1], [2]] and d["pl_lines"] == [[3]]
    assert d["layers"] == [{"material": "Sand", "boundary_top": 1, "boundary_bottom": 0, "pl_top": 1, "pl_bottom": 1}]
    assert d["phreatic_line"] == 1 and m._serialize() == d
    m._validate()
    m.create_pl_line(pts(m, (0.0, 0.0), (100.0, 0.0)))
    d = m._serialize()
    assert len(d["points"]) == 8 and d["curves"][-1] == (1, 2) and d["pl_lines"] == [[3], [1]]


def test_curve_ends_refer_to_first_equal_points():
    m, _ = documented_model()
    m.create_pl_line(pts(m, (0.0, 4.0), (100.0, 5.0)))
    assert m._serialize()["curves"][-1] == (3, 6)
    assert m._serialize_points()[-1] == (100.0, 5.0, 0)


def test_a_later_lower_boundary_is_numbered_first():
    m, pl = documented_model()
    m._create_boundary(pts(m, (0.0, -3.0), (100.0, -3.0)))
    d = m._serialize()
    assert d["boundaries"] == [[1], [2], [3]] and d["curves"][0] == (7, 8)
    assert d["layers"][0]["boundary_top"] == 2 and d["layers"][0]["boundary_bottom"] == 1


@pytest.mark.parametrize("args, message", [
    (("sand", 0, 0), "Material with name 'sand' does not exist"),
    (("Sand", 1, 0), "'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    (("Sand", True, 0), "'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    (("Sand", "a", 0), "'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    (("Sand", 0, None), "'pl_line_bottom' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    (("Sand", 0, 5.0), "'pl_line_bottom' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    (("Sand", 0, 99.0), "Interpolation value for pl-line (99) cannot be assigned to bottom of geometry."),
])
def test_layer_refusals_leave_the_model(args, message):
    m = model()
    with pytest.raises(ModelError) as e:
        m.create_layer(pts(m, (0.0, 5.0), (100.0, 5.0)), *args)
    assert str(e.value) == message
    assert m._layers == [] and len(m._boundaries) == 1


def test_similar_boundaries_are_refused_before_registration():
    m = model()
    with pytest.raises(ModelError, match=r"^Boundary top is similar to boundary bottom\.$"):
        m.create_layer(pts(m, (0.0, -2.0), (100.0, -2.0)), "Sand", 0, 0)
    assert len(m._boundaries) == 1
    # A retry with the correct top now becomes the first layer above the bottom boundary.
    layer = m.create_layer(pts(m, (0.0, 2.0), (100.0, 2.0)), "Sand", False, 99.0 if False else 0)
    assert layer.boundary_bottom is m._boundaries[0] and layer.pl_line_top is False
    with pytest.raises(ModelError, match="similar"):
        m.create_layer(pts(m, (0.0, 2.0), (100.0, 2.0)), "Sand", 0, 0)
    upper = m.create_layer(pts(m, (0.0, 4.0), (100.0, 4.0)), "Loam", 99, 99.0)
    assert upper.boundary_bottom is layer.boundary_top and upper.pl_line_bottom == 99.0


def test_verticals():
    m = model()
    for x in (55.0, 45.0, 50.0):
        m.create_vertical(x)
    assert [v.x for v in m.verticals] == [45.0, 50.0, 55.0]
    assert m.create_vertical(50) is m._verticals[1] and len(m._verticals) == 3
    m.create_vertical(0.0), m.create_vertical(100.0)
    for x, message in [(-1.0, "Vertical with x-coordinate -1.0 is smaller than left limit of geometry (0.0)."),
                       (100.5, "Vertical with x-coordinate 100.5 is greater than right limit of geometry (100.0).")]:
        with pytest.raises(ModelError) as e:
            m.create_vertical(x)
        assert str(e.value) == message


def test_drain_limits():
    m = model(bottom=[(0.0, -10.0), (100.0, -8.0)])
    for prop in ("_min_vertical_drains", "_max_vertical_drains"):
        with pytest.raises(ModelError, match="^Create at least 1 layer$"):
            getattr(m, prop)
    m.create_layer(pts(m, (0.0, 5.0), (50.0, 5.0), (100.0, 7.5)), "Sand", 0, 0)
    assert (m._min_vertical_drains, m._max_vertical_drains) == (-8.0, 7.5)


def loaded_model():
    m = model()
    m.create_layer(pts(m, (0.0, 10.0), (25, 10.0), (75, 10.0), (100.0, 10.0)), "Sand", 0, 0)
    return m


def test_non_uniform_loads():
    m = loaded_model()
    load = m.create_non_uniform_load("load1", [(25, 10.0), (50.0, 12.0), (75, 10.0)])
    assert m._non_uniform_loads["load1"] is load
    m.create_non_uniform_load("x" * 25, [(50.0, 12.0), (75, 10.0)], time=-1)
    m.create_non_uniform_load("single", [(100.0, 10.0)])
    assert [d["name"] for d in m._serialize()["non_uniform_loads"]] == ["load1", "x" * 25, "single"]


@pytest.mark.parametrize("name, points, kwargs, message", [
    ("x" * 26, [(25, 10.0), (75, 10.0)], {}, "Name of non-uniform load can be max 25 characters long (is 26 for " + "x" * 26 + ")."),
    ("load1", [(0.0, 0.0), (75, 10.0)], {}, "Non-uniform load with name 'load1' already exists."),
    ("b", [(30.0, 10.0), (75, 10.0)], {}, "First point of non-uniform load (30.0, 10.0) is not in points or in points of non-uniform load."),
    ("b", [(25, 10.0), (75, 11)], {}, "Last point of non-uniform load (75, 11) is not in points or in points of non-uniform load."),
    ("b", [(25, 10.0), (75, 10.0)], {"time": 5}, "time (5) cannot exceed end_time (0)."),
    ("b", [(0.0, 10.0), (60.0, 6.0), (50.0, 6.0), (100.0, 10.0)], {}, "Points not monotonic ascending for x-coordinate: [(0.0, 10.0), (60.0, 6.0), (50.0, 6.0), (100.0, 10.0)]"),
])
def test_non_uniform_load_refusals(name, points, kwargs, message):
    m = loaded_model()
    m.create_non_uniform_load("load1", [(25, 10.0), (50.0, 12.0), (75, 10.0)])
    with pytest.raises(ModelError) as e:
        m.create_non_uniform_load(name, points, **kwargs)
    assert str(e.value) == message and list(m._non_uniform_loads) == ["load1"]


def test_pl_line_points_are_no_snapping_points():
    m = loaded_model()
    m.create_pl_line(pts(m, (0.0, 20.0), (100.0, 20.0)))
    with pytest.raises(ModelError, match="^First point"):
        m.create_non_uniform_load("a", [(0.0, 20.0), (100.0, 10.0)])
    with pytest.raises(IndexError):
        m.create_non_uniform_load("a", [])


def test_validation_order():
    drain = VerticalDrain(DrainType.STRIP, 10.0, 40.0, 1.0, 3.0, 0.1, thickness=0.003, grid=DrainGrid.RECTANGULAR,
                          start_of_drainage=0.0, phreatic_level_in_drain=2.0)
    for m, message in [(model(), "Model should have at least 1 layer."),
                       (model(vertical_drain=drain), "Create at least 1 layer")]:
        with pytest.raises(ModelError) as e:
            m._validate()
        assert str(e.value) == message
    m = model(vertical_drain=drain)
    m.create_layer(pts(m, (0.0, 5.0), (100.0, 5.0)), "Sand", 99, 0)
    with pytest.raises(ModelError, match=r"^pl_line_top for top layer cannot have interpolation value \(99\): 99$"):
        m._validate()
    m.create_layer(pts(m, (0.0, 6.0), (100.0, 6.0)), "Sand", 0, 0)
    with pytest.raises(ModelError, match="^No phreatic line is set for the model.$"):
        m._validate()
    m.create_pl_line(pts(m, (0.0, 4.0), (100.0, 4.0)), is_phreatic=True)
    m._validate()


def test_generate_input_file_of_a_2d_model(monkeypatch):
    import quenyx.core
    calls = []
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint",
                        lambda endpoint, body, timeout: calls.append(body) or {"input_file": "sli"})
    m, _ = documented_model()
    v = m.create_vertical(50.0)
    assert m.generate_input_file(dissipation_calculation=v).getvalue() == b"sli"
    body = calls[0]["input"]
    assert body["model_type"] == 1 and body["phreatic_line"] == 1 and body["dissipation_calculation"] == 50.0
    assert body["verticals"] == [{"x": 50.0}]
